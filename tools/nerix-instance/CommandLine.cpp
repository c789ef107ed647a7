/*
 * Turns the program's arguments into a `CommandLine`, starting from the defaults and the given
 * seed path. It throws `CommandLineError` on an unknown option, a missing value, a bad port, or a
 * `--cert` given without `--key` or the reverse.
 */
#include "CommandLine.hpp"

#include <charconv>

namespace nerix::instance {

CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const std::filesystem::path& defaultSeed) {
  CommandLine line;
  line.seed = defaultSeed;
  std::optional<std::filesystem::path> cert;
  std::optional<std::filesystem::path> key;
  // Every option except `--help` and `-h` takes the next argument as its value. A repeated option
  // keeps its last value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      line.help = true;
      continue;
    }
    if (option != "--port" && option != "--seed" && option != "--cert" && option != "--key" &&
        option != "--faults" && option != "--update-manifest" && option != "--update-package" &&
        option != "--version-json") {
      throw CommandLineError("unknown option " + option);
    }
    if (i + 1 >= args.size()) throw CommandLineError(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--port") {
      unsigned port = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      // The number must fill the whole argument. For example, "80x" and an empty value are
      // rejected, while "0" is accepted.
      if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
          port > 65535) {
        throw CommandLineError("--port must be a number from 0 to 65535");
      }
      line.port = static_cast<std::uint16_t>(port);
    } else if (option == "--seed") {
      line.seed = value;
    } else if (option == "--cert") {
      cert = value;
    } else if (option == "--key") {
      key = value;
    } else if (option == "--faults") {
      line.faults = value;
    } else if (option == "--update-manifest") {
      line.updates.manifest = value;
    } else if (option == "--update-package") {
      line.updates.package = value;
    } else {
      line.updates.versionJson = value;
    }
  }
  if (cert.has_value() != key.has_value()) {
    throw CommandLineError("--cert and --key must be given together");
  }
  if (cert) line.tls = TlsFiles{*cert, *key};
  return line;
}

}  // namespace nerix::instance
