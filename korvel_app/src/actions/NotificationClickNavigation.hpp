#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/Clock.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/Logger.hpp"

namespace nerix {

class Router;

// Navigation asked for by a clicked notification: the background worker's
// "NOTIFICATION_CLICK_NAVIGATE" message (`url`, optional `targetUserId`), or a start address
// carrying `fromNotification=1`. A notification of another signed-in account switches to that
// account first. Only addresses of the client's own origin are followed.
class NotificationClickNavigation {
 public:
  static constexpr std::string_view CLICK_MESSAGE = "NOTIFICATION_CLICK_NAVIGATE";
  static constexpr std::string_view PUSH_SUBSCRIPTION_CHANGE = "PUSH_SUBSCRIPTION_CHANGE";
  static constexpr std::string_view FROM_NOTIFICATION = "fromNotification";
  // A repeat of the same click (target user and path) within this many milliseconds is ignored.
  static constexpr std::int64_t REPEAT_WINDOW_MS = 1500;

  // The accounts and origins it needs.
  class Environment {
   public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> currentUserId() const = 0;
    virtual bool canSwitchAccounts() const = 0;
    virtual boost::asio::awaitable<void> switchToAccount(std::string userId) = 0;
    // The origins whose addresses are the client's own ("https://web.example").
    virtual std::vector<std::string> ownOrigins() const = 0;
  };

  NotificationClickNavigation(boost::asio::any_io_executor executor, const Clock& clock,
                              Router& router, Environment& environment,
                              Logger logger = Logger("NotificationClickNavigation"));
  NotificationClickNavigation(const NotificationClickNavigation&) = delete;
  NotificationClickNavigation& operator=(const NotificationClickNavigation&) = delete;

  // A message of the background worker; anything but a well-formed click is logged and left.
  void handleWorkerMessage(const boost::json::value& message);
  // A click on a notification for `url`, raised for `targetUserId`'s account.
  void handleClick(std::string_view url, std::optional<std::string> targetUserId);
  // When the current address carries `fromNotification=1`: drops it and navigates to the rest
  // like a click.
  void handleStartAddress();

 private:
  boost::asio::awaitable<void> switchThenNavigate(std::string userId, std::string path);
  void navigate(const std::string& path);

  const Clock& clock_;
  Router& router_;
  Environment& environment_;
  Logger logger_;
  std::optional<std::string> lastKey_;
  std::int64_t lastAt_ = 0;
  CoroutineScope scope_;
};

}  // namespace nerix
