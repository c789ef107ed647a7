/*
 * Sends each HTTP request over a pooled connection while capping the exchanges running at once per
 * origin. send turns the URL into an origin key, then takes one of maxConnectionsPerOrigin slots
 * or queues in waitForSlot. It reuses an idle connection or opens one through HttpConnection. A
 * SlotLease hands the slot back on every exit, and the connection returns to the idle pool unless
 * the server asked to close it or the exchange was cancelled.
 */
#include "lib/HttpTransport.hpp"

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <deque>
#include <map>

#include "lib/EndpointUrl.hpp"
#include "lib/HttpConnection.hpp"
#include "lib/TlsContext.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

EndpointUrl parseHttpTarget(const std::string& url) {
  try {
    return parseEndpointUrl(url, "http", "https");
  } catch (const EndpointUrlError& error) {
    // Every EndpointUrl failure becomes a Network TransportError; MissingHost breaks out of the
    // switch to the throw after it.
    switch (error.kind()) {
      case EndpointUrlError::Kind::Malformed:
        throw TransportError(TransportError::Kind::Network, "invalid URL " + url);
      case EndpointUrlError::Kind::UnsupportedScheme:
        throw TransportError(TransportError::Kind::Network, "unsupported scheme " + error.scheme());
      case EndpointUrlError::Kind::MissingHost:
        break;
    }
    throw TransportError(TransportError::Kind::Network, "URL without host");
  }
}

// Connections are pooled per scheme, host and port.
std::string originKey(const EndpointUrl& endpoint) {
  // The port is part of the key, so one host on two ports has separate pools and slot counts.
  return endpoint.scheme + "://" + endpoint.host + ":" + endpoint.port;
}

}  // namespace

// One exchange waiting for a connection slot of its origin.
struct SlotWaiter {
  std::function<void(bool granted)> resume;
  bool done = false;
  // The done flag lets only the first outcome through, so a waiter failed by its hook is never
  // granted later, nor granted twice.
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
  asio::ssl::context tls;
  std::map<std::string, std::deque<std::unique_ptr<HttpConnection>>> idle;
  std::map<std::string, OriginSlots> slots;
  std::uint64_t opened = 0;

