// nerix: the desktop program on Linux.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "LinuxPlatform.hpp"
#include "lib/AppConfig.hpp"
#include "lib/ShellMain.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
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
    // Everything of this run is gone (the lock too): start the program again.
    std::vector<char*> again;
    std::vector<std::string> copies{"/proc/self/exe"};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    for (auto& text : copies) again.push_back(text.data());
    again.push_back(nullptr);
    ::execv("/proc/self/exe", again.data());
    std::cerr << nerix::desktop::startupFailureMessage("the restart failed") << std::endl;
    return 1;
  }
  return exit.code;
}
