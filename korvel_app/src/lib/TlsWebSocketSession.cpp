/*
 * Adds the TLS step to the generic WebSocket session. Once TCP connects, secure() sets SNI and
 * host-name checking, runs the client handshake and then hands over to the WebSocket upgrade.
 */
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "lib/StreamWebSocketSession.hpp"
#include "lib/TlsContext.hpp"

namespace nerix {
namespace {

using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// Shakes hands over TLS between the TCP connection and the WebSocket upgrade.
class TlsWebSocketSession final : public StreamWebSocketSession<TlsStream> {
 public:
  using StreamWebSocketSession::StreamWebSocketSession;

 private:
  void secure() override {
    auto& tls = ws_.next_layer();
    if (!prepareClientTls(tls, target_.host)) return fail("Cannot set the TLS server name");
    // The handler holds a shared pointer, so the session lives until the handshake completes even
    // if its owner is gone.
    auto self = std::static_pointer_cast<TlsWebSocketSession>(shared_from_this());
    tls.async_handshake(boost::asio::ssl::stream_base::client, [self](ErrorCode tlsError) {
      // A close requested during the handshake wins over the handshake's outcome: the session
      // finishes closing instead of failing or upgrading.
      if (self->closing_) return self->finishClosing();
      if (tlsError) return self->fail("TLS handshake failed: " + tlsError.message());
      self->upgrade();
    });
  }
};

}  // namespace

std::shared_ptr<WebSocketSession> makeTlsWebSocketSession(boost::asio::io_context& context,
                                                          boost::asio::ssl::context& tls,
                                                          std::uint64_t maxMessageBytes) {
  return std::make_shared<TlsWebSocketSession>(context, maxMessageBytes, context, tls);
}

}  // namespace nerix
