// Sudo verification against a real local instance over loopback: the prompt opened by a
// refused request, wrong and right proofs, the token's lifetime, cancellation.
#include <gtest/gtest.h>

#include "NetRig.hpp"
#include "actions/SudoActionCreators.hpp"
#include "stores/SudoPromptStore.hpp"
#include "stores/SudoStore.hpp"

namespace nerix {
namespace {

using testing::NetRig;
using testing::requestHeader;
using testing::runUntil;
using testing::Started;

constexpr const char* BACKUP_CODES = "/users/@me/mfa/backup-codes";

class SudoNetTest : public ::testing::Test {
 protected:
  // The constructor body runs after every member below is built, so the rig connects before the
  // stores are used. The sudo store is given a callback that passes each token it receives to the
  // prompt store. The presenter records every open and close in order, so a test can assert a
  // sequence such as {true, false}.
  SudoNetTest() {
    rig.connect(instance);
    sudo.init(rig.http,
              [this](std::optional<std::string> token) { prompt.handleTokenReceived(token); });
    prompt.init();
    prompt.setPresenter([this](bool open) { shown.push_back(open); });
  }

  // The token chosen here picks the instance's account. The "mfa" session has TOTP and SMS; the
  // "ada" session has neither and proves itself with a password.
  void signInAs(const std::string& token) { rig.session.setToken(token); }

  // Started runs the post on the rig's context so the test can poll done() and call get() later.
  // The body defaults to an empty object; the cancellation test passes a different one for its
  // second request.
  Started<HttpResponse> requestBackupCodes(boost::json::object body = {}) {
    return Started<HttpResponse>(rig.context,
                                 rig.http.post(BACKUP_CODES, boost::json::value(std::move(body))));
  }
  // Until the prompt waits for the user with its methods loaded.
  void waitForPrompt() {
    // All four conditions must hold at once. An open prompt that is still loading its methods, or
    // has nothing selected yet, is not ready for input.
    runUntil(rig.context, nullptr, [&] {
      return prompt.hasPendingRequest() && prompt.isOpen() && !prompt.isLoadingMethods() &&
             prompt.selectedMethod().has_value();
    });
  }
  template <typename Done>
  void waitFor(Done done) {
    runUntil(rig.context, nullptr, done);
  }
  // Turns the request's outcome into "name: message" so an abort can be compared as one string. A
  // request that succeeds yields "no error", which never equals an abort message.
  static std::string abortMessageOf(Started<HttpResponse>& request) {
    try {
      request.get();
      return "no error";
    } catch (const NerixError& error) {
      return error.name() + ": " + error.what();
    }
  }

  testing::InstanceProcess instance;
  NetRig rig;
  // sudo and prompt are declared after rig, so rig.scheduler, rig.http, rig.persistence and
  // rig.authenticator already exist when these members are built.
  SudoStore sudo{rig.scheduler};
  SudoPromptStore prompt{rig.http, rig.persistence, rig.authenticator};
  std::vector<bool> shown;
};

TEST_F(SudoNetTest, AWrongCodeThenTheRightOneCompletesTheRequestAndTheTokenLastsItsLifetime) {
  signInAs("nerix-dev-session-mfa");
  auto request = requestBackupCodes();
  waitForPrompt();
  EXPECT_EQ(shown, std::vector<bool>{true});
  EXPECT_EQ(prompt.currentRequest(), (SudoRequest{"POST", BACKUP_CODES}));
  EXPECT_EQ(prompt.availableMethods(), (std::vector<SudoMethod>{SudoMethod::Totp, SudoMethod::Sms}))
      << "an account with MFA is not offered the password";
  EXPECT_EQ(prompt.selectedMethod(), SudoMethod::Totp);
  EXPECT_EQ(prompt.methodButtons().size(), 2u);
  // The request was refused and no token has arrived yet.
  EXPECT_FALSE(sudo.hasValidToken());

  // An empty code is refused at once with ENTER_TOTP, and the call returns false. The real attempt
  // below returns true.
  EXPECT_FALSE(prompt.submitEntered());
  EXPECT_EQ(prompt.verificationError(), std::string(SudoPromptStore::ENTER_TOTP));

  const auto code = rig.currentTotp(instance, "mfa@nerix.test");
  auto wrong = code;
  // Shifts the first digit by 5 modulo 10, for example '3' becomes '8' and '7' becomes '2'. The
  // result is always a digit and always differs from the real code.
  wrong[0] = static_cast<char>('0' + (wrong[0] - '0' + 5) % 10);
  prompt.setCode(wrong);
  EXPECT_TRUE(prompt.submitEntered());
  EXPECT_TRUE(prompt.isVerifying());
  // A rejected proof leaves the prompt open, with the same request still waiting for a right
  // answer.
  waitFor([&] { return prompt.verificationError().has_value() && prompt.hasPendingRequest(); });
  EXPECT_TRUE(prompt.isOpen());
  EXPECT_FALSE(prompt.isVerifying());
  EXPECT_TRUE(prompt.fieldErrors().contains("mfa_code")) << "the error sits on the code field";
  EXPECT_TRUE(prompt.rawError());
  // The original request stays unanswered until a proof succeeds.
  EXPECT_FALSE(request.done());

  prompt.setCode(code);
  EXPECT_TRUE(prompt.submitEntered());
  waitFor([&] { return request.done(); });
  const auto response = request.get();
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.json.at("backup_codes").is_array());
  // The prompt closed only once, when the right code completed the request that had opened it.
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
  EXPECT_FALSE(prompt.isOpen());
  EXPECT_FALSE(prompt.currentRequest());
  ASSERT_TRUE(sudo.hasValidToken());
  EXPECT_EQ(prompt.lastUsedMfaMethod(), SudoMethod::Totp);
  // The chosen method is saved in the storage record named "SudoPromptStore". The restart check at
  // the end of this test reads it back from there.
  EXPECT_NE(rig.storage->getItem("SudoPromptStore")->find("\"totp\""), std::string::npos);

