#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/EndpointUrl.hpp"
#include "lib/WebSocketConnection.hpp"

namespace boost::asio::ssl {
class context;
}

namespace nerix {

// The part of a WebSocketConnection that asynchronous operations keep alive; the owner may go
// first. The plain and the TLS kind are compiled apart, so that each instantiates only its own
// stream's templates.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  virtual ~WebSocketSession() = default;
  virtual void start(EndpointUrl endpoint) = 0;
  virtual bool isOpen() const = 0;
  virtual bool send(std::string text) = 0;
  virtual void close(int code, std::string reason) = 0;
  // The owner is gone: no more callbacks; an open connection is closed politely.
  virtual void abandon() = 0;

  WebSocketConnection::Handlers handlers;
};

std::shared_ptr<WebSocketSession> makePlainWebSocketSession(boost::asio::io_context& context,
                                                            std::uint64_t maxMessageBytes);
// Verifies the peer and its host name with `tls`.
std::shared_ptr<WebSocketSession> makeTlsWebSocketSession(boost::asio::io_context& context,
                                                          boost::asio::ssl::context& tls,
                                                          std::uint64_t maxMessageBytes);

}  // namespace nerix
