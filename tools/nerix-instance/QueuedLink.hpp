#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "GatewayLink.hpp"

namespace nerix::instance {

// Frames the gateway logic queued for one socket; the write loop sends them in order.
class QueuedLink final : public GatewayLink {
 public:
  enum class Kind { Text, Binary, Close, Drop };
  struct Outgoing {
    Kind kind;
    std::string text;
    std::uint16_t code = 0;
  };

  // A client that stops reading is dropped rather than buffered without end.
  static constexpr std::size_t kMaxQueuedFrames = 10000;

  explicit QueuedLink(const boost::asio::any_io_executor& executor)
      : wake_(executor, boost::asio::steady_timer::time_point::max()) {}

  void sendText(std::string frame) override { queue(Kind::Text, std::move(frame)); }
  void sendBinary(std::string frame) override { queue(Kind::Binary, std::move(frame)); }
  void close(std::uint16_t code, std::string reason) override {
    push(Outgoing{Kind::Close, std::move(reason), code});
    ending_ = true;
  }
  void drop() override {
    push(Outgoing{Kind::Drop, {}});
    ending_ = true;
  }

  // The next frame to send, once there is one.
  boost::asio::awaitable<std::optional<Outgoing>> next() {
    while (queue_.empty()) {
      // The read side ended (and cancelled this loop), possibly while a frame was being sent.
      const auto state = co_await boost::asio::this_coro::cancellation_state;
      if (state.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
      wake_.expires_at(boost::asio::steady_timer::time_point::max());
      co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    Outgoing out = std::move(queue_.front());
    queue_.pop_front();
    co_return out;
  }

 private:
  void queue(Kind kind, std::string frame) {
    if (queue_.size() >= kMaxQueuedFrames) {
      drop();
      return;
    }
    push(Outgoing{kind, std::move(frame)});
  }
  void push(Outgoing out) {
    if (ending_) return;  // nothing follows a close or a drop
    queue_.push_back(std::move(out));
    wake_.cancel();
  }

  std::deque<Outgoing> queue_;
  boost::asio::steady_timer wake_;
  bool ending_ = false;
};

}  // namespace nerix::instance
