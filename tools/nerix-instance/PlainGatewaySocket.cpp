/*
 * Instantiates the serveGateway template for unencrypted Beast TCP streams.
 */
#include <boost/beast/core/tcp_stream.hpp>

#include "GatewayServing.hpp"

namespace nerix::instance {

template boost::asio::awaitable<void> serveGateway(boost::beast::tcp_stream& stream,
                                                   GatewayRequest request, Gateway& gateway);

}  // namespace nerix::instance
