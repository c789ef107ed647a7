#pragma once

#include "lib/PlatformAuthenticator.hpp"

namespace nerix {

// A device without an authenticator (terminals, tests): security keys and passkeys are
// unavailable.
class HeadlessPlatformAuthenticator final : public PlatformAuthenticator {
 public:
  bool isSupported() const override { return false; }
  boost::asio::awaitable<boost::json::value> authenticate(boost::json::value options) override;
};

}  // namespace nerix
