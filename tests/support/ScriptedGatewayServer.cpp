/*
 * Runs a loopback WebSocket server on the test's io_context: Impl accepts each TCP connection and
 * keeps a Session for it, and each Session reads the HTTP upgrade, accepts it, optionally sends a
 * HELLO, then records every incoming message in its Connection record until the connection ends.
 * The public methods act only on the newest session, queueing frames for it, closing it or cutting
 * it off. Handlers capture shared pointers to the Session or Impl, so both outlive pending
 * operations even after the server object is destroyed.
 */
#include "support/ScriptedGatewayServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <stdexcept>

namespace nerix::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

struct Session : std::enable_shared_from_this<Session> {
  explicit Session(tcp::socket socket) : ws(std::move(socket)) {}

  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  beast::http::request<beast::http::string_body> request;
  // Frames waiting to be sent, each with a flag that is true for binary; the front one stays until
  // its write finishes because the write reads its string in place.
  std::deque<std::pair<std::string, bool>> outbox;
  bool writing = false;
  bool open = false;
  ScriptedGatewayServer::Connection record;

  void start(std::optional<std::int64_t> hello) {
    auto self = shared_from_this();
    beast::http::async_read(
        ws.next_layer(), buffer, request, [self, hello](beast::error_code error, std::size_t) {
          // A failed read or accept ends the session without ever opening it, so frames queued for
          // it are dropped.
          if (error) return self->end();
          self->record.target = std::string(self->request.target());
          self->ws.async_accept(self->request, [self, hello](beast::error_code e) {
            if (e) return self->end();
            self->open = true;
            if (hello) {
              // Queued before the read loop starts, so HELLO is the first frame the server sends
              // on this connection.
              self->queue("{\"op\":10,\"d\":{\"heartbeat_interval\":" + std::to_string(*hello) +
                              "},\"s\":null,\"t\":null}",
                          false);
            }
            self->read();
          });
        });
  }

  void read() {
    auto self = shared_from_this();
    // Emptying the buffer first keeps each record to a single message.
    buffer.consume(buffer.size());
    ws.async_read(buffer, [self](beast::error_code error, std::size_t) {
      if (error) {
        // Only a close frame from the client sets clientCloseCode; other errors just end the
        // session.
        if (error == websocket::error::closed)
          self->record.clientCloseCode = self->ws.reason().code;
        return self->end();
      }
      self->record.received.push_back(beast::buffers_to_string(self->buffer.cdata()));
      self->read();
    });
  }

  void queue(std::string data, bool binary) {
    if (!open) return;
    outbox.emplace_back(std::move(data), binary);
    pump();
  }

  void pump() {
    // At most one write runs at a time; the completion handler pops the sent frame and starts the
    // next.
    if (writing || outbox.empty() || !open) return;
    writing = true;
    ws.binary(outbox.front().second);
    auto self = shared_from_this();
    ws.async_write(asio::buffer(outbox.front().first), [self](beast::error_code, std::size_t) {
      self->writing = false;
      self->outbox.pop_front();
      self->pump();
    });
  }

  void end() {
    open = false;
    record.ended = true;
    beast::error_code ignored;
    ws.next_layer().socket().close(ignored);
  }
};

}  // namespace

struct ScriptedGatewayServer::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(asio::io_context& context)
      : acceptor(context, {asio::ip::make_address("127.0.0.1"), 0}) {}
  tcp::acceptor acceptor;
  std::optional<std::int64_t> hello;
  std::vector<std::shared_ptr<Session>> sessions;
  bool stopped = false;

  void accept() {
    auto self = shared_from_this();
    acceptor.async_accept([self](beast::error_code error, tcp::socket socket) {
      // After the destructor sets stopped or closes the acceptor, the accept loop ends and no
      // further session starts.
      if (error || self->stopped) return;
      auto session = std::make_shared<Session>(std::move(socket));
      self->sessions.push_back(session);
      session->start(self->hello);
      self->accept();
    });
  }

  Session& latest() {
    if (sessions.empty()) throw std::logic_error("no connection yet");
    return *sessions.back();
  }
};

ScriptedGatewayServer::ScriptedGatewayServer(asio::io_context& context)
    : impl_(std::make_shared<Impl>(context)) {
  impl_->accept();
}

ScriptedGatewayServer::~ScriptedGatewayServer() {
  impl_->stopped = true;
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  for (auto& session : impl_->sessions) session->end();
}

std::string ScriptedGatewayServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + "/gateway";
}

void ScriptedGatewayServer::setAutoHello(std::optional<std::int64_t> intervalMs) {
  impl_->hello = intervalMs;
}

std::size_t ScriptedGatewayServer::connectionCount() const {
  return impl_->sessions.size();
}

const ScriptedGatewayServer::Connection& ScriptedGatewayServer::latest() const {
  return impl_->latest().record;
}

void ScriptedGatewayServer::sendText(const std::string& text) {
  impl_->latest().queue(text, false);
}

void ScriptedGatewayServer::sendBinary(const std::string& bytes) {
  impl_->latest().queue(bytes, true);
}

void ScriptedGatewayServer::close(int code, const std::string& reason) {
  auto& session = impl_->latest();
  // Marking the session closed first makes later sendText and sendBinary calls drop their frames,
  // and a second close does nothing.
  if (!session.open) return;
  session.open = false;
  auto self = session.shared_from_this();
  websocket::close_reason why(static_cast<websocket::close_code>(code));
  why.reason = reason;
  session.ws.async_close(why, [self](beast::error_code) {});
}

void ScriptedGatewayServer::drop() {
  impl_->latest().end();
}

}  // namespace nerix::testing
