#pragma once

#include <boost/json/object.hpp>
#include <string_view>

namespace nerix::instance {

// The API code version this instance speaks; clients require at least 1.
inline constexpr int kApiCodeVersion = 1;

// The document served at "/.well-known/korvel". Every endpoint points back at this instance,
// whose origin is e.g. "http://127.0.0.1:49427".
[[nodiscard]] boost::json::object discoveryDocument(std::string_view origin, bool tls);

}  // namespace nerix::instance
