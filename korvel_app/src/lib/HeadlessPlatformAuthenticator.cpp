/*
 * Awaiting authenticate always throws NotSupportedError. The unreachable co_return is what makes
 * the function a coroutine.
 */
#include "lib/HeadlessPlatformAuthenticator.hpp"

#include "lib/NerixError.hpp"

namespace nerix {

boost::asio::awaitable<boost::json::value> HeadlessPlatformAuthenticator::authenticate(
    boost::json::value /*options*/) {
  throw NotSupportedError(std::string(UNAVAILABLE_MESSAGE));
  co_return boost::json::value();
}

}  // namespace nerix
