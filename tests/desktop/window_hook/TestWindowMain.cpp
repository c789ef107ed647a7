// nerix-test-window: the `nerix` program with the window test hook, for end-to-end tests. The
// same platform and shell as the shipped program; only the hook is added.
#include <iostream>
#include <string>
#include <vector>

#include "LinuxPlatform.hpp"
#include "WindowTestHook.hpp"
#include "shell/AppConfig.hpp"
#include "shell/ShellMain.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  nerix::desktop::ShellExit exit;
  try {
    nerix::desktop::LinuxPlatform platform(&argc, &argv,
                                           nerix::desktop::AppConfig::embedded().productName);
    const auto hook = nerix::desktop::testing::WindowTestHook::fromEnvironment(platform);
    exit = nerix::desktop::runShell(platform, arguments);
  } catch (const std::exception& error) {
    std::cerr << nerix::desktop::startupFailureMessage(error.what()) << std::endl;
    return 1;
  }
  // A restart the page asks for is not followed here: the test starts the program again.
  return exit.restart ? 1 : exit.code;
}
