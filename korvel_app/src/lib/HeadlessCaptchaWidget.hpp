#pragma once

#include "lib/CaptchaWidget.hpp"

namespace nerix {

// No widget can be shown (terminals, tests): every captcha goes unsolved.
class HeadlessCaptchaWidget final : public CaptchaWidget {
 public:
  bool isAvailable() const override { return false; }
  boost::asio::awaitable<std::optional<CaptchaSolution>> solve(std::string provider,
                                                               std::optional<std::string> siteKey,
                                                               std::string message) override;
};

}  // namespace nerix
