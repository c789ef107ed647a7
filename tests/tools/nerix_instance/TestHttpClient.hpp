#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nerix::instance::test {

// What came back for one request: a whole response, or how the exchange broke off.
struct HttpResult {
  // "" when a whole response arrived; otherwise "closed" (nothing came back), "partial" (the
  // response broke off), "body_limit" (the body outgrew the client's cap) or another error text.
  std::string failure;
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  [[nodiscard]] bool complete() const { return failure.empty(); }
  [[nodiscard]] boost::json::value json() const;  // the body parsed; null when it is not JSON
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A small HTTP/1.1 client over real loopback sockets, keeping its connection alive between
// requests. With a trusted certificate it speaks TLS and verifies the server against it.
class TestHttpClient {
 public:
  explicit TestHttpClient(std::uint16_t port,
                          std::optional<std::filesystem::path> trustedCertificate = {});
  ~TestHttpClient();

  HttpResult request(const std::string& method, const std::string& target,
                     const std::string& body = {}, const Headers& headers = {});
  HttpResult get(const std::string& target, const std::string& token = {});
  HttpResult postJson(const std::string& target, const std::string& json,
                      const std::string& token = {});
  // Sends bytes as they are, then reads one response.
  HttpResult raw(const std::string& bytes);
  // Opens a fresh connection, sends bytes as they are and hangs up without reading.
  void sendAndHangUp(const std::string& bytes);

  // Connections opened so far; stays 1 while the server keeps the connection alive.
  [[nodiscard]] int connectionsOpened() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nerix::instance::test
