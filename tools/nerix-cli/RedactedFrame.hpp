#pragma once

#include <boost/json/value.hpp>

namespace nerix::cli {

// A copy of a gateway frame for printing, with the value of every member whose name marks a
// credential (`token`, `new_token`, passwords, secrets, tickets, …), at any depth, replaced by
// "[redacted]". Everything else, message texts included, is kept as it is.
boost::json::value redactedFrame(const boost::json::value& frame);

}  // namespace nerix::cli
