#include "updater/UpdaterSettings.hpp"

namespace nerix::updater {

const UpdaterSettings& embeddedUpdaterSettings() {
  static const UpdaterSettings settings = [] {
    UpdaterSettings s;
    s.endpoints = {std::string(NERIX_SERVICE_WEB_ORIGIN) +
                   "/desktop/updates/{{target}}/{{arch}}/{{current_version}}"};
    s.publicKey = NERIX_UPDATER_PUBKEY;
    s.currentVersion = NERIX_APP_VERSION;
#ifdef _WIN32
    s.target = "windows";
    s.bundleType = "nsis";
#else
    // A Linux build asks for Linux packages: a single self-contained executable.
    s.target = "linux";
    s.bundleType = "executable";
#endif
    s.arch = "x86_64";
    return s;
  }();
  return settings;
}

}  // namespace nerix::updater
