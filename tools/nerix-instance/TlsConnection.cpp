/*
 * Wraps an accepted TCP socket in a server-side TLS stream, runs the handshake under the I/O
 * timeout and, when it succeeds, hands the stream to the shared HTTP serving loop. A failed
 * handshake just ends the coroutine, and the stream is destroyed with its socket.
 */
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "ConnectionServing.hpp"
#include "HttpServing.hpp"

namespace nerix::instance {

boost::asio::awaitable<void> serveTlsConnection(boost::asio::ip::tcp::socket socket,
                                                boost::asio::ssl::context& tls, Instance& instance,
                                                bool fromLoopback) {
  using namespace http_serving;
  asio::ssl::stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), tls);
  // Set before the handshake so that a client stalling mid-handshake is cut off too.
  beast::get_lowest_layer(stream).expires_after(kIoTimeout);
  const auto [handshakeError] =
      co_await stream.async_handshake(asio::ssl::stream_base::server, kUseTuple);
  if (!handshakeError) co_await serve(stream, instance, fromLoopback);
}

}  // namespace nerix::instance
