// The pure parts of the sign-in flows and the stores over the session, on virtual time.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "AwaitHelpers.hpp"
#include "SessionRig.hpp"
#include "actions/AccountSwitcherActionCreators.hpp"
#include "actions/HandoffCodeInput.hpp"
#include "actions/IpAuthorizationPoller.hpp"
#include "actions/LoginResult.hpp"
#include "actions/RedirectUtils.hpp"
#include "actions/RegistrationForm.hpp"
#include "actions/SessionStartEnsurer.hpp"
#include "lib/NerixError.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthSessionStore.hpp"
#include "stores/AuthenticationStore.hpp"
#include "stores/PushNotifications.hpp"
#include "stores/SudoStore.hpp"
#include "support/LogCapture.hpp"
#include "support/SessionDoubles.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix {
namespace {

using testing::awaitVoid;

TEST(RedirectUtils, OnlyPathsOfThisOriginAreFollowed) {
  // Input paths that start with a single slash are kept whole, with their query and fragment. A
  // missing or empty value, a leading "//", a backslash or tab after the slash, an absolute URL or
  // a path without a leading slash all yield "/".
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, "/"},
      {"", "/"},
      {"/channels/@me", "/channels/@me"},
      {"/channels/1/2?x=1#y", "/channels/1/2?x=1#y"},
      {"/", "/"},
      {"//evil.example/path", "/"},
      {"/\\evil.example", "/"},
      {"https://evil.example/", "/"},
      {"channels", "/"},
      {"/\t/evil.example", "/"},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(RedirectUtils::sameOriginPath(target), expected) << target.value_or("<none>");
  }
}

TEST(RedirectUtils, ParametersAreReadFromQueriesAndFragments) {
  // A leading '#' or '?' is skipped, values are percent-decoded with '+' read as space, a missing
  // key gives nullopt and a key without '=' gives an empty string.
  EXPECT_EQ(RedirectUtils::parameter("#token=abc%2Bd&x=1", "token"), "abc+d");
  EXPECT_EQ(RedirectUtils::parameter("?code=1&state=s+t", "state"), "s t");
  EXPECT_EQ(RedirectUtils::parameter("code=1", "state"), std::nullopt);
  EXPECT_EQ(RedirectUtils::parameter("flag&code=2", "flag"), "");
}

TEST(HandoffCodeInput, CodesAreUpperCasedStrippedAndCutToEightCharacters) {
  // Anything other than ASCII letters and digits is dropped, including 'é', '_' and '-'. Letters
  // are upper-cased and the result is cut to eight characters.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"abcd-1234", "ABCD1234"},   {"  ab cd\t12-34 ", "ABCD1234"},
      {"abcd1234xyz", "ABCD1234"}, {"ab", "AB"},
      {"é-ab_c!", "ABC"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(HandoffCodeInput::normalize(input), expected) << input;
  }
  // Display splits a full eight-character code into two groups of four; a shorter code is shown as
  // it is.
  EXPECT_EQ(HandoffCodeInput::display("ABCD1234"), "ABCD-1234");
  EXPECT_EQ(HandoffCodeInput::display("ABC"), "ABC");
}

TEST(RegistrationForm, BodiesLeaveOutEmptyMembersAndDatesHaveTwoDigits) {
  RegistrationForm form;
  form.globalName = "Ada";
  form.username = "ada";
  form.email = "ada@x";
  form.password = "pw";
  form.confirmPassword = "pw";
  form.birthYear = 1990;
  form.birthMonth = 3;
  form.birthDay = 7;
  form.consent = true;
  // Month and day are padded to two digits, and the unset invite code is left out of the body.
  EXPECT_EQ(form.body(), boost::json::parse(R"({"global_name":"Ada","username":"ada",
      "email":"ada@x","password":"pw","date_of_birth":"1990-03-07","consent":true})"));
  form.inviteCode = "inv";
  // The minimal body keeps only the name, birth date, consent and invite code, leaving out
  // username, e-mail and password.
  EXPECT_EQ(form.minimalBody(), boost::json::parse(R"({"global_name":"Ada",
      "date_of_birth":"1990-03-07","consent":true,"invite_code":"inv"})"));
  // A mismatched confirmation fails with this message.
  form.confirmPassword = "other";
  try {
    form.body();
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_STREQ(error.what(), "Passwords do not match");
  }
  form.confirmPassword = "pw";
  // An impossible date such as 30 February is refused.
  form.birthMonth = 2;
  form.birthDay = 30;
  EXPECT_THROW(form.body(), NerixError);
}

