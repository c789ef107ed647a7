/*
 * Wraps an accepted TCP socket in a Beast stream and runs the shared HTTP serving coroutine on it,
 * passing the loopback flag through.
 */
#include <boost/beast/core/tcp_stream.hpp>

#include "ConnectionServing.hpp"
#include "HttpServing.hpp"

namespace nerix::instance {

boost::asio::awaitable<void> servePlainConnection(boost::asio::ip::tcp::socket socket,
                                                  Instance& instance, bool fromLoopback) {
  boost::beast::tcp_stream stream(std::move(socket));
  co_await http_serving::serve(stream, instance, fromLoopback);
}

}  // namespace nerix::instance
