/*
 * Runs one gateway socket as two coroutines. readLoop hands each received message to
 * Gateway::receive, and writeLoop drains the QueuedLink that the Gateway writes into. serve
 * accepts the upgrade and passes the query string to Gateway::open. It then races both loops with
 * ||, so when either loop ends the other is cancelled. Finally it closes the TCP socket and
 * reports Gateway::closed, which leaves the session open for a resume.
 */
#pragma once

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>

#include "Gateway.hpp"
#include "GatewaySocket.hpp"
#include "QueuedLink.hpp"
#include "UseTuple.hpp"

// The gateway socket over any stream. Included only by the files that instantiate serveGateway
// for their stream.
namespace nerix::instance::gateway_serving {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;

// Given to read_message_max: a larger message makes async_read fail, which ends readLoop and with
// it the socket.
constexpr std::size_t kMaxFrameBytes = 64 * 1024;

template <typename WebSocket>
void dropSocket(WebSocket& ws) {
  beast::error_code ignored;
  // Closes the lowest-layer socket directly without a close frame, and ignores errors because the
  // socket may already be closed.
  beast::get_lowest_layer(ws).socket().close(ignored);
}

template <typename WebSocket>
asio::awaitable<void> readLoop(WebSocket& ws, Gateway& gateway, int socketId) {
  beast::flat_buffer buffer;
  for (;;) {
    const auto [error, bytes] = co_await ws.async_read(buffer, kUseTuple);
    if (error) co_return;  // closed, dropped, too big or timed out
    const std::string frame = beast::buffers_to_string(buffer.data());
    // Consuming everything leaves the buffer empty, so the next read starts a fresh message
    // instead of appending to this one.
    buffer.consume(buffer.size());
    gateway.receive(socketId, frame);
  }
}

template <typename WebSocket>
asio::awaitable<void> writeLoop(WebSocket& ws, QueuedLink& link) {
  for (;;) {
    auto out = co_await link.next();
    if (!out) co_return;
    switch (out->kind) {
      case QueuedLink::Kind::Text:
      case QueuedLink::Kind::Binary: {
        // The text flag decides the opcode of the next message, so compressed frames go out as
        // binary and all others as text.
        ws.text(out->kind == QueuedLink::Kind::Text);
        const auto [error, bytes] = co_await ws.async_write(asio::buffer(out->text), kUseTuple);
        if (error) co_return;
        break;
      }
      case QueuedLink::Kind::Close: {
        websocket::close_reason reason(out->code);
        reason.reason.assign(out->text.data(),
                             std::min(out->text.size(), reason.reason.max_size()));
        co_await ws.async_close(reason, kUseTuple);
        // The TCP socket is closed whether the close handshake succeeded or not; the handshake
        // result is ignored.
        dropSocket(ws);
        co_return;
      }
      case QueuedLink::Kind::Drop:
        dropSocket(ws);
        co_return;
    }
  }
}

template <typename Stream>
asio::awaitable<void> serve(Stream& stream, GatewayRequest request, Gateway& gateway) {
  // The WebSocket keeps its own timeouts from here on.
  beast::get_lowest_layer(stream).expires_never();
  websocket::stream<Stream&> ws(stream);
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set("server", "nerix-instance"); }));
  ws.read_message_max(kMaxFrameBytes);
  const auto [acceptError] = co_await ws.async_accept(request, kUseTuple);
  if (acceptError) co_return;
  const std::string target(request.target());
  const auto question = target.find('?');
  const std::string_view query = question == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(target).substr(question + 1);
  auto link = std::make_shared<QueuedLink>(ws.get_executor());
  // open may already have queued HELLO or a close on the link; writeLoop sends it once the loops
  // start.
  const int socketId = gateway.open(link, query);
  try {
    // The || operator completes as soon as one loop returns and cancels the other. Exceptions from
    // either loop, including Gateway::receive, are swallowed below.
    co_await (readLoop(ws, gateway, socketId) || writeLoop(ws, *link));
  } catch (const std::exception&) {
    // The socket ends here; the session stays resumable.
  }
  dropSocket(ws);
  // Runs after every accepted socket, however the loops ended, so the Gateway always learns the
  // socket is gone.
  gateway.closed(socketId);
}

}  // namespace nerix::instance::gateway_serving

template <typename Stream>
boost::asio::awaitable<void> nerix::instance::serveGateway(Stream& stream, GatewayRequest request,
                                                           Gateway& gateway) {
  co_await gateway_serving::serve(stream, std::move(request), gateway);
}
