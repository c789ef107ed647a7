#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/PlatformInstaller.hpp"

namespace nerix::updater {

// The Windows backend: the package is an installer, an MSI package run through msiexec
// ("/i", "/promptrestart", "AUTOLAUNCHAPP=True") or an executable installer run with "/UPDATE";
// the running program then exits so that the installer can replace it. Starting a process and
// exiting are given by the Windows shell.
class WindowsInstaller final : public PlatformInstaller {
 public:
  using Launch = std::function<void(const std::vector<std::string>& commandLine)>;
  using Exit = std::function<void()>;

  WindowsInstaller(std::filesystem::path downloadDirectory, Launch launch, Exit exit)
      : downloadDirectory_(std::move(downloadDirectory)),
        launch_(std::move(launch)),
        exit_(std::move(exit)) {}

  void install(const Update& update, std::string_view package) override;

  // The command line that installs `installerPath`: msiexec for an ".msi" file, else the
  // installer itself with "/UPDATE".
  static std::vector<std::string> commandLine(const std::filesystem::path& installerPath);

 private:
  std::filesystem::path downloadDirectory_;
  Launch launch_;
  Exit exit_;
};

}  // namespace nerix::updater
