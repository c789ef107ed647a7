/*
 * Opens an HTTPS connection. StreamHttpConnection::connect makes the TCP connection with a TLS
 * stream built from the io_context and `tls`. SNI and host-name checking are then set, and the
 * client handshake is awaited before the connection is returned.
 */
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "lib/StreamHttpConnection.hpp"
#include "lib/TlsContext.hpp"

namespace nerix {

boost::asio::awaitable<std::unique_ptr<HttpConnection>> openTlsHttpConnection(
    boost::asio::io_context& context, boost::asio::ssl::context& tls, const EndpointUrl& endpoint,
    CancelHook& hook, std::uint64_t& opened) {
  using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;
  auto connection = co_await StreamHttpConnection<TlsStream>::connect(context, endpoint, hook,
                                                                      opened, context, tls);
  if (!prepareClientTls(connection->stream(), endpoint.host)) {
    hook.set(nullptr);  // the connection goes with this throw
    throw TransportError(TransportError::Kind::Network, "cannot set the TLS server name");
  }
  // A failed handshake throws from this co_await, and the local connection is destroyed as the
  // exception leaves the coroutine.
  co_await connection->stream().async_handshake(boost::asio::ssl::stream_base::client,
                                                boost::asio::use_awaitable);
  co_return connection;
}

}  // namespace nerix
