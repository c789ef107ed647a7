#pragma once

#include <string>
#include <vector>

namespace nerix::desktop {

class Platform;

struct ShellExit {
  int code = 0;
  bool restart = false;  // the page asked for a restart: start the program again
};

// The `nerix` program on a platform: start-up, event loop, exit. Prints one line per notable
// event on standard output when NERIX_SHELL_TRACE is set. Throws when start-up fails.
ShellExit runShell(Platform& platform, const std::vector<std::string>& arguments);

// The message of a failed start-up or event loop.
std::string startupFailureMessage(const std::string& error);

}  // namespace nerix::desktop
