/*
 * Drives a WebSocket connection to a loopback server, plain or TLS, for synchronous test code.
 * Impl holds one of two stream types, and withSocket dispatches to it, so each operation is
 * written once as a generic lambda. Every read is an async read on the client's own io_context
 * bounded by run_for, which turns a silent server into an ended socket instead of a hang. Once
 * ended is set, every later read returns nothing, and the close code and reason are kept when the
 * server sent a close frame. waitFor, waitForClose and identify build on next, which builds on
 * nextRaw.
 */
#include "TestGatewayClient.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace nerix::instance::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Guards a broken server from hanging the test run; no test expects to reach it.
constexpr auto kGiveUpAfter = 20s;
// A wait reads at most this many frames before giving up on the one it wants.
constexpr int kMaxFramesPerWait = 200;

}  // namespace

struct TestGatewayClient::Impl {
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  // Only one of plain and secure is engaged; whether secure is set decides which one withSocket
  // uses.
  std::optional<websocket::stream<tcp::socket>> plain;
  std::optional<websocket::stream<asio::ssl::stream<tcp::socket>>> secure;
  beast::flat_buffer buffer;
  // Set once the socket closed, failed or the guard expired.
  bool ended = false;
  // Separates guard expiry from a real end, so waitForClose can report -1.
  bool timedOut = false;
  // Stays 0 unless a close frame from the server arrived.
  int closeCode = 0;
  std::string closeReason;

  // Runs `use` on whichever WebSocket this client has.
  template <typename Use>
  decltype(auto) withSocket(Use&& use) {
    // Both branches of the conditional need a common type, so a lambda must return the same type
    // for either stream.
    return secure ? use(*secure) : use(*plain);
  }
  void hangUp() {
    withSocket([](auto& ws) {
      beast::error_code ignored;
      // Closing the TCP socket directly, with no WebSocket close handshake, aborts a pending read
      // so that a following run can finish.
      beast::get_lowest_layer(ws).close(ignored);
    });
  }
};

TestGatewayClient::TestGatewayClient(std::uint16_t port, std::string_view target,
                                     std::optional<std::filesystem::path> trustedCertificate)
    : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  if (trustedCertificate) {
    auto& context = impl_->tls.emplace(asio::ssl::context::tls_client);
    context.load_verify_file(trustedCertificate->string());
    // With verify_peer, the TLS handshake fails unless the server's certificate verifies against
    // the trusted file. These calls take no error_code, so they throw on failure, and a
    // constructed client is connected.
    context.set_verify_mode(asio::ssl::verify_peer);
    auto& ws = impl_->secure.emplace(impl_->io, context);
    beast::get_lowest_layer(ws).connect(endpoint);
    // The TLS handshake must finish before the WebSocket upgrade is sent over it.
    ws.next_layer().handshake(asio::ssl::stream_base::client);
    ws.handshake(host, target);
  } else {
    auto& ws = impl_->plain.emplace(impl_->io);
    ws.next_layer().connect(endpoint);
    ws.handshake(host, target);
  }
}

TestGatewayClient::~TestGatewayClient() {
  impl_->hangUp();
}

void TestGatewayClient::sendText(const std::string& text) {
  impl_->withSocket([&](auto& ws) {
    beast::error_code ignored;  // a socket the server closed shows up on the next read
    ws.text(true);
    ws.write(asio::buffer(text), ignored);
  });
}

void TestGatewayClient::send(const boost::json::value& frame) {
  sendText(boost::json::serialize(frame));
}

std::optional<TestGatewayClient::RawFrame> TestGatewayClient::nextRaw() {
  if (impl_->ended) return std::nullopt;
  beast::error_code error;
  bool done = false;
  impl_->withSocket([&](auto& ws) {
    // The handler writes into locals captured by reference; it only runs inside the io calls
    // below, while those locals are alive.
    ws.async_read(impl_->buffer, [&](beast::error_code e, std::size_t) {
      error = e;
      done = true;
    });
  });
  // A previous run leaves the context stopped, and it must be restarted before it can run again.
  impl_->io.restart();
  impl_->io.run_for(kGiveUpAfter);
  if (!done) {
    impl_->hangUp();
    impl_->io.restart();
    // This drains the read cancelled by hangUp, so its handler fires before error and done go out
    // of scope.
    impl_->io.run();
    impl_->ended = true;
    impl_->timedOut = true;
    return std::nullopt;
  }
  if (error) {
    impl_->ended = true;
    // Only a close frame gives websocket::error::closed; any other error ends the socket with
    // closeCode left at 0.
    if (error == websocket::error::closed) {
      const auto reason = impl_->withSocket([](auto& ws) { return ws.reason(); });
      impl_->closeCode = reason.code;
      impl_->closeReason = std::string(reason.reason.c_str());
    }
    return std::nullopt;
  }
  RawFrame frame;
  frame.binary = impl_->withSocket([](auto& ws) { return ws.got_binary(); });
  frame.bytes = beast::buffers_to_string(impl_->buffer.data());
  // Consuming the whole buffer stops the next read from appending to this frame.
  impl_->buffer.consume(impl_->buffer.size());
  return frame;
}

boost::json::value TestGatewayClient::next() {
  const auto frame = nextRaw();
  if (!frame) return nullptr;
  boost::system::error_code parseError;
  auto parsed = boost::json::parse(frame->bytes, parseError);
  // A frame that is not JSON becomes a string value, so it stays distinct from null (the socket
  // ended) and waitFor skips it as a non-object.
  return parseError ? boost::json::value("unparsable: " + frame->bytes) : parsed;
}

boost::json::value TestGatewayClient::waitFor(int op, std::string_view event) {
  for (int i = 0; i < kMaxFramesPerWait; ++i) {
    auto frame = next();
    if (frame.is_null()) return nullptr;
    const auto* object = frame.if_object();
    if (object == nullptr) continue;
    const auto* frameOp = object->if_contains("op");
    // op must be stored as an int64; for example, "op":10.0 or "op":"10" does not match 10.
    if (frameOp == nullptr || !frameOp->is_int64() || frameOp->as_int64() != op) continue;
    // An empty event matches any frame with the right op, with or without "t".
    if (!event.empty()) {
      const auto* name = object->if_contains("t");
      if (name == nullptr || !name->is_string() || name->get_string() != event) continue;
    }
    return frame;
  }
  // After kMaxFramesPerWait frames that do not match, the wait gives up as though the socket had
  // ended.
  return nullptr;
}

int TestGatewayClient::waitForClose() {
  for (int i = 0; i < kMaxFramesPerWait && !impl_->ended; ++i) next();
  // -1 covers both guard expiry and reaching the frame cap while the socket is still open.
  if (!impl_->ended || impl_->timedOut) return -1;
  return impl_->closeCode;
}

boost::json::value TestGatewayClient::identify(const std::string& token) {
  // The first op-10 frame must arrive before IDENTIFY goes out; if the socket ends first, nothing
  // is sent.
  if (waitFor(10).is_null()) return nullptr;
  send(boost::json::object{
      {"op", 2},
      {"d",
       boost::json::object{
           {"token", token}, {"properties", boost::json::object{{"os", "Linux"}}}, {"flags", 2}}}});
  // Frames before READY are read and dropped, up to the frame cap.
  return waitFor(0, "READY");
}

int TestGatewayClient::closeCode() const {
  return impl_->closeCode;
}

const std::string& TestGatewayClient::closeReason() const {
  return impl_->closeReason;
}

}  // namespace nerix::instance::test
