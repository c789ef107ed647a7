#include "lib/ShellMain.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "lib/AppConfig.hpp"
#include "lib/CoreHost.hpp"
#include "lib/DataDirectory.hpp"
#include "lib/Shell.hpp"
#include "lib/SingleInstance.hpp"
#include "lib/TaskPool.hpp"

namespace nerix::desktop {

std::string startupFailureMessage(const std::string& error) {
  return "error while running Nerix Desktop: " + error;
}

ShellExit runShell(Platform& platform, const std::vector<std::string>& arguments) {
  TaskPool pool;
  Shell shell(AppConfig::embedded(), platform, pool);
  std::function<void(const std::string&)> trace;
  if (std::getenv("NERIX_SHELL_TRACE")) {
    // The shell's loop and the client core's thread both trace.
    trace = [mutex = std::make_shared<std::mutex>()](const std::string& line) {
      const std::lock_guard lock(*mutex);
      std::cout << "nerix: " << line << std::endl;
    };
    shell.setTrace(trace);
  }
  LaunchInfo launch;
  launch.arguments = arguments;
  std::error_code ignored;
  launch.workingDirectory = std::filesystem::current_path(ignored).string();
  launch.runtimeDirectory = SingleInstance::runtimeDirectory();
  if (shell.start(launch) == Shell::Start::HandedOver) return {0, false};
  // The client core starts once the shell's own set-up is done, and stops before the shell's
  // services go (whichever way the loop ended: quit, a signal or a restart).
  CoreHost::Options coreOptions;
  coreOptions.dataDirectory = resolveDataDirectory(std::nullopt);
  coreOptions.clientOrigin = shell.config().webOrigin;
  coreOptions.trace = trace;
  CoreHost core(shell, std::move(coreOptions));
  if (trace) trace("running");
  const int code = shell.run();
  core.stop();
  return {code, shell.restartRequested()};
}

}  // namespace nerix::desktop
