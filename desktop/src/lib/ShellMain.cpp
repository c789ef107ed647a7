#include "lib/ShellMain.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "lib/AppConfig.hpp"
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
  if (std::getenv("NERIX_SHELL_TRACE")) {
    shell.setTrace([](const std::string& line) { std::cout << "nerix: " << line << std::endl; });
  }
  LaunchInfo launch;
  launch.arguments = arguments;
  std::error_code ignored;
  launch.workingDirectory = std::filesystem::current_path(ignored).string();
  launch.runtimeDirectory = SingleInstance::runtimeDirectory();
  if (shell.start(launch) == Shell::Start::HandedOver) return {0, false};
  if (std::getenv("NERIX_SHELL_TRACE")) std::cout << "nerix: running" << std::endl;
  const int code = shell.run();
  return {code, shell.restartRequested()};
}

}  // namespace nerix::desktop
