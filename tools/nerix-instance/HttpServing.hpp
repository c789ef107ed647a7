#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <tuple>

#include "ErrorBody.hpp"
#include "GatewaySocket.hpp"
#include "Instance.hpp"
#include "MultipartBody.hpp"
#include "UploadLimits.hpp"
#include "UseTuple.hpp"

// The HTTP side of one connection, for any stream. Included only by the files that instantiate it
// for their stream.
namespace nerix::instance::http_serving {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

constexpr std::uint64_t kMaxBodyBytes = 1024 * 1024;
constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;
constexpr auto kIdleTimeout = 60s;
constexpr auto kIoTimeout = 30s;
constexpr std::size_t kEndlessChunkBytes = 4096;
constexpr auto kEndlessChunkInterval = 10ms;

using Response = http::response<http::string_body>;

inline Response toBeast(const ApiResponse& api, unsigned version, bool keepAlive) {
  Response response;
  response.version(version);
  response.result(api.status);
  response.set(http::field::server, "nerix-instance");
  if (!api.body.empty()) response.set(http::field::content_type, api.contentType);
  for (const auto& [name, value] : api.headers) response.insert(name, value);
  response.body() = api.body;
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

inline ApiRequest toApi(const http::request<http::string_body>& request, bool fromLoopback) {
  ApiRequest api;
  api.method = std::string(request.method_string());
  api.target = std::string(request.target());
  for (const auto& field : request) {
    api.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  api.body = request.body();
  api.fromLoopback = fromLoopback;
  return api;
}

// A parse error of the request itself, as opposed to the peer leaving half-way.
inline bool isMalformedRequest(const beast::error_code& error) {
  return error.category() == http::make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

template <typename Stream>
void dropConnection(Stream& stream) {
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().close(ignored);
}

template <typename Stream>
asio::awaitable<bool> send(Stream& stream, Response response) {
  beast::get_lowest_layer(stream).expires_after(kIoTimeout);
  const auto [error, written] = co_await http::async_write(stream, response, kUseTuple);
  co_return !error;
}

// Head and half the body of the answer, then the connection goes: a transfer cut short.
template <typename Stream>
asio::awaitable<void> sendHalf(Stream& stream, Response response) {
  beast::get_lowest_layer(stream).expires_after(kIoTimeout);
  http::response_serializer<http::string_body> serializer(response);
  const auto [headError, headBytes] =
      co_await http::async_write_header(stream, serializer, kUseTuple);
  if (!headError) {
    const std::string& body = response.body();
    co_await asio::async_write(stream, asio::buffer(body.data(), body.size() / 2), kUseTuple);
  }
  dropConnection(stream);
}

// A 200 whose chunked body never ends; it stops only when the client goes away.
template <typename Stream>
asio::awaitable<void> sendEndless(Stream& stream, unsigned version) {
  http::response<http::empty_body> head{http::status::ok, version};
  head.set(http::field::server, "nerix-instance");
  head.set(http::field::content_type, "application/json");
  head.chunked(true);
  http::response_serializer<http::empty_body> serializer(head);
  beast::get_lowest_layer(stream).expires_after(kIoTimeout);
  auto [error, bytes] = co_await http::async_write_header(stream, serializer, kUseTuple);
  const std::string filler(kEndlessChunkBytes, ' ');
  asio::steady_timer pace(stream.get_executor());
  while (!error) {
    beast::get_lowest_layer(stream).expires_after(kIoTimeout);
    std::tie(error, bytes) =
        co_await asio::async_write(stream, http::make_chunk(asio::buffer(filler)), kUseTuple);
    // Paced so that a client reading as fast as it can does not spin the server.
    pace.expires_after(kEndlessChunkInterval);
    co_await pace.async_wait(kUseTuple);
  }
  dropConnection(stream);
}

// Reads one request. A client that announces its body with "Expect: 100-continue" is told to go
// on once the head has passed the header and body limits.
template <typename Stream>
asio::awaitable<beast::error_code> readRequest(Stream& stream, beast::flat_buffer& buffer,
                                               http::request_parser<http::string_body>& parser) {
  auto [error, bytes] = co_await http::async_read_header(stream, buffer, parser, kUseTuple);
  if (error) co_return error;
  // Message forms carry files: they may be as large as the upload limits allow (the caller reads
  // headers under that limit); every other body stays small.
  if (!multipartBoundary(std::string(parser.get()[http::field::content_type]))) {
    if (const auto length = parser.content_length(); length && *length > kMaxBodyBytes) {
      co_return http::error::body_limit;
    }
    parser.body_limit(kMaxBodyBytes);
  }
  if (beast::iequals(parser.get()[http::field::expect], "100-continue") && !parser.is_done()) {
    http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
    beast::get_lowest_layer(stream).expires_after(kIoTimeout);
    std::tie(error, bytes) = co_await http::async_write(stream, proceed, kUseTuple);
    if (error) co_return error;
  }
  beast::get_lowest_layer(stream).expires_after(kIoTimeout);
  std::tie(error, bytes) = co_await http::async_read(stream, buffer, parser, kUseTuple);
  co_return error;
}

// Reads requests and answers them until the connection ends or turns into a gateway socket.
template <typename Stream>
asio::awaitable<void> serve(Stream& stream, Instance& instance, bool fromLoopback) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxUploadBodyBytes);
    parser.header_limit(kMaxHeaderBytes);
    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    const beast::error_code readError = co_await readRequest(stream, buffer, parser);
    if (readError) {
      if (readError == http::error::body_limit) {
        co_await send(stream, toBeast(errorResponse(413, "BAD_REQUEST", "Request body too large"),
                                      11, false));
      } else if (isMalformedRequest(readError)) {
        co_await send(stream, toBeast(errorResponse(400, "BAD_REQUEST", "Malformed HTTP request"),
                                      11, false));
      }
      break;  // otherwise the peer left, stalled or the transport failed: nothing to answer
    }
    const auto& request = parser.get();
    const ApiRequest api = toApi(request, fromLoopback);
    Reply reply = instance.plan(api);
    if (reply.delay.count() > 0) {
      asio::steady_timer wait(stream.get_executor(), reply.delay);
      co_await wait.async_wait(kUseTuple);
    }
    const bool keepAlive = request.keep_alive();
    switch (reply.mode) {
      case Reply::Mode::Close:
        dropConnection(stream);
        co_return;
      case Reply::Mode::CloseMidBody:
        co_await sendHalf(stream, toBeast(instance.answer(api), request.version(), true));
        co_return;
      case Reply::Mode::EndlessBody:
        co_await sendEndless(stream, request.version());
        co_return;
      case Reply::Mode::Respond: {
        if (!reply.response && isGatewayUpgrade(request, api.path())) {
          co_await serveGateway(stream, parser.release(), instance.gateway());
          co_return;
        }
        const ApiResponse answer = reply.response ? *reply.response : instance.answer(api);
        if (!co_await send(stream, toBeast(answer, request.version(), keepAlive))) co_return;
        break;
      }
    }
    if (!keepAlive) break;
  }
  dropConnection(stream);
}

}  // namespace nerix::instance::http_serving
