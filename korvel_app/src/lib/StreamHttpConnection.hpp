/*
 * Runs one HTTP/1.1 request and response at a time over a connected stream. connect resolves and
 * connects with the caller's cancel hook pointing first at the resolver and then at the new
 * connection, and counts the connection only once it is up. exchange builds the request, writes
 * the header and then the body either from the request's pieces or through the serializer while
 * reporting progress, then reads the response into the member buffer, which keeps any bytes read
 * past this response for the next exchange on the same connection.
 */
#pragma once

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <memory>
#include <utility>

#include "lib/BodyPieceReader.hpp"
#include "lib/HttpConnection.hpp"

namespace nerix {

// An HttpConnection over one stream type (a TCP stream or a TLS stream over one). Included only
// by the file that instantiates it for its stream.
template <typename Stream>
class StreamHttpConnection final : public HttpConnection {
 public:
  template <typename... StreamArgs>
  explicit StreamHttpConnection(StreamArgs&&... args)
      : stream_(std::forward<StreamArgs>(args)...) {}

  // Resolves the endpoint's host and connects a new connection to it.
  template <typename... StreamArgs>
  static boost::asio::awaitable<std::unique_ptr<StreamHttpConnection>> connect(
      boost::asio::io_context& context, const EndpointUrl& endpoint, CancelHook& hook,
      std::uint64_t& opened, StreamArgs&&... args) {
    namespace asio = boost::asio;
    asio::ip::tcp::resolver resolver(context);
    // The hook captures the local resolver by reference, so it is replaced below before the
    // resolver goes out of scope.
    hook.set([&resolver] { resolver.cancel(); });
    const auto endpoints =
        co_await resolver.async_resolve(endpoint.host, endpoint.port, asio::use_awaitable);
    auto connection = std::make_unique<StreamHttpConnection>(std::forward<StreamArgs>(args)...);
    auto* raw = connection.get();
    // From here a cancel closes the socket, which aborts the pending connect.
    hook.set([raw] { raw->close(); });
    co_await boost::beast::get_lowest_layer(raw->stream_)
        .async_connect(endpoints, asio::use_awaitable);
    // A request goes out as its header and then its body: without this the body would wait for
    // the peer's delayed acknowledgement of the header (some 40 ms).
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(raw->stream_)
        .socket()
        .set_option(asio::ip::tcp::no_delay(true), ignored);
    // Counted only after a successful connect; a failed resolve or connect throws out of the
    // coroutine first.
    ++opened;
    co_return connection;
  }

  Stream& stream() { return stream_; }

  void close() override { boost::beast::get_lowest_layer(stream_).socket().close(); }

  boost::asio::awaitable<TransportResponse> exchange(const EndpointUrl& endpoint,
                                                     const TransportRequest& request,
                                                     bool& gotResponseBytes) override {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    http::request<http::string_body> message;
    const auto verb = http::string_to_verb(request.method);
    if (verb == http::verb::unknown) {
      message.method_string(request.method);
    } else {
      message.method(verb);
    }
    message.target(endpoint.resource);
    message.version(11);
    // The Host header omits the port only for the scheme's default, so a secure endpoint on port
    // 8443 sends host:8443 while one on 443 sends just the host.
    const bool defaultPort = endpoint.port == (endpoint.secure ? "443" : "80");
    message.set(http::field::host,
                defaultPort ? endpoint.host : endpoint.host + ":" + endpoint.port);
    message.set(http::field::user_agent, "NerixDesktop");
    // Caller headers are set after the defaults and replace a Host or User-Agent of the same name.
    for (const auto& [name, value] : request.headers) message.set(name, value);
    const bool streamed = !request.pieces.empty();
    if (streamed) {
      message.content_length(BodyPieceReader::totalSize(request.pieces));
    } else {
      message.body() = request.body;
      // An empty body gets a Content-Length only for POST, PUT and PATCH, so a bodiless GET
      // carries no length while an empty POST sends Content-Length: 0.
      if (!request.body.empty() || verb == http::verb::post || verb == http::verb::put ||
          verb == http::verb::patch) {
        message.prepare_payload();
      }
    }
    message.keep_alive(true);

    http::request_serializer<http::string_body> serializer(message);
    co_await http::async_write_header(stream_, serializer, asio::use_awaitable);
    if (streamed) {
      // Piece by piece from memory and disk: a large file never sits in memory whole.
      BodyPieceReader reader(request.pieces);
      const auto total = reader.total();
      if (request.onProgress) request.onProgress(0, total);
      while (const auto chunk = reader.next()) {
        co_await asio::async_write(stream_, asio::buffer(chunk->data(), chunk->size()),
                                   asio::use_awaitable);
        if (request.onProgress) request.onProgress(reader.sent(), total);
      }
    } else {
      const std::uint64_t total = request.body.size();
      std::uint64_t sent = 0;
      if (request.onProgress) request.onProgress(0, total);
      while (!serializer.is_done()) {
        sent += co_await http::async_write_some(stream_, serializer, asio::use_awaitable);
        // sent is clamped to the body size so the progress callback never reports more than total.
        if (request.onProgress) request.onProgress(std::min(sent, total), total);
      }
    }

    http::response_parser<http::string_body> parser;
    parser.body_limit(request.maxResponseBytes);
    // A HEAD response carries no body even when it declares a length, so the parser must not wait
    // for one.
    if (request.method == "HEAD") parser.skip(true);
    co_await http::async_read_header(stream_, buffer_, parser, asio::use_awaitable);
    // Set once a response header has arrived, letting the caller tell a failure before any answer
    // from one during the body.
    gotResponseBytes = true;
    if (request.onResponseStart) {
      const auto length = parser.content_length();
      request.onResponseStart(static_cast<int>(parser.get().result_int()),
                              length ? std::optional<std::uint64_t>(*length) : std::nullopt);
    }
    if (request.onResponseChunk) {
      // Piece by piece, so that the caller sees the body arrive.
      while (!parser.is_done()) {
        // Each read reports only the growth of the body, for example 16384 and then 4096 for a
        // 20480-byte body that arrives in two reads.
        const auto before = parser.get().body().size();
        co_await http::async_read_some(stream_, buffer_, parser, asio::use_awaitable);
        const auto after = parser.get().body().size();
        if (after > before) request.onResponseChunk(after - before);
      }
    } else {
      co_await http::async_read(stream_, buffer_, parser, asio::use_awaitable);
    }

    auto& response = parser.get();
    TransportResponse result;
    result.status = static_cast<int>(response.result_int());
    result.reason = std::string(response.reason());
    // Each field is appended in order, so repeated header names stay separate entries.
    for (const auto& field : response) {
      result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    result.body = std::move(response.body());
    co_return result;
  }

 private:
  Stream stream_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace nerix
