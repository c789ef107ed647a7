#include "lib/WebSocketConnection.hpp"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <deque>
#include <stdexcept>

namespace nerix {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(30);
constexpr int ABNORMAL_CLOSURE = 1006;

struct Target {
  bool secure = false;
  std::string host;
  std::string port;
  std::string hostHeader;
  std::string resource;
};

Target parseTarget(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw std::invalid_argument("Invalid WebSocket URL: " + url);
  Target target;
  const auto scheme = parsed->scheme();
  if (scheme == "wss") {
    target.secure = true;
  } else if (scheme != "ws") {
    throw std::invalid_argument("Unsupported WebSocket scheme: " + std::string(scheme));
  }
  target.host = parsed->host_type() == boost::urls::host_type::name
                    ? std::string(parsed->host_name())
                    : parsed->host_address();
  if (target.host.size() > 2 && target.host.front() == '[') {
    target.host = target.host.substr(1, target.host.size() - 2);
  }
  if (target.host.empty()) throw std::invalid_argument("WebSocket URL without a host: " + url);
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.secure ? "443" : "80");
  target.hostHeader = std::string(parsed->encoded_host_and_port());
  target.resource = std::string(parsed->encoded_path());
  if (target.resource.empty()) target.resource = "/";
  if (parsed->has_query()) target.resource += "?" + std::string(parsed->encoded_query());
  return target;
}

bool isIpAddress(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

// The part of a connection that asynchronous operations keep alive; the owner may go first.
class Session : public std::enable_shared_from_this<Session> {
 public:
  virtual ~Session() = default;
  virtual void start(Target target) = 0;
  virtual bool isOpen() const = 0;
  virtual bool send(std::string text) = 0;
  virtual void close(int code, std::string reason) = 0;
  // The owner is gone: no more callbacks; an open connection is closed politely.
  virtual void abandon() = 0;

  WebSocketConnection::Handlers handlers;
};

template <typename Stream>
class StreamSession final : public Session {
 public:
  template <typename... StreamArgs>
  StreamSession(asio::io_context& context, std::uint64_t maxMessageBytes, StreamArgs&&... args)
      : context_(context), ws_(std::forward<StreamArgs>(args)...) {
    ws_.read_message_max(maxMessageBytes);
  }

  void start(Target target) override {
    target_ = std::move(target);
    auto self = std::static_pointer_cast<StreamSession>(shared_from_this());
    resolver_.async_resolve(target_.host, target_.port,
                            [self](beast::error_code error, tcp::resolver::results_type results) {
                              self->onResolved(error, std::move(results));
                            });
  }

  bool isOpen() const override { return open_ && !closing_; }

  bool send(std::string text) override {
    if (!isOpen()) return false;
    outbox_.push_back(std::move(text));
    pump();
    return true;
  }

  void close(int code, std::string reason) override {
    if (finished_ || closing_) return;
    if (!open_) {
      // Still connecting: give up without a handshake.
      closing_ = true;
      closeCode_ = code;
      closeReason_ = std::move(reason);
      resolver_.cancel();
      beast::get_lowest_layer(ws_).cancel();
      return;
    }
    closing_ = true;
    closeCode_ = code;
    closeReason_ = std::move(reason);
    pump();
  }

  void abandon() override {
    handlers = {};
    if (open_ && !closing_) {
      close(1000, "Disposing stale socket");
    } else if (!open_) {
      close(1000, "");
    }
  }

 private:
  void fail(const std::string& message) {
    if (finished_) return;
    if (!open_ && !closing_ && handlers.onError) handlers.onError(message);
    finish(ABNORMAL_CLOSURE, "", false);
  }

  void finish(int code, std::string reason, bool clean) {
    if (finished_) return;
    finished_ = true;
    open_ = false;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    if (auto onClose = std::move(handlers.onClose)) {
      handlers = {};
      onClose(code, std::move(reason), clean);
    }
  }

  void onResolved(beast::error_code error, tcp::resolver::results_type results) {
    if (closing_) return finish(closeCode_, closeReason_, false);
    if (error) return fail("Could not resolve " + target_.host + ": " + error.message());
    auto self = std::static_pointer_cast<StreamSession>(shared_from_this());
    beast::get_lowest_layer(ws_).expires_after(CONNECT_TIMEOUT);
    beast::get_lowest_layer(ws_).async_connect(
        results, [self](beast::error_code connectError, const tcp::endpoint&) {
          self->onConnected(connectError);
        });
  }

  void onConnected(beast::error_code error) {
    if (closing_) return finish(closeCode_, closeReason_, false);
    if (error) return fail("Could not connect to " + target_.host + ": " + error.message());
    auto self = std::static_pointer_cast<StreamSession>(shared_from_this());
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      auto& tls = ws_.next_layer();
      if (!isIpAddress(target_.host) &&
          !SSL_set_tlsext_host_name(tls.native_handle(), target_.host.c_str())) {
        return fail("Cannot set the TLS server name");
      }
      tls.set_verify_callback(asio::ssl::host_name_verification(target_.host));
      tls.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code tlsError) {
        if (self->closing_) return self->finish(self->closeCode_, self->closeReason_, false);
        if (tlsError) return self->fail("TLS handshake failed: " + tlsError.message());
        self->upgrade();
      });
    } else {
      upgrade();
    }
  }

  void upgrade() {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    auto self = std::static_pointer_cast<StreamSession>(shared_from_this());
    ws_.async_handshake(target_.hostHeader, target_.resource, [self](beast::error_code error) {
      if (self->closing_) return self->finish(self->closeCode_, self->closeReason_, false);
      if (error) return self->fail("WebSocket handshake failed: " + error.message());
      self->open_ = true;
      if (self->handlers.onOpen) self->handlers.onOpen();
      self->read();
    });
  }

  void read() {
    auto self = std::static_pointer_cast<StreamSession>(shared_from_this());
    ws_.async_read(buffer_, [self](beast::error_code error, std::size_t) { self->onRead(error); });
  }

  void onRead(beast::error_code error) {
    if (error) {
      if (error == websocket::error::closed) {
        const auto& reason = ws_.reason();
        return finish(reason.code, std::string(reason.reason.c_str()), true);
      }
      if (error == websocket::error::message_too_big) {
        return finish(1009, "Message too big", false);
      }
      if (closing_ && closeSent_) return finish(closeCode_, closeReason_, true);
      return finish(ABNORMAL_CLOSURE, "", false);
    }
    const auto data = buffer_.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    const bool binary = ws_.got_binary();
    // Keep the session alive through the callback: the owner may drop it there.
    const auto self = shared_from_this();
    if (handlers.onMessage && !closing_) handlers.onMessage(text, binary);
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > (1u << 20)) buffer_ = beast::flat_buffer();
    if (!finished_) read();
  }

  void pump() {
    if (writing_ || !open_ || finished_) return;
    auto self = std::static_pointer_cast<StreamSession>(shared_from_this());
    if (!outbox_.empty()) {
      writing_ = true;
      ws_.text(true);
      ws_.async_write(asio::buffer(outbox_.front()), [self](beast::error_code error, std::size_t) {
        self->writing_ = false;
        self->outbox_.pop_front();
        if (error) return;  // the read side reports the broken connection
        self->pump();
      });
      return;
    }
    if (closing_ && !closeSent_) {
      closeSent_ = true;
      writing_ = true;
      websocket::close_reason reason(static_cast<websocket::close_code>(closeCode_));
      reason.reason = closeReason_.substr(0, 123);
      ws_.async_close(reason, [self](beast::error_code error) {
        self->writing_ = false;
        if (error) self->finish(self->closeCode_, self->closeReason_, false);
      });
    }
  }

  asio::io_context& context_;
  tcp::resolver resolver_{context_};
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  Target target_;
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool finished_ = false;
  int closeCode_ = 1000;
  std::string closeReason_;
};

