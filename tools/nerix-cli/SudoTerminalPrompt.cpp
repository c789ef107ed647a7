/*
 * Answers an identity check opened in SudoPromptStore from the terminal. The constructor
 * subscribes changed to the store. changed follows the prompt from loading its methods to loaded;
 * when a request is pending and not being verified, it spawns answer on the scope, and the
 * answering_ flag keeps answers from running side by side. answerOnce picks a usable method, sends
 * an SMS code when needed, reads the answer, and submits it. attempts_ counts submitted answers so
 * that a rejected answer can be retried up to the allowed count. fail rejects the waiting request,
 * which ends the prompt.
 */
#include "SudoTerminalPrompt.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <optional>

#include "lib/NerixError.hpp"
#include "stores/SudoPromptStore.hpp"

namespace nerix::cli {

namespace {

bool usableOnTerminal(SudoMethod method) {
  // Every method except Webauthn can be answered by typing.
  return method != SudoMethod::Webauthn;
}

// The method to ask for: the prompt's choice when a terminal can answer it, else the first the
// account offers that it can.
std::optional<SudoMethod> terminalMethod(const SudoPromptStore& prompt) {
  // The prompt's current choice is kept when it can be typed; otherwise the first typable method
  // in availableMethods order is used.
  if (const auto chosen = prompt.selectedMethod(); chosen && usableOnTerminal(*chosen)) {
    return chosen;
  }
  for (const auto method : prompt.availableMethods()) {
    if (usableOnTerminal(method)) return method;
  }
  return std::nullopt;
}

// hint is printed only on a terminal, label is the input prompt, and missing names the answer in
// the error when none is given.
struct Question {
  std::string hint;
  std::string label;
  std::string missing;
};

Question questionFor(SudoMethod method) {
  switch (method) {
    case SudoMethod::Totp:
      return {"Confirm it is you: enter the code from your authenticator app (or a backup code).",
              std::string(SudoPromptStore::AUTHENTICATOR_CODE_FIELD), "an authenticator code"};
    case SudoMethod::Sms:
      return {"Confirm it is you: enter the code sent to your phone.",
              std::string(SudoPromptStore::SMS_CODE_FIELD), "the SMS code"};
    case SudoMethod::Password:
    case SudoMethod::Webauthn:
      break;
  }
  // Password and Webauthn both reach the password question; Webauthn never gets here, because
  // terminalMethod filters it out.
  return {"Confirm it is you: enter your password.", "Password", "your password"};
}

}  // namespace

SudoTerminalPrompt::SudoTerminalPrompt(SudoPromptStore& prompt,
                                       boost::asio::any_io_executor executor, std::istream& in,
                                       std::ostream& prompts)
    : prompt_(prompt),
      executor_(executor),
      input_(in, prompts),
      prompts_(prompts),
      subscription_(prompt.subscribe([this] { changed(); })),
      scope_(std::move(executor), Logger("nerix-cli")) {}

void SudoTerminalPrompt::changed() {
  // A closed prompt resets all tracking, so the next prompt starts with no attempts counted.
  if (!prompt_.isOpen()) {
    loadingMethods_ = false;
    methodsLoaded_ = false;
    attempts_ = 0;
    return;
  }
  if (prompt_.isLoadingMethods()) {
    // A newly opened prompt (or one taken over by another request) starts over.
    loadingMethods_ = true;
    methodsLoaded_ = false;
    attempts_ = 0;
    return;
  }
  // The switch from loading to loaded is recorded once; later notifications keep methodsLoaded_
  // set.
  if (loadingMethods_) {
    loadingMethods_ = false;
    methodsLoaded_ = true;
  }
  // Stops if another answer is running, nothing is pending, or a submitted answer is still being
  // checked.
  if (!methodsLoaded_ || answering_ || !prompt_.hasPendingRequest() || prompt_.isVerifying()) {
    return;
  }
  // Answered from the loop, not from inside the store's notification.
  answering_ = true;
  scope_.spawn("Failed to answer the identity check", answer());
}

boost::asio::awaitable<void> SudoTerminalPrompt::answer() {
  try {
    co_await answerOnce();
  } catch (const std::exception& error) {
    fail(error.what());
  }
  // Cleared after success or failure, so a later store change can start the next attempt.
  answering_ = false;
}

boost::asio::awaitable<void> SudoTerminalPrompt::answerOnce() {
  if (!prompt_.hasPendingRequest()) co_return;

  // Input that is not a terminal gets a single attempt.
  const int allowed = TerminalInput::isTerminal() ? TERMINAL_ATTEMPTS : 1;
  // A nonzero count means an earlier answer was rejected. Its error ends the check once the limit
  // is reached; otherwise it is shown before asking again.
  if (attempts_ > 0) {
    const auto error = prompt_.verificationError().value_or("the answer was not accepted");
    if (attempts_ >= allowed) {
      fail("identity verification failed: " + error);
      co_return;
    }
    prompts_ << "nerix-cli: " << error << '\n';
  }
  const auto method = terminalMethod(prompt_);
  if (!method) {
    fail("this action needs a security key to confirm it is you, which nerix-cli cannot use");
    co_return;
  }
  // The method is set on the store only when it differs from the current choice.
  if (prompt_.selectedMethod() != method) prompt_.selectMethod(*method);
  if (*method == SudoMethod::Sms && !prompt_.smsSent()) {
    co_await prompt_.sendSmsCode();
    // The request may have been closed while the SMS was being sent; then there is nothing left to
    // answer.
    if (!prompt_.hasPendingRequest()) co_return;
    if (!prompt_.smsSent()) {
      fail(prompt_.verificationError().value_or(std::string(SudoPromptStore::SMS_SEND_FAILED)));
      co_return;
    }
  }
  const auto question = questionFor(*method);
  if (TerminalInput::isTerminal()) prompts_ << question.hint << '\n';
  const auto entered = input_.ask(question.label, true);
  // An empty entry counts as no answer and fails the request instead of submitting.
  if (!entered || entered->empty()) {
    fail("this action needs " + question.missing + " to confirm it is you, and none was given");
    co_return;
  }
  // Counted only for an answer that is actually submitted.
  ++attempts_;
  if (*method == SudoMethod::Password) {
    prompt_.setPassword(*entered);
  } else {
    prompt_.setCode(*entered);
  }
  // A false return from submitEntered means the answer was not even sent, so the request fails
  // with the store's error.
  if (!prompt_.submitEntered()) {
    fail(prompt_.verificationError().value_or("the answer was not accepted"));
  }
}

void SudoTerminalPrompt::fail(const std::string& reason) {
  // Fails the waiting request (as a cancellation) and closes the prompt.
  prompt_.reject(std::make_exception_ptr(AbortError(reason)));
}

}  // namespace nerix::cli
