// The session layer on virtual time, without a network: the initial load, login, the gateway
// hooks, the exclusive queue and the refusals of switch and logout.
#include <gtest/gtest.h>

#include <algorithm>

#include "AwaitHelpers.hpp"
#include "SessionRig.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

using testing::awaitVoid;
using testing::errorOf;
using testing::SessionRig;

// Each case seeds local storage before initialize and checks what the session adopts. The texts
// "undefined" and "null" count as absent: a token of "null" leaves the session Idle even with user
// id "1", while a real token with user id "null" becomes Authenticated with no user id.
TEST(SessionManager, InitialLoadTakesTheSessionFromLocalStorage) {
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> userId;
    SessionState state;
    std::optional<std::string> expectedToken;
    std::optional<std::string> expectedUserId;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, SessionState::Idle, std::nullopt, std::nullopt},
      {"undefined", "undefined", SessionState::Idle, std::nullopt, std::nullopt},
      {"null", "1", SessionState::Idle, std::nullopt, std::nullopt},
      {"tok", std::nullopt, SessionState::Authenticated, "tok", std::nullopt},
      {"tok", "null", SessionState::Authenticated, "tok", std::nullopt},
      {"tok", "1", SessionState::Authenticated, "tok", "1"},
  };
  // A fresh rig per case keeps storage contents and the one-time initial load from carrying over
  // between cases.
  for (const auto& c : cases) {
    SessionRig rig;
    if (c.token) rig.storage->setItem("token", *c.token);
    if (c.userId) rig.storage->setItem("userId", *c.userId);
    EXPECT_FALSE(rig.session.isInitialized());
    awaitVoid(rig.context, &rig.scheduler, rig.session.initialize());
    EXPECT_TRUE(rig.session.isInitialized());
    // Streams the stored token, or "-" when there is none, so a failure names its case.
    EXPECT_EQ(rig.session.state(), c.state) << c.token.value_or("-");
    EXPECT_EQ(rig.session.token(), c.expectedToken);
    EXPECT_EQ(rig.session.userId(), c.expectedUserId);
    // No case sets an error, not even the ones that end Idle.
    EXPECT_FALSE(rig.session.error());
  }
}

// Account "2" has no token, so it is dropped with one log line. Account "3" is kept even though it
// is marked invalid, so here a missing token is the only reason to skip.
TEST(SessionManager, StoredAccountsLoadNewestFirstAndThoseWithoutTokenAreSkipped) {
  SessionRig rig;
  rig.database.records["1"] = {{"userId", "1"}, {"token", "t1"}, {"lastActive", 10}};
  rig.database.records["2"] = {{"userId", "2"}, {"lastActive", 20}};
  rig.database.records["3"] = {
      {"userId", "3"}, {"token", "t3"}, {"lastActive", 30}, {"isValid", false}};
  const testing::LogCapture logs;
  awaitVoid(rig.context, &rig.scheduler, rig.session.initialize());
  const auto accounts = rig.session.accounts();
  // Accounts are ordered by lastActive, newest first: "3" with 30 comes before "1" with 10.
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].userId, "3");
  EXPECT_FALSE(accounts[0].isValid);
  EXPECT_EQ(accounts[1].userId, "1");
  EXPECT_TRUE(accounts[1].isValid);
  EXPECT_EQ(logs.countContaining("Skipping stored account for 2 because token is missing"), 1u);
  // The skip message names the user, but no log line may contain the token text "t1".
  EXPECT_EQ(logs.countContaining("t1"), 0u);
}

TEST(SessionManager, EveryCallerSharesTheOneInitialLoad) {
  SessionRig rig;
  // The test relies on the scripted getAll behaviour keeping the first load unfinished while the
  // second initialize starts.
  rig.database.behaviours["getAll"] = {100, std::nullopt, 0};
  auto first = testing::start(rig.context, rig.session.initialize());
  auto second = testing::start(rig.context, rig.session.initialize());
  testing::runUntil(rig.context, &rig.scheduler, [&] { return first.done() && second.done(); });
  // A call made after both have finished must reuse the completed load and not start another.
  awaitVoid(rig.context, &rig.scheduler, rig.session.initialize());
  // Three calls make one database read. With nothing in storage, the session ends Idle.
  EXPECT_EQ(std::count(rig.database.calls.begin(), rig.database.calls.end(), "getAll"), 1);
  EXPECT_EQ(rig.session.state(), SessionState::Idle);
}

