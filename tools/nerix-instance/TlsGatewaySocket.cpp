/*
 * Explicitly instantiates the gateway serving coroutine for TLS-wrapped TCP streams, so HTTPS
 * connections get a compiled serveGateway.
 */
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "GatewayServing.hpp"

namespace nerix::instance {

template boost::asio::awaitable<void> serveGateway(
    boost::asio::ssl::stream<boost::beast::tcp_stream>& stream, GatewayRequest request,
    Gateway& gateway);

}  // namespace nerix::instance
