// Sign-in flows against a real local instance over loopback: password and second factor, IP
// authorisation, the link checks and the headers every authentication request carries.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "NetRig.hpp"
#include "actions/MfaScreen.hpp"
#include "lib/NerixError.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

using testing::NetRig;
using testing::requestHeader;
using testing::runUntil;

// The last logged request to `target` (path and query).
boost::json::value lastRequestTo(const boost::json::array& log, const std::string& target) {
  // Walks the log backwards so the newest request to the target wins. It returns null when nothing
  // matches, which callers test with is_null.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->at("target") == boost::json::value(target)) return *it;
  }
  return nullptr;
}

// An authenticator that is there and answers as the test says.
class ScriptedAuthenticator final : public PlatformAuthenticator {
 public:
  // Always claims support, so flows reach the real challenge and credential steps.
  bool isSupported() const override { return true; }
  boost::asio::awaitable<boost::json::value> authenticate(boost::json::value options) override {
    // Records every challenge it is asked to answer, including ones it then dismisses.
    seenChallenges.push_back(options.as_object().at("challenge"));
    // This stands for the user cancelling; the passkey test expects that to end quietly.
    if (dismiss) throw NotAllowedError("The user dismissed it");
    co_return boost::json::object{{"id", "credential-1"}, {"type", "public-key"}};
  }
  bool dismiss = false;
  std::vector<boost::json::value> seenChallenges;
};

// Each test gets a running local instance, a rig connected to it and an initialized session.
class SignInNetTest : public ::testing::Test {
 protected:
  SignInNetTest() {
    rig.connect(instance);
    rig.runVoid(rig.session.initialize());
  }

  testing::InstanceProcess instance;
  NetRig rig;
};

// The MFA account answers the password with a ticket and the totp and sms methods. Nothing is
// authenticated and the gateway does not start until the code is given.
TEST_F(SignInNetTest, PasswordLoginWithAnAuthenticatorCode) {
  const auto result = rig.run(rig.flow.passwordLogin("mfa@nerix.test", "mfa-dev-password"));
  ASSERT_TRUE(result.isMfa());
  EXPECT_TRUE(result.methods.totp);
  EXPECT_TRUE(result.methods.sms);
  EXPECT_FALSE(result.methods.webauthn);
  EXPECT_EQ(rig.authentication.loginStateName(), "mfa");
  EXPECT_EQ(rig.authentication.mfaTicket(), result.ticket);
  EXPECT_TRUE(rig.gatewayStarts.empty())
      << "a second factor still to give never starts the gateway";
  EXPECT_FALSE(rig.session.isAuthenticated());

  // The screen defaults to the authenticator-code method and holds the path to open after success.
  MfaScreen screen(rig.flow, rig.authenticator, std::nullopt, "/channels/@me/42");
  EXPECT_EQ(screen.method(), MfaScreen::Method::Totp);
  EXPECT_EQ(screen.hint(), MfaScreen::CODE_HINT);

  // No authenticator on this device: the screen says so and the ticket stays.
  EXPECT_FALSE(rig.run(screen.useSecurityKey()));
  EXPECT_EQ(screen.error(), std::string(PlatformAuthenticator::UNAVAILABLE_MESSAGE));

  const auto code = rig.currentTotp(instance, "mfa@nerix.test");
  auto wrong = code;
  // Shifting the first digit by five modulo ten always changes it (for example, 3 becomes 8), so
  // the code is wrong in exactly one place.
  wrong[0] = static_cast<char>('0' + (wrong[0] - '0' + 5) % 10);
  screen.setCode(wrong);
  EXPECT_FALSE(rig.run(screen.submit()));
  EXPECT_TRUE(screen.error().has_value());
  // A rejected code keeps the ticket, so another attempt is possible.
  EXPECT_EQ(rig.authentication.mfaTicket(), result.ticket) << "the user may try again";

  // A space after the third digit is accepted, so submit tolerates spaced input.
  screen.setCode(code.substr(0, 3) + " " + code.substr(3));
  EXPECT_TRUE(rig.run(screen.submit()));
  EXPECT_TRUE(rig.session.isAuthenticated());
  ASSERT_TRUE(rig.session.token());
  ASSERT_TRUE(rig.session.userId());
  EXPECT_EQ(rig.storage->getItem("token"), rig.session.token());
  EXPECT_EQ(rig.authentication.loginStateName(), "default");
  EXPECT_FALSE(rig.authentication.mfaTicket());
  // The gateway starts once, with the token the login returned, and the screen then navigates to
  // its stored path.
  EXPECT_EQ(rig.gatewayStarts, std::vector<std::string>{*rig.session.token()});
  ASSERT_FALSE(rig.navigations.empty());
  EXPECT_EQ(rig.navigations.back(), "/channels/@me/42");
  EXPECT_EQ(rig.session.accounts().size(), 1u);

  // Both the login and the totp step carry the desktop platform header.
  const auto log = rig.requestLog(instance);
  const auto login = lastRequestTo(log, "/api/v1/auth/login");
  ASSERT_FALSE(login.is_null());
  EXPECT_EQ(requestHeader(login, "x-korvel-platform"), "desktop");
  EXPECT_EQ(requestHeader(lastRequestTo(log, "/api/v1/auth/login/mfa/totp"), "x-korvel-platform"),
            "desktop");
}

