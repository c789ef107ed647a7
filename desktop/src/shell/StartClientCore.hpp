#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/CoreHost.hpp"

namespace nerix::desktop {

class Shell;

// Where the client core inside the shell keeps its data and what it traces.
struct ClientCoreOptions {
  std::filesystem::path dataDirectory;
  // Where a path-only API endpoint points while no instance has been discovered.
  std::string clientOrigin;
  // See CoreHost::Options::trace.
  std::function<void(const std::string&)> trace;
};

// Starts the client core inside `shell`'s process, on a host of its own: the core is described as
// this build of the shell, reaches the shell through the in-process bridge, and the pages hear
// its state on the shell's event bus. The shell must have started and must outlive the host;
// call from the shell's loop thread. The pages' "client_action" calls go to the host until
// `stopClientCore`.
std::unique_ptr<CoreHost> startClientCore(Shell& shell, ClientCoreOptions options);
// Stops the host and takes the pages' actions from it.
void stopClientCore(Shell& shell, CoreHost& host);

}  // namespace nerix::desktop
