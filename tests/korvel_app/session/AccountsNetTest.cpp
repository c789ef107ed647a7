// Remembered accounts against real local instances over loopback: switching between accounts of
// two instances, a rejected stored token, logout whose request fails, and back-to-back switches.
#include <gtest/gtest.h>

#include <algorithm>

#include "NetRig.hpp"
#include "actions/AccountSwitcherActionCreators.hpp"
#include "lib/SessionExpiredError.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

using testing::NetRig;

// Reads the e-mail of the user whose token the client sends, through the client's current base
// URL, so it shows which account on which instance is in use.
boost::asio::awaitable<std::string> emailOfCurrentUser(HttpClient& http) {
  const auto me = co_await http.get("/users/@me");
  co_return std::string(me.json.at("email").as_string());
}

// Posts a logout to the instance at origin with the raw token as Authorization. The tests call it
// through a separate client so the rig's own client and session are untouched.
boost::asio::awaitable<void> revoke(HttpClient& http, std::string origin, std::string token) {
  HttpRequestOptions request;
  request.method = "POST";
  request.url = origin + "/api/v1/auth/logout";
  request.headers.emplace_back("Authorization", std::move(token));
  co_await http.request(std::move(request));
}

// Two instances; Ada signed in on the first, then Grace on the second (current).
class AccountsNetTest : public ::testing::Test {
 protected:
  // Signs in on the first instance, stores that account's user data, then signs in on the second,
  // which becomes current.
  AccountsNetTest() {
    rig.connect(first);
    rig.runVoid(rig.session.initialize());
    rig.run(rig.flow.passwordLogin("ada@nerix.test", "ada-dev-password"));
    adaId = *rig.session.userId();
    adaToken = *rig.session.token();
    const auto me = rig.run(rig.http.get("/users/@me"));
    // Stores the first account's user data so that its e-mail is known to later flows, such as the
    // re-login URL below.
    rig.runVoid(rig.accounts.updateAccountUserData(adaId, *AccountUserData::fromJson(me.json)));
    // Moving the clock between sign-ins gives the accounts different lastActive values, so their
    // order is deterministic.
    rig.scheduler.advanceBy(1000);

    rig.connect(second);
    rig.run(rig.flow.passwordLogin("grace@nerix.test", "grace-dev-password"));
    graceId = *rig.session.userId();
    graceToken = *rig.session.token();
    rig.scheduler.advanceBy(1000);
    // Clears both request logs and the event list, so each test sees only its own traffic.
    rig.control(first, "DELETE", "/_control/requests");
    rig.control(second, "DELETE", "/_control/requests");
    rig.events.clear();
  }

  std::string api(const testing::InstanceProcess& instance) { return instance.origin() + "/api"; }

  testing::InstanceProcess first;
  testing::InstanceProcess second;
  NetRig rig;
  std::string adaId, adaToken, graceId, graceToken;
};

TEST_F(AccountsNetTest, SwitchingMovesTheRestBaseWithTheAccountsInstance) {
  EXPECT_EQ(rig.http.baseUrl(), api(second));
  ASSERT_EQ(rig.session.accounts().size(), 2u);
  // The account with the newer lastActive is listed first.
  EXPECT_EQ(rig.session.accounts()[0].userId, graceId) << "newest first";

  // Switching checks the stored token, moves the REST base and runtime config to the account's
  // instance, writes token and userId to storage, restarts the gateway with the token and
  // navigates home.
  rig.runVoid(rig.accounts.switchToAccount(adaId));
  EXPECT_EQ(rig.session.userId(), adaId);
  EXPECT_EQ(rig.session.token(), adaToken);
  EXPECT_EQ(rig.session.state(), SessionState::Authenticated);
  EXPECT_EQ(rig.http.baseUrl(), api(first));
  EXPECT_EQ(rig.runtimeConfig.config().apiEndpoint, api(first));
  EXPECT_EQ(rig.storage->getItem("token"), adaToken);
  EXPECT_EQ(rig.storage->getItem("userId"), adaId);
  EXPECT_EQ(rig.gatewayStarts.back(), adaToken);
  EXPECT_EQ(rig.navigations.back(), "/channels/@me");
  // The events must happen in this order: layers are closed, the gateway is logged out, then the
  // sudo token is cleared.
  EXPECT_EQ(rig.events,
            (std::vector<std::string>{"closeAllLayers", "logoutGateway", "clearSudoToken"}));
  EXPECT_EQ(rig.run(emailOfCurrentUser(rig.http)), "ada@nerix.test");

  // Ada's token was checked by her own instance only.
  const auto firstLog = rig.requestLog(first);
  ASSERT_GE(firstLog.size(), 1u);
  EXPECT_EQ(firstLog[0].at("target"), "/api/v1/users/@me");
  EXPECT_EQ(firstLog[0].at("user_id"), boost::json::value(adaId));
  EXPECT_TRUE(rig.requestLog(second).empty());

  // Advancing the clock before switching back makes the second account the newest again, so it
  // leads the ordered list.
  rig.scheduler.advanceBy(1000);
  rig.runVoid(rig.accounts.switchToAccount(graceId));
  EXPECT_EQ(rig.http.baseUrl(), api(second));
  EXPECT_EQ(rig.run(emailOfCurrentUser(rig.http)), "grace@nerix.test");
  EXPECT_EQ(rig.accounts.orderedAccounts()[0].userId, graceId);
  EXPECT_EQ(rig.accounts.orderedAccounts()[1].userId, adaId);
  EXPECT_TRUE(rig.accounts.canSwitchAccounts());
}

