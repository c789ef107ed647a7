/*
 * Creates a WebSocket session over an unencrypted TCP stream, handing on the message size limit
 * and passing the I/O context once more as a trailing argument.
 */
#include <boost/beast/core/tcp_stream.hpp>

#include "lib/StreamWebSocketSession.hpp"

namespace nerix {

std::shared_ptr<WebSocketSession> makePlainWebSocketSession(boost::asio::io_context& context,
                                                            std::uint64_t maxMessageBytes) {
  return std::make_shared<StreamWebSocketSession<boost::beast::tcp_stream>>(
      context, maxMessageBytes, context);
}

}  // namespace nerix