class BeastWebSocketConnection final : public WebSocketConnection {
 public:
  BeastWebSocketConnection(asio::io_context& context, std::shared_ptr<asio::ssl::context> tls,
                           std::uint64_t maxMessageBytes)
      : context_(context), tls_(std::move(tls)), maxMessageBytes_(maxMessageBytes) {}

  ~BeastWebSocketConnection() override {
    if (session_) session_->abandon();
  }

  void open(const std::string& url, Handlers handlers) override {
    if (session_) throw std::logic_error("WebSocket already opened");
    auto target = parseTarget(url);
    if (target.secure) {
      session_ = std::make_shared<StreamSession<beast::ssl_stream<beast::tcp_stream>>>(
          context_, maxMessageBytes_, context_, *tls_);
    } else {
      session_ =
          std::make_shared<StreamSession<beast::tcp_stream>>(context_, maxMessageBytes_, context_);
    }
    session_->handlers = std::move(handlers);
    session_->start(std::move(target));
  }

  bool isOpen() const override { return session_ && session_->isOpen(); }
  bool send(std::string text) override { return session_ && session_->send(std::move(text)); }
  void close(int code, std::string reason) override {
    if (session_) session_->close(code, std::move(reason));
  }

 private:
  asio::io_context& context_;
  // Shared with live sessions, which may outlive this connection while they close.
  std::shared_ptr<asio::ssl::context> tls_;
  std::uint64_t maxMessageBytes_;
  std::shared_ptr<Session> session_;
};

}  // namespace

WebSocketFactory makeBeastWebSocketFactory(asio::io_context& context,
                                           WebSocketConnection::Options options) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->set_default_verify_paths();
  if (options.extraCertificateAuthority) {
    tls->load_verify_file(options.extraCertificateAuthority->string());
  }
  tls->set_verify_mode(asio::ssl::verify_peer);
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                   asio::ssl::context::no_tlsv1_1);
  const auto maxBytes = options.maxMessageBytes;
  return [&context, tls, maxBytes]() -> std::unique_ptr<WebSocketConnection> {
    return std::make_unique<BeastWebSocketConnection>(context, tls, maxBytes);
  };
}

}  // namespace nerix
