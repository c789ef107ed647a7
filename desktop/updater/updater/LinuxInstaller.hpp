#pragma once

#include <filesystem>

#include "updater/PlatformInstaller.hpp"

namespace nerix::updater {

// On Linux the package is the program itself: one self-contained executable. It is written to a
// new file beside the installed program, flushed to disk, read back and compared, given the
// installed program's permissions, and then renamed over it. The rename is atomic, so a failure
// at any point (full disk, no write permission, a crash) leaves the old program in place and
// working; the running process keeps its own copy until it restarts.
class LinuxInstaller final : public PlatformInstaller {
 public:
  explicit LinuxInstaller(std::filesystem::path installedProgram)
      : installedProgram_(std::move(installedProgram)) {}

  void install(const Update& update, std::string_view package) override;

  // The program file of the running process (/proc/self/exe, resolved).
  static std::filesystem::path currentProgram();

 private:
  std::filesystem::path installedProgram_;
};

}  // namespace nerix::updater
