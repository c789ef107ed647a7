#pragma once

#include <string>
#include <vector>

namespace nerix::updater {

// What the updater starts from. The program's own values are compiled in
// (`embeddedUpdaterSettings`); tests build their own.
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

// The settings compiled into this program: the service's web origin with
// "/desktop/updates/{{target}}/{{arch}}/{{current_version}}", the public key and the version,
// for the platform it was built for.
const UpdaterSettings& embeddedUpdaterSettings();

}  // namespace nerix::updater
