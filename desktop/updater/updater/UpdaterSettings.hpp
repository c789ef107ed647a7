#pragma once

#include <string>
#include <vector>

namespace nerix::updater {

// What the updater starts from: the shell's compiled-in endpoints, public key and version, and
// the platform the program was built for.
struct UpdaterSettings {
  // Endpoint templates with the placeholders {{target}}, {{arch}}, {{current_version}} and
  // {{bundle_type}}, tried in order.
  std::vector<std::string> endpoints;
  // The updater public key (base64 of the minisign public-key file).
  std::string publicKey;
  std::string currentVersion;
  std::string target;      // "linux" or "windows"
  std::string arch;        // "x86_64"
  std::string bundleType;  // the package form the running copy came from
};

// Settings for the platform this program was built for: on Linux the target "linux" and the
// package form "executable" (the program's single file); on Windows "windows" and "nsis".
UpdaterSettings platformUpdaterSettings(std::vector<std::string> endpoints, std::string publicKey,
                                        std::string currentVersion);

}  // namespace nerix::updater
