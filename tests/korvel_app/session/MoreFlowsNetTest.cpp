// The browser hand-off, the list of sessions and registration against a real local instance.
#include <gtest/gtest.h>

#include <algorithm>

#include "NetRig.hpp"
#include "actions/AuthSessionActionCreators.hpp"
#include "actions/HandoffCodeInput.hpp"
#include "actions/SsoCallbackPage.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

using testing::NetRig;

// Lowercases every character and puts a dash before index 4, so "ABCDEFGH" becomes "abcd-efgh"
// (nine characters). A code of four or fewer characters gets no dash.
std::string lowerWithDash(const std::string& code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 4) out += '-';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
  }
  return out;
}

class MoreFlowsNetTest : public ::testing::Test {
 protected:
  // Each test gets a fresh instance and rig. The desktop session is initialized against the
  // instance before any step, and the browser-side client is aimed at the same instance's /api.
  MoreFlowsNetTest() {
    rig.connect(instance);
    rig.runVoid(rig.session.initialize());
    browserHttp.setBaseUrl(instance.origin() + "/api", 1);
  }

  // Signs in on the "browser" side: a client of its own.
  LoginResult browserLogin(const std::string& email, const std::string& password) {
    return rig.run(browserActions.login(email, password));
  }

  testing::InstanceProcess instance;
  NetRig rig;
  // The browser side has its own transport and client with no token provider, so its requests
  // never carry the rig session's token. Its actions use AuthRequestSettings{false}, while the rig
  // uses {true}.
  HttpTransport browserTransport{rig.context, {}};
  HttpClient browserHttp{rig.scheduler, browserTransport};
  AuthActionCreators browserActions{browserHttp, AuthRequestSettings{false}};
};

TEST_F(MoreFlowsNetTest, AHandOffCodeTypedInLowerCaseAddsTheAccountOnItsEighthCharacter) {
  const auto session = browserLogin("grace@nerix.test", "grace-dev-password");
  const auto code = rig.run(browserActions.initiateHandoff());
  ASSERT_EQ(code.size(), 8u);

  HandoffCodeInput input(rig.flow);
  const auto typed = lowerWithDash(code);
  EXPECT_FALSE(rig.run(input.setInput(typed.substr(0, 8))));  // "abcd-efg": seven characters
  EXPECT_EQ(input.lookups(), 0);
  // With all eight code characters present, the lookup runs and code() gives back the issued code.
  // The browser has not completed the hand-off yet, so the input stays pending and returns false.
  EXPECT_FALSE(rig.run(input.setInput(typed)));
  EXPECT_EQ(input.code(), code);
  EXPECT_EQ(input.lookups(), 1);
  EXPECT_EQ(input.error(), std::string(HandoffCodeInput::PENDING_TEXT));

  // Completion uses the browser session's token and user. Retyping the same input then succeeds on
  // the second lookup, and the desktop adopts that user: one account and one gateway start.
  rig.runVoid(browserActions.completeHandoff(code, session.token, session.userId));
  EXPECT_TRUE(rig.run(input.setInput(typed)));
  EXPECT_EQ(input.lookups(), 2);
  EXPECT_TRUE(input.isDone());
  EXPECT_EQ(rig.session.userId(), session.userId);
  EXPECT_EQ(rig.session.accounts().size(), 1u);
  EXPECT_EQ(rig.gatewayStarts.size(), 1u);

  // A fresh input holding a code the instance never issued ends with the invalid text instead of
  // the pending one.
  HandoffCodeInput unknown(rig.flow);
  EXPECT_FALSE(rig.run(unknown.setInput("zzzz-zzzz")));
  EXPECT_EQ(unknown.error(), std::string(HandoffCodeInput::INVALID_TEXT));

  // Every hand-off request in the instance's log, from either client, must carry neither the
  // platform header nor an authorization header.
  const auto log = rig.requestLog(instance);
  for (const auto& entry : log) {
    const std::string target(entry.at("target").as_string());
    if (target.find("/auth/handoff/") == std::string::npos) continue;
    EXPECT_FALSE(entry.at("headers").as_object().contains("x-korvel-platform")) << target;
    EXPECT_FALSE(entry.at("headers").as_object().contains("authorization")) << target;
  }
  // The email is form-encoded into the query: the space becomes '+' and '@' becomes %40.
  EXPECT_EQ(rig.flow.browserLoginUrl(std::string("a b@x")),
            instance.origin() + "/login?desktop_handoff=1&email=a+b%40x");
}

