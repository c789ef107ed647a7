/*
 * Connects the client core to the desktop shell through a NativeBridge and falls back to browser
 * facts outside it. Shell commands go through invokeBridge, which hands a completion callback to
 * the bridge and posts the answer back to the awaiting coroutine's executor, turning rejections
 * into NativeCommandError. NativeUtils answers platform questions, opens outside addresses by the
 * shell first and window.open second, and runs an external-link interceptor whose active state
 * lives in a shared flag. Link openings started by the interceptor run in scope_.
 */
#include "utils/NativeUtils.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>

#include "lib/Logger.hpp"
#include "lib/ThreadChecker.hpp"
#include "utils/ShellEventSubscription.hpp"

namespace nerix {
namespace {

const Logger kLogger("NativeUtils");

using InvokeSignature = void(std::exception_ptr, boost::json::value);

// Starts a bridge call; the answer (any thread) completes the handler on its executor.
struct InvokeInitiation {
  // fallback is used only when the handler has no associated executor of its own.
  std::shared_ptr<NativeBridge> bridge;
  boost::asio::any_io_executor fallback;

  template <typename Handler>
  void operator()(Handler&& handler, std::string command, boost::json::object args) const {
    // Shared so the bridge callback and the posted completion can both be copied while the handler
    // itself is invoked only once, by move.
    auto shared = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    auto executor = boost::asio::get_associated_executor(*shared, fallback);
    bridge->invoke(std::move(command), std::move(args),
                   [shared, executor, caller = ThreadChecker()](bool ok, boost::json::value value) {
                     boost::asio::post(
                         executor, [shared, caller, ok, value = std::move(value)]() mutable {
                           // The answer came on the shell's thread; it completes on the caller's.
                           NERIX_ASSERT_ON_THREAD(caller.isCurrent());
                           if (ok) {
                             std::move (*shared)(nullptr, std::move(value));
                           } else {
                             // A rejection carries the shell's error value in the exception; the
                             // value argument is then an empty JSON value.
                             std::move (*shared)(std::make_exception_ptr(NativeCommandError(value)),
                                                 boost::json::value());
                           }
                         });
                   });
  }
};

boost::asio::awaitable<boost::json::value> invokeBridge(std::shared_ptr<NativeBridge> bridge,
                                                        boost::asio::any_io_executor executor,
                                                        std::string command,
                                                        boost::json::object args) {
  // Thrown inside the coroutine, so it reaches the caller at co_await, before anything is sent to
  // a bridge.
  if (!bridge) throw std::logic_error("not inside the desktop shell");
  auto operation =
      boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, InvokeSignature>(
          InvokeInitiation{bridge, executor}, boost::asio::use_awaitable, std::move(command),
          std::move(args));
  co_return co_await std::move(operation);
}

// Completion for fire-and-forget window commands: both answers and rejections are dropped.
void ignoreAnswer(bool, boost::json::value) {}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string errorText(const boost::json::value& value) {
  // A text error is used as it is; any other value becomes its JSON serialisation.
  return value.is_string() ? std::string(value.as_string()) : boost::json::serialize(value);
}

}  // namespace

DesktopInfo DesktopInfo::fromJson(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (!object) throw JsonTypeError("desktop info is not an object");
  // Each of the four members must be a text; braced initialisation evaluates left to right, so the
  // first bad one in the order version, channel, arch, platform is named.
  auto text = [&](const char* name) {
    const auto* member = object->if_contains(name);
    if (!member || !member->is_string()) {
      throw JsonTypeError(std::string("desktop info member ") + name + " is not a text");
    }
    return std::string(member->as_string());
  };
  return DesktopInfo{text("version"), text("channel"), text("arch"), text("platform")};
}

NativeCommandError::NativeCommandError(boost::json::value value)
    : NerixError("NativeCommandError", errorText(value)), value_(std::move(value)) {}

WindowControls::WindowControls(boost::asio::any_io_executor executor,
                               std::shared_ptr<NativeBridge> bridge)
    : executor_(std::move(executor)), bridge_(std::move(bridge)) {}

void WindowControls::minimize() {
  // These calls use bridge_ directly; getWindowControls only creates a WindowControls inside the
  // shell, where the bridge exists.
  bridge_->invoke("window_minimize", {}, ignoreAnswer);
}

void WindowControls::toggleMaximize() {
  bridge_->invoke("window_toggle_maximize", {}, ignoreAnswer);
}

void WindowControls::close() {
  bridge_->invoke("window_close", {}, ignoreAnswer);
}

boost::asio::awaitable<bool> WindowControls::isMaximized() {
  const auto answer = co_await invokeBridge(bridge_, executor_, "window_is_maximized", {});
  // Any answer that is not a boolean counts as not maximised.
  co_return answer.is_bool() && answer.as_bool();
}

std::function<void()> WindowControls::onMaximizeChange(std::function<void(bool)> callback) {
  return subscribeToShellEvent(bridge_, executor_, "desktop:maximize-changed",
                               [callback = std::move(callback)](boost::json::value payload) {
                                 // A payload that is not a boolean is reported as false.
                                 callback(payload.is_bool() && payload.as_bool());
                               });
}

NativeUtils::NativeUtils(boost::asio::any_io_executor executor, Environment environment)
    : executor_(executor),
      environment_(std::move(environment)),
      scope_(std::make_unique<CoroutineScope>(std::move(executor), Logger("NativeUtils"))) {}

boost::asio::awaitable<boost::json::value> NativeUtils::invoke(std::string command,
                                                               boost::json::object args) const {
  co_return co_await invokeBridge(environment_.bridge, executor_, std::move(command),
                                  std::move(args));
}

boost::asio::awaitable<std::optional<DesktopInfo>> NativeUtils::getDesktopInfo() const {
  if (!isShell()) co_return std::nullopt;
  const auto answer = co_await invoke("get_desktop_info");
  // A malformed answer throws JsonTypeError from fromJson instead of returning nullopt.
  co_return DesktopInfo::fromJson(answer);
}

std::shared_ptr<WindowControls> NativeUtils::getWindowControls() const {
  if (!isShell()) return nullptr;
  return std::make_shared<WindowControls>(executor_, environment_.bridge);
}

std::string NativeUtils::normalizePlatform(std::optional<std::string_view> text) {
  const auto value = lower(text.value_or(""));
  // Prefix tests on the lowered text: "MacIntel" gives "macos", "Win32" gives "windows"; Linux
  // only needs to appear somewhere, as in "Linux x86_64"; empty or other text gives "unknown".
  if (value.starts_with("mac") || value.starts_with("darwin")) return "macos";
  if (value.starts_with("win")) return "windows";
  if (value.find("linux") != std::string::npos) return "linux";
  return "unknown";
}

std::string NativeUtils::getPlatformSync() const {
  const auto& navigator = environment_.navigator;
  // An empty user-agent-data platform counts as absent and the older navigator.platform is used.
  if (navigator.userAgentDataPlatform && !navigator.userAgentDataPlatform->empty()) {
    return normalizePlatform(*navigator.userAgentDataPlatform);
  }
  if (navigator.platform) return normalizePlatform(*navigator.platform);
  return normalizePlatform(std::nullopt);
}

std::string NativeUtils::getPlatform() const {
  if (isShell()) {
    try {
      // A missing or non-text platform in the facts, or an exception while reading them, falls
      // back to the navigator's answer.
      const auto facts = environment_.bridge->osFacts();
      const auto* platform = facts.if_contains("platform");
      if (platform && platform->is_string()) return normalizePlatform(platform->as_string());
    } catch (const std::exception& error) {
      kLogger.debug("Failed to read the operating-system facts:", error);
    }
  }
  return getPlatformSync();
}

bool NativeUtils::isMacOS(std::optional<std::string> platform) const {
  // The argument is compared as already normalised, so "darwin" gives false; getPlatformSync is
  // evaluated even when an argument is given.
  return platform.value_or(getPlatformSync()) == "macos";
}

bool NativeUtils::isWindows(std::optional<std::string> platform) const {
  return platform.value_or(getPlatformSync()) == "windows";
}

bool NativeUtils::isLinux(std::optional<std::string> platform) const {
  return platform.value_or(getPlatformSync()) == "linux";
}

boost::asio::awaitable<void> NativeUtils::openExternal(std::string url, std::string target) const {
  if (isShell()) {
    // Any shell failure is logged and falls through to window.open instead of reaching the caller.
    bool opened = false;
    boost::json::object args;
    args["url"] = url;
    try {
      co_await invoke("open_external", std::move(args));
      opened = true;
    } catch (const std::exception& error) {
      kLogger.error("open_external failed, falling back", error);
    }
    if (opened) co_return;
  }
  // The second desktop host is never present here; the last stage is the browser's opener.
  if (environment_.windowOpen) {
    try {
      // window.open is called with "noopener,noreferrer".
      environment_.windowOpen(url, target, "noopener,noreferrer");
    } catch (const std::exception& error) {
      kLogger.error("window.open failed", error);
    }
  } else {
    kLogger.warn("No way to open an outside address in this program");
  }
}

std::function<void()> NativeUtils::installExternalLinkInterceptor() {
  // Outside a desktop host, or while an installation is active, the returned remover does nothing.
  if (!isDesktop() || *interceptorInstalled_) return [] {};
  // A fresh flag per installation, so that an old remover cannot end a later installation.
  interceptorInstalled_ = std::make_shared<bool>(true);
  return [flag = interceptorInstalled_] { *flag = false; };
}

bool NativeUtils::handleLinkClick(const LinkClick& click) {
  // With no active interceptor the click is left to its default navigation.
  if (!*interceptorInstalled_) return false;
  const Anchor* anchor = nullptr;
  // Only the nearest anchor whose target is exactly "_blank" is considered; an absent target never
  // matches.
  for (const auto& candidate : click.anchors) {
    if (candidate.target == "_blank") {
      anchor = &candidate;
      break;
    }
  }
  if (!anchor || !anchor->href || !isExternalLinkEligible(*anchor->href, click.pageUrl)) {
    return false;
  }
  // The opening runs in scope_ and true is returned before it completes; its failures are logged
  // by the scope.
  scope_->spawn("Failed to open a link", openExternal(*anchor->href));
  return true;
}

bool NativeUtils::isExternalLinkEligible(std::string_view href, std::string_view pageUrl) {
  // An href that fails to parse as a URI reference is never opened outside.
  if (href.empty() || href.starts_with("javascript:")) return false;
  const auto reference = boost::urls::parse_uri_reference(href);
  if (!reference) return false;
  std::string scheme;
  if (reference->has_scheme()) {
    // The scheme is lowered, so "HTTPS:" counts as https.
    scheme = lower(reference->scheme());
  } else {
    // Relative: it takes the page's scheme when the page's address parses.
    const auto base = boost::urls::parse_uri(pageUrl);
    if (!base) return false;
    boost::urls::url resolved;
    // A relative href such as "../a" on an https page resolves to the https scheme; a page address
    // that does not parse, or a failed resolution, rejects it.
    if (boost::urls::resolve(*base, *reference, resolved).has_error()) return false;
    scheme = lower(resolved.scheme());
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" ||
         scheme == "x-apple.systempreferences";
}

}  // namespace nerix