TEST_F(AccountsNetTest, ARejectedTokenMarksTheAccountInvalidAndKeepsTheCurrentOne) {
  // A separate transport and client revoke the token, so the rig's client and session are not
  // involved.
  HttpTransport otherTransport(rig.context, {});
  HttpClient other(rig.scheduler, otherTransport);
  rig.runVoid(revoke(other, first.origin(), adaToken));
  const auto before = rig.runtimeConfig.config();

  // The switch must fail with SessionExpiredError, and nothing about the current account may
  // change.
  try {
    rig.runVoid(rig.accounts.switchToAccount(adaId));
    FAIL() << "expected SessionExpiredError";
  } catch (const SessionExpiredError& error) {
    EXPECT_STREQ(error.what(), "Session expired");
    EXPECT_EQ(error.name(), "SessionExpiredError");
  }
  EXPECT_EQ(rig.session.userId(), graceId);
  EXPECT_EQ(rig.session.state(), SessionState::Authenticated);
  EXPECT_EQ(rig.storage->getItem("token"), graceToken);
  EXPECT_EQ(rig.runtimeConfig.config().apiEndpoint, before.apiEndpoint);
  EXPECT_EQ(rig.runtimeConfig.config().gatewayEndpoint, before.gatewayEndpoint);
  EXPECT_EQ(rig.http.baseUrl(), api(second));
  // The current gateway is not logged out when the switch fails.
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "logoutGateway"), 0);
  // The failed account is marked invalid both in the session and in storage, yet it stays listed.
  EXPECT_FALSE(rig.session.account(adaId)->isValid);
  bool storedInvalid = false;
  for (const auto& account : rig.run(rig.accountStorage.getAllAccounts())) {
    if (account.userId == adaId) storedInvalid = !account.isValid;
  }
  EXPECT_TRUE(storedInvalid) << "the mark is kept in storage too";
  EXPECT_EQ(rig.session.accounts().size(), 2u) << "an invalid account stays listed";
  EXPECT_EQ(rig.run(emailOfCurrentUser(rig.http)), "grace@nerix.test");

  // Asking for a token for the invalid account fails with the same message.
  EXPECT_EQ(
      rig.errorOf([](AccountManager& accounts, std::string id) -> boost::asio::awaitable<void> {
        co_await accounts.generateTokenForAccount(std::move(id));
      }(rig.accounts, adaId)),
      "Session expired");

  // The switcher offers a browser login for it, with the e-mail filled in.
  AccountSwitcherActionCreators switcher(rig.accounts, rig.flow);
  EXPECT_EQ(AccountSwitcherActionCreators::primaryActionLabel(*rig.session.account(adaId)),
            "Re-login");
  // For an invalid account the switcher opens the web login instead of switching, with the stored
  // e-mail percent-encoded into the query.
  const auto outcome = rig.run(switcher.switchTo(adaId));
  EXPECT_TRUE(outcome.reloginOpened);
  ASSERT_FALSE(rig.opened.empty());
  EXPECT_EQ(rig.opened.back(),
            rig.runtimeConfig.webAppBaseUrl() + "/login?desktop_handoff=1&email=ada%40nerix.test");
}

