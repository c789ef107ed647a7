/*
 * Makes HTTP/1.1 requests to a loopback server from synchronous test code by running each exchange
 * as a coroutine on a private io_context bounded by a timeout. Impl keeps at most one open
 * connection, plain or TLS, and reuses it until the server stops keeping it alive or a read fails.
 * request, get, postJson and raw differ only in the write step they hand to run. run spawns
 * perform, which connects when needed, and exchange then writes and reads one response into an
 * HttpResult. A request failure comes back as text in HttpResult::failure instead of as an
 * exception.
 */
#include "TestHttpClient.hpp"

#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <cctype>

namespace nerix::instance::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// as_tuple makes awaited operations return their error code instead of throwing, so failures can
// become result text.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
// 256 KiB; a larger response body makes the read fail with body_limit.
constexpr std::uint64_t kBodyLimit = 256 * 1024;
// Guards a broken server from hanging the test run; no test expects to reach it.
constexpr auto kGiveUpAfter = 30s;

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // Each char is cast to unsigned char first, because tolower on a negative value is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

HttpResult failedWith(std::string failure) {
  HttpResult result;
  result.failure = std::move(failure);
  return result;
}

}  // namespace

boost::json::value HttpResult::json() const {
  boost::system::error_code error;
  auto value = boost::json::parse(body, error);
  // Any parse error gives null; an empty body is one example.
  return error ? boost::json::value(nullptr) : value;
}

struct TestHttpClient::Impl {
  using TlsStream = asio::ssl::stream<beast::tcp_stream>;

  asio::io_context io;
  std::uint16_t port;
  std::optional<asio::ssl::context> tls;
  std::optional<beast::tcp_stream> plain;
  std::optional<TlsStream> secure;
  beast::flat_buffer buffer;
  // Counts connect attempts, failed ones included, because it is incremented before dialling.
  int connections = 0;

  [[nodiscard]] bool connected() const { return plain.has_value() || secure.has_value(); }

  void disconnect() {
    plain.reset();
    secure.reset();
    // Clearing the buffer drops bytes left from the old connection, so they are not parsed as part
    // of the next response.
    buffer.clear();
  }

  // Returns the error instead of throwing. The stream stays engaged on failure, and perform
  // disconnects it.
  asio::awaitable<beast::error_code> connect() {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    ++connections;
    if (!tls) {
      plain.emplace(io);
      auto [error] = co_await plain->async_connect(endpoint, kUseTuple);
      co_return error;
    }
    secure.emplace(io, *tls);
    // The certificate must name the address we dialled.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(secure->native_handle()), "127.0.0.1");
    auto [error] = co_await beast::get_lowest_layer(*secure).async_connect(endpoint, kUseTuple);
    if (error) co_return error;
    // A handshake failure, including a server certificate that does not verify, is returned here,
    // and perform reports it as "connect: ...".
    std::tie(error) = co_await secure->async_handshake(asio::ssl::stream_base::client, kUseTuple);
    co_return error;
  }

  template <typename Stream, typename Send>
  asio::awaitable<HttpResult> exchange(Stream& stream, Send send) {
    HttpResult result;
    // A failed write still gets a read: the server may have answered before closing early.
    co_await send(stream);
    http::response_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    // Bytes past this response stay in buffer for the next read on a kept-alive connection.
    auto [error, bytes] = co_await http::async_read(stream, buffer, parser, kUseTuple);
    if (error) {
      // got_some separates a response that started and broke off from one that never began. For
      // example, a close after the headers gives "partial", and a close before any byte gives
      // "closed".
      result.failure = error == http::error::body_limit ? "body_limit"
                       : parser.got_some()              ? "partial"
                                                        : "closed";
      // After any read failure the connection is dropped, so the next request dials again.
      disconnect();
      co_return result;
    }
    const auto& response = parser.get();
    result.status = response.result_int();
    for (const auto& field : response) {
      // When a header name appears more than once, the last value wins.
      result.headers[lowerCase(field.name_string())] = std::string(field.value());
    }
    result.body = response.body();
    // When the response ends keep-alive, the connection is dropped; the next request reconnects
    // and increases connections.
    if (!response.keep_alive()) disconnect();
    co_return result;
  }

  template <typename Send>
  asio::awaitable<HttpResult> perform(Send send) {
    if (!connected()) {
      if (const auto error = co_await connect()) {
        disconnect();
        co_return failedWith("connect: " + error.message());
      }
    }
    // connect engages only one of the two streams, so this picks the one it opened.
    if (plain) co_return co_await exchange(*plain, send);
    co_return co_await exchange(*secure, send);
  }

