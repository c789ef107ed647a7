// The `nerix` program on the headless backend, for tests that start real processes: it prints
// what the shell does ("nerix: window shown", …) and runs until it is stopped. SIGINT and SIGTERM
// end its loop in order, as they end the Linux program's.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <thread>

#include "HeadlessPlatform.hpp"
#include "shell/ShellMain.hpp"

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that only the waiting thread below takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // ends the waiting thread when the loop ended otherwise
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int code = 1;
  try {
    nerix::desktop::HeadlessPlatform platform;
    std::thread waiter([&] {
      int number = 0;
      if (sigwait(&signals, &number) == 0 && number != SIGUSR1) {
        platform.loop().quit(0);  // thread-safe
      }
    });
    try {
      code = nerix::desktop::runShell(platform, {argv + 1, argv + argc}).code;
    } catch (const std::exception& error) {
      std::cerr << nerix::desktop::startupFailureMessage(error.what()) << std::endl;
    }
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
  } catch (const std::exception& error) {
    std::cerr << nerix::desktop::startupFailureMessage(error.what()) << std::endl;
  }
  return code;
}
