#include "GatewaySocket.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>

#include "Gateway.hpp"
#include "GatewayLink.hpp"

namespace nerix::instance {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxFrameBytes = 64 * 1024;
// A client that stops reading is dropped rather than buffered without end.
constexpr std::size_t kMaxQueuedFrames = 10000;
constexpr std::string_view kGatewayPath = "/gateway";

// Frames the gateway logic queued for one socket; the write loop sends them in order.
class QueuedLink final : public GatewayLink {
 public:
  enum class Kind { Text, Binary, Close, Drop };
  struct Outgoing {
    Kind kind;
    std::string text;
    std::uint16_t code = 0;
  };

  explicit QueuedLink(const asio::any_io_executor& executor)
      : wake_(executor, asio::steady_timer::time_point::max()) {}

  void sendText(std::string frame) override { queue(Kind::Text, std::move(frame)); }
  void sendBinary(std::string frame) override { queue(Kind::Binary, std::move(frame)); }
  void close(std::uint16_t code, std::string reason) override {
    push(Outgoing{Kind::Close, std::move(reason), code});
    ending_ = true;
  }
  void drop() override {
    push(Outgoing{Kind::Drop, {}});
    ending_ = true;
  }

  // The next frame to send, once there is one.
  asio::awaitable<std::optional<Outgoing>> next() {
    while (queue_.empty()) {
      // The read side ended (and cancelled this loop), possibly while a frame was being sent.
      const auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kUseTuple);
    }
    Outgoing out = std::move(queue_.front());
    queue_.pop_front();
    co_return out;
  }

 private:
  void queue(Kind kind, std::string frame) {
    if (queue_.size() >= kMaxQueuedFrames) {
      drop();
      return;
    }
    push(Outgoing{kind, std::move(frame)});
  }
  void push(Outgoing out) {
    if (ending_) return;  // nothing follows a close or a drop
    queue_.push_back(std::move(out));
    wake_.cancel();
  }

  std::deque<Outgoing> queue_;
  asio::steady_timer wake_;
  bool ending_ = false;
};

template <typename WebSocket>
void dropSocket(WebSocket& ws) {
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().close(ignored);
}

template <typename WebSocket>
asio::awaitable<void> readLoop(WebSocket& ws, Gateway& gateway, int socketId) {
  beast::flat_buffer buffer;
  for (;;) {
    const auto [error, bytes] = co_await ws.async_read(buffer, kUseTuple);
    if (error) co_return;  // closed, dropped, too big or timed out
    const std::string frame = beast::buffers_to_string(buffer.data());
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
  const int socketId = gateway.open(link, query);
  try {
    co_await (readLoop(ws, gateway, socketId) || writeLoop(ws, *link));
  } catch (const std::exception&) {
    // The socket ends here; the session stays resumable.
  }
  dropSocket(ws);
  gateway.closed(socketId);
}

}  // namespace

bool isGatewayUpgrade(const GatewayRequest& request, std::string_view path) {
  return path == kGatewayPath && websocket::is_upgrade(request);
}

asio::awaitable<void> serveGateway(beast::tcp_stream& stream, GatewayRequest request,
                                   Gateway& gateway) {
  co_await serve(stream, std::move(request), gateway);
}

asio::awaitable<void> serveGateway(beast::ssl_stream<beast::tcp_stream>& stream,
                                   GatewayRequest request, Gateway& gateway) {
  co_await serve(stream, std::move(request), gateway);
}

}  // namespace nerix::instance
