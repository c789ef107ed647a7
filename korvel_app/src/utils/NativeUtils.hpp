#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/CoroutineScope.hpp"
#include "lib/NativeBridge.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

// The shell's description of itself (`get_desktop_info`).
struct DesktopInfo {
  std::string version;
  std::string channel;
  std::string arch;
  std::string platform;

  // Throws JsonTypeError when a member is missing or not a text.
  static DesktopInfo fromJson(const boost::json::value& value);
};

// A rejected shell command; `value` is the shell's error value (a text for its own commands).
class NativeCommandError : public NerixError {
 public:
  explicit NativeCommandError(boost::json::value value);
  const boost::json::value& value() const { return value_; }

 private:
  boost::json::value value_;
};

// What the client knows of the browser it would run in: navigator.userAgentData.platform,
// navigator.platform and the user agent. A native program fills it from the system.
struct NavigatorInfo {
  std::optional<std::string> userAgentDataPlatform;
  std::optional<std::string> userAgentDataArchitecture;
  std::optional<std::string> platform;
  std::string userAgent;
};

// The window's controls backed by the shell's commands.
class WindowControls {
 public:
  WindowControls(boost::asio::any_io_executor executor, std::shared_ptr<NativeBridge> bridge);

  // Failures are swallowed: the title bar never shows an error.
  void minimize();
  void toggleMaximize();
  void close();
  // A rejection reaches the caller.
  boost::asio::awaitable<bool> isMaximized();
  // Subscribes to "desktop:maximize-changed" (asynchronously); the callback runs on the
  // executor with the event's boolean. The returned disposer ends the subscription, also one
  // still on its way.
  std::function<void()> onMaximizeChange(std::function<void(bool maximized)> callback);

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<NativeBridge> bridge_;
};

// The one module through which the client core learns which setting it runs in (inside the
// desktop shell, or a plain program as in a browser) and reaches native features. Everything
// completes on the core's executor.
class NativeUtils {
 public:
  struct Environment {
    // Present only inside the shell (its `__SHELL_INTERNALS__`).
    std::shared_ptr<NativeBridge> bridge;
    NavigatorInfo navigator;
    // The browser's window.open (url, target, features); the last way of opening an address.
    std::function<void(const std::string& url, const std::string& target,
                       const std::string& features)>
        windowOpen;
  };

  NativeUtils(boost::asio::any_io_executor executor, Environment environment);

  bool isShell() const { return static_cast<bool>(environment_.bridge); }
  const NavigatorInfo& navigator() const { return environment_.navigator; }
  // The second desktop host is never present in this program.
  bool isAltHost() const { return false; }
  bool isDesktop() const { return isShell() || isAltHost(); }

  // The bridge's command call; throws NativeCommandError on rejection, std::logic_error outside
  // the shell.
  boost::asio::awaitable<boost::json::value> invoke(std::string command,
                                                    boost::json::object args = {}) const;
  // nullopt outside the shell; throws when the shell's answer fails.
  boost::asio::awaitable<std::optional<DesktopInfo>> getDesktopInfo() const;
  // Null outside a desktop host.
  std::shared_ptr<WindowControls> getWindowControls() const;

  // "macos", "windows", "linux" or "unknown".
  static std::string normalizePlatform(std::optional<std::string_view> text);
  std::string getPlatformSync() const;
  // Inside the shell the platform of its operating-system facts; when they cannot be read, and
  // outside the shell, getPlatformSync().
  std::string getPlatform() const;
  bool isMacOS(std::optional<std::string> platform = std::nullopt) const;
  bool isWindows(std::optional<std::string> platform = std::nullopt) const;
  bool isLinux(std::optional<std::string> platform = std::nullopt) const;

  // Opens an outside address: through the shell's open_external, else the browser's
  // window.open. Never fails towards the caller; each failed stage is logged.
  boost::asio::awaitable<void> openExternal(std::string url, std::string target = "_blank") const;

  // One anchor around a clicked element, nearest first.
  struct Anchor {
    std::optional<std::string> target;
    std::optional<std::string> href;
  };
  // A click on the document as the views report it.
  struct LinkClick {
    std::vector<Anchor> anchors;
    std::string pageUrl;
  };
  // Installs the external-link interceptor (inside a desktop host); a second installation while
  // one is active does nothing. Returns its remover.
  std::function<void()> installExternalLinkInterceptor();
  // True when the interceptor took the click (the default navigation is prevented) and the
  // address is being opened with openExternal.
  bool handleLinkClick(const LinkClick& click);
  // Whether an anchor's href is opened outside: not empty, not "javascript:", parses relative
  // to the page, and its protocol is http, https, mailto or x-apple.systempreferences.
  static bool isExternalLinkEligible(std::string_view href, std::string_view pageUrl);

 private:
  boost::asio::any_io_executor executor_;
  Environment environment_;
  std::shared_ptr<bool> interceptorInstalled_ = std::make_shared<bool>(false);
  // Last: links on their way to the browser end while the rest still exists.
  std::unique_ptr<CoroutineScope> scope_;
};

}  // namespace nerix
