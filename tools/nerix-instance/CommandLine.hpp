/*
 * Holds the settings read from the command line, their defaults, the error thrown for bad
 * arguments and the usage text.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TlsFiles.hpp"
#include "UpdateRoutes.hpp"

namespace nerix::instance {

inline constexpr std::uint16_t kDefaultPort = 49427;

// `seed` is empty until `parseCommandLine` fills it with the default or with `--seed`. `tls` is
// set only when both a certificate and a key are given.
struct CommandLine {
  std::uint16_t port = kDefaultPort;
  std::filesystem::path seed;
  std::optional<TlsFiles> tls;
  std::optional<std::filesystem::path> faults;
  UpdateFiles updates;
  bool help = false;
};

struct CommandLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name; `defaultSeed` applies when --seed is absent.
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const std::filesystem::path& defaultSeed);

inline constexpr const char* kUsage =
    "usage: nerix-instance [--port P] [--seed FILE] [--cert FILE --key FILE] [--faults FILE]\n"
    "                      [--update-manifest FILE] [--update-package FILE] [--version-json FILE]";

}  // namespace nerix::instance
