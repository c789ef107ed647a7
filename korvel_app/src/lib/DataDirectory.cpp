/*
 * Picks the data directory from an override, XDG_DATA_HOME or HOME, then creates it with
 * owner-only permissions, reporting failures as message strings rather than exceptions.
 */
#include "lib/DataDirectory.hpp"

#include <cstdlib>
#include <system_error>

namespace nerix {

std::filesystem::path resolveDataDirectory(const std::optional<std::filesystem::path>& override) {
  if (override && !override->empty()) return *override;
  // Relative values of the XDG variables are invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / "nerix";
  }
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the path falls back under the current directory, for example
  // ./.local/share/nerix.
  const std::filesystem::path base = home && *home ? home : ".";
  return base / ".local" / "share" / "nerix";
}

std::optional<std::string> ensurePrivateDirectory(const std::filesystem::path& directory) {
  std::error_code error;
  const bool created = std::filesystem::create_directories(directory, error);
  if (error) return "cannot create " + directory.string() + ": " + error.message();
  if (!std::filesystem::is_directory(directory, error)) {
    return directory.string() + " is not a directory";
  }
  // Only a directory this call created gets owner_all; one that already existed keeps its mode, as
  // do parents created along the way.
  if (created) {
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  return std::nullopt;
}

}  // namespace nerix