  // Completes with true once the exchange may use a connection to the origin; with false when
  // the hook cancels the wait. Not a coroutine, so the waiter is registered at once.
  asio::awaitable<bool> waitForSlot(const std::string& key, CancelHook& hook) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this, key, &hook](auto handler) {
          auto executor = asio::get_associated_executor(handler);
          // std::function needs a copyable callable and the completion handler is move-only, so
          // the handler sits in a shared_ptr; posting to its executor resumes the coroutine
          // outside the call that granted or cancelled it.
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto waiter = std::make_shared<SlotWaiter>();
          waiter->resume = [shared, executor](bool granted) {
            asio::post(executor, [shared, granted] { (*shared)(granted); });
          };
          slots[key].waiting.push_back(waiter);
          hook.set([this, key, waiter] {
            // The waiter leaves the queue before it is failed, so releaseSlot never hands the slot
            // to it.
            std::erase(slots[key].waiting, waiter);
            waiter->finish(false);
          });
        },
        asio::use_awaitable);
  }

  // Hands the slot to the next waiting exchange, or frees it.
  void releaseSlot(const std::string& key) {
    auto& origin = slots[key];
    // Finished waiters are skipped; a granted waiter inherits the slot, so active stays the same.
    while (!origin.waiting.empty()) {
      const auto next = origin.waiting.front();
      origin.waiting.pop_front();
      if (!next->done) {
        next->finish(true);
        return;
      }
    }
    // With nobody waiting the slot is freed; the guard keeps active from wrapping below zero.
    if (origin.active > 0) --origin.active;
  }

  Impl(asio::io_context& io, Options opts)
      : context(io),
        options(std::move(opts)),
        tls(makeClientTlsContext(options.extraCertificateAuthority)) {}

  std::unique_ptr<HttpConnection> takeIdle(const std::string& key) {
    const auto it = idle.find(key);
    if (it == idle.end() || it->second.empty()) return nullptr;
    auto connection = std::move(it->second.back());
    it->second.pop_back();
    return connection;
  }

  void giveBack(const std::string& key, std::unique_ptr<HttpConnection> connection) {
    auto& list = idle[key];
    // Beyond maxIdlePerOrigin the connection is not stored and is destroyed when its unique_ptr
    // goes out of scope here.
    if (list.size() >= options.maxIdlePerOrigin) return;
    list.push_back(std::move(connection));
  }

  asio::awaitable<std::unique_ptr<HttpConnection>> connect(const EndpointUrl& target,
                                                           CancelHook& hook) {
    if (target.secure) return openTlsHttpConnection(context, tls, target, hook, opened);
    return openPlainHttpConnection(context, target, hook, opened);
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
  const auto target = parseHttpTarget(request.url);
  const auto key = originKey(target);
  auto& origin = impl_->slots[key];
  // Below the limit the slot is taken at once; otherwise the exchange waits, and the hook is
  // cleared afterwards so a later cancel no longer touches the waiter.
  if (origin.active < impl_->options.maxConnectionsPerOrigin) {
    ++origin.active;
  } else {
    const bool granted = co_await impl_->waitForSlot(key, hook);
    hook.set(nullptr);
    if (!granted) throw TransportError(TransportError::Kind::Cancelled, "cancelled");
  }
  // The slot goes back (or to the next waiter) however the exchange ends.
  struct SlotLease {
    std::weak_ptr<Impl> impl;
    std::string key;
    ~SlotLease() {
      // When the transport is already gone the lock yields null and nothing is released.
      if (const auto alive = impl.lock()) alive->releaseSlot(key);
    }
  } lease{impl_, key};
  // A kept-alive connection may have been closed by the server meanwhile; such a failure before
  // any answer arrived is retried once on a new connection.
  for (int attempt = 0;; ++attempt) {
    // Only the first attempt may take an idle connection; the retry always opens a new one.
    auto connection = attempt == 0 ? impl_->takeIdle(key) : nullptr;
    const bool reused = connection != nullptr;
    bool gotResponseBytes = false;
    try {
      if (!connection) connection = co_await impl_->connect(target, hook);
      auto* raw = connection.get();
      // While the exchange runs, cancelling closes this connection, so its pending read or write
      // ends with an error.
      hook.set([raw] { raw->close(); });
      auto response = co_await raw->exchange(target, request, gotResponseBytes);
      hook.set(nullptr);
      const auto connectionHeader = std::find_if(
          response.headers.begin(), response.headers.end(),
          [](const auto& header) { return boost::beast::iequals(header.first, "connection"); });
      const bool close = connectionHeader != response.headers.end() &&
                         boost::beast::iequals(connectionHeader->second, "close");
      if (!close && !hook.cancelled()) impl_->giveBack(key, std::move(connection));
      co_return response;
    } catch (const boost::system::system_error& error) {
      hook.set(nullptr);
      // Cancellation is checked first, so a socket closed by the hook reports Cancelled rather
      // than a network failure.
      if (hook.cancelled()) throw TransportError(TransportError::Kind::Cancelled, "cancelled");
      if (error.code() == boost::beast::http::error::body_limit) {
        throw TransportError(TransportError::Kind::TooLarge, "response too large");
      }
      // Example: a pooled socket the server closed while idle fails before any response byte, so
      // attempt 0 moves on to attempt 1 on a fresh connection; a failure after bytes arrived, or
      // on a new connection, is thrown as Network.
      if (reused && !gotResponseBytes && attempt == 0) continue;
      throw TransportError(TransportError::Kind::Network, error.code().message());
    }
  }
}

}  // namespace nerix
