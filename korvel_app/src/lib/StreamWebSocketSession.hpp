/*
 * Drives a client WebSocket through resolve, a TCP connect limited to 30 seconds, the secure()
 * step and the handshake, then a read loop that hands each message to the handlers. Every
 * asynchronous callback holds a shared pointer to the session, keeping it alive while any
 * operation is pending. Outgoing text waits in a queue that pump writes one message at a time, and
 * a requested close goes out as a close frame only once the queue is empty. The flags open_,
 * closing_, closeSent_ and finished_ steer each callback, and finish runs once, closing the socket
 * and calling onClose.
 */
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <string_view>
#include <utility>

#include "lib/WebSocketSession.hpp"

namespace nerix {

// A WebSocketSession over one stream type (a TCP stream or a TLS stream over one). Included only
// by the file that instantiates it for its stream.
template <typename Stream>
class StreamWebSocketSession : public WebSocketSession {
 public:
  template <typename... StreamArgs>
  StreamWebSocketSession(boost::asio::io_context& context, std::uint64_t maxMessageBytes,
                         StreamArgs&&... args)
      : context_(context), ws_(std::forward<StreamArgs>(args)...) {
    // A longer incoming message ends the read with message_too_big, which finishes the session
    // with code 1009.
    ws_.read_message_max(maxMessageBytes);
  }

  void start(EndpointUrl endpoint) override {
    target_ = std::move(endpoint);
    auto self = selfPointer();
    resolver_.async_resolve(target_.host, target_.port,
                            [self](ErrorCode error, Tcp::resolver::results_type results) {
                              self->onResolved(error, std::move(results));
                            });
  }

  bool isOpen() const override { return open_ && !closing_; }

  bool send(std::string text) override {
    if (!isOpen()) return false;
    outbox_.push_back(std::move(text));
    pump();
    return true;
  }

  void close(int code, std::string reason) override {
    // Repeated calls and calls after the end are ignored, so the first code and reason stand.
    if (finished_ || closing_) return;
    if (!open_) {
      // Still connecting: give up without a handshake.
      closing_ = true;
      closeCode_ = code;
      closeReason_ = std::move(reason);
      resolver_.cancel();
      // Cancelling makes the pending resolve, connect or handshake callback run with closing_ set,
      // which ends the session through finishClosing as unclean.
      boost::beast::get_lowest_layer(ws_).cancel();
      return;
    }
    closing_ = true;
    closeCode_ = code;
    closeReason_ = std::move(reason);
    pump();
  }

  void abandon() override {
    // Handlers are cleared first so that neither the close nor any later event reaches the owner.
    handlers = {};
    if (open_ && !closing_) {
      close(1000, "Disposing stale socket");
    } else if (!open_) {
      close(1000, "");
    }
  }

 protected:
  using ErrorCode = boost::beast::error_code;
  using Tcp = boost::asio::ip::tcp;
  static constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(30);
  static constexpr int ABNORMAL_CLOSURE = 1006;

  // Runs between the TCP connection and the WebSocket handshake; a TLS session shakes hands here
  // and calls upgrade() when done.
  virtual void secure() { upgrade(); }

  std::shared_ptr<StreamWebSocketSession> selfPointer() {
    return std::static_pointer_cast<StreamWebSocketSession>(shared_from_this());
  }

  void fail(const std::string& message) {
    if (finished_) return;
    // onError is reported only for a failure before the session opened and without a close
    // request; later failures show up through onClose alone.
    if (!open_ && !closing_ && handlers.onError) handlers.onError(message);
    finish(ABNORMAL_CLOSURE, "", false);
  }

  void finish(int code, std::string reason, bool clean) {
    if (finished_) return;
    finished_ = true;
    open_ = false;
    ErrorCode ignored;
    boost::beast::get_lowest_layer(ws_).socket().close(ignored);
    // Moving the callback out and clearing the handlers before calling it means onClose runs at
    // most once, even if it calls back into the session.
    if (auto onClose = std::move(handlers.onClose)) {
      handlers = {};
      onClose(code, std::move(reason), clean);
    }
  }

  // Ends a session whose close() came while an operation was under way.
  void finishClosing() { finish(closeCode_, closeReason_, false); }

