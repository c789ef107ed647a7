#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nerix::cli {

// What the user asked for: global options, the command and its arguments.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool json = false;
  std::optional<std::filesystem::path> dataDirectory;
  std::string command;
  std::vector<std::string> arguments;
};

// Global options may stand before or after the command; other options after the command are the
// command's own. "--" ends option parsing. Throws
// std::invalid_argument with a one-line message for an unknown option or a missing value.
CommandLine parseCommandLine(int argc, const char* const argv[]);

// The text of --help.
std::string usageText();

}  // namespace nerix::cli