// An answer that carries only a token starts a session with it; the account comes with READY.
TEST_F(SignInNetTest, AnAnswerWithOnlyATokenStartsTheSession) {
  // The one-time fault replaces the next login answer with a body that holds only the token.
  rig.addFault(instance, std::string(R"({"path":"/api/v1/auth/login","kind":"respond","times":1,
      "body":{"token":")") + testing::ADA_TOKEN +
                             R"("}})");
  const auto result = rig.run(rig.flow.passwordLogin("ada@nerix.test", "ada-dev-password"));
  ASSERT_TRUE(result.isSuccess());
  // The session adopts that token, and the gateway starts with it.
  EXPECT_EQ(rig.session.token(), std::optional<std::string>(testing::ADA_TOKEN));
  EXPECT_EQ(rig.gatewayStarts, std::vector<std::string>{testing::ADA_TOKEN});
}

// Login for this account asks for IP authorisation, returning a ticket and a 30 second resend
// wait.
TEST_F(SignInNetTest, IpAuthorizationPollingStopsAfterThreeFailuresInARow) {
  const auto result =
      rig.run(rig.flow.passwordLogin("newplace@nerix.test", "newplace-dev-password"));
  ASSERT_TRUE(result.isIpAuthorizationRequired());
  EXPECT_EQ(result.email, "newplace@nerix.test");
  EXPECT_EQ(result.resendAvailableIn, 30);
  EXPECT_FALSE(result.ticket.empty());

  // Two 500 answers for the poll route; "times" limits how many requests the fault hits.
  const std::string fault =
      R"({"method":"GET","path":"/api/v1/auth/ip-authorization/poll","kind":"status",)"
      R"("status":500,"times":2})";
  rig.addFault(instance, fault);
  auto poller = rig.flow.ipAuthorizationPoller(result, rig.scheduler);
  poller->start(rig.context.get_executor());
  const auto waitFor = [&](auto done) { runUntil(rig.context, nullptr, done); };

  // Two failures, then an answer that resets the count.
  waitFor([&] { return poller->consecutiveFailures() == 1; });
  rig.scheduler.advanceBy(IpAuthorizationPoller::POLL_INTERVAL_MS);
  waitFor([&] { return poller->consecutiveFailures() == 2; });
  rig.scheduler.advanceBy(IpAuthorizationPoller::POLL_INTERVAL_MS);
  waitFor([&] { return poller->pollCount() == 3 && poller->consecutiveFailures() == 0; });
  EXPECT_EQ(poller->state(), IpAuthorizationPoller::State::Polling);

  // Three in a row end it.
  rig.addFault(instance, fault);
  rig.addFault(instance, fault);
  const testing::LogCapture logs;
  for (int failures = 1; failures <= 3; ++failures) {
    rig.scheduler.advanceBy(IpAuthorizationPoller::POLL_INTERVAL_MS);
    waitFor([&] { return poller->consecutiveFailures() == failures; });
  }
  EXPECT_EQ(poller->state(), IpAuthorizationPoller::State::Failed);
  EXPECT_EQ(poller->error(), std::string(IpAuthorizationPoller::MAX_RETRIES_MESSAGE));
  EXPECT_EQ(logs.countContaining("Failed to poll IP authorization after max retries"), 1u);
  // Three polls before the faults and three after give six in all.
  EXPECT_EQ(poller->pollCount(), 6);
  // A full minute of virtual time passes without another poll once the poller has failed.
  rig.scheduler.advanceBy(60'000);
  // poll on a stopped io_context does nothing until it is restarted.
  if (rig.context.stopped()) rig.context.restart();
  rig.context.poll();
  EXPECT_EQ(poller->pollCount(), 6) << "no poll after the error state";
  EXPECT_FALSE(rig.session.isAuthenticated());
}

// The poller's first poll runs at once, and the resend waits out a 30 second countdown on the
// virtual clock.
TEST_F(SignInNetTest, AnApprovedAddressCompletesTheLoginAndTheResendWaitsForItsCountdown) {
  const auto result =
      rig.run(rig.flow.passwordLogin("newplace@nerix.test", "newplace-dev-password"));
  ASSERT_TRUE(result.isIpAuthorizationRequired());
  auto poller = rig.flow.ipAuthorizationPoller(result, rig.scheduler);
  poller->start(rig.context.get_executor());
  // Runs ready handlers, restarting the context if it ran out of work, then waits until no poll is
  // in flight.
  const auto settle = [&] {
    if (rig.context.stopped()) rig.context.restart();
    rig.context.poll();
    runUntil(rig.context, nullptr, [&] { return !poller->isRequestInFlight(); });
  };
  settle();
  EXPECT_EQ(poller->pollCount(), 1);

  EXPECT_EQ(poller->resendCountdown(), 30);
  EXPECT_FALSE(rig.run(poller->resend())) << "the countdown still runs";
  // Thirty one-second steps bring the countdown from 30 down to 0.
  for (int second = 0; second < 30; ++second) {
    rig.scheduler.advanceBy(1000);
    settle();
  }
  EXPECT_EQ(poller->resendCountdown(), 0);
  // The instance keeps its own (real) clock for its resend limit.
  rig.control(instance, "POST", "/_control/clock", R"({"advance_ms":30000})");
  // A successful resend restarts the countdown at 30.
  EXPECT_TRUE(rig.run(poller->resend()));
  EXPECT_EQ(poller->resendCountdown(), 30);

  std::vector<std::string> tokens;
  // The outbox holds one IP authorisation message for the login and one for the resend; the newest
  // token approves the address.
  for (const auto& message : rig.outbox(instance)) {
    if (message.at("kind") == "ip_authorization") {
      tokens.emplace_back(message.at("token").as_string());
    }
  }
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(rig.run(rig.flow.authorizeIp(tokens.back())).result, AuthLinkResult::Success);

  const auto before = poller->pollCount();
  // The next poll sees the approval, completes the poller and signs the session in, starting the
  // gateway once.
  rig.scheduler.advanceBy(IpAuthorizationPoller::POLL_INTERVAL_MS);
  runUntil(rig.context, nullptr,
           [&] { return poller->state() == IpAuthorizationPoller::State::Completed; });
  runUntil(rig.context, nullptr, [&] { return rig.session.isAuthenticated(); });
  EXPECT_GT(poller->pollCount(), before);
  EXPECT_TRUE(rig.session.userId());
  EXPECT_EQ(rig.gatewayStarts.size(), 1u);

  // A used link has expired; a page without a token is an invalid link.
  const auto again = rig.run(rig.flow.authorizeIp(tokens.back()));
  // Reusing the token is reported as expired, with the flow's fixed text.
  EXPECT_EQ(again.result, AuthLinkResult::ExpiredToken);
  EXPECT_EQ(again.message, std::string(LoginFlow::IP_LINK_EXPIRED));
  EXPECT_TRUE(rig.run(rig.flow.authorizeIp(std::nullopt)).invalidLink);
}

// Each case installs a one-shot fault and checks how the action maps it. On verify, 400 means an
// expired token, 503 a server error and 204 success. On resend, a rate limit maps to RateLimited,
// while a 400 or a closed connection both map to ServerError.
TEST_F(SignInNetTest, LinkChecksAndPasswordResetsMapTheirFailures) {
  struct Case {
    std::string fault;
    std::function<boost::asio::awaitable<AuthLinkResult>(AuthActionCreators&)> run;
    AuthLinkResult expected;
  };
  const auto verify = [](AuthActionCreators& actions) { return actions.verifyEmail("tok"); };
  const auto resend = [](AuthActionCreators& actions) { return actions.resendVerification(); };
  const std::vector<Case> cases{
      {R"({"path":"/api/v1/auth/verify","kind":"status","status":400,"times":1})", verify,
       AuthLinkResult::ExpiredToken},
      {R"({"path":"/api/v1/auth/verify","kind":"status","status":503,"times":1})", verify,
       AuthLinkResult::ServerError},
      {R"({"path":"/api/v1/auth/verify","kind":"respond","status":204,"times":1})", verify,
       AuthLinkResult::Success},
      {R"({"path":"/api/v1/auth/verify/resend","kind":"rate_limit","times":1})", resend,
       AuthLinkResult::RateLimited},
      {R"({"path":"/api/v1/auth/verify/resend","kind":"status","status":400,"times":1})", resend,
       AuthLinkResult::ServerError},
      {R"({"path":"/api/v1/auth/verify/resend","kind":"close","times":1})", resend,
       AuthLinkResult::ServerError},
  };
  for (const auto& c : cases) {
    rig.addFault(instance, c.fault);
    // Comparing names gives readable output on failure.
    EXPECT_EQ(toString(rig.run(c.run(rig.actions))), toString(c.expected)) << c.fault;
    rig.scheduler.advanceBy(5000);  // releases the hold a 429 puts on its route
  }

  // A failing forgot-password request still shows the check-email text to the user and logs that
  // it did so.
  rig.addFault(instance,
               R"({"path":"/api/v1/auth/forgot","kind":"status","status":500,"times":1})");
  const testing::LogCapture logs;
  EXPECT_EQ(rig.run(rig.flow.forgotPassword("nobody@nerix.test")), LoginFlow::CHECK_EMAIL);
  EXPECT_EQ(logs.countContaining("Password reset request failed, but returning success to user"),
            1u);

  // Without a token the reset page redirects to /forgot, differing passwords fail with an error
  // message, and a revert without a token redirects to /login.
  const auto missing = rig.run(rig.flow.resetPassword(std::nullopt, "a", "a"));
  EXPECT_EQ(missing.kind, LoginFlow::PageOutcome::Kind::Redirected);
  EXPECT_EQ(rig.navigations.back(), "/forgot");
  const auto mismatch = rig.run(rig.flow.resetPassword("token", "one", "two"));
  EXPECT_EQ(mismatch.error, std::string("Passwords do not match"));
  EXPECT_EQ(rig.run(rig.flow.revertEmail(std::nullopt, "a")).redirectedTo, "/login");
}

TEST_F(SignInNetTest, AuthenticationRequestsNameThePlatformAndCarryASuppliedCaptcha) {
  // With these settings, login names the web platform and sends the supplied captcha as token and
  // type headers.
  AuthActionCreators web(rig.http, AuthRequestSettings{false});
  CaptchaSolution captcha;
  captcha.token = "solved-captcha";
  rig.run(web.login("ada@nerix.test", "ada-dev-password", std::string("invite-1"), captcha));
  // The hand-off requests go without platform header and without authorisation.
  rig.session.setToken("nerix-dev-session-ada");
  // The outcome of the hand-off call is ignored; only the request it leaves in the log is
  // inspected.
  rig.errorOf([](AuthActionCreators& actions) -> boost::asio::awaitable<void> {
    co_await actions.handoffStatus("ABCD1234");
  }(web));

  const auto log = rig.requestLog(instance);
  const auto login = lastRequestTo(log, "/api/v1/auth/login");
  EXPECT_EQ(requestHeader(login, "x-korvel-platform"), "web");
  EXPECT_EQ(requestHeader(login, "x-captcha-token"), "solved-captcha");
  EXPECT_EQ(requestHeader(login, "x-captcha-type"), "hcaptcha");
  const auto handoff = lastRequestTo(log, "/api/v1/auth/handoff/[redacted]/status");
  ASSERT_FALSE(handoff.is_null()) << boost::json::serialize(log);
  EXPECT_EQ(requestHeader(handoff, "x-korvel-platform"), "<none>");
  EXPECT_EQ(requestHeader(handoff, "authorization"), "<none>");
}

TEST_F(SignInNetTest, PasskeyLoginFallsBackToTheBrowserOnlyWhenItFailedForReal) {
  // No authenticator: the user is told, nothing is sent and nothing falls back.
  const auto unavailable = rig.run(rig.flow.passkeyLogin());
  EXPECT_EQ(unavailable.error, std::string("Passkeys are not available on this device."));
  EXPECT_FALSE(unavailable.fellBackToBrowser);
  EXPECT_TRUE(rig.opened.empty());
  EXPECT_TRUE(
      lastRequestTo(rig.requestLog(instance), "/api/v1/auth/webauthn/authentication-options")
          .is_null());

  ScriptedAuthenticator authenticator;
  // A flow built over the scripted authenticator, so the passkey steps really run.
  LoginFlow flow(rig.actions, rig.accounts, rig.authentication, authenticator,
                 AuthRequestSettings{true}, rig.gateway, rig.navigator, rig.runtimeConfig,
                 rig.browser);
  authenticator.dismiss = true;
  // A dismissal gives no error and no fallback.
  const auto dismissed = rig.run(flow.passkeyLogin());
  EXPECT_FALSE(dismissed.error);
  EXPECT_TRUE(rig.opened.empty());

  // The instance knows no passkey: inside the desktop shell the browser login takes over.
  authenticator.dismiss = false;
  const testing::LogCapture logs;
  // The instance knows no passkey for this credential, so the failure is real and the browser
  // login opens with the desktop hand-off query.
  const auto failed = rig.run(flow.passkeyLogin(std::string("invite")));
  EXPECT_TRUE(failed.fellBackToBrowser);
  EXPECT_EQ(logs.countContaining("Passkey login failed"), 1u);
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_NE(rig.opened[0].find("/login?desktop_handoff=1"), std::string::npos);
  // Both attempts fetched a challenge, the dismissed one included.
  EXPECT_EQ(authenticator.seenChallenges.size(), 2u);
  EXPECT_FALSE(rig.session.isAuthenticated());

  // The second factor by security key fails the same way and keeps the ticket.
  const auto result = rig.run(flow.passwordLogin("mfa@nerix.test", "mfa-dev-password"));
  ASSERT_TRUE(result.isMfa());
  MfaScreen screen(flow, authenticator);
  EXPECT_FALSE(rig.run(screen.useSecurityKey()));
  EXPECT_EQ(logs.countContaining("WebAuthn MFA failed"), 1u);
  EXPECT_EQ(rig.authentication.mfaTicket(), result.ticket);
  screen.backToLogin();
  EXPECT_EQ(rig.authentication.loginStateName(), "default");
}

}  // namespace
}  // namespace nerix
