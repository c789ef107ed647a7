/*
 * Accepts TCP connections on the loopback interface and serves each one in its own detached
 * coroutine, over TLS when the constructor was given certificate files and over plain TCP
 * otherwise. The acceptor binds in the constructor, so port() can report the real port before
 * start. start records the Instance that every connection answers from and then launches the
 * accept loop.
 */
#include "HttpServer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>

#include "ConnectionServing.hpp"
#include "UseTuple.hpp"

namespace nerix::instance {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kAcceptRetryDelay = 100ms;

}  // namespace

struct HttpServer::Impl {
  Impl(asio::io_context& context, std::uint16_t port)
      : io(context), acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), port)) {}

  asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(kUseTuple);
      // Aborted means the acceptor was closed or cancelled, so the loop ends instead of retrying.
      if (error == asio::error::operation_aborted) co_return;
      if (error) {
        // E.g. out of descriptors for a moment: wait a little rather than spin, then go on.
        asio::steady_timer pause(io, kAcceptRetryDelay);
        co_await pause.async_wait(kUseTuple);
        continue;
      }
      // Detached: each connection runs on its own, and connection catches its exceptions itself.
      asio::co_spawn(io, connection(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> connection(tcp::socket socket) {
    boost::system::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    // If the peer address cannot be read, the connection is treated as not coming from loopback.
    const bool fromLoopback = !peerError && peer.address().is_loopback();
    try {
      if (tls) {
        co_await serveTlsConnection(std::move(socket), *tls, *instance, fromLoopback);
      } else {
        co_await servePlainConnection(std::move(socket), *instance, fromLoopback);
      }
    } catch (const std::exception&) {
      // One connection failing must not take the server down; its socket closes with it.
    }
  }

  asio::io_context& io;
  tcp::acceptor acceptor;
  std::optional<asio::ssl::context> tls;
  Instance* instance = nullptr;
};

HttpServer::HttpServer(asio::io_context& io, std::uint16_t port, const std::optional<TlsFiles>& tls)
    : impl_(std::make_unique<Impl>(io, port)) {
  if (tls) {
    auto& context = impl_->tls.emplace(asio::ssl::context::tls_server);
    // Only TLS 1.2 and later stay allowed once SSLv2, SSLv3, TLS 1.0 and 1.1 are switched off.
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    boost::system::error_code error;
    context.use_certificate_chain_file(tls->certificate.string(), error);
    // A certificate or key that cannot be loaded fails construction, before any connection is
    // accepted.
    if (error) throw std::runtime_error("cannot use certificate " + tls->certificate.string());
    context.use_private_key_file(tls->privateKey.string(), asio::ssl::context::pem, error);
    if (error) throw std::runtime_error("cannot use private key " + tls->privateKey.string());
  }
}

HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::port() const {
  // With port 0 this is the port the system picked when the acceptor bound.
  return impl_->acceptor.local_endpoint().port();
}

void HttpServer::start(Instance& instance) {
  // Set before the accept loop starts, because connection dereferences instance for every socket.
  impl_->instance = &instance;
  asio::co_spawn(impl_->io, impl_->accept(), asio::detached);
}

}  // namespace nerix::instance
