#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/HttpBody.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

// Lets the caller of an exchange stop it at any moment (time-out, abort): cancelling closes the
// connection the exchange is using.
class CancelHook {
 public:
  void set(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    if (cancelled_ && cancel_) cancel_();
  }
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (cancel_) cancel_();
  }
  bool cancelled() const { return cancelled_; }

 private:
  std::function<void()> cancel_;
  bool cancelled_ = false;
};

// A piece of a body sent in order: bytes held in memory or a file read from disk as it is sent.
using BodyPiece = std::variant<std::string, DiskFile>;

struct TransportRequest {
  std::string method;
  std::string url;  // absolute http or https URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When not empty, the body is these pieces (and `body` is ignored).
  std::vector<BodyPiece> pieces;
  // Bytes of the body sent so far and the body's size.
  std::function<void(std::uint64_t loaded, std::uint64_t total)> onProgress;
  // Downloads that show their progress: called once the answer's header has arrived (with its
  // Content-Length when it gives one), then with the size of each piece of the body as it comes.
  std::function<void(int status, std::optional<std::uint64_t> contentLength)> onResponseStart;
  std::function<void(std::uint64_t chunkLength)> onResponseChunk;
  std::uint64_t maxResponseBytes = 256ull << 20;
};

struct TransportResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A failed exchange: the connection could not be made, broke, was cancelled, or answered more
// than the caller accepts.
class TransportError : public NerixError {
 public:
  enum class Kind { Network, Cancelled, TooLarge };
  TransportError(Kind kind, const std::string& detail)
      : NerixError("TransportError", detail), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// HTTP/1.1 over TCP or TLS with one pool of kept-alive connections per origin, and at most a
// few connections to one origin at a time. TLS always
// verifies the peer against the system's trust store (plus an optional extra authority, for
// local instances with their own certificates), checks the host name and sends SNI.
class HttpTransport {
 public:
  struct Options {
    std::optional<std::filesystem::path> extraCertificateAuthority;
    std::size_t maxIdlePerOrigin = 6;
    // Exchanges beyond this many with one origin wait for a free connection, in arrival order.
    std::size_t maxConnectionsPerOrigin = 6;
  };

  HttpTransport(boost::asio::io_context& context, Options options);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  boost::asio::awaitable<TransportResponse> send(TransportRequest request, CancelHook& hook);

  // Connections opened so far, for tests and benchmarks of connection reuse.
  std::uint64_t connectionsOpened() const;
  // Drops every idle connection.
  void closeIdle();

 private:
  struct Impl;
  // Shared so that exchanges still suspended when the transport goes (their frames are destroyed
  // with the event loop, later) can tell that it is gone.
  std::shared_ptr<Impl> impl_;
};

}  // namespace nerix
