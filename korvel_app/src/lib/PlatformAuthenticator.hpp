#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <string_view>

namespace nerix {

// The platform's authenticator for security keys and passkeys. It receives the options the
// service returned (with their `challenge`) and answers with the authenticator's response, which
// is sent back to the service as is.
class PlatformAuthenticator {
 public:
  static constexpr std::string_view UNAVAILABLE_MESSAGE =
      "Passkeys are not available on this device.";

  virtual ~PlatformAuthenticator() = default;

  // Whether security keys and passkeys can be used on this device at all.
  virtual bool isSupported() const = 0;
  // Asks the user to authenticate. Throws NotAllowedError or AbortError when the user dismisses
  // the prompt, NotSupportedError when there is no authenticator.
  virtual boost::asio::awaitable<boost::json::value> authenticate(boost::json::value options) = 0;
};

}  // namespace nerix
