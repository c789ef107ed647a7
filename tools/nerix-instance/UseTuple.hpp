#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace nerix::instance {

// The completion token of the transport's coroutines: an error comes back in the result's tuple
// instead of being thrown.
inline constexpr auto kUseTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace nerix::instance
