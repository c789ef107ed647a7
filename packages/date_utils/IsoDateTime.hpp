#pragma once

#include <cstdint>
#include <string>

namespace nerix {

// Unix milliseconds as ISO 8601 in UTC with milliseconds: "2015-01-01T00:00:00.000Z".
std::string formatIsoDateTime(std::int64_t unixMs);

}  // namespace nerix
