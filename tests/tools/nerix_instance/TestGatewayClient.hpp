#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nerix::instance::test {

inline constexpr std::string_view kGatewayTarget = "/gateway?v=1&encoding=json&compress=none";

// A small gateway client over a real loopback WebSocket (TLS when given a trusted certificate).
// Every wait is for a frame or the end of the socket, bounded by a generous guard so that a broken
// server cannot hang the tests.
class TestGatewayClient {
 public:
  explicit TestGatewayClient(std::uint16_t port, std::string_view target = kGatewayTarget,
                             std::optional<std::filesystem::path> trustedCertificate = {});
  ~TestGatewayClient();

  void send(const boost::json::value& frame);
  void sendText(const std::string& text);
  struct RawFrame {
    bool binary = false;
    std::string bytes;
  };
  // The next frame as it came; nothing when the socket ended or the guard expired.
  std::optional<RawFrame> nextRaw();
  // The next frame parsed; null when the socket ended (see closeCode()) or the guard expired.
  boost::json::value next();
  // Reads frames until one with this op (and, when given, this event name); null when the
  // socket ends first.
  boost::json::value waitFor(int op, std::string_view event = {});
  // Reads until the socket ends and returns its close code: 0 when it ended without a close
  // frame, -1 when the guard expired.
  int waitForClose();

  // Reads HELLO, sends IDENTIFY with the token and returns the READY frame (null otherwise).
  boost::json::value identify(const std::string& token);

  [[nodiscard]] int closeCode() const;
  [[nodiscard]] const std::string& closeReason() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nerix::instance::test
