// The `nerix` program on the headless backend, for tests that start real processes: it prints
// what the shell does ("nerix: window shown", …) and runs until it is stopped.
#include <iostream>

#include "HeadlessPlatform.hpp"
#include "lib/ShellMain.hpp"

int main(int argc, char** argv) {
  try {
    nerix::desktop::HeadlessPlatform platform;
    const auto exit = nerix::desktop::runShell(platform, {argv + 1, argv + argc});
    return exit.code;
  } catch (const std::exception& error) {
    std::cerr << nerix::desktop::startupFailureMessage(error.what()) << std::endl;
    return 1;
  }
}
