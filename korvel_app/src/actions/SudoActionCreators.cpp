/*
 * Gates operations that need sudo verification. A valid token short-circuits with an empty
 * payload; otherwise the prompt store supplies one. verificationFinished reports to the prompt
 * with no token once the operation has succeeded.
 */
#include "actions/SudoActionCreators.hpp"

namespace nerix::SudoActionCreators {

boost::asio::awaitable<boost::json::object> verificationPayload(SudoStore& sudo,
                                                                SudoPromptStore& prompt,
                                                                SudoRequest request) {
  if (sudo.hasValidToken()) co_return boost::json::object{};
  co_return co_await prompt.requestVerification(std::move(request));
}

void verificationFinished(SudoPromptStore& prompt) {
  prompt.handleTokenReceived(std::nullopt);
}

}  // namespace nerix::SudoActionCreators
