/*
 * Describes the running build for get_desktop_info. Platform and architecture come from predefined
 * compiler macros, and forBuild leaves channel at its default.
 */
#include "shell/DesktopInfo.hpp"

namespace nerix::desktop {

const char* buildPlatform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  // Chosen by the preprocessor, so each binary carries exactly one name; unmatched targets report
  // "unknown".
  return "unknown";
#endif
}

const char* buildArchitecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

DesktopInfo DesktopInfo::forBuild(std::string version) {
  DesktopInfo info;
  info.version = std::move(version);
  info.arch = buildArchitecture();
  info.platform = buildPlatform();
  return info;
}

boost::json::object DesktopInfo::toJson() const {
  boost::json::object object;
  // Written in this order, which boost::json::object keeps as its member order.
  object["version"] = version;
  object["channel"] = channel;
  object["arch"] = arch;
  object["platform"] = platform;
  return object;
}

}  // namespace nerix::desktop
