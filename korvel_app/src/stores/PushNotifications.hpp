#pragma once

#include <boost/asio/awaitable.hpp>

namespace nerix {

// The account's push subscription, renewed around account switches: an account's pushes must
// not reach the next account. A client without push has nothing to renew.
class PushNotifications {
 public:
  virtual ~PushNotifications() = default;
  // Whether the user allowed notifications (push is subscribed again only then).
  virtual bool permitted() const = 0;
  virtual boost::asio::awaitable<void> unsubscribe() = 0;
  virtual boost::asio::awaitable<void> subscribe() = 0;
};

// A client that receives its events over the gateway alone and has no push subscription.
class NoPushNotifications final : public PushNotifications {
 public:
  bool permitted() const override { return false; }
  boost::asio::awaitable<void> unsubscribe() override { co_return; }
  boost::asio::awaitable<void> subscribe() override { co_return; }
};

}  // namespace nerix
