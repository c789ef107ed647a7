#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/BuildConfig.hpp"
#include "utils/NativeUtils.hpp"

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

// Browser name and version and operating-system name and version read from a user agent.
struct UserAgentParts {
  std::optional<std::string> browserName;
  std::optional<std::string> browserVersion;
  std::optional<std::string> osName;
  std::optional<std::string> osVersion;
};
UserAgentParts parseUserAgent(std::string_view userAgent);

// The browser part of the record: the user agent's parts and the architecture (the user-agent
// data's when present, else the rules matched against the user agent and the platform text; a
// macOS machine never reports "x64" from these texts).
EnvironmentInfo browserEnvironment(const NavigatorInfo& navigator);

// The operating-system name for the shell's platform ("darwin" → "macOS", "windows"/"win32" →
// "Windows", "linux" → "Linux", anything else as it is).
std::string osNameForPlatform(std::string_view platform);

// Overlays the shell's description: osName from its platform, arch and desktopArch by the
// architecture rules, desktopVersion, desktopChannel, desktopOS.
void applyDesktopInfo(EnvironmentInfo& environment, const DesktopInfo& info);

// The record of the setting `native` describes: the browser part, inside the shell overlaid
// with the desktop part (a failure to read it is logged as a warning and leaves it out).
boost::asio::awaitable<EnvironmentInfo> computeEnvironment(const NativeUtils& native);

// The client properties record of the gateway's IDENTIFY.
boost::json::object gatewayClientProperties(const EnvironmentInfo& environment,
                                            const BuildConfig& build,
                                            std::optional<double> latitude,
                                            std::optional<double> longitude);

}  // namespace ClientInfoUtils

// The environment record computed once and kept for the life of the client; concurrent first
// requests share one computation. Used on the core's executor only.
class ClientEnvironment {
 public:
  ClientEnvironment(boost::asio::any_io_executor executor, const NativeUtils& native);
  boost::asio::awaitable<std::shared_ptr<const ClientInfoUtils::EnvironmentInfo>> get();

 private:
  struct WaitInitiation;
  boost::asio::any_io_executor executor_;
  const NativeUtils& native_;
  std::shared_ptr<const ClientInfoUtils::EnvironmentInfo> record_;
  bool computing_ = false;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace nerix