  // The token goes with every request until 270000 ms after it arrived, never afterwards.
  const auto received = *sudo.expiresAt() - SudoStore::TOKEN_LIFETIME_MS;
  rig.scheduler.advanceTo(received + SudoStore::TOKEN_LIFETIME_MS - 1);
  auto again = requestBackupCodes();
  waitFor([&] { return again.done(); });
  EXPECT_EQ(again.get().status, 200) << "no prompt while the token is valid";
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(requestHeader(rig.requestLog(instance).back(), "x-korvel-sudo-mode-jwt"), "[redacted]");
  // With a valid token, up-front verification needs no proof, so the payload is empty and no
  // prompt opens.
  EXPECT_TRUE(rig.run(SudoActionCreators::verificationPayload(sudo, prompt)).empty());

  // This last millisecond reaches the expiry exactly, where the token already counts as invalid.
  rig.scheduler.advanceBy(1);
  EXPECT_FALSE(sudo.hasValidToken());
  rig.run(rig.http.get("/users/@me"));
  EXPECT_EQ(requestHeader(rig.requestLog(instance).back(), "x-korvel-sudo-mode-jwt"), "<none>");

  // The last method is chosen again after a restart.
  StorePersistence restartedPersistence(*rig.storage);
  SudoPromptStore restarted(rig.http, restartedPersistence, rig.authenticator);
  restarted.init();
  EXPECT_EQ(restarted.lastUsedMfaMethod(), SudoMethod::Totp);
}

TEST_F(SudoNetTest, AnAccountWithoutMfaProvesItselfWithItsPassword) {
  signInAs("nerix-dev-session-ada");
  auto request = requestBackupCodes();
  waitForPrompt();
  EXPECT_EQ(prompt.availableMethods(), std::vector<SudoMethod>{SudoMethod::Password});
  // A single method leaves nothing to choose between, so no method buttons are shown.
  EXPECT_TRUE(prompt.methodButtons().empty());
  EXPECT_FALSE(prompt.submitEntered());
  // As with the TOTP code, an empty password is refused with ENTER_PASSWORD and returns false.
  EXPECT_EQ(prompt.verificationError(), std::string(SudoPromptStore::ENTER_PASSWORD));
  prompt.setPassword("not-the-password");
  EXPECT_TRUE(prompt.submitEntered());
  waitFor([&] { return prompt.verificationError().has_value() && prompt.hasPendingRequest(); });
  EXPECT_TRUE(prompt.fieldErrors().contains("password"));
  prompt.setPassword("ada-dev-password");
  EXPECT_TRUE(prompt.submitEntered());
  waitFor([&] { return request.done(); });
  EXPECT_EQ(request.get().status, 200);
  EXPECT_TRUE(sudo.hasValidToken());
  // Only MFA methods are saved as last used, so a password success leaves this empty.
  EXPECT_FALSE(prompt.lastUsedMfaMethod()) << "the password is not remembered as a method";
}

TEST_F(SudoNetTest, SmsCodesMustBeSentFirstAndTheSecurityKeyIsUnavailableHere) {
  signInAs("nerix-dev-session-mfa");
  auto request = requestBackupCodes();
  waitForPrompt();
  prompt.selectMethod(SudoMethod::Sms);
  // Until a code has been sent, SMS shows no continue button, and submitting is refused with
  // SEND_SMS_FIRST.
  EXPECT_FALSE(prompt.showsContinueButton());
  EXPECT_FALSE(prompt.submitEntered());
  EXPECT_EQ(prompt.verificationError(), std::string(SudoPromptStore::SEND_SMS_FIRST));
  rig.runVoid(prompt.sendSmsCode());
  EXPECT_EQ(prompt.smsStatus(), std::string("Code sent"));
  EXPECT_TRUE(prompt.showsContinueButton());
  // After sending, an empty code is still refused, now with ENTER_SMS.
  EXPECT_FALSE(prompt.submitEntered());
  EXPECT_EQ(prompt.verificationError(), std::string(SudoPromptStore::ENTER_SMS));

  prompt.selectMethod(SudoMethod::Webauthn);
  EXPECT_FALSE(prompt.showsContinueButton());
  rig.runVoid(prompt.useSecurityKey());
  // The security key fails here with a message, but the request stays pending, so another method
  // can still finish it.
  EXPECT_EQ(prompt.verificationError(), std::string("Passkeys are not available on this device."));
  EXPECT_TRUE(prompt.hasPendingRequest());

  std::string smsCode;
  // The sent SMS code is read from the instance's outbox. When several SMS messages are found, the
  // last one wins.
  for (const auto& message : rig.outbox(instance)) {
    if (message.at("kind") == "sms") smsCode = std::string(message.at("code").as_string());
  }
  ASSERT_FALSE(smsCode.empty());
  prompt.selectMethod(SudoMethod::Sms);
  prompt.setCode(smsCode);
  EXPECT_TRUE(prompt.submitEntered());
  waitFor([&] { return request.done(); });
  EXPECT_EQ(request.get().status, 200);
  EXPECT_EQ(prompt.lastUsedMfaMethod(), SudoMethod::Sms);
}

TEST_F(SudoNetTest, CancellingFailsTheRequestAndASecondRequestTakesThePromptOver) {
  signInAs("nerix-dev-session-mfa");
  // A token the instance no longer accepts is dropped before the prompt opens.
  sudo.setToken("stale-sudo-token");
  auto first = requestBackupCodes();
  waitForPrompt();
  // The stale token was cleared once the instance refused the request, so the store holds no valid
  // token.
  EXPECT_FALSE(sudo.hasValidToken());
  // A second refused request arrives while the prompt is open. It takes the prompt over and fails
  // the first request with an AbortError.
  auto second = requestBackupCodes(boost::json::object{{"regenerate", false}});
  waitFor([&] { return first.done(); });
  EXPECT_EQ(abortMessageOf(first), "AbortError: User cancelled verification");
  // Waits until the prompt holds the second request, which stays open and unanswered.
  waitFor([&] { return prompt.hasPendingRequest(); });
  EXPECT_TRUE(prompt.isOpen());
  EXPECT_FALSE(second.done());

  prompt.cancel();
  waitFor([&] { return second.done(); });
  EXPECT_EQ(abortMessageOf(second), "AbortError: User cancelled verification");
  EXPECT_FALSE(prompt.isOpen());
  // The takeover did not close and reopen the prompt: one open and one close in all.
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));

  // Up-front verification without a token opens the prompt too.
  Started<boost::json::object> upFront(rig.context,
                                       SudoActionCreators::verificationPayload(sudo, prompt));
  waitForPrompt();
  // Up-front verification has no refused request behind it, so the method is POST and the path is
  // empty.
  EXPECT_EQ(prompt.currentRequest(), (SudoRequest{"POST", ""}));
  prompt.setCode("123456");
  EXPECT_TRUE(prompt.submitEntered());
  waitFor([&] { return upFront.done(); });
  const auto payload = upFront.get();
  // The proof comes back as a payload carrying the method and the code as entered, and the caller
  // sends it itself.
  EXPECT_EQ(payload.at("mfa_method"), "totp");
  EXPECT_EQ(payload.at("mfa_code"), "123456");
  // Closing the prompt is left to the caller, which signals the end through verificationFinished.
  SudoActionCreators::verificationFinished(prompt);
  EXPECT_FALSE(prompt.isOpen());
}

}  // namespace
}  // namespace nerix
