/*
 * Opens an HTTP connection over an unencrypted TCP stream by instantiating the stream-based
 * connection with a plain Beast TCP stream, passing the I/O context once more as a trailing
 * argument.
 */
#include <boost/beast/core/tcp_stream.hpp>

#include "lib/StreamHttpConnection.hpp"

namespace nerix {

boost::asio::awaitable<std::unique_ptr<HttpConnection>> openPlainHttpConnection(
    boost::asio::io_context& context, const EndpointUrl& endpoint, CancelHook& hook,
    std::uint64_t& opened) {
  co_return co_await StreamHttpConnection<boost::beast::tcp_stream>::connect(context, endpoint,
                                                                             hook, opened, context);
}

}  // namespace nerix
