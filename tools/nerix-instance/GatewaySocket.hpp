#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <string_view>

namespace nerix::instance {

class Gateway;

using GatewayRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Whether the request asks for a WebSocket on the gateway path.
[[nodiscard]] bool isGatewayUpgrade(const GatewayRequest& request, std::string_view path);

// Turns the connection into a gateway socket (text JSON frames) and serves it until either side
// closes it. Frames above 64 KiB close the socket; nothing a client sends can stop the server.
boost::asio::awaitable<void> serveGateway(boost::beast::tcp_stream& stream, GatewayRequest request,
                                          Gateway& gateway);
boost::asio::awaitable<void> serveGateway(
    boost::beast::ssl_stream<boost::beast::tcp_stream>& stream, GatewayRequest request,
    Gateway& gateway);

}  // namespace nerix::instance
