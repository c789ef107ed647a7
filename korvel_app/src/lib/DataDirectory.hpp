#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nerix {

// Where the client keeps its files: an explicit directory when one is given, else
// $XDG_DATA_HOME/nerix, else ~/.local/share/nerix.
std::filesystem::path resolveDataDirectory(const std::optional<std::filesystem::path>& override);

// Creates the directory (and its parents) readable by the owner only. Returns an error message,
// or nullopt on success.
std::optional<std::string> ensurePrivateDirectory(const std::filesystem::path& directory);

}  // namespace nerix
