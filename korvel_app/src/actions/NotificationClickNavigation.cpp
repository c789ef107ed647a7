/*
 * Turns notification clicks into router navigation. Worker messages are checked for a click type,
 * an address and an optional target user, then handed to handleClick. handleClick keeps only
 * addresses of the client's own origins or same-origin paths and drops a repeat of the last click
 * within the window. It then navigates at once or, in a coroutine on its scope, switches account
 * first. handleStartAddress treats a start address marked as coming from a notification the same
 * way.
 */
#include "actions/NotificationClickNavigation.hpp"

#include <boost/json/object.hpp>

#include "lib/router/Router.hpp"
#include "utils/RouterUtils.hpp"

namespace nerix {

NotificationClickNavigation::NotificationClickNavigation(boost::asio::any_io_executor executor,
                                                         const Clock& clock, Router& router,
                                                         Environment& environment, Logger logger)
    : clock_(clock),
      router_(router),
      environment_(environment),
      logger_(std::move(logger)),
      scope_(std::move(executor), logger_) {}

void NotificationClickNavigation::handleWorkerMessage(const boost::json::value& message) {
  const auto* object = message.if_object();
  const auto* type = object ? object->if_contains("type") : nullptr;
  if (!type || !type->is_string()) {
    logger_.warn("Ignored a background worker message without a type");
    return;
  }
  if (type->get_string() == PUSH_SUBSCRIPTION_CHANGE) {
    // Web-push subscriptions belong to an installed web application, never to the desktop.
    logger_.debug("Push subscription change ignored inside the desktop client");
    return;
  }
  if (type->get_string() != CLICK_MESSAGE) {
    logger_.debug("Ignored a background worker message of type", type->get_string());
    return;
  }
  const auto* url = object->if_contains("url");
  if (!url || !url->is_string()) {
    logger_.warn("Ignored a notification click without an address");
    return;
  }
  std::optional<std::string> targetUserId;
  // An absent or null target means no account; any other non-string target drops the whole click.
  if (const auto* target = object->if_contains("targetUserId")) {
    if (target->is_string()) {
      targetUserId = std::string(target->get_string());
    } else if (!target->is_null()) {
      logger_.warn("Ignored a notification click with a malformed target user");
      return;
    }
  }
  handleClick(url->get_string(), std::move(targetUserId));
}

void NotificationClickNavigation::handleClick(std::string_view url,
                                              std::optional<std::string> targetUserId) {
  auto path = RouterUtils::clientPathOfLink(url, environment_.ownOrigins());
  if (!path && LocationUtils::isSameOriginPath(url)) path = std::string(url);
  if (!path) {
    logger_.warn("Ignored a notification address outside the client");
    return;
  }
  // No target user gives an empty first part, so such clicks still compare equal to each other.
  const auto key = targetUserId.value_or("") + "\n" + *path;
  const auto now = clock_.nowMs();
  // The window counts from the last click let through, since a suppressed repeat leaves lastAt_
  // untouched: clicks at 0, 1000 and 1600 ms for the same key run the first, skip the second and
  // run the third, because 1600 - 0 is at least 1500.
  if (lastKey_ == key && now - lastAt_ < REPEAT_WINDOW_MS) return;
  lastKey_ = key;
  lastAt_ = now;

  // Switches only when another account is targeted and switching is allowed; a target that cannot
  // be switched to is opened in the current account.
  if (targetUserId && *targetUserId != environment_.currentUserId() &&
      environment_.canSwitchAccounts()) {
    scope_.spawn("Failed to navigate for a notification",
                 switchThenNavigate(std::move(*targetUserId), std::move(*path)));
    return;
  }
  navigate(*path);
}

void NotificationClickNavigation::handleStartAddress() {
  const auto& location = router_.state().location;
  auto params = location.queryParams();
  const auto before = params.size();
  bool fromNotification = false;
  // Removes every fromNotification parameter and counts the address as from a notification when
  // any of them equals 1.
  std::erase_if(params, [&](const auto& param) {
    if (param.first != FROM_NOTIFICATION) return false;
    fromNotification = fromNotification || param.second == "1";
    return true;
  });
  if (!fromNotification || params.size() == before) return;
  handleClick(location.pathname + LocationUtils::buildSearch(params) + location.hash, std::nullopt);
}

boost::asio::awaitable<void> NotificationClickNavigation::switchThenNavigate(std::string userId,
                                                                             std::string path) {
  try {
    co_await environment_.switchToAccount(std::move(userId));
  } catch (const std::exception& error) {
    // Cancellation of the scope propagates; any other switch failure is logged and the path still
    // opens in the current account.
    if (CoroutineScope::isCancellation(std::current_exception())) throw;
    logger_.error("Failed to switch account for notification", error);
  }
  navigate(path);
}

void NotificationClickNavigation::navigate(const std::string& path) {
  try {
    RouterUtils::transitionTo(router_, path);
  } catch (const std::exception& error) {
    logger_.error("Notification navigation failed", error);
  }
}

}  // namespace nerix
