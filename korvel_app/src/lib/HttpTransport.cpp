#include "lib/HttpTransport.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <deque>
#include <map>
#include <variant>

namespace nerix {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using PlainStream = beast::tcp_stream;
using SecureStream = beast::ssl_stream<beast::tcp_stream>;

struct Connection {
  std::variant<PlainStream, SecureStream> stream;
  beast::flat_buffer buffer;

  beast::tcp_stream& lowest() {
    return std::visit([](auto& s) -> beast::tcp_stream& { return beast::get_lowest_layer(s); },
                      stream);
  }
};

struct Target {
  bool secure = false;
  std::string host;
  std::string port;
  std::string pathAndQuery;
  std::string originKey;
};

Target parseTarget(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw TransportError(TransportError::Kind::Network, "invalid URL " + url);
  Target target;
  const auto scheme = parsed->scheme();
  if (scheme == "https") {
    target.secure = true;
  } else if (scheme != "http") {
    throw TransportError(TransportError::Kind::Network,
                         "unsupported scheme " + std::string(scheme));
  }
  target.host = parsed->host_address();
  if (target.host.empty()) throw TransportError(TransportError::Kind::Network, "URL without host");
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.secure ? "443" : "80");
  target.pathAndQuery = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) target.pathAndQuery += "?" + std::string(parsed->encoded_query());
  target.originKey = std::string(scheme) + "://" + target.host + ":" + target.port;
  return target;
}

bool isIpAddress(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

template <typename Stream>
asio::awaitable<TransportResponse> exchange(Stream& stream, beast::flat_buffer& buffer,
                                            const Target& target, const TransportRequest& request,
                                            bool& gotResponseBytes) {
  http::request<http::string_body> message;
  const auto verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown) {
    message.method_string(request.method);
  } else {
    message.method(verb);
  }
  message.target(target.pathAndQuery);
  message.version(11);
  const bool defaultPort = target.port == (target.secure ? "443" : "80");
  message.set(http::field::host, defaultPort ? target.host : target.host + ":" + target.port);
  message.set(http::field::user_agent, "NerixDesktop");
  for (const auto& [name, value] : request.headers) message.set(name, value);
  message.body() = request.body;
  if (!request.body.empty() || verb == http::verb::post || verb == http::verb::put ||
      verb == http::verb::patch) {
    message.prepare_payload();
  }
  message.keep_alive(true);

  http::request_serializer<http::string_body> serializer(message);
  co_await http::async_write_header(stream, serializer, asio::use_awaitable);
  const std::uint64_t total = request.body.size();
  std::uint64_t sent = 0;
  if (request.onProgress) request.onProgress(0, total);
  while (!serializer.is_done()) {
    sent += co_await http::async_write_some(stream, serializer, asio::use_awaitable);
    if (request.onProgress) request.onProgress(std::min(sent, total), total);
  }

  http::response_parser<http::string_body> parser;
  parser.body_limit(request.maxResponseBytes);
  if (request.method == "HEAD") parser.skip(true);
  co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
  gotResponseBytes = true;
  if (request.onResponseStart) {
    const auto length = parser.content_length();
    request.onResponseStart(static_cast<int>(parser.get().result_int()),
                            length ? std::optional<std::uint64_t>(*length) : std::nullopt);
  }
  if (request.onResponseChunk) {
    // Piece by piece, so that the caller sees the body arrive.
    while (!parser.is_done()) {
      const auto before = parser.get().body().size();
      co_await http::async_read_some(stream, buffer, parser, asio::use_awaitable);
      const auto after = parser.get().body().size();
      if (after > before) request.onResponseChunk(after - before);
    }
  } else {
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
  }

  auto& response = parser.get();
  TransportResponse result;
  result.status = static_cast<int>(response.result_int());
  result.reason = std::string(response.reason());
  for (const auto& field : response) {
    result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  result.body = std::move(response.body());
  co_return result;
}

}  // namespace

// One exchange waiting for a connection slot of its origin.
struct SlotWaiter {
  std::function<void(bool granted)> resume;
  bool done = false;
  void finish(bool granted) {
    if (done) return;
    done = true;
    resume(granted);
  }
};

struct OriginSlots {
  std::size_t active = 0;
  std::deque<std::shared_ptr<SlotWaiter>> waiting;
};

struct HttpTransport::Impl {
  asio::io_context& context;
  Options options;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> idle;
  std::map<std::string, OriginSlots> slots;
  std::uint64_t opened = 0;