TEST(SessionManager, LoginRemembersTheAccountAndMakesItCurrent) {
  SessionRig rig;
  // The rig's scheduler starts at 1'000'000, so after advancing 42 the stored lastActive is
  // 1'000'042.
  rig.scheduler.advanceBy(42);
  awaitVoid(rig.context, &rig.scheduler,
            rig.session.login("tok-1", "1", AccountUserData{"ada", "0001", "ada@x", std::nullopt}));
  EXPECT_EQ(rig.session.state(), SessionState::Authenticated);
  EXPECT_EQ(rig.session.token(), "tok-1");
  EXPECT_EQ(rig.session.userId(), "1");
  EXPECT_EQ(rig.storage->getItem("token"), "tok-1");
  EXPECT_EQ(rig.storage->getItem("userId"), "1");
  const auto current = rig.session.currentAccount();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->lastActive, 1'000'042);
  EXPECT_TRUE(current->isValid);
  // The account keeps the runtime configuration from the environment's snapshot, which the rig
  // hands out as its own runtime object.
  EXPECT_EQ(current->instance, rig.runtime);
  EXPECT_EQ(current->userData->username, "ada");
  EXPECT_TRUE(rig.database.records.contains("1"));

  // Adding an account while connected keeps the connection state; the gateway moves it.
  rig.session.handleConnectionStarted();
  rig.session.handleConnectionReady();
  // The second login makes "2" current and adds a second account, but the Connected state the
  // hooks produced stays unchanged.
  awaitVoid(rig.context, &rig.scheduler, rig.session.login("tok-2", "2", std::nullopt));
  EXPECT_EQ(rig.session.state(), SessionState::Connected);
  EXPECT_EQ(rig.session.userId(), "2");
  EXPECT_EQ(rig.session.accounts().size(), 2u);
}

// Each case starts Authenticated from a stored token, applies the hooks in order and checks the
// end state. Hooks the current state does not allow are dropped; for example, Ready, Failed and
// Closed1006 straight after initialize all arrive while Authenticated and leave it there.
TEST(SessionManager, GatewayHooksMoveTheSessionAndIgnoreWhatTheStateDoesNotAllow) {
  enum Hook { Started, Ready, Failed, Closed1006, Closed4004 };
  struct Case {
    std::vector<Hook> hooks;
    SessionState state;
    bool keepsToken;
  };
  // Close code 1006 from Connected returns to Authenticated and keeps the token. Code 4004 from
  // Connecting or Connected drops to Idle and wipes token and user id from memory and storage. A
  // later Started cannot leave Idle.
  const std::vector<Case> cases{
      {{Started}, SessionState::Connecting, true},
      {{Started, Ready}, SessionState::Connected, true},
      {{Started, Ready, Closed1006}, SessionState::Authenticated, true},
      {{Started, Failed}, SessionState::Authenticated, true},
      {{Started, Closed4004}, SessionState::Idle, false},
      {{Started, Ready, Closed4004}, SessionState::Idle, false},
      {{Ready, Failed, Closed1006}, SessionState::Authenticated, true},
      {{Closed4004, Started}, SessionState::Idle, false},
  };
  for (const auto& c : cases) {
    SessionRig rig;
    rig.storage->setItem("token", "tok");
    rig.storage->setItem("userId", "1");
    awaitVoid(rig.context, &rig.scheduler, rig.session.initialize());
    const testing::LogCapture logs;
    for (const auto hook : c.hooks) {
      switch (hook) {
        case Started:
          rig.session.handleConnectionStarted();
          break;
        case Ready:
          rig.session.handleConnectionReady();
          break;
        case Failed:
          rig.session.handleConnectionFailed();
          break;
        case Closed1006:
          rig.session.handleConnectionClosed(1006);
          break;
        case Closed4004:
          rig.session.handleConnectionClosed(4004);
          break;
      }
    }
    EXPECT_EQ(rig.session.state(), c.state) << c.hooks.size();
    EXPECT_EQ(rig.session.token().has_value(), c.keepsToken);
    EXPECT_EQ(rig.storage->getItem("token").has_value(), c.keepsToken);
    EXPECT_EQ(rig.storage->getItem("userId").has_value(), c.keepsToken);
    // A refused fire on the state machine logs this warning, but an ignored hook logs nothing.
    EXPECT_EQ(logs.countContaining("Invalid transition"), 0u) << "hooks stay silent";
  }
}

