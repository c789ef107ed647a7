/*
 * Builds the description of where the client runs and turns it into the gateway's client
 * properties. Free functions parse a user agent, match architecture words, read the locale from
 * environment variables and overlay the desktop shell's own description. computeEnvironment
 * composes these: the browser part first, then inside the shell the desktop part awaited from
 * NativeUtils. ClientEnvironment caches that result: the first get computes it, gets arriving
 * during the computation park in waiters_ and are resumed by posts to executor_, and later gets
 * return the stored record.
 */
#include "utils/ClientInfoUtils.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cstdlib>
#include <regex>

#include "lib/Logger.hpp"

namespace nerix {
namespace ClientInfoUtils {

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
  // The alternatives are grouped between word boundaries, so each must match a whole word: "win64;
  // x64" matches x64, but "armv7l" matches neither armv7 nor arm because "l" continues the word.
  return std::regex_search(text, std::regex(std::string("\\b(") + pattern + ")\\b"));
}

}  // namespace

std::optional<std::string> normalizeArchitecture(std::string_view text) {
  const auto trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  const auto value = lower(trimmed);
  // The first matching rule wins, so the order of these checks decides a text that names words
  // from several families.
  if (hasWord(value, "arm64|aarch64|armv8|arm64e")) return "arm64";
  if (hasWord(value, "arm|armv7|armv6")) return "arm";
  if (hasWord(value, "macintel")) return "x64";
  if (hasWord(value, "x86_64|x64|amd64|win64|wow64")) return "x64";
  if (hasWord(value, "x86|i[3-6]86")) return "x86";
  // An unrecognised text comes back trimmed in its original case, e.g. " RiscV64 " gives
  // "RiscV64".
  return std::string(trimmed);
}

std::string preferredLocale() {
  for (const auto* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string tag(value);
    // Drops the codeset and modifier: "de_DE.UTF-8" becomes "de_DE", "sr_RS@latin" becomes
    // "sr_RS"; with neither character the whole value is kept.
    tag = tag.substr(0, tag.find_first_of(".@"));
    // "C" and "POSIX" name no language, so the next variable is tried.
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
    // uname's machine text goes through the same rules, e.g. "x86_64" gives "x64" and "aarch64"
    // gives "arm64".
    info.arch = normalizeArchitecture(name.machine);
  }
  info.locale = preferredLocale();
  info.userAgent = std::move(userAgent);
  return info;
}

namespace {

// The version that follows `marker` ("Chrome/120.0.1" → "120.0.1").
std::optional<std::string> versionAfter(const std::string& text, const std::string& marker) {
  const auto at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  auto end = start;
  // A version runs over letters, digits, '.' and '_': in "Windows NT 10.0; Win64" it stops at ';'
  // and gives "10.0".
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                               text[end] == '.' || text[end] == '_')) {
    ++end;
  }
  // A marker followed at once by another character, e.g. a space, yields no version.
  if (end == start) return std::nullopt;
  return text.substr(start, end - start);
}

// An architecture the rules recognise in a longer text, never the text itself.
std::optional<std::string> recognisedArchitecture(std::string_view text) {
  auto arch = normalizeArchitecture(text);
  // The whole user agent or platform text never becomes the architecture; only the four recognised
  // names pass.
  if (arch && (*arch == "arm64" || *arch == "arm" || *arch == "x64" || *arch == "x86")) {
    return arch;
  }
  return std::nullopt;
}

}  // namespace

UserAgentParts parseUserAgent(std::string_view userAgent) {
  const std::string ua(userAgent);
  UserAgentParts parts;
  // Edge is tested first because Edge user agents also carry "Chrome/" and "Safari/", and Chrome
  // before Safari because Chrome user agents also carry "Safari/".
  if (auto version = versionAfter(ua, "Edg/")) {
    parts.browserName = "Edge";
    parts.browserVersion = version;
  } else if (auto firefox = versionAfter(ua, "Firefox/")) {
    parts.browserName = "Firefox";
    parts.browserVersion = firefox;
  } else if (auto chrome = versionAfter(ua, "Chrome/")) {
    parts.browserName = "Chrome";
    parts.browserVersion = chrome;
  } else if (ua.find("Safari/") != std::string::npos ||
             ua.find("AppleWebKit/") != std::string::npos) {
    parts.browserName = "Safari";
    // Safari's version comes from "Version/" and stays empty when that marker is absent.
    parts.browserVersion = versionAfter(ua, "Version/");
  }
  if (auto windows = versionAfter(ua, "Windows NT ")) {
    parts.osName = "Windows";
    parts.osVersion = windows;
  } else if (auto ios = versionAfter(ua, "iPhone OS ")) {
    parts.osName = "iOS";
    parts.osVersion = ios;
    // "17_1_2" becomes "17.1.2".
    std::replace(parts.osVersion->begin(), parts.osVersion->end(), '_', '.');
  } else if (auto mac = versionAfter(ua, "Mac OS X ")) {
    parts.osName = "macOS";
    parts.osVersion = mac;
    std::replace(parts.osVersion->begin(), parts.osVersion->end(), '_', '.');
  } else if (auto android = versionAfter(ua, "Android ")) {
    parts.osName = "Android";
    parts.osVersion = android;
  } else if (ua.find("CrOS") != std::string::npos) {
    parts.osName = "Chrome OS";
  } else if (ua.find("Linux") != std::string::npos) {
    parts.osName = "Linux";
  }
  return parts;
}