  // Completes with true once the exchange may use a connection to the origin; with false when
  // the hook cancels the wait. Not a coroutine, so the waiter is registered at once.
  asio::awaitable<bool> waitForSlot(const std::string& key, CancelHook& hook) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this, key, &hook](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto waiter = std::make_shared<SlotWaiter>();
          waiter->resume = [shared, executor](bool granted) {
            asio::post(executor, [shared, granted] { (*shared)(granted); });
          };
          slots[key].waiting.push_back(waiter);
          hook.set([this, key, waiter] {
            std::erase(slots[key].waiting, waiter);
            waiter->finish(false);
          });
        },
        asio::use_awaitable);
  }

  // Hands the slot to the next waiting exchange, or frees it.
  void releaseSlot(const std::string& key) {
    auto& origin = slots[key];
    while (!origin.waiting.empty()) {
      const auto next = origin.waiting.front();
      origin.waiting.pop_front();
      if (!next->done) {
        next->finish(true);
        return;
      }
    }
    if (origin.active > 0) --origin.active;
  }

  Impl(asio::io_context& io, Options opts) : context(io), options(std::move(opts)) {
    tls.set_default_verify_paths();
    if (options.extraCertificateAuthority) {
      tls.load_verify_file(options.extraCertificateAuthority->string());
    }
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
  }

  std::unique_ptr<Connection> takeIdle(const std::string& key) {
    const auto it = idle.find(key);
    if (it == idle.end() || it->second.empty()) return nullptr;
    auto connection = std::move(it->second.back());
    it->second.pop_back();
    return connection;
  }

  void giveBack(const std::string& key, std::unique_ptr<Connection> connection) {
    auto& list = idle[key];
    if (list.size() >= options.maxIdlePerOrigin) return;
    list.push_back(std::move(connection));
  }

  asio::awaitable<std::unique_ptr<Connection>> connect(const Target& target, CancelHook& hook) {
    tcp::resolver resolver(context);
    hook.set([&resolver] { resolver.cancel(); });
    const auto endpoints =
        co_await resolver.async_resolve(target.host, target.port, asio::use_awaitable);
    std::unique_ptr<Connection> connection;
    if (target.secure) {
      connection.reset(new Connection{SecureStream(context, tls), {}});
    } else {
      connection.reset(new Connection{PlainStream(context), {}});
    }
    auto* raw = connection.get();
    hook.set([raw] { raw->lowest().socket().close(); });
    co_await raw->lowest().async_connect(endpoints, asio::use_awaitable);
    ++opened;
    if (auto* secure = std::get_if<SecureStream>(&raw->stream)) {
      if (!isIpAddress(target.host) &&
          !SSL_set_tlsext_host_name(secure->native_handle(), target.host.c_str())) {
        throw TransportError(TransportError::Kind::Network, "cannot set the TLS server name");
      }
      secure->set_verify_callback(asio::ssl::host_name_verification(target.host));
      co_await secure->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    }
    co_return connection;
  }
};

HttpTransport::HttpTransport(asio::io_context& context, Options options)
    : impl_(std::make_shared<Impl>(context, std::move(options))) {}

HttpTransport::~HttpTransport() = default;

std::uint64_t HttpTransport::connectionsOpened() const {
  return impl_->opened;
}

void HttpTransport::closeIdle() {
  impl_->idle.clear();
}

asio::awaitable<TransportResponse> HttpTransport::send(TransportRequest request, CancelHook& hook) {
  const auto target = parseTarget(request.url);
  auto& origin = impl_->slots[target.originKey];
  if (origin.active < impl_->options.maxConnectionsPerOrigin) {
    ++origin.active;
  } else {
    const bool granted = co_await impl_->waitForSlot(target.originKey, hook);
    hook.set(nullptr);
    if (!granted) throw TransportError(TransportError::Kind::Cancelled, "cancelled");
  }
  // The slot goes back (or to the next waiter) however the exchange ends.
  struct SlotLease {
    std::weak_ptr<Impl> impl;
    std::string key;
    ~SlotLease() {
      if (const auto alive = impl.lock()) alive->releaseSlot(key);
    }
  } lease{impl_, target.originKey};
  // A kept-alive connection may have been closed by the server meanwhile; such a failure before
  // any answer arrived is retried once on a new connection.
  for (int attempt = 0;; ++attempt) {
    auto connection = attempt == 0 ? impl_->takeIdle(target.originKey) : nullptr;
    const bool reused = connection != nullptr;
    bool gotResponseBytes = false;
    try {
      if (!connection) connection = co_await impl_->connect(target, hook);
      auto* raw = connection.get();
      hook.set([raw] { raw->lowest().socket().close(); });
      auto response = co_await std::visit(
          [&](auto& stream) {
            return exchange(stream, raw->buffer, target, request, gotResponseBytes);
          },
          raw->stream);
      hook.set(nullptr);
      const auto connectionHeader = std::find_if(
          response.headers.begin(), response.headers.end(),
          [](const auto& header) { return beast::iequals(header.first, "connection"); });
      const bool close = connectionHeader != response.headers.end() &&
                         beast::iequals(connectionHeader->second, "close");
      if (!close && !hook.cancelled()) impl_->giveBack(target.originKey, std::move(connection));
      co_return response;
    } catch (const boost::system::system_error& error) {
      hook.set(nullptr);
      if (hook.cancelled()) throw TransportError(TransportError::Kind::Cancelled, "cancelled");
      if (error.code() == http::error::body_limit) {
        throw TransportError(TransportError::Kind::TooLarge, "response too large");
      }
      if (reused && !gotResponseBytes && attempt == 0) continue;
      throw TransportError(TransportError::Kind::Network, error.code().message());
    }
  }
}

}  // namespace nerix
