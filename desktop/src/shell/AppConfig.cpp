/*
 * Builds the compiled-in configuration from two build-time macros, with built-in defaults when the
 * build defines neither.
 */
#include "shell/AppConfig.hpp"

#ifndef NERIX_SERVICE_WEB_ORIGIN
#define NERIX_SERVICE_WEB_ORIGIN "https://nerix.app"
#endif
#ifndef NERIX_UPDATER_PUBKEY
#define NERIX_UPDATER_PUBKEY ""
#endif

namespace nerix::desktop {

AppConfig AppConfig::make(std::string webOrigin, std::string updaterPublicKey) {
  AppConfig config;
  while (!webOrigin.empty() && webOrigin.back() == '/') webOrigin.pop_back();
  config.webOrigin = std::move(webOrigin);
  config.updaterEndpoints = {config.webOrigin +
                             "/desktop/updates/{{target}}/{{arch}}/{{current_version}}"};
  config.updaterPublicKey = std::move(updaterPublicKey);
  return config;
}

const AppConfig& AppConfig::embedded() {
  // Built once on first call; C++ makes this static's initialisation thread-safe.
  static const AppConfig config = make(NERIX_SERVICE_WEB_ORIGIN, NERIX_UPDATER_PUBKEY);
  return config;
}

}  // namespace nerix::desktop