TEST(LoginResult, AnswersBecomeSessionsSecondFactorsOrIpAuthorisations) {
  const auto success =
      LoginResult::fromAnswer(boost::json::parse(R"({"token":"t","user_id":"1"})"));
  EXPECT_TRUE(success.isSuccess());
  EXPECT_EQ(success.token, "t");
  const auto mfa = LoginResult::fromAnswer(
      boost::json::parse(R"({"mfa":true,"ticket":"k","sms":false,"totp":true,"webauthn":true})"));
  ASSERT_TRUE(mfa.isMfa());
  // MfaMethods holds sms, totp and webauthn in that order, matching the answer's false, true,
  // true.
  EXPECT_EQ(mfa.methods, (MfaMethods{false, true, true}));
  const auto ip = LoginResult::ipAuthorizationRequired(
      boost::json::parse(R"({"code":"IP_AUTHORIZATION_REQUIRED","ticket":"k","email":"e"})"));
  EXPECT_TRUE(ip.isIpAuthorizationRequired());
  // The resend wait defaults to 30 seconds when the answer has no resend_available_in.
  EXPECT_EQ(ip.resendAvailableIn, 30) << "30 seconds when the service does not say";
  EXPECT_EQ(
      LoginResult::ipAuthorizationRequired(boost::json::parse(R"({"resend_available_in":12})"))
          .resendAvailableIn,
      12);
  // A token without a user id is a session of its own (the account is learned from READY).
  const auto tokenOnly = LoginResult::fromAnswer(boost::json::parse(R"({"token":"t"})"));
  EXPECT_TRUE(tokenOnly.isSuccess());
  EXPECT_EQ(tokenOnly.token, "t");
  EXPECT_TRUE(tokenOnly.userId.empty());
  // Each of these is refused: an array, an empty token, a user id without a token, mfa without a
  // ticket, and null.
  for (const char* bad :
       {"[]", R"({"token":""})", R"({"user_id":"1"})", R"({"mfa":true})", "null"}) {
    EXPECT_THROW(LoginResult::fromAnswer(boost::json::parse(bad)), NerixError) << bad;
  }
}

// A poll function driven by the test: each call answers with the next scripted outcome.
struct ScriptedPolls {
  std::vector<std::optional<IpAuthorizationPollResult>> answers;  // nullopt: the poll fails
  std::size_t next = 0;
  // Clock time of each poll, so the test can check the spacing between polls.
  std::vector<std::int64_t> times;
};

boost::asio::awaitable<IpAuthorizationPollResult> scriptedPoll(ScriptedPolls& polls,
                                                               const Clock& clock) {
  polls.times.push_back(clock.nowMs());
  // Polls past the end of the script get a default result, which still means pending.
  const auto answer =
      polls.next < polls.answers.size() ? polls.answers[polls.next] : IpAuthorizationPollResult{};
  ++polls.next;
  // A scripted nullopt makes the poll fail as a network error would.
  if (!answer) throw NetworkError("Network error during request");
  co_return *answer;
}

boost::asio::awaitable<void> noResend() {
  co_return;
}

