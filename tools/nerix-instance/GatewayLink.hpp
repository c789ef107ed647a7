#pragma once

#include <cstdint>
#include <string>

namespace nerix::instance {

// The transport's side of one gateway socket, as the gateway logic sees it. Calls only queue
// work: the transport sends in order and stops sending after a close or a drop.
class GatewayLink {
 public:
  virtual ~GatewayLink() = default;
  virtual void sendText(std::string frame) = 0;
  virtual void sendBinary(std::string frame) = 0;
  // Sends a close frame with this code and reason, then ends the connection.
  virtual void close(std::uint16_t code, std::string reason) = 0;
  // Ends the connection at once, without a close frame (a lost network).
  virtual void drop() = 0;
};

}  // namespace nerix::instance