  template <typename Send>
  HttpResult run(Send send) {
    std::optional<HttpResult> outcome;
    asio::co_spawn(io, perform(std::move(send)),
                   [&](std::exception_ptr failure, HttpResult result) {
                     // An exception inside the coroutine becomes the failure text "exception".
                     outcome = failure ? failedWith("exception") : std::move(result);
                   });
    io.restart();
    // run_for returns as soon as the exchange finishes and the context has no work left, so the
    // full wait only happens with a stalled server.
    io.run_for(kGiveUpAfter);
    if (!outcome) {
      // Closing the socket cancels the pending operation; the coroutine then ends normally.
      beast::error_code ignored;
      if (plain) plain->socket().close(ignored);
      if (secure) beast::get_lowest_layer(*secure).socket().close(ignored);
      io.restart();
      // Running to completion lets the cancelled coroutine finish, so its handler writes outcome
      // before outcome goes out of scope.
      io.run();
      disconnect();
      return failedWith("timeout");
    }
    return std::move(*outcome);
  }
};

TestHttpClient::TestHttpClient(std::uint16_t port,
                               std::optional<std::filesystem::path> trustedCertificate)
    : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  if (trustedCertificate) {
    auto& context = impl_->tls.emplace(asio::ssl::context::tls_client);
    context.load_verify_file(trustedCertificate->string());
    context.set_verify_mode(asio::ssl::verify_peer);
  }
}

TestHttpClient::~TestHttpClient() = default;

HttpResult TestHttpClient::request(const std::string& method, const std::string& target,
                                   const std::string& body, const Headers& headers) {
  http::request<http::string_body> message;
  message.method_string(method);
  message.target(target);
  // 11 means HTTP/1.1, where connections stay alive by default.
  message.version(11);
  message.set(http::field::host, "127.0.0.1:" + std::to_string(impl_->port));
  message.set(http::field::user_agent, "nerix-instance-tests");
  for (const auto& [name, value] : headers) message.set(name, value);
  // A JSON content type is added only when there is a body and the caller set no content type.
  if (!body.empty() && message.find(http::field::content_type) == message.end()) {
    message.set(http::field::content_type, "application/json");
  }
  message.body() = body;
  // prepare_payload sets Content-Length from the body.
  message.prepare_payload();
  // The write step owns the message and drops the write error, so exchange still attempts the
  // read.
  return impl_->run([message = std::move(message)](auto& stream) mutable -> asio::awaitable<void> {
    co_await http::async_write(stream, message, kUseTuple);
  });
}

HttpResult TestHttpClient::get(const std::string& target, const std::string& token) {
  Headers headers;
  // An empty token sends no Authorization header.
  if (!token.empty()) headers.emplace_back("Authorization", token);
  return request("GET", target, {}, headers);
}

HttpResult TestHttpClient::postJson(const std::string& target, const std::string& json,
                                    const std::string& token) {
  Headers headers;
  if (!token.empty()) headers.emplace_back("Authorization", token);
  return request("POST", target, json, headers);
}

HttpResult TestHttpClient::raw(const std::string& bytes) {
  return impl_->run([bytes](auto& stream) -> asio::awaitable<void> {
    co_await asio::async_write(stream, asio::buffer(bytes), kUseTuple);
  });
}

void TestHttpClient::sendAndHangUp(const std::string& bytes) {
  // Dropping any kept-alive connection first makes the bytes go over a new connection.
  impl_->disconnect();
  asio::co_spawn(
      impl_->io,
      [&]() -> asio::awaitable<void> {
        // A failed connect ends silently, because this method reports nothing.
        if (co_await impl_->connect()) co_return;
        if (impl_->plain) {
          co_await asio::async_write(*impl_->plain, asio::buffer(bytes), kUseTuple);
        } else {
          co_await asio::async_write(*impl_->secure, asio::buffer(bytes), kUseTuple);
        }
      },
      asio::detached);
  impl_->io.restart();
  // run_for returns once the write is done and the context has no work; the connection is then
  // closed unread.
  impl_->io.run_for(kGiveUpAfter);
  impl_->disconnect();
}

int TestHttpClient::connectionsOpened() const {
  return impl_->connections;
}

}  // namespace nerix::instance::test