TEST(IpAuthorizationPoller, PollsEveryTwoSecondsAfterEachAnswerAndCompletesOnce) {
  boost::asio::io_context context;
  ManualScheduler scheduler(0);
  ScriptedPolls polls;
  // A default result means not yet approved; approved carries a completed flag, a token and a user
  // id.
  const IpAuthorizationPollResult pending{};
  IpAuthorizationPollResult approved{true, "tok", "42"};
  // Failures never come three in a row here, so polling goes on until the approval arrives at the
  // sixth call.
  polls.answers = {pending, std::nullopt, std::nullopt, pending, std::nullopt, approved};
  std::vector<std::string> completed;
  IpAuthorizationPoller poller(
      scheduler, [&] { return scriptedPoll(polls, scheduler); }, [] { return noResend(); },
      [&](IpAuthorizationPollResult result) -> boost::asio::awaitable<void> {
        completed.push_back(*result.userId);
        co_return;
      },
      5);
  poller.start(context.get_executor());
  testing::runUntil(context, &scheduler,
                    [&] { return poller.state() != IpAuthorizationPoller::State::Polling; });
  EXPECT_EQ(poller.state(), IpAuthorizationPoller::State::Completed);
  // Each poll starts 2000 ms after the previous one answered, failed or not.
  EXPECT_EQ(polls.times, (std::vector<std::int64_t>{0, 2000, 4000, 6000, 8000, 10000}));
  EXPECT_EQ(completed, std::vector<std::string>{"42"});
  EXPECT_EQ(poller.resendCountdown(), 0) << "the countdown stops at 0";
}

