#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace nerix {

// One WebSocket client connection (ws:// or wss://), with the shape of a browser WebSocket:
// open, then messages, then exactly one close; errors before the close. Callbacks run on the
// io_context's thread. Destroying the connection removes the callbacks and closes it.
class WebSocketConnection {
 public:
  struct Handlers {
    std::function<void()> onOpen;
    // The message's bytes are valid only during the call.
    std::function<void(std::string_view data, bool binary)> onMessage;
    // `clean` is false when the connection ended without a closing handshake (code 1006).
    std::function<void(int code, std::string reason, bool clean)> onClose;
    std::function<void(std::string message)> onError;
  };

  struct Options {
    std::optional<std::filesystem::path> extraCertificateAuthority;
    // Larger messages end the connection (close 1009).
    std::uint64_t maxMessageBytes = 128ull << 20;
  };

  virtual ~WebSocketConnection() = default;

  // Starts connecting; the outcome arrives through the handlers. Throws for a URL that is not
  // ws:// or wss://.
  virtual void open(const std::string& url, Handlers handlers) = 0;
  virtual bool isOpen() const = 0;
  // Queues a text frame; false when the connection is not open.
  virtual bool send(std::string text) = 0;
  // Sends the closing handshake after the queued frames; the close callback follows.
  virtual void close(int code, std::string reason) = 0;
};

using WebSocketFactory = std::function<std::unique_ptr<WebSocketConnection>()>;

// WebSockets over Boost.Beast; TLS verifies the peer and its host name.
WebSocketFactory makeBeastWebSocketFactory(boost::asio::io_context& context,
                                           WebSocketConnection::Options options);

}  // namespace nerix
