#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace nerix {

// A solved captcha: the solution token and the provider that issued it ("hcaptcha",
// "turnstile").
struct CaptchaSolution {
  std::string token;
  std::string provider;
};

// The widget that asks the user to solve a captcha of the instance's provider.
class CaptchaWidget {
 public:
  virtual ~CaptchaWidget() = default;

  virtual bool isAvailable() const = 0;
  // Shows the captcha with `message`; nullopt when the user cancels or no widget can be shown.
  virtual boost::asio::awaitable<std::optional<CaptchaSolution>> solve(
      std::string provider, std::optional<std::string> siteKey, std::string message) = 0;
};

}  // namespace nerix
