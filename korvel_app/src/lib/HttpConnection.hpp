#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "lib/EndpointUrl.hpp"
#include "lib/HttpTransport.hpp"

namespace boost::asio::ssl {
class context;
}

namespace nerix {

// One kept-alive HTTP/1.1 connection of HttpTransport. The plain and the TLS kind are compiled
// apart, so that each instantiates only its own stream's templates.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;

  // Sends the request and reads its response. `gotResponseBytes` turns true once any of the
  // response has arrived. Throws boost::system::system_error when the connection fails.
  virtual boost::asio::awaitable<TransportResponse> exchange(const EndpointUrl& endpoint,
                                                             const TransportRequest& request,
                                                             bool& gotResponseBytes) = 0;
  // Closes the socket; pending operations end with an error.
  virtual void close() = 0;
};

// Resolve and connect (then shake hands, for TLS). The hook can cancel every step; `opened` is
// counted once the TCP connection stands.
boost::asio::awaitable<std::unique_ptr<HttpConnection>> openPlainHttpConnection(
    boost::asio::io_context& context, const EndpointUrl& endpoint, CancelHook& hook,
    std::uint64_t& opened);
boost::asio::awaitable<std::unique_ptr<HttpConnection>> openTlsHttpConnection(
    boost::asio::io_context& context, boost::asio::ssl::context& tls, const EndpointUrl& endpoint,
    CancelHook& hook, std::uint64_t& opened);

}  // namespace nerix
