#pragma once

#include <string>
#include <vector>

#include "shell/WindowSettings.hpp"

namespace nerix::desktop {

// Everything the shell starts from. It reads no configuration file at run time: the values are
// compiled in, the service's web origin and the updater's public key as build settings.
struct AppConfig {
  std::string productName = "Nerix";
  std::string version = "1.0.5";
  std::string identifier = "app.nerix.desktop";
  std::string packageName = "nerix-desktop";
  std::string packageDescription = "Nerix Desktop \u2013 native Windows/macOS/Linux client";

  WindowSettings window;

  // The origin the shell serves the client's views from (its asset table).
  std::string localOrigin = "nerix-app://localhost";
  // The service's web origin (https): update manifests and the client paths of links.
  std::string webOrigin;

  std::vector<std::string> deepLinkSchemes{"nerix"};
  std::vector<std::string> updaterEndpoints;
  // Base64 of a two-line minisign public-key file; empty when the build was given none.
  std::string updaterPublicKey;

  // The address the main window opens: the start path on the local origin.
  std::string mainWindowUrl() const { return localOrigin + window.startPath; }

  // The configuration compiled into this program.
  static const AppConfig& embedded();
  // The same values with another web origin and key (for builds and tests).
  static AppConfig make(std::string webOrigin, std::string updaterPublicKey);
};

}  // namespace nerix::desktop