TEST(IpAuthorizationPoller, ThreeFailuresInARowEndPollingAndAnsweredPollsResetTheCount) {
  boost::asio::io_context context;
  ManualScheduler scheduler(0);
  ScriptedPolls polls;
  // Two failures, then a completed answer without a token, which resets the failure count, then
  // three failures that end polling after six calls.
  polls.answers = {std::nullopt, std::nullopt, IpAuthorizationPollResult{true, std::nullopt, "1"},
                   std::nullopt, std::nullopt, std::nullopt};
  IpAuthorizationPoller poller(
      scheduler, [&] { return scriptedPoll(polls, scheduler); }, [] { return noResend(); }, nullptr,
      30);
  const testing::LogCapture logs;
  poller.start(context.get_executor());
  testing::runUntil(context, &scheduler,
                    [&] { return poller.state() != IpAuthorizationPoller::State::Polling; });
  EXPECT_EQ(poller.state(), IpAuthorizationPoller::State::Failed);
  EXPECT_EQ(polls.next, 6u) << "a completed answer without a token only resets the count";
  EXPECT_EQ(logs.countContaining("Failed to poll IP authorization after max retries"), 1u);
  // After polling fails, even 100 seconds of virtual time bring no further polls.
  scheduler.advanceBy(100'000);
  context.restart();
  context.poll();
  EXPECT_EQ(polls.next, 6u);
}

TEST(IpAuthorizationPoller, ResendWaitsForTheCountdownAndRestartsItAtThirty) {
  boost::asio::io_context context;
  ManualScheduler scheduler(0);
  ScriptedPolls polls;
  int resent = 0;
  IpAuthorizationPoller poller(
      scheduler, [&] { return scriptedPoll(polls, scheduler); },
      [&]() -> boost::asio::awaitable<void> {
        ++resent;
        co_return;
      },
      nullptr, 3);
  poller.start(context.get_executor());
  // Resending before the countdown reaches zero returns false and does not call the resend
  // function.
  EXPECT_EQ(poller.resendCountdown(), 3);
  EXPECT_FALSE(testing::await(context, nullptr, poller.resend()));
  scheduler.advanceBy(2000);
  // After 2000 ms a countdown of 3 reads 1, and it stops at 0 rather than going negative.
  EXPECT_EQ(poller.resendCountdown(), 1);
  scheduler.advanceBy(5000);
  EXPECT_EQ(poller.resendCountdown(), 0);
  EXPECT_TRUE(testing::await(context, nullptr, poller.resend()));
  EXPECT_EQ(resent, 1);
  // A successful resend restarts the countdown at 30, whatever the starting value was.
  EXPECT_EQ(poller.resendCountdown(), 30);
  poller.stop();
}

TEST(SessionStartEnsurer, StartsTheGatewayOnlyWhenItIsNeededAndNotTwiceWithin100Ms) {
  testing::SessionRig rig;
  rig.storage->setItem("token", "tok");
  testing::RecordingGatewaySessions gateway;
  const auto& starts = gateway.starts;
  SessionStartEnsurer ensurer(rig.scheduler, rig.session, gateway);
  // No start is made before initialize loads the token, because the session is not authenticated
  // yet.
  EXPECT_FALSE(ensurer.ensure()) << "not authenticated before the initial load";
  awaitVoid(rig.context, &rig.scheduler, rig.session.initialize());
  EXPECT_TRUE(ensurer.ensure());
  EXPECT_EQ(starts, std::vector<std::string>{"tok"});
  // A second start within 100 ms of the last is refused.
  EXPECT_FALSE(ensurer.ensure()) << "within 100 ms of the last start";
  rig.scheduler.advanceBy(100);
  // Any one of connected, connecting or an open socket is enough to refuse a start; each flag is
  // reset before the next is tried.
  for (bool* flag : {&gateway.connected, &gateway.connecting, &gateway.socket}) {
    *flag = true;
    EXPECT_FALSE(ensurer.ensure());
    *flag = false;
  }
  EXPECT_TRUE(ensurer.ensure());
  EXPECT_EQ(starts.size(), 2u);
}

TEST(AuthenticationStore, MfaStateAndTheGatewayHooks) {
  testing::SessionRig rig;
  testing::RecordingNavigator navigator;
  const auto& navigations = navigator.navigations;
  AuthenticationStore store(rig.session, navigator);
  awaitVoid(rig.context, &rig.scheduler, rig.session.initialize());
  EXPECT_EQ(store.loginStateName(), "default");
  // A ticket switches the login state to "mfa" and keeps the offered methods until a session
  // starts.
  store.handleMfaTicketSet("ticket", MfaMethods{true, false, false});
  EXPECT_EQ(store.loginStateName(), "mfa");
  EXPECT_EQ(store.mfaTicket(), "ticket");
  EXPECT_TRUE(store.mfaMethods().sms);

  // Starting a session clears the MFA state and writes the token to storage.
  store.handleSessionStart("tok");
  EXPECT_EQ(store.loginStateName(), "default");
  EXPECT_FALSE(store.mfaTicket());
  EXPECT_EQ(store.token(), "tok");
  EXPECT_EQ(rig.storage->getItem("token"), "tok");

  rig.session.setToken("tok");
  // Only a session that is authenticated moves with the gateway.
  awaitVoid(rig.context, &rig.scheduler, rig.session.login("tok", "7", std::nullopt));
  rig.session.handleConnectionStarted();
  store.handleConnectionOpen("8");
  EXPECT_EQ(store.userId(), "8");
  EXPECT_EQ(rig.session.state(), SessionState::Connected);
  // Close code 1001 takes a connected session back to authenticated without navigating.
  store.handleConnectionClosed(1001);
  EXPECT_EQ(rig.session.state(), SessionState::Authenticated);
  EXPECT_TRUE(navigations.empty());
  rig.session.handleConnectionStarted();
  store.handleMfaTicketSet("t2", MfaMethods{});
  // Close code 4004 ends the session. State goes to idle, the token and pending MFA state are
  // cleared and the app navigates to /login once.
  store.handleConnectionClosed(4004);
  EXPECT_EQ(rig.session.state(), SessionState::Idle);
  EXPECT_FALSE(store.token());
  EXPECT_EQ(store.loginStateName(), "default");
  EXPECT_EQ(navigations, std::vector<std::string>{"/login"});
  // A logout after that adds no second navigation.
  store.handleLogout(true);
  EXPECT_EQ(navigations.size(), 1u);
}

TEST(AuthSessionStore, RecordsDeriveTheirTextsAndTheStoreFollowsRequests) {
  const auto session = AuthSession::fromJson(boost::json::parse(R"({"id_hash":"h1",
      "approx_last_used_at":"2024-01-01T00:00:00Z","current":true,
      "client_info":{"os":"Linux","platform":null,"location":{"city":"Oslo","region":"",
      "country":"Norway"}}})"));
  EXPECT_EQ(session.operatingSystem(), "Linux");
  // A null platform and a missing operating system both read as "Unknown".
  EXPECT_EQ(session.platform(), "Unknown");
  // The empty region is skipped, so the location joins only the city and the country.
  EXPECT_EQ(session.locationText(), "Oslo, Norway");
  EXPECT_TRUE(session.current);
  const auto bare = AuthSession::fromJson(
      boost::json::parse(R"({"id_hash":"h2","client_info":{"location":{"city":""}}})"));
  EXPECT_EQ(bare.operatingSystem(), "Unknown");
  // With an empty city and no country there is no location text at all.
  EXPECT_EQ(bare.locationText(), std::nullopt);
  // A missing or numeric id_hash is refused with JsonTypeError.
  EXPECT_THROW(AuthSession::fromJson(boost::json::parse(R"({"current":true})")), JsonTypeError);
  EXPECT_THROW(AuthSession::fromJson(boost::json::parse(R"({"id_hash":5})")), JsonTypeError);

  AuthSessionStore store;
  EXPECT_EQ(AuthSessionStore::toString(store.fetchStatus()), "idle");
  store.fetchPending();
  EXPECT_EQ(AuthSessionStore::toString(store.fetchStatus()), "pending");
  store.fetchSuccess({session, bare});
  EXPECT_EQ(AuthSessionStore::toString(store.fetchStatus()), "success");
  store.logoutError();
  EXPECT_TRUE(store.isDeleteError());
  // Starting a new logout clears the earlier delete error.
  store.logoutPending();
  EXPECT_FALSE(store.isDeleteError());
  // A successful logout removes the sessions with the listed hashes and keeps the rest.
  store.logoutSuccess({"h2"});
  ASSERT_EQ(store.sessions().size(), 1u);
  EXPECT_EQ(store.sessions()[0].idHash, "h1");
  // Opening the connection records the hash of the current session.
  store.handleConnectionOpen("h1");
  EXPECT_EQ(store.authSessionIdHash(), "h1");
}

TEST(SudoStore, ATokenIsValidFor270000MsFromItsReceipt) {
  ManualScheduler clock(5000);
  SudoStore store(clock);
  EXPECT_FALSE(store.hasValidToken());
  store.setToken("jwt");
  // Expiry is the receipt time plus 270000 ms, here 5000 + 270000 = 275000.
  EXPECT_EQ(store.expiresAt(), 5000 + 270000);
  clock.advanceBy(269'999);
  EXPECT_EQ(store.validToken(), "jwt");
  // At exactly the expiry time the token is no longer valid, so the limit is exclusive.
  clock.advanceBy(1);
  EXPECT_FALSE(store.hasValidToken());
  EXPECT_EQ(store.validToken(), std::nullopt);
  // clearToken removes even a freshly set token.
  store.setToken("jwt2");
  store.clearToken();
  EXPECT_FALSE(store.hasValidToken());
}

// Counts the push calls; push is permitted when the test says so.
class CountingPush final : public PushNotifications {
 public:
  bool permitted() const override { return allowed; }
  boost::asio::awaitable<void> unsubscribe() override {
    ++unsubscribed;
    co_return;
  }
  boost::asio::awaitable<void> subscribe() override {
    ++subscribed;
    co_return;
  }
  // Whether permitted() reports push as allowed; the test flips it during a run.
  bool allowed = false;
  int unsubscribed = 0;
  int subscribed = 0;
};

// Logs the gateway starts and the navigations in one sequence.
class LoggingGatewayAndNavigator final : public GatewaySessions, public Navigator {
 public:
  // Writes into the same log as navigate, so the test can check that the gateway starts before
  // navigation.
  void startSession(std::optional<std::string> token) override {
    log.push_back("gateway " + token.value_or(""));
  }
  // Reports no connection of any kind, so nothing here holds back a gateway start.
  bool isConnected() const override { return false; }
  bool isConnecting() const override { return false; }
  bool hasSocket() const override { return false; }
  std::string currentPath() const override { return "/"; }
  void navigate(std::string path) override { log.push_back("navigate " + path); }
  std::vector<std::string> log;
};

TEST(AccountManager, NewAccountsStartTheGatewayGoHomeAndResubscribeToPushWhenPermitted) {
  testing::SessionRig rig;
  LoggingGatewayAndNavigator surroundings;
  CountingPush push;
  const auto& log = surroundings.log;
  const int& unsubscribed = push.unsubscribed;
  const int& subscribed = push.subscribed;
  bool& permitted = push.allowed;
  // The same object serves as gateway and navigator, so both kinds of call land in one ordered
  // log.
  AccountManager manager(rig.session, rig.http, surroundings, surroundings, push);
  awaitVoid(rig.context, &rig.scheduler, manager.bootstrap());
  awaitVoid(rig.context, &rig.scheduler, manager.switchToNewAccount("1", "tok-1", std::nullopt));
  // A new account starts the gateway with its token and then goes home; with push not permitted,
  // nothing is subscribed.
  EXPECT_EQ(log, (std::vector<std::string>{"gateway tok-1", "navigate /channels/@me"}));
  EXPECT_EQ(subscribed, 0) << "notifications are not permitted";
  permitted = true;
  // The final true keeps the manager from navigating, so the gateway start is the last log entry.
  awaitVoid(rig.context, &rig.scheduler,
            manager.switchToNewAccount("2", "tok-2", std::nullopt, true));
  EXPECT_EQ(log.back(), "gateway tok-2") << "told not to navigate";
  EXPECT_EQ(subscribed, 1);
  EXPECT_EQ(manager.currentUserId(), "2");
  EXPECT_EQ(manager.orderedAccounts().size(), 2u);
  EXPECT_FALSE(manager.isLoading());

  // Logout navigates to /login and clears the current user; unsubscribe is not called in this run.
  awaitVoid(rig.context, &rig.scheduler, manager.logout());
  EXPECT_EQ(log.back(), "navigate /login");
  EXPECT_FALSE(manager.currentUserId());
  EXPECT_EQ(unsubscribed, 0);
}

TEST(AccountSwitcherActionCreators, ConfirmationTexts) {
  using A = AccountSwitcherActionCreators;
  // The second and third arguments choose among the bodies, which differ only in their closing
  // words.
  const auto current = A::confirmation("Ada", true, true);
  EXPECT_EQ(current.title, "Sign out of Ada");
  EXPECT_EQ(current.body,
            "Signing out will bring you to the login screen so you can pick another account.");
  EXPECT_EQ(current.button, "Sign out");
  EXPECT_EQ(A::confirmation("Ada", true, false).body,
            "Signing out will bring you to the login screen.");
  EXPECT_EQ(A::confirmation("Grace", false, true).body,
            "Signing out will remove this account from the device.");
  // A default account is valid and offers a switch; once marked invalid, it offers a re-login
  // instead.
  SessionAccount account;
  EXPECT_EQ(A::primaryActionLabel(account), "Switch to this account");
  account.isValid = false;
  EXPECT_EQ(A::primaryActionLabel(account), "Re-login");
}

}  // namespace
}  // namespace nerix
