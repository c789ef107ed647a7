/*
 * Creates a uniquely named directory with mkdtemp when constructed and deletes it, with everything
 * in it, when destroyed. Copies are disabled, so exactly one object removes each directory.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace nerix::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nerix-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory() {
    std::error_code ignored;
    // Owner permissions are restored first so remove_all can enter the directory even if a test
    // made it unreadable.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nerix::testing
