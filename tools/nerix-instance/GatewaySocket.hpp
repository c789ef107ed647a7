#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

namespace nerix::instance {

class Gateway;

using GatewayRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Whether the request asks for a WebSocket on the gateway path.
[[nodiscard]] bool isGatewayUpgrade(const GatewayRequest& request, std::string_view path);

// Turns the connection into a gateway socket (text JSON frames) and serves it until either side
// closes it. Frames above 64 KiB close the socket; nothing a client sends can stop the server.
// Instantiated for the plain stream and the TLS stream, each in a file of its own.
template <typename Stream>
boost::asio::awaitable<void> serveGateway(Stream& stream, GatewayRequest request, Gateway& gateway);

}  // namespace nerix::instance
