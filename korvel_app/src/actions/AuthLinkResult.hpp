#pragma once

#include <string_view>

namespace nerix {

// The outcome of an e-mailed link (verification, IP authorisation) and of resending one.
enum class AuthLinkResult { Success, ExpiredToken, RateLimited, ServerError };

// "SUCCESS", "EXPIRED_TOKEN", "RATE_LIMITED", "SERVER_ERROR".
constexpr std::string_view toString(AuthLinkResult result) {
  switch (result) {
    case AuthLinkResult::Success:
      return "SUCCESS";
    case AuthLinkResult::ExpiredToken:
      return "EXPIRED_TOKEN";
    case AuthLinkResult::RateLimited:
      return "RATE_LIMITED";
    case AuthLinkResult::ServerError:
      return "SERVER_ERROR";
  }
  return "SERVER_ERROR";
}

}  // namespace nerix
