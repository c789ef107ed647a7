#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace nerix::testing {

// A WebSocket server on loopback whose every frame a test chooses: for the cases a real instance
// does not produce on demand (no HELLO, odd intervals, undecodable frames). It runs on the test's
// io_context.
class ScriptedGatewayServer {
 public:
  struct Connection {
    std::string target;                  // the request target of the upgrade
    std::vector<std::string> received;   // text frames from the client, in order
    std::optional<int> clientCloseCode;  // set when the client closed
    bool ended = false;
  };

  explicit ScriptedGatewayServer(boost::asio::io_context& context);
  ~ScriptedGatewayServer();
  ScriptedGatewayServer(const ScriptedGatewayServer&) = delete;
  ScriptedGatewayServer& operator=(const ScriptedGatewayServer&) = delete;

  // "ws://127.0.0.1:PORT/gateway".
  std::string url() const;
  // When set, every new connection gets HELLO with this interval at once.
  void setAutoHello(std::optional<std::int64_t> intervalMs);

  std::size_t connectionCount() const;
  // The newest connection's record.
  const Connection& latest() const;

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  void close(int code, const std::string& reason);
  // Ends the newest connection without a closing handshake.
  void drop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace nerix::testing
