#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "stores/SudoPromptStore.hpp"
#include "stores/SudoStore.hpp"

// Verification for operations that ask for it before sending their request.
namespace nerix::SudoActionCreators {

// An empty payload while a sudo token is valid (its header suffices); otherwise the prompt is
// opened and its payload returned, to be merged into the operation's body. Throws the
// cancellation error when the user cancels.
boost::asio::awaitable<boost::json::object> verificationPayload(SudoStore& sudo,
                                                                SudoPromptStore& prompt,
                                                                SudoRequest request = {});

// The operation succeeded: the prompt closes.
void verificationFinished(SudoPromptStore& prompt);

}  // namespace nerix::SudoActionCreators
