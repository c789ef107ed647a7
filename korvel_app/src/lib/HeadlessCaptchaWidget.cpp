/*
 * solve ignores all its arguments and completes at once with no solution.
 */
#include "lib/HeadlessCaptchaWidget.hpp"

namespace nerix {

boost::asio::awaitable<std::optional<CaptchaSolution>> HeadlessCaptchaWidget::solve(
    std::string /*provider*/, std::optional<std::string> /*siteKey*/, std::string /*message*/) {
  co_return std::nullopt;
}

}  // namespace nerix
