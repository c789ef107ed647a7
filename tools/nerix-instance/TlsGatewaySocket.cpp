#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "GatewayServing.hpp"

namespace nerix::instance {

template boost::asio::awaitable<void> serveGateway(
    boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, GatewayRequest request,
    Gateway& gateway);

}  // namespace nerix::instance
