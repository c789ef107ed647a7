#include "shell/ShellMain.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "lib/DataDirectory.hpp"
#include "shell/AppConfig.hpp"
#include "shell/Shell.hpp"
#include "shell/SingleInstance.hpp"
#include "shell/StartClientCore.hpp"
#include "shell/TaskPool.hpp"
#include "updater/BackgroundUpdateCheck.hpp"
#include "updater/LinuxInstaller.hpp"
#include "updater/UpdateService.hpp"

namespace nerix::desktop {

std::string startupFailureMessage(const std::string& error) {
  return "error while running Nerix Desktop: " + error;
}

namespace {

// The updater of this build: packages replace the program's own file. Null when that file is
// unknown (then no update could ever be installed).
std::shared_ptr<updater::UpdateService> makeUpdateService(const AppConfig& config) {
  std::filesystem::path program;
  try {
    program = updater::LinuxInstaller::currentProgram();
  } catch (const std::exception&) {
    return nullptr;
  }
  auto settings = updater::platformUpdaterSettings(config.updaterEndpoints, config.updaterPublicKey,
                                                   config.version);
  return std::make_shared<updater::UpdateService>(
      std::make_shared<const updater::Updater>(std::move(settings)),
      std::make_shared<updater::LinuxInstaller>(std::move(program)));
}

}  // namespace

ShellExit runShell(Platform& platform, const std::vector<std::string>& arguments) {
  TaskPool pool;
  Shell shell(AppConfig::embedded(), platform, pool);
  const auto updates = makeUpdateService(shell.config());
  shell.setUpdateService(updates);
  // The shell starts the check's wait at set-up; the guard below cancels it before the shell
  // goes (a check under way finishes first, one still queued on the pool does nothing).
  std::shared_ptr<updater::BackgroundUpdateCheck> updateCheck;
  if (updates) {
    updateCheck = std::make_shared<updater::BackgroundUpdateCheck>(
        updates, [&shell](const std::string& event, const boost::json::value& payload) {
          shell.events().emit(event, payload);
        });
    shell.setBackgroundUpdateCheck([updateCheck, &pool] {
      updateCheck->start([&pool](std::function<void()> work) { pool.post(std::move(work)); });
    });
  }
  struct CancelOnExit {
    std::shared_ptr<updater::BackgroundUpdateCheck> check;
    ~CancelOnExit() {
      if (check) check->cancel();
    }
  } cancelOnExit{updateCheck};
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
  const auto core = startClientCore(shell, ClientCoreOptions{resolveDataDirectory(std::nullopt),
                                                             shell.config().webOrigin, trace});
  if (trace) trace("running");
  const int code = shell.run();
  stopClientCore(shell, *core);
  return {code, shell.restartRequested()};
}

}  // namespace nerix::desktop
