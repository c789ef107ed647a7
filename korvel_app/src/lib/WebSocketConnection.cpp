/*
 * Implements WebSocketConnection over Boost.Beast. The factory builds one TLS context that every
 * connection it makes shares. open() parses the URL, picks a plain or a TLS session, and then
 * forwards each call to that session. The session holds the handlers and may outlive the
 * connection, so the destructor abandons it to stop callbacks.
 */
#include "lib/WebSocketConnection.hpp"

#include <boost/asio/ssl/context.hpp>
#include <stdexcept>

#include "lib/EndpointUrl.hpp"
#include "lib/TlsContext.hpp"
#include "lib/WebSocketSession.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

EndpointUrl parseWebSocketTarget(const std::string& url) {
  try {
    return parseEndpointUrl(url, "ws", "wss");
  } catch (const EndpointUrlError& error) {
    // Each URL error kind becomes an std::invalid_argument with its own message; MissingHost
    // breaks out of the switch to the throw after it.
    switch (error.kind()) {
      case EndpointUrlError::Kind::Malformed:
        throw std::invalid_argument("Invalid WebSocket URL: " + url);
      case EndpointUrlError::Kind::UnsupportedScheme:
        throw std::invalid_argument("Unsupported WebSocket scheme: " + error.scheme());
      case EndpointUrlError::Kind::MissingHost:
        break;
    }
    throw std::invalid_argument("WebSocket URL without a host: " + url);
  }
}

class BeastWebSocketConnection final : public WebSocketConnection {
 public:
  BeastWebSocketConnection(asio::io_context& context, std::shared_ptr<asio::ssl::context> tls,
                           std::uint64_t maxMessageBytes)
      : context_(context), tls_(std::move(tls)), maxMessageBytes_(maxMessageBytes) {}

  ~BeastWebSocketConnection() override {
    if (session_) session_->abandon();
  }

  void open(const std::string& url, Handlers handlers) override {
    // A connection opens only once; a second open() throws instead of replacing a live session.
    if (session_) throw std::logic_error("WebSocket already opened");
    auto target = parseWebSocketTarget(url);
    session_ = target.secure ? makeTlsWebSocketSession(context_, *tls_, maxMessageBytes_)
                             : makePlainWebSocketSession(context_, maxMessageBytes_);
    // The handlers are set before start(), so anything the start reports reaches them.
    session_->handlers = std::move(handlers);
    session_->start(std::move(target));
  }

  bool isOpen() const override { return session_ && session_->isOpen(); }
  bool send(std::string text) override { return session_ && session_->send(std::move(text)); }
  void close(int code, std::string reason) override {
    if (session_) session_->close(code, std::move(reason));
  }

 private:
  asio::io_context& context_;
  // Shared with live sessions, which may outlive this connection while they close.
  std::shared_ptr<asio::ssl::context> tls_;
  std::uint64_t maxMessageBytes_;
  std::shared_ptr<WebSocketSession> session_;
};

}  // namespace

WebSocketFactory makeBeastWebSocketFactory(asio::io_context& context,
                                           WebSocketConnection::Options options) {
  auto tls =
      std::make_shared<asio::ssl::context>(makeClientTlsContext(options.extraCertificateAuthority));
  const auto maxBytes = options.maxMessageBytes;
  // The lambda captures the io_context by reference, so the io_context must outlive the factory
  // and every connection it makes.
  return [&context, tls, maxBytes]() -> std::unique_ptr<WebSocketConnection> {
    return std::make_unique<BeastWebSocketConnection>(context, tls, maxBytes);
  };
}

}  // namespace nerix
