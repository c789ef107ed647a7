#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "TlsFiles.hpp"

namespace nerix::instance {

class Instance;

// HTTP/1.1 server with keep-alive on 127.0.0.1, over plain TCP or TLS. It moves bytes only:
// what to answer comes from the Instance. Bodies are capped; malformed requests get a 400 and
// the connection is closed; no client input can stop the server. A WebSocket upgrade on the
// gateway path turns the connection into a gateway socket.
class HttpServer {
 public:
  // Binds at once (port 0 picks a free port) so the port is known before serving starts.
  HttpServer(boost::asio::io_context& io, std::uint16_t port, const std::optional<TlsFiles>& tls);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // Starts accepting; `instance` must outlive the io_context's run.
  void start(Instance& instance);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nerix::instance
