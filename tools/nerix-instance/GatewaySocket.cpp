#include "GatewaySocket.hpp"

#include <boost/beast/websocket/rfc6455.hpp>

namespace nerix::instance {
namespace {

constexpr std::string_view kGatewayPath = "/gateway";

}  // namespace

bool isGatewayUpgrade(const GatewayRequest& request, std::string_view path) {
  return path == kGatewayPath && boost::beast::websocket::is_upgrade(request);
}

}  // namespace nerix::instance