TEST_F(MoreFlowsNetTest, SessionsAreListedAndEndedBySelection) {
  // Together with the browser sign-in and the seeded session, this gives at least three sessions.
  const auto first = rig.run(rig.flow.passwordLogin("alan@nerix.test", "alan-dev-password"));
  const auto other = browserLogin("alan@nerix.test", "alan-dev-password");
  AuthSessionStore store;
  AuthSessionActionCreators sessions(rig.http, store);
  rig.runVoid(sessions.fetch());
  EXPECT_EQ(AuthSessionStore::toString(store.fetchStatus()), "success");
  ASSERT_GE(store.sessions().size(), 3u) << "the seeded one and two sign-ins";
  const auto current = std::find_if(store.sessions().begin(), store.sessions().end(),
                                    [](const AuthSession& s) { return s.current; });
  ASSERT_NE(current, store.sessions().end());
  EXPECT_EQ(current->platform(), "desktop");
  EXPECT_EQ(current->locationText(), "Loopback");
  std::vector<std::string> others;
  for (const auto& session : store.sessions()) {
    if (!session.current) others.push_back(session.idHash);
  }

  // The capture is created before logout({}) so the warning for an empty list is counted. Exactly
  // one such line is expected.
  const testing::LogCapture logs;
  rig.runVoid(sessions.logout({}));
  EXPECT_EQ(logs.countContaining("Attempted to logout with empty session list"), 1u);
  rig.runVoid(sessions.logout(others));
  EXPECT_EQ(store.sessions().size(), 1u);
  EXPECT_FALSE(store.isDeleteError());
  // Refetching from the server shows the removal was not only in the local store.
  rig.runVoid(sessions.fetch());
  EXPECT_EQ(store.sessions().size(), 1u);
  // The other device's token no longer works.
  browserHttp.setAuthTokenProvider([token = other.token] { return std::optional(token); });
  EXPECT_NE(rig.errorOf([](HttpClient& http) -> boost::asio::awaitable<void> {
    co_await http.get("/users/@me");
  }(browserHttp)),
            "");
  (void)first;

  // A 500 on the logout route makes any logout fail and raises the store's delete-error flag.
  rig.addFault(instance, R"({"path":"/api/v1/auth/sessions/logout","kind":"status","status":500})");
  EXPECT_NE(rig.errorOf(sessions.logout({"x"})), "");
  EXPECT_TRUE(store.isDeleteError());
}

TEST_F(MoreFlowsNetTest, RegistrationCompletesTheLoginAndSsoCallbacksCheckTheirQuery) {
  const auto suggestions = rig.run(rig.actions.usernameSuggestions("Margaret Hamilton"));
  EXPECT_FALSE(suggestions.empty());
  RegistrationForm form;
  form.globalName = "Margaret";
  form.email = "margaret@nerix.test";
  form.password = "apollo-guidance";
  form.confirmPassword = "apollo-guidance";
  form.birthYear = 1990;
  form.birthMonth = 8;
  form.birthDay = 17;
  form.consent = true;
  // Registration signs in: the session is authenticated as the new user, and /users/@me returns
  // the registered email.
  const auto result = rig.run(rig.flow.registerAccount(form));
  EXPECT_TRUE(rig.session.isAuthenticated());
  EXPECT_EQ(rig.session.userId(), result.userId);
  const auto me = rig.run(rig.http.get("/users/@me"));
  EXPECT_EQ(me.json.at("email"), "margaret@nerix.test");

  SsoCallbackPage page(rig.flow, rig.scheduler);
  // An error parameter gives "error: description" with the description URL-decoded, or the error
  // alone. A code without a state, or a state without a code, gives the missing-parameter message.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"error=access_denied&error_description=No%20way", "access_denied: No way"},
      {"error=access_denied", "access_denied"},
      {"code=abc", "Missing SSO code or state. Please try signing in again."},
      {"state=xyz", "Missing SSO code or state. Please try signing in again."},
  };
  for (const auto& [query, expected] : cases) {
    EXPECT_EQ(rig.run(page.handle(query)).error, expected) << query;
  }
  // A completed sign-on returns only to a path of this origin.
  rig.addFault(instance, R"({"path":"/api/v1/auth/sso/complete","kind":"respond","status":200,
      "body":{"token":"nerix-dev-session-ada","user_id":"1","redirect_to":"//evil.example"},
      "times":1})");
  const auto outcome = rig.run(page.handle("code=c&state=s"));
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.redirectedTo, "/");
  EXPECT_EQ(rig.navigations.back(), "/");

  // Without an answer within 30 s the page gives up.
  rig.addFault(instance,
               R"({"path":"/api/v1/auth/sso/complete","kind":"delay","delay_ms":60000,"times":1})");
  testing::Started<SsoCallbackPage::Outcome> slow(rig.context, page.handle("code=c&state=s"));
  // Earlier runs can leave the context stopped, and poll() would then do nothing. poll() runs only
  // ready handlers, so the request is sent and the page's timer armed without blocking.
  if (rig.context.stopped()) rig.context.restart();
  rig.context.poll();  // the request is on its way and the page's timer runs
  // Virtual time moves only here. The page's timer fires while the delayed request is still
  // unanswered.
  rig.scheduler.advanceBy(SsoCallbackPage::TIMEOUT_MS);
  // A null scheduler keeps runUntil from jumping time any further.
  testing::runUntil(rig.context, nullptr, [&] { return slow.done(); });
  EXPECT_EQ(slow.get().error, std::string(SsoCallbackPage::TIMED_OUT));
}

}  // namespace
}  // namespace nerix