EnvironmentInfo browserEnvironment(const NavigatorInfo& navigator) {
  EnvironmentInfo info;
  const auto parts = parseUserAgent(navigator.userAgent);
  info.browserName = parts.browserName;
  info.browserVersion = parts.browserVersion;
  info.osName = parts.osName;
  info.osVersion = parts.osVersion;
  // An empty user-agent-data architecture counts as absent; a present one is used even when
  // unrecognised.
  if (navigator.userAgentDataArchitecture && !navigator.userAgentDataArchitecture->empty()) {
    info.arch = normalizeArchitecture(*navigator.userAgentDataArchitecture);
  } else {
    // The user agent is searched before the platform text.
    std::optional<std::string> arch = recognisedArchitecture(navigator.userAgent);
    if (!arch && navigator.platform) arch = recognisedArchitecture(*navigator.platform);
    // macOS reports "Intel" on Apple silicon too: these texts never decide "x64" there.
    if (arch && *arch == "x64" && info.osName == "macOS") arch.reset();
    info.arch = arch;
  }
  info.locale = preferredLocale();
  info.userAgent = navigator.userAgent;
  return info;
}

std::string osNameForPlatform(std::string_view platform) {
  if (platform == "darwin") return "macOS";
  if (platform == "windows" || platform == "win32") return "Windows";
  if (platform == "linux") return "Linux";
  return std::string(platform);
}

void applyDesktopInfo(EnvironmentInfo& environment, const DesktopInfo& info) {
  environment.osName = osNameForPlatform(info.platform);
  environment.arch = normalizeArchitecture(info.arch);
  environment.desktopVersion = info.version;
  environment.desktopChannel = info.channel;
  // Only the shell's platform and architecture replace the browser's; the browser name and version
  // stay as read from the user agent.
  environment.desktopArch = normalizeArchitecture(info.arch);
  environment.desktopOS = info.platform;
}

boost::asio::awaitable<EnvironmentInfo> computeEnvironment(const NativeUtils& native) {
  auto info = browserEnvironment(native.navigator());
  if (native.isShell()) {
    try {
      const auto desktop = co_await native.getDesktopInfo();
      // Only NerixError is caught here; any other exception from reading the desktop info reaches
      // the caller.
      if (desktop) applyDesktopInfo(info, *desktop);
    } catch (const NerixError& error) {
      Logger("ClientInfoUtils").warn("Failed to read desktop info", error);
    }
  }
  co_return info;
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
  // A zero or negative timestamp is sent as an empty text and a zero or negative build number as
  // null.
  properties["build_timestamp"] =
      build.buildTimestamp > 0 ? std::to_string(build.buildTimestamp) : std::string();
  properties["build_sha"] = build.buildSha;
  properties["build_number"] =
      build.buildNumber > 0 ? boost::json::value(build.buildNumber) : boost::json::value(nullptr);
  properties["desktop_app_version"] = orNull(environment.desktopVersion);
  properties["desktop_app_channel"] = orNull(environment.desktopChannel);
  // Without a shell the desktop fields fall back to the browser-derived arch and osName.
  properties["desktop_arch"] =
      orNull(environment.desktopArch ? environment.desktopArch : environment.arch);
  properties["desktop_os"] =
      orNull(environment.desktopOS ? environment.desktopOS : environment.osName);
  // A coordinate of exactly 0 is treated like a missing one and left out.
  if (latitude && *latitude != 0) properties["latitude"] = *latitude;
  if (longitude && *longitude != 0) properties["longitude"] = *longitude;
  return properties;
}

}  // namespace ClientInfoUtils

// Parks a waiter until the first computation ends.
struct ClientEnvironment::WaitInitiation {
  ClientEnvironment* self;
  template <typename Handler>
  void operator()(Handler&& handler) const {
    auto shared = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    // The handler is moved into a shared_ptr so the stored std::function stays copyable; it is
    // invoked by move with no arguments.
    self->waiters_.push_back([shared] { std::move (*shared)(); });
  }
};

ClientEnvironment::ClientEnvironment(boost::asio::any_io_executor executor,
                                     const NativeUtils& native)
    : executor_(std::move(executor)), native_(native) {}

boost::asio::awaitable<std::shared_ptr<const ClientInfoUtils::EnvironmentInfo>>
ClientEnvironment::get() {
  if (record_) co_return record_;
  // A call made while another computes waits for that computation instead of starting a second
  // one, then reads the record it stored.
  if (computing_) {
    auto wait = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        WaitInitiation{this}, boost::asio::use_awaitable);
    co_await std::move(wait);
    co_return record_;
  }
  // Set before the first co_await so any get that runs while this one is suspended parks instead
  // of computing again.
  computing_ = true;
  auto info = co_await ClientInfoUtils::computeEnvironment(native_);
  record_ = std::make_shared<const ClientInfoUtils::EnvironmentInfo>(std::move(info));
  computing_ = false;
  // exchange empties waiters_ before any resumes; each resumes later through executor_ and finds
  // record_ already set.
  for (auto& waiter : std::exchange(waiters_, {})) boost::asio::post(executor_, waiter);
  co_return record_;
}

}  // namespace nerix
