#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/BuildConfig.hpp"

namespace nerix {

// What the client tells the service about where it runs.
namespace ClientInfoUtils {

struct EnvironmentInfo {
  std::optional<std::string> browserName;
  std::optional<std::string> browserVersion;
  std::optional<std::string> osName;
  std::optional<std::string> osVersion;
  std::optional<std::string> arch;
  std::string locale = "en-US";
  std::string userAgent;
  // Inside a desktop host.
  std::optional<std::string> desktopVersion;
  std::optional<std::string> desktopChannel;
  std::optional<std::string> desktopArch;
  std::optional<std::string> desktopOS;
};

// "arm64", "arm", "x64", "x86" or the trimmed text itself; nullopt for an empty text.
std::optional<std::string> normalizeArchitecture(std::string_view text);

// The user's preferred language tag from the environment (LC_ALL, LC_MESSAGES, LANG), as a
// BCP 47 tag ("de_DE.UTF-8" → "de-DE"); "en-US" when none is set.
std::string preferredLocale();

// The record of a native program outside the desktop shell: the operating system from uname,
// no web engine.
EnvironmentInfo nativeEnvironment(std::string userAgent);

// The client properties record of the gateway's IDENTIFY.
boost::json::object gatewayClientProperties(const EnvironmentInfo& environment,
                                            const BuildConfig& build,
                                            std::optional<double> latitude,
                                            std::optional<double> longitude);

}  // namespace ClientInfoUtils
}  // namespace nerix
