#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "lib/LocalStorage.hpp"

namespace nerix::cli {

// Discovers the instance at an endpoint, remembers it for later commands and prints its runtime
// configuration. Returns the exit status: 1 when discovery fails, 2 for wrong arguments.
int runDiscoverCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                       std::ostream& out, std::ostream& errors);

}  // namespace nerix::cli
