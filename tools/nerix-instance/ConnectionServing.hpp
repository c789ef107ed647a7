#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace boost::asio::ssl {
class context;
}

namespace nerix::instance {

class Instance;

// Serve one accepted connection until it closes: requests, answers and a gateway upgrade. The
// plain and the TLS kind are compiled apart, so that each instantiates only its own stream's
// templates.
boost::asio::awaitable<void> servePlainConnection(boost::asio::ip::tcp::socket socket,
                                                  Instance& instance, bool fromLoopback);
boost::asio::awaitable<void> serveTlsConnection(boost::asio::ip::tcp::socket socket,
                                                boost::asio::ssl::context& tls, Instance& instance,
                                                bool fromLoopback);

}  // namespace nerix::instance
