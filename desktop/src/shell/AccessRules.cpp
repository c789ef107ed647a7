/*
 * Decides which bridge operations a calling page may use. A caller passes only when its window
 * label equals the configured main window label and the origin that originOf computes from its
 * address equals either the local origin or the web origin. The web origin is refused if the
 * address carries user info. The constructor reduces both configured origins through originOf
 * once, so each check compares plain lower-case strings. Plugin names are found by binary search
 * in a sorted table; the shell's own commands sit in a separate short list that these rules do not
 * govern.
 */
#include "shell/AccessRules.hpp"

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <cctype>

#include "shell/AppConfig.hpp"

namespace nerix::desktop {
namespace {

using namespace std::string_view_literals;

// Sorted, so that a lookup is a binary search.
constexpr auto kAllowed = std::to_array<std::string_view>({
    "plugin:app|bundle_type"sv,
    "plugin:app|identifier"sv,
    "plugin:app|register_listener"sv,
    "plugin:app|remove_listener"sv,
    "plugin:app|shell_version"sv,
    "plugin:app|supports_multiple_windows"sv,
    "plugin:app|version"sv,
    "plugin:deep-link|get_current"sv,
    "plugin:event|emit"sv,
    "plugin:event|emit_to"sv,
    "plugin:event|listen"sv,
    "plugin:event|unlisten"sv,
    "plugin:image|from_bytes"sv,
    "plugin:image|from_path"sv,
    "plugin:image|new"sv,
    "plugin:image|rgba"sv,
    "plugin:image|size"sv,
    "plugin:menu|append"sv,
    "plugin:menu|create_default"sv,
    "plugin:menu|insert"sv,
    "plugin:menu|is_checked"sv,
    "plugin:menu|is_enabled"sv,
    "plugin:menu|items"sv,
    "plugin:menu|popup"sv,
    "plugin:menu|prepend"sv,
    "plugin:menu|remove"sv,
    "plugin:menu|remove_at"sv,
    "plugin:menu|set_accelerator"sv,
    "plugin:menu|set_as_app_menu"sv,
    "plugin:menu|set_as_help_menu_for_nsapp"sv,
    "plugin:menu|set_as_window_menu"sv,
    "plugin:menu|set_as_windows_menu_for_nsapp"sv,
    "plugin:menu|set_checked"sv,
    "plugin:menu|set_enabled"sv,
    "plugin:menu|set_icon"sv,
    "plugin:menu|set_text"sv,
    "plugin:menu|text"sv,
    "plugin:notification|batch"sv,
    "plugin:notification|cancel"sv,
    "plugin:notification|check_permissions"sv,
    "plugin:notification|create_channel"sv,
    "plugin:notification|delete_channel"sv,
    "plugin:notification|get_active"sv,
    "plugin:notification|get_pending"sv,
    "plugin:notification|is_permission_granted"sv,
    "plugin:notification|list_channels"sv,
    "plugin:notification|notify"sv,
    "plugin:notification|permission_state"sv,
    "plugin:notification|register_action_types"sv,
    "plugin:notification|register_listener"sv,
    "plugin:notification|remove_active"sv,
    "plugin:notification|request_permission"sv,
    "plugin:notification|show"sv,
    "plugin:opener|open_url"sv,
    "plugin:os|platform"sv,
    "plugin:os|version"sv,
    "plugin:path|basename"sv,
    "plugin:path|dirname"sv,
    "plugin:path|extname"sv,
    "plugin:path|is_absolute"sv,
    "plugin:path|join"sv,
    "plugin:path|normalize"sv,
    "plugin:path|resolve"sv,
    "plugin:path|resolve_directory"sv,
    "plugin:process|exit"sv,
    "plugin:process|restart"sv,
    "plugin:resources|close"sv,
    "plugin:shell|open"sv,
    "plugin:tray|get_by_id"sv,
    "plugin:tray|remove_by_id"sv,
    "plugin:tray|set_icon"sv,
    "plugin:tray|set_icon_as_template"sv,
    "plugin:tray|set_icon_with_as_template"sv,
    "plugin:tray|set_menu"sv,
    "plugin:tray|set_show_menu_on_left_click"sv,
    "plugin:tray|set_temp_dir_path"sv,
    "plugin:tray|set_title"sv,
    "plugin:tray|set_tooltip"sv,
    "plugin:tray|set_visible"sv,
    "plugin:updater|check"sv,
    "plugin:updater|download"sv,
    "plugin:updater|download_and_install"sv,
    "plugin:updater|install"sv,
    "plugin:webview|get_all_webviews"sv,
    "plugin:webview|internal_toggle_devtools"sv,
    "plugin:webview|webview_position"sv,
    "plugin:webview|webview_size"sv,
    "plugin:window|activity_name"sv,
    "plugin:window|available_monitors"sv,
    "plugin:window|close"sv,
    "plugin:window|current_monitor"sv,
    "plugin:window|cursor_position"sv,
    "plugin:window|get_all_windows"sv,
    "plugin:window|hide"sv,
    "plugin:window|inner_position"sv,
    "plugin:window|inner_size"sv,
    "plugin:window|internal_toggle_maximize"sv,
    "plugin:window|is_always_on_top"sv,
    "plugin:window|is_closable"sv,
    "plugin:window|is_decorated"sv,
    "plugin:window|is_enabled"sv,
    "plugin:window|is_focused"sv,
    "plugin:window|is_fullscreen"sv,
    "plugin:window|is_maximizable"sv,
    "plugin:window|is_maximized"sv,
    "plugin:window|is_minimizable"sv,
    "plugin:window|is_minimized"sv,
    "plugin:window|is_resizable"sv,
    "plugin:window|is_visible"sv,
    "plugin:window|maximize"sv,
    "plugin:window|minimize"sv,
    "plugin:window|monitor_from_point"sv,
    "plugin:window|outer_position"sv,
    "plugin:window|outer_size"sv,
    "plugin:window|primary_monitor"sv,
    "plugin:window|scale_factor"sv,
    "plugin:window|scene_identifier"sv,
    "plugin:window|set_focus"sv,
    "plugin:window|show"sv,
    "plugin:window|theme"sv,
    "plugin:window|title"sv,
    "plugin:window|unmaximize"sv,
    "plugin:window|unminimize"sv,
});
// Fails the build if entries are added or removed without changing this count; it does not check
// the ordering that binary_search in allows depends on.
static_assert(kAllowed.size() == 123);

// Matched by a linear scan in isOwnCommand, so unlike kAllowed this list need not be sorted.
constexpr auto kOwnCommands = std::to_array<std::string_view>(
    {"get_desktop_info"sv, "open_external"sv, "window_close"sv, "window_is_maximized"sv,
     "window_minimize"sv, "window_toggle_maximize"sv});

// Lowers byte by byte; each char goes through unsigned char first because std::tolower on a
// negative value is undefined behaviour.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> originOf(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  std::string origin = lower(parsed->scheme()) + "://" + lower(parsed->encoded_host());
  if (parsed->has_port()) {
    const auto scheme = lower(parsed->scheme());
    const auto port = std::string(parsed->port());
    // A default port is not part of the origin.
    if (!((scheme == "https" && port == "443") || (scheme == "http" && port == "80"))) {
      origin += ":" + port;
    }
  }
  return origin;
}

// Each configured value is reduced to origin form, so a path or upper-case letters in the setting
// do not matter; text that is not an absolute address with a host is kept as written.
AccessRules::AccessRules(const AppConfig& config)
    : window_(config.window.label),
      localOrigin_(originOf(config.localOrigin).value_or(config.localOrigin)),
      webOrigin_(originOf(config.webOrigin).value_or(config.webOrigin)) {}

// A span over static storage, so callers may keep it for the whole run.
std::span<const std::string_view> AccessRules::allowedOperations() {
  return kAllowed;
}

bool AccessRules::isOwnCommand(std::string_view command) {
  return std::find(kOwnCommands.begin(), kOwnCommands.end(), command) != kOwnCommands.end();
}

// An unknown window label (nullopt) never equals window_, and an unparsable address gives nullopt,
// which never equals localOrigin_; both return false. Unlike coversCaller, the web origin never
// qualifies here.
bool AccessRules::isLocalPage(const CallerContext& caller) const {
  return caller.windowLabel == window_ && originOf(caller.url) == localOrigin_;
}

bool AccessRules::coversCaller(const CallerContext& caller) const {
  if (caller.windowLabel != window_) return false;
  const auto origin = originOf(caller.url);
  if (!origin) return false;
  // The local origin is accepted without the user-info test applied below.
  if (*origin == localOrigin_) return true;
  // The web origin exactly, or any address under it ("origin/*"): the origin must match as a
  // whole, so "https://nerix.app.example" or a user-info trick never passes.
  const auto parsed = boost::urls::parse_uri(caller.url);
  return *origin == webOrigin_ && !parsed->has_userinfo();
}

bool AccessRules::allows(const CallerContext& caller, std::string_view operation) const {
  // The table test runs first, so a name outside kAllowed is refused whatever the caller;
  // binary_search is correct only because kAllowed is sorted in string_view order.
  return std::binary_search(kAllowed.begin(), kAllowed.end(), operation) && coversCaller(caller);
}

}  // namespace nerix::desktop
