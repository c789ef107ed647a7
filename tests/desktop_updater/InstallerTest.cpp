/*
 * Tests both installers with fake offers that update 1.0.5 to 1.1.0. LinuxInstaller runs against a
 * file in a temporary directory: it must replace the file in place, keep its mode and leave no
 * extra files, or else throw UpdateError and leave everything as it was. WindowsInstaller gets
 * recording functions in place of launching a process and exiting. It must write the package under
 * a fixed name chosen by the URL's extension and start the matching command.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop_updater/MinisignTool.hpp"
#include "support/TempDirectory.hpp"
#include "updater/LinuxInstaller.hpp"
#include "updater/UpdateError.hpp"
#include "updater/WindowsInstaller.hpp"

namespace nerix::updater {
namespace {

using testing::MinisignTool;

// Only the versions and the URL are filled in; for the Windows installer, the URL decides which
// kind of package it is.
Update offered(const std::string& url) {
  Update update;
  update.currentVersion = "1.0.5";
  update.manifest.version = "1.1.0";
  update.manifest.url = url;
  return update;
}

TEST(LinuxInstallerTest, ReplacesTheProgramKeepingItsPermissionsAndLeavesNothingBehind) {
  const testing::TempDirectory dir;
  const auto program = dir.path() / "nerix";
  MinisignTool::write(program, "old program");
  ::chmod(program.c_str(), 0750);
  LinuxInstaller(program).install(offered("https://cdn/nerix"), "new program");
  EXPECT_EQ(MinisignTool::read(program), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // A single directory entry means no temporary or backup file survived the replacement.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(LinuxInstallerTest, FailuresLeaveTheOldProgramInPlace) {
  const testing::TempDirectory dir;
  const auto program = dir.path() / "nerix";
  MinisignTool::write(program, "old program");
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {program, ""},                            // an empty package
      {dir.path() / "missing", "new program"},  // nothing installed there
      {dir.path(), "new program"},              // not a file
  };
  for (const auto& [target, package] : cases) {
    EXPECT_THROW(LinuxInstaller(target).install(offered("https://cdn/nerix"), package),
                 UpdateError);
  }
  EXPECT_EQ(MinisignTool::read(program), "old program");
  // A failure on a missing target must not create a file there.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WindowsInstallerTest, RunsMsiexecOrTheInstallerAndThenExits) {
  const testing::TempDirectory dir;
  std::vector<std::vector<std::string>> launched;
  int exits = 0;
  WindowsInstaller installer(
      dir.path(), [&](const std::vector<std::string>& line) { launched.push_back(line); },
      [&] { ++exits; });
  // The query string after .msi still leaves the package recognized as an MSI.
  installer.install(offered("https://cdn/Nerix_1.1.0_x64_en-US.msi?sig=1"), "msi bytes");
  installer.install(offered("https://cdn/Nerix_1.1.0_x64-setup.exe"), "exe bytes");
  const auto msi = (dir.path() / "nerix-update.msi").string();
  const auto exe = (dir.path() / "nerix-update.exe").string();
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], (std::vector<std::string>{"msiexec.exe", "/i", msi, "/promptrestart",
                                                   "AUTOLAUNCHAPP=True"}));
  EXPECT_EQ(launched[1], (std::vector<std::string>{exe, "/UPDATE"}));
  EXPECT_EQ(MinisignTool::read(msi), "msi bytes");
  // Each install calls the exit function once, after launching.
  EXPECT_EQ(exits, 2);
}

}  // namespace
}  // namespace nerix::updater