// Four operations are started back to back without awaiting. With put slowed, the database log
// shows that each operation begins only after the previous one has finished.
TEST(SessionManager, LoginSwitchAndLogoutRunOneAtATimeInCallOrder) {
  SessionRig rig;
  rig.database.behaviours["put"] = {100, std::nullopt, 0};
  auto first = testing::start(rig.context, rig.session.login("tok-a", "a", std::nullopt));
  auto second = testing::start(rig.context, rig.session.login("tok-b", "b", std::nullopt));
  auto unknown = testing::start(rig.context, rig.session.switchAccount("nobody"));
  auto third = testing::start(rig.context, rig.session.logout());
  testing::runUntil(rig.context, &rig.scheduler, [&] {
    return first.done() && second.done() && unknown.done() && third.done();
  });
  EXPECT_NO_THROW(first.get());
  EXPECT_NO_THROW(second.get());
  // The unknown switch fails, yet the logout queued after it still runs.
  EXPECT_THROW(unknown.get(), NerixError) << "a failure does not block the next";
  EXPECT_NO_THROW(third.get());
  const auto& calls = rig.database.calls;
  // Gives the index of the first matching entry in the database log. A missing entry yields the
  // log's size.
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  EXPECT_LT(at("put:a done"), at("put:b"));
  // Logout removes "b" only after b's put has completed.
  EXPECT_LT(at("put:b done"), at("remove:b"));
  EXPECT_EQ(rig.session.state(), SessionState::Idle);
  EXPECT_FALSE(rig.session.token());
  // Logout forgets only the current account "b"; "a" stays stored.
  EXPECT_EQ(rig.session.accounts().size(), 1u) << "only the signed-out account is forgotten";
  // The failed switch still counts, giving four operations.
  EXPECT_EQ(rig.session.operationCount(), 4u);
}

// The account lookup comes before the state check. "9" is refused as unknown while Idle, and only
// the known "2" reaches the refusal for Idle.
TEST(SessionManager, SwitchRefusesUnknownAccountsAndStatesThatDoNotAllowIt) {
  SessionRig rig;
  rig.database.records["2"] = {{"userId", "2"}, {"token", "t2"}, {"lastActive", 5}};
  EXPECT_EQ(errorOf(rig.context, &rig.scheduler, rig.session.switchAccount("9")),
            "No account found for 9");
  EXPECT_EQ(errorOf(rig.context, &rig.scheduler, rig.session.switchAccount("2")),
            "Cannot switch from state: idle");

  awaitVoid(rig.context, &rig.scheduler, rig.session.login("tok-1", "1", std::nullopt));
  // After login the session is Authenticated. Started moves it to Connecting, where a switch is
  // not allowed.
  rig.session.handleConnectionStarted();
  EXPECT_EQ(errorOf(rig.context, &rig.scheduler, rig.session.switchAccount("2")),
            "Cannot switch from state: connecting");

  // Switching to the current account changes nothing and asks nobody.
  rig.calls.clear();
  const auto before = rig.database.calls.size();
  // Switching to the current account is checked before the state. It succeeds even in Connecting,
  // with no environment call, no database call and no change of state.
  EXPECT_EQ(errorOf(rig.context, &rig.scheduler, rig.session.switchAccount("1")), "");
  EXPECT_EQ(rig.session.state(), SessionState::Connecting);
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_EQ(rig.database.calls.size(), before);
}

// Logout from Idle is allowed. It clears every storage key, including ones the session never
// wrote, and calls the environment in this order.
TEST(SessionManager, LogoutWithoutSessionStillWipesAndAStateThatForbidsItIsLeftAlone) {
  SessionRig rig;
  rig.storage->setItem("theme", "dark");
  rig.storage->setItem("DraftStore", "{}");
  awaitVoid(rig.context, &rig.scheduler, rig.session.logout());
  EXPECT_EQ(rig.session.state(), SessionState::Idle);
  EXPECT_EQ(rig.storage->length(), 0u);
  EXPECT_EQ(rig.calls,
            (std::vector<std::string>{"closeAllLayers", "logoutGateway", "clearSudoToken"}));

  awaitVoid(rig.context, &rig.scheduler, rig.session.login("tok", "1", std::nullopt));
  rig.session.handleConnectionStarted();
  rig.calls.clear();
  // In Connecting, a logout is refused without an error: state, token and environment are left
  // untouched.
  awaitVoid(rig.context, &rig.scheduler, rig.session.logout());
  EXPECT_EQ(rig.session.state(), SessionState::Connecting);
  EXPECT_EQ(rig.session.token(), "tok");
  EXPECT_TRUE(rig.calls.empty());
}

// Removing a non-current account keeps the current one and deletes the removed account's database
// record. Removing the current account then clears token and user id in memory.
TEST(SessionManager, RemovingTheCurrentAccountClearsTheSessionInMemory) {
  SessionRig rig;
  awaitVoid(rig.context, &rig.scheduler, rig.session.login("tok-1", "1", std::nullopt));
  awaitVoid(rig.context, &rig.scheduler, rig.session.login("tok-2", "2", std::nullopt));
  awaitVoid(rig.context, &rig.scheduler, rig.session.removeAccount("1"));
  EXPECT_EQ(rig.session.userId(), "2");
  EXPECT_FALSE(rig.database.records.contains("1"));
  awaitVoid(rig.context, &rig.scheduler, rig.session.removeAccount("2"));
  EXPECT_FALSE(rig.session.token());
  EXPECT_FALSE(rig.session.userId());
  EXPECT_TRUE(rig.session.accounts().empty());
}

}  // namespace
}  // namespace nerix
