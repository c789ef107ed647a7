#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <istream>
#include <ostream>
#include <string>

#include "TerminalInput.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"

namespace nerix {
class SudoPromptStore;
}  // namespace nerix

namespace nerix::cli {

// Answers the client core's identity prompt (a request the instance refused with
// SUDO_MODE_REQUIRED) from standard input: the password, or a code of the account's second
// factor (authenticator app or SMS). On a terminal the user gets three tries; from a pipe one line
// is the one answer. Without an answer (end of input), after the last wrong one, or when the
// account only offers a security key, the waiting request fails at once with the reason instead
// of waiting forever.
class SudoTerminalPrompt {
 public:
  static constexpr int TERMINAL_ATTEMPTS = 3;

  SudoTerminalPrompt(SudoPromptStore& prompt, boost::asio::any_io_executor executor,
                     std::istream& in, std::ostream& prompts);
  SudoTerminalPrompt(const SudoTerminalPrompt&) = delete;
  SudoTerminalPrompt& operator=(const SudoTerminalPrompt&) = delete;

 private:
  void changed();
  boost::asio::awaitable<void> answer();
  boost::asio::awaitable<void> answerOnce();
  void fail(const std::string& reason);

  SudoPromptStore& prompt_;
  boost::asio::any_io_executor executor_;
  TerminalInput input_;
  std::ostream& prompts_;
  // The prompt loads the account's methods each time it opens; it is answered after that.
  bool loadingMethods_ = false;
  bool methodsLoaded_ = false;
  bool answering_ = false;
  int attempts_ = 0;
  ChangeNotifier::Subscription subscription_;
  // Last: an answer on its way ends while the prompt still exists.
  CoroutineScope scope_;
};

}  // namespace nerix::cli