TEST_F(AccountsNetTest, SigningOutOfAnotherAccountTellsItsOwnInstance) {
  AccountSwitcherActionCreators switcher(rig.accounts, rig.flow);
  // Signing out another account removes it without touching the current session, and sends one
  // logout to that account's own instance.
  const auto outcome = rig.run(switcher.signOutOther(adaId));
  EXPECT_TRUE(outcome.ok);
  EXPECT_FALSE(rig.session.account(adaId));
  EXPECT_EQ(rig.session.userId(), graceId);
  const auto firstLog = rig.requestLog(first);
  ASSERT_EQ(firstLog.size(), 1u);
  EXPECT_EQ(firstLog[0].at("method"), "POST");
  EXPECT_EQ(firstLog[0].at("target"), "/api/v1/auth/logout");
  EXPECT_EQ(firstLog[0].at("user_id"), boost::json::value(adaId));
  EXPECT_TRUE(rig.requestLog(second).empty());
  // The token no longer works on its instance.
  HttpTransport otherTransport(rig.context, {});
  HttpClient other(rig.scheduler, otherTransport);
  // Revoking the same token again fails, so the earlier logout did revoke it.
  EXPECT_NE(rig.errorOf(revoke(other, first.origin(), adaToken)), "");
}

TEST_F(AccountsNetTest, TwoSwitchesRequestedBackToBackRunOneAfterTheOther) {
  std::vector<std::string> states;
  // Records a state only when it differs from the last one, so repeated notifications of the same
  // state count once.
  const auto observer = rig.session.subscribe([&] {
    const auto name = std::string(toString(rig.session.state()));
    if (states.empty() || states.back() != name) states.push_back(name);
  });
  // Both switches are started before either is run.
  auto toAda = testing::start(rig.context, rig.accounts.switchToAccount(adaId));
  auto toGrace = testing::start(rig.context, rig.accounts.switchToAccount(graceId));
  testing::runUntil(rig.context, nullptr, [&] { return toAda.done() && toGrace.done(); });
  EXPECT_NO_THROW(toAda.get());
  EXPECT_NO_THROW(toGrace.get());
  // The states show the switches never overlap: each passes through switching to authenticated
  // before the next begins.
  EXPECT_EQ(states,
            (std::vector<std::string>{"switching", "authenticated", "switching", "authenticated"}));
  EXPECT_EQ(rig.session.userId(), graceId);
  EXPECT_EQ(rig.http.baseUrl(), api(second));
}

TEST(AccountsLogoutNetTest, ALogoutWhoseRequestFailsStillWipesAndEndsIdle) {
  // The logout request is failed two ways, by the fault kinds "close" and "status"; either one
  // must give the same end state.
  for (const std::string kind : {"close", "status"}) {
    testing::InstanceProcess instance;
    NetRig rig;
    rig.connect(instance);
    rig.runVoid(rig.session.initialize());
    rig.run(rig.flow.passwordLogin("ada@nerix.test", "ada-dev-password"));
    // Marks the gateway as started and ready, so logout runs from a connected session.
    rig.session.handleConnectionStarted();
    rig.session.handleConnectionReady();
    // A device key is set to show that logout clears all of local storage, not only the managed
    // keys.
    rig.storage->setItem("theme", "dark");
    rig.addFault(instance, R"({"method":"POST","path":"/api/v1/auth/logout","kind":")" + kind +
                               R"(","status":503})");
    const testing::LogCapture logs;
    rig.runVoid(rig.accounts.logout());
    EXPECT_EQ(rig.session.state(), SessionState::Idle) << kind;
    EXPECT_FALSE(rig.session.token());
    EXPECT_FALSE(rig.session.userId());
    // Unlike a switch, logout leaves local storage empty and removes every remembered account.
    EXPECT_EQ(rig.storage->length(), 0u);
    EXPECT_TRUE(rig.session.accounts().empty());
    EXPECT_TRUE(rig.run(rig.accountStorage.getAllAccounts()).empty());
    EXPECT_EQ(rig.navigations.back(), "/login");
    // The failed request is logged once and does not stop the wipe or the navigation to /login.
    EXPECT_EQ(logs.countContaining("Logout request failed"), 1u);
    EXPECT_EQ(logs.countContaining("nerix-dev"), 0u);
  }
}

}  // namespace
}  // namespace nerix