  void upgrade() {
    namespace websocket = boost::beast::websocket;
    // Drops the 30-second connect deadline so the WebSocket's own timeouts take over from here.
    boost::beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(boost::beast::role_type::client));
    auto self = selfPointer();
    ws_.async_handshake(target_.hostAndPort, target_.resource, [self](ErrorCode error) {
      // A close() during the handshake wins even over a successful handshake: the session ends
      // without ever opening.
      if (self->closing_) return self->finishClosing();
      if (error) return self->fail("WebSocket handshake failed: " + error.message());
      self->open_ = true;
      if (self->handlers.onOpen) self->handlers.onOpen();
      self->read();
    });
  }

 private:
  void onResolved(ErrorCode error, Tcp::resolver::results_type results) {
    if (closing_) return finishClosing();
    if (error) return fail("Could not resolve " + target_.host + ": " + error.message());
    auto self = selfPointer();
    boost::beast::get_lowest_layer(ws_).expires_after(CONNECT_TIMEOUT);
    boost::beast::get_lowest_layer(ws_).async_connect(
        results,
        [self](ErrorCode connectError, const Tcp::endpoint&) { self->onConnected(connectError); });
  }

  void onConnected(ErrorCode error) {
    if (closing_) return finishClosing();
    if (error) return fail("Could not connect to " + target_.host + ": " + error.message());
    secure();
  }

  void read() {
    auto self = selfPointer();
    ws_.async_read(buffer_, [self](ErrorCode error, std::size_t) { self->onRead(error); });
  }

  void onRead(ErrorCode error) {
    namespace websocket = boost::beast::websocket;
    if (error) {
      if (error == websocket::error::closed) {
        const auto& reason = ws_.reason();
        return finish(reason.code, std::string(reason.reason.c_str()), true);
      }
      if (error == websocket::error::message_too_big) {
        return finish(1009, "Message too big", false);
      }
      // Once our close frame has been sent, a read error other than the peer's close still counts
      // as a clean end with our own code.
      if (closing_ && closeSent_) return finish(closeCode_, closeReason_, true);
      return finish(ABNORMAL_CLOSURE, "", false);
    }
    const auto data = buffer_.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    const bool binary = ws_.got_binary();
    // Keep the session alive through the callback: the owner may drop it there.
    const auto self = shared_from_this();
    if (handlers.onMessage && !closing_) handlers.onMessage(text, binary);
    buffer_.consume(buffer_.size());
    // A buffer grown beyond 1 MiB by a large message is replaced, so that memory is not held for
    // the rest of the session.
    if (buffer_.capacity() > (1u << 20)) buffer_ = boost::beast::flat_buffer();
    if (!finished_) read();
  }

  void pump() {
    namespace websocket = boost::beast::websocket;
    // Only one write may be outstanding on the stream, and nothing is written before the handshake
    // or after the end.
    if (writing_ || !open_ || finished_) return;
    auto self = selfPointer();
    if (!outbox_.empty()) {
      writing_ = true;
      ws_.text(true);
      ws_.async_write(boost::asio::buffer(outbox_.front()), [self](ErrorCode error, std::size_t) {
        self->writing_ = false;
        self->outbox_.pop_front();
        if (error) return;  // the read side reports the broken connection
        self->pump();
      });
      return;
    }
    if (closing_ && !closeSent_) {
      closeSent_ = true;
      writing_ = true;
      websocket::close_reason reason(static_cast<websocket::close_code>(closeCode_));
      // Cut to 123 bytes because a close frame's payload is limited to 125, two of which carry the
      // code.
      reason.reason = closeReason_.substr(0, 123);
      ws_.async_close(reason, [self](ErrorCode error) {
        self->writing_ = false;
        // On success nothing more happens here: the read loop receives the peer's close and
        // finishes the session.
        if (error) self->finishClosing();
      });
    }
  }

 protected:
  boost::asio::io_context& context_;
  Tcp::resolver resolver_{context_};
  boost::beast::websocket::stream<Stream> ws_;
  boost::beast::flat_buffer buffer_;
  EndpointUrl target_;
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool finished_ = false;
  int closeCode_ = 1000;
  std::string closeReason_;
};

}  // namespace nerix
