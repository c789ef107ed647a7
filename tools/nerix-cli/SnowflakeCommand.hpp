#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace nerix::cli {

// Prints the timestamp (Unix ms and ISO 8601 UTC), worker and sequence of each id. Returns the
// exit status: 2, with one line on `errors`, when an id is malformed (nothing is printed then).
int runSnowflakeCommand(const std::vector<std::string>& ids, bool json, std::ostream& out,
                        std::ostream& errors);

}  // namespace nerix::cli
