// nerix: the desktop program on Linux.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "LinuxPlatform.hpp"
#include "shell/AppConfig.hpp"
#include "shell/ShellMain.hpp"
#include "updater/LinuxInstaller.hpp"
#include "updater/ProcessRestart.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The program's path, taken before an update may replace the file: /proc/self/exe would then
  // still name the old, replaced program.
  std::filesystem::path program = "/proc/self/exe";
  try {
    program = nerix::updater::LinuxInstaller::currentProgram();
  } catch (const std::exception&) {
  }
  nerix::desktop::ShellExit exit;
  try {
    nerix::desktop::LinuxPlatform platform(&argc, &argv,
                                           nerix::desktop::AppConfig::embedded().productName);
    exit = nerix::desktop::runShell(platform, arguments);
  } catch (const std::exception& error) {
    std::cerr << nerix::desktop::startupFailureMessage(error.what()) << std::endl;
    return 1;
  }
  if (exit.restart) {
    // Everything of this run is gone (the lock too): start the program again, the installed
    // update if there is one.
    try {
      nerix::updater::restartProgram(program, arguments);
    } catch (const std::exception& error) {
      std::cerr << nerix::desktop::startupFailureMessage(error.what()) << std::endl;
    }
    return 1;
  }
  return exit.code;
}
