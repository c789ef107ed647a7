#include "updater/UpdaterSettings.hpp"

namespace nerix::updater {

UpdaterSettings platformUpdaterSettings(std::vector<std::string> endpoints, std::string publicKey,
                                        std::string currentVersion) {
  UpdaterSettings settings;
  settings.endpoints = std::move(endpoints);
  settings.publicKey = std::move(publicKey);
  settings.currentVersion = std::move(currentVersion);
#ifdef _WIN32
  settings.target = "windows";
  settings.bundleType = "nsis";
#else
  // A Linux build asks for Linux packages: the program's single self-contained executable.
  settings.target = "linux";
  settings.bundleType = "executable";
#endif
  settings.arch = "x86_64";
  return settings;
}

}  // namespace nerix::updater
