#pragma once

#include <ostream>

namespace nerix::cli {

class CliClient;

// Starts the client, connects the gateway and runs the loop until READY filled the stores.
// False, with one line on `errors`, when not signed in, the session ends or READY does not come.
bool connectUntilReady(CliClient& client, std::ostream& errors);

}  // namespace nerix::cli
