#include "utils/ClientInfoUtils.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <regex>

namespace nerix::ClientInfoUtils {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool hasWord(const std::string& text, const char* pattern) {
  return std::regex_search(text, std::regex(std::string("\\b(") + pattern + ")\\b"));
}

}  // namespace

std::optional<std::string> normalizeArchitecture(std::string_view text) {
  const auto trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  const auto value = lower(trimmed);
  if (hasWord(value, "arm64|aarch64|armv8|arm64e")) return "arm64";
  if (hasWord(value, "arm|armv7|armv6")) return "arm";
  if (hasWord(value, "macintel")) return "x64";
  if (hasWord(value, "x86_64|x64|amd64|win64|wow64")) return "x64";
  if (hasWord(value, "x86|i[3-6]86")) return "x86";
  return std::string(trimmed);
}

std::string preferredLocale() {
  for (const auto* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string tag(value);
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
  }
  return "en-US";
}

EnvironmentInfo nativeEnvironment(std::string userAgent) {
  EnvironmentInfo info;
  utsname name{};
  if (uname(&name) == 0) {
    const std::string system = name.sysname;
    info.osName = system == "Linux" ? "Linux" : system;
    info.osVersion = std::string(name.release);
    info.arch = normalizeArchitecture(name.machine);
  }
  info.locale = preferredLocale();
  info.userAgent = std::move(userAgent);
  return info;
}

boost::json::object gatewayClientProperties(const EnvironmentInfo& environment,
                                            const BuildConfig& build,
                                            std::optional<double> latitude,
                                            std::optional<double> longitude) {
  auto orNull = [](const std::optional<std::string>& value) -> boost::json::value {
    if (value) return boost::json::value(*value);
    return nullptr;
  };
  boost::json::object properties;
  properties["os"] = environment.osName.value_or("Unknown");
  properties["os_version"] = environment.osVersion.value_or("");
  properties["browser"] = environment.browserName.value_or("Unknown");
  properties["browser_version"] = environment.browserVersion.value_or("");
  properties["device"] = environment.arch.value_or("unknown");
  properties["system_locale"] = environment.locale;
  properties["locale"] = environment.locale;
  properties["user_agent"] = environment.userAgent;
  properties["build_timestamp"] =
      build.buildTimestamp > 0 ? std::to_string(build.buildTimestamp) : std::string();
  properties["build_sha"] = build.buildSha;
  properties["build_number"] =
      build.buildNumber > 0 ? boost::json::value(build.buildNumber) : boost::json::value(nullptr);
  properties["desktop_app_version"] = orNull(environment.desktopVersion);
  properties["desktop_app_channel"] = orNull(environment.desktopChannel);
  properties["desktop_arch"] =
      orNull(environment.desktopArch ? environment.desktopArch : environment.arch);
  properties["desktop_os"] =
      orNull(environment.desktopOS ? environment.desktopOS : environment.osName);
  if (latitude && *latitude != 0) properties["latitude"] = *latitude;
  if (longitude && *longitude != 0) properties["longitude"] = *longitude;
  return properties;
}

}  // namespace nerix::ClientInfoUtils
