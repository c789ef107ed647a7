/*
 * Routes each bridge call to a reply. The client-action command goes to the installed client
 * callback, and only from local pages. The shell's own commands are answered directly for any
 * caller whose window is known. Plugin names must first pass AccessRules::allows, and anything
 * else is reported as not found. Work that may block, such as opening a browser or updater network
 * and disk work, is posted to the task pool, and its result is posted back to the platform loop
 * before the Reply runs. Context bundles what the handlers share: rules, configuration, platform,
 * event bus, deep links, updater, pool, and the hide, exit and restart actions.
 */
#include "shell/CommandHandler.hpp"

#include <exception>

#include "shell/DeepLinkService.hpp"
#include "shell/DesktopInfo.hpp"
#include "shell/EventBus.hpp"
#include "shell/OpenExternal.hpp"
#include "shell/Platform.hpp"
#include "shell/TaskPool.hpp"
#include "updater/UpdateService.hpp"

namespace nerix::desktop {
namespace {

const boost::json::value* member(const boost::json::object& args, std::string_view name) {
  return args.if_contains(name);
}

// A value of another JSON type, such as a number, counts as missing and is not converted.
std::optional<std::string> textMember(const boost::json::object& args, std::string_view name) {
  const auto* value = member(args, name);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// Accepts any non-negative integer whether boost.json stored it as uint64 or int64; -1, 1.0 or "5"
// all give nullopt.
std::optional<std::uint64_t> idMember(const boost::json::object& args, std::string_view name) {
  const auto* value = member(args, name);
  if (!value) return std::nullopt;
  if (value->is_uint64()) return value->as_uint64();
  if (value->is_int64() && value->as_int64() >= 0) {
    return static_cast<std::uint64_t>(value->as_int64());
  }
  return std::nullopt;
}

// Runs one window request; its failure is ignored.
template <typename Request>
void ignoringErrors(Request&& request) {
  try {
    request();
  } catch (const std::exception&) {
  }
}

CallResult invalidArguments(std::string_view detail) {
  return CallResult::rejected("invalid arguments: " + std::string(detail));
}

}  // namespace

CommandHandler::CommandHandler(Context context) : context_(std::move(context)) {}

// The client-action name is tested first, then the own-command list, and only then the plugin
// prefix. Plugin names are refused here before any handler runs, so handlePlugin may assume a name
// from kAllowed.
void CommandHandler::handle(BridgeCall call, Reply reply) {
  if (call.command == CLIENT_ACTION) {
    handleClientAction(call, std::move(reply));
  } else if (AccessRules::isOwnCommand(call.command)) {
    handleOwn(call, std::move(reply));
  } else if (call.command.starts_with("plugin:")) {
    if (!context_.rules.allows(call.caller, call.command)) {
      reply(CallResult::rejected(call.command + " not allowed. Permissions associated with this "
                                                "command: none for this window and origin"));
      return;
    }
    handlePlugin(call, std::move(reply));
  } else {
    reply(CallResult::rejected("command " + call.command + " not found"));
  }
}

void CommandHandler::handleClientAction(const BridgeCall& call, Reply reply) {
  // Only the client's own views act on the client core, never a page of another origin.
  if (!context_.rules.isLocalPage(call.caller)) {
    reply(
        CallResult::rejected("client_action not allowed: only the client's own pages send "
                             "actions"));
    return;
  }
  const auto action = textMember(call.args, "action");
  if (!action) {
    reply(invalidArguments("client_action needs a text member \"action\""));
    return;
  }
  // A missing "args" member is passed on as JSON null; a value of any other type is passed as it
  // is.
  const auto* args = member(call.args, "args");
  // The action is refused, not queued, while no client-action handler is installed.
  if (!clientActions_) {
    reply(CallResult::rejected("The client is not running"));
    return;
  }
  clientActions_(*action, args ? *args : boost::json::value(nullptr), std::move(reply));
}

void CommandHandler::handleOwn(const BridgeCall& call, Reply reply) {
  const auto& command = call.command;
  // Own commands skip AccessRules entirely; their only gate is that the sending window is known.
  if (!call.caller.windowLabel) {
    reply(invalidArguments("the window that sent " + command + " cannot be determined"));
    return;
  }
  if (command == "get_desktop_info") {
    reply(CallResult::fulfilled(DesktopInfo::forBuild(context_.config.version).toJson()));
    return;
  }
  if (command == "open_external") {
    const auto url = textMember(call.args, "url");
    if (!url) {
      reply(invalidArguments("open_external needs a text member \"url\""));
      return;
    }
    if (!passesOpenExternalCheck(*url)) {
      reply(CallResult::rejected(std::string(kOpenExternalBlocked)));
      return;
    }
    openOnPool(*url, std::move(reply));
    return;
  }
  if (command == "window_close") {
    // Acts on the main window whatever window sent the call, and reports success once the hide
    // returns.
    context_.hideMainWindow();
    reply(CallResult::fulfilled(nullptr));
    return;
  }
  // The remaining commands act on the window that sent the call.
  ShellWindow* window = context_.platform.findWindow(*call.caller.windowLabel);
  if (!window) {
    reply(invalidArguments("the window that sent " + command + " cannot be determined"));
    return;
  }
  if (command == "window_minimize") {
    ignoringErrors([&] { window->minimize(); });
    reply(CallResult::fulfilled(nullptr));
  } else if (command == "window_toggle_maximize") {
    bool maximized = false;  // a failed question counts as "not maximised"
    // If the question fails, maximized stays false and the window is maximised; each request fails
    // on its own without stopping the other.
    ignoringErrors([&] { maximized = window->isMaximized(); });
    ignoringErrors([&] { maximized ? window->unmaximize() : window->maximize(); });
    reply(CallResult::fulfilled(nullptr));
  } else {  // window_is_maximized
    bool maximized = false;
    ignoringErrors([&] { maximized = window->isMaximized(); });
    // A failed question is answered as false, not as an error.
    reply(CallResult::fulfilled(maximized));
  }
}

// The platform is captured by reference, so it must outlive every task still queued on the pool.
// The reply and result are copied into a second task so that the reply runs on the loop thread,
// not the pool thread.
void CommandHandler::openOnPool(std::string url, Reply reply) {
  // A slow browser start must not hold up the window: open on the pool, answer on the loop.
  context_.pool.post(
      [&platform = context_.platform, url = std::move(url), reply = std::move(reply)] {
        CallResult result;
        try {
          platform.openWithDefaultHandler(url);
          result = CallResult::fulfilled(nullptr);
        } catch (const std::exception& error) {
          result = CallResult::rejected(error.what());
        }
        platform.loop().post([reply, result] { reply(result); });
      });
}

void CommandHandler::handlePlugin(const BridgeCall& call, Reply reply) {
  // Only names from kAllowed reach here, each shaped "plugin:service|operation". "plugin:" is
  // seven characters, so for "plugin:updater|check" bar is 14, service is substr(7, 7) = "updater"
  // and operation is "check".
  const std::string_view name = call.command;
  const auto bar = name.find('|');
  const auto service = name.substr(7, bar - 7);
  const auto operation = name.substr(bar + 1);
  const auto& args = call.args;
  // fulfil holds reply by reference, so it is usable only until reply is moved into openOnPool,
  // handleWindowOperation or handleUpdater; each branch returns right after its one reply.
  auto fulfil = [&reply](boost::json::value value) {
    reply(CallResult::fulfilled(std::move(value)));
  };

  if (service == "event") {
    // Every event operation needs the event name, emit included, before the operation itself is
    // looked at.
    const auto event = textMember(args, "event");
    if (!event) return reply(invalidArguments("an event name is needed"));
    if (operation == "listen") {
      const auto handler = idMember(args, "handler");
      // listen also needs the caller's callback target, which the bus keeps in order to deliver
      // later events; whatever listen returns becomes the result.
      if (!handler || !call.callbacks) return reply(invalidArguments("a handler is needed"));
      return fulfil(context_.events.listen(*event, call.callbacks, *handler));
    }
    if (operation == "unlisten") {
      const auto id = idMember(args, "eventId");
      if (!id) return reply(invalidArguments("a listener id is needed"));
      context_.events.unlisten(*event, *id);
      return fulfil(nullptr);
    }
    // emit and emit_to: the shell has one window, so every listener is a target.
    const auto* payload = member(args, "payload");
    // A missing payload is emitted as JSON null.
    context_.events.emit(*event, payload ? *payload : boost::json::value(nullptr));
    return fulfil(nullptr);
  }
  // An app operation not matched below, such as register_listener, falls through every later test
  // and ends as "not supported".
  if (service == "app") {
    if (operation == "version" || operation == "shell_version") {
      return fulfil(boost::json::value(context_.config.version));
    }
    if (operation == "identifier") return fulfil(boost::json::value(context_.config.identifier));
    if (operation == "bundle_type") return fulfil(boost::json::value("unknown"));
    if (operation == "supports_multiple_windows") return fulfil(false);
  }
  if (service == "deep-link" && operation == "get_current") {
    const auto& links = context_.deepLinks.currentLinks();
    // No current links gives JSON null rather than an empty array.
    if (links.empty()) return fulfil(nullptr);
    boost::json::array array;
    for (const auto& link : links) array.emplace_back(link);
    return fulfil(std::move(array));
  }
  if (service == "os") {
    if (operation == "platform") return fulfil(boost::json::value(buildPlatform()));
    if (operation == "version") {
      std::string version;
      try {
        // osVersion may throw; its message becomes the rejection.
        version = context_.platform.osVersion();
      } catch (const std::exception& error) {
        return reply(CallResult::rejected(error.what()));
      }
      return fulfil(boost::json::value(version));
    }
  }
  if (service == "notification") {
    // Desktop notifications need no permission on this platform.
    if (operation == "is_permission_granted") return fulfil(true);
    if (operation == "request_permission" || operation == "permission_state") {
      return fulfil(boost::json::value("granted"));
    }
    if (operation == "notify" || operation == "show") {
      const auto* options = member(args, "options");
      if (!options || !options->is_object()) return reply(invalidArguments("options are needed"));
      const auto title = textMember(options->as_object(), "title");
      // A missing or non-text body is sent as empty text; only the title is required.
      const auto body = textMember(options->as_object(), "body").value_or("");
      if (!title) return reply(invalidArguments("a notification needs a title"));
      try {
        context_.platform.notify(*title, body);
      } catch (const std::exception& error) {
        return reply(CallResult::rejected(error.what()));
      }
      return fulfil(nullptr);
    }
  }
  if ((service == "opener" && operation == "open_url") ||
      (service == "shell" && operation == "open")) {
    // The same scheme check as open_external: a page must not open local files or programs.
    const auto url = textMember(args, service == "opener" ? "url" : "path");
    if (!url) return reply(invalidArguments("an address is needed"));
    if (!passesOpenExternalCheck(*url)) {
      return reply(CallResult::rejected(std::string(kOpenExternalBlocked)));
    }
    return openOnPool(*url, std::move(reply));
  }
  if (service == "process") {
    if (operation == "exit") {
      int code = 0;
      // Only an integer stored as int64 is taken as the exit code; any other value leaves 0.
      if (const auto* value = member(args, "code"); value && value->is_int64()) {
        code = static_cast<int>(value->as_int64());
      }
      context_.exit(code);
      return fulfil(nullptr);
    }
    // kAllowed holds only exit and restart for this service, so any other process operation
    // reaching here is restart.
    context_.restart();
    return fulfil(nullptr);
  }
  if (service == "window") return handleWindowOperation(call, operation, std::move(reply));
  if (service == "updater") return handleUpdater(call, operation, std::move(reply));
  // Reached by allowed operations that have no handler above, for example plugin:tray|set_title or
  // plugin:menu|append.
  reply(CallResult::rejected(std::string(name) + " is not supported by this shell"));
}

void CommandHandler::handleUpdater(const BridgeCall& call, std::string_view operation,
                                   Reply reply) {
  // Without an updater service every updater operation is refused, check included.
  if (!context_.updates) {
    return reply(CallResult::rejected("updates are not available in this build"));
  }
  const auto& args = call.args;
  std::uint64_t rid = 0;
  std::uint64_t bytesRid = 0;
  std::optional<std::uint64_t> channel;
  // Arguments are checked here on the calling thread, so a malformed call is refused before any
  // pool work is queued.
  if (operation == "download" || operation == "download_and_install") {
    const auto id = idMember(args, "rid");
    if (!id) return reply(invalidArguments("an update handle \"rid\" is needed"));
    rid = *id;
    // The progress channel: a callback of the caller, optional.
    channel = idMember(args, "onEvent");
    // A channel id with no callback target would leave progress nowhere to go.
    if (channel && !call.callbacks) return reply(invalidArguments("no callbacks for onEvent"));
  } else if (operation == "install") {
    const auto update = idMember(args, "updateRid");
    const auto bytes = idMember(args, "bytesRid");
    if (!update || !bytes) {
      return reply(invalidArguments("\"updateRid\" and \"bytesRid\" are needed"));
    }
    rid = *update;
    bytesRid = *bytes;
  } else if (operation != "check") {
    return reply(CallResult::rejected("plugin:updater|" + std::string(operation) +
                                      " is not supported by this shell"));
  }
  // Network and disk work runs on the pool; the answer comes back through the loop.
  context_.pool.post([&platform = context_.platform, updates = context_.updates,
                      op = std::string(operation), rid, bytesRid, channel,
                      callbacks = call.callbacks, reply = std::move(reply)] {
    // Progress is delivered from the pool thread, which deliver allows from any thread; without a
    // channel it is dropped.
    const auto onEvent = [&](const boost::json::object& message) {
      if (channel) callbacks->deliver(*channel, message);
    };
    CallResult result;
    try {
      if (op == "check") {
        result = CallResult::fulfilled(updates->check());
      } else if (op == "download") {
        result = CallResult::fulfilled(updates->download(rid, onEvent));
      } else if (op == "install") {
        updates->install(rid, bytesRid);
        result = CallResult::fulfilled(nullptr);
      } else {
        updates->downloadAndInstall(rid, onEvent);
        result = CallResult::fulfilled(nullptr);
      }
    } catch (const std::exception& error) {
      // Any updater failure becomes a rejection with its message, and either result goes back
      // through the loop.
      result = CallResult::rejected(error.what());
    }
    platform.loop().post([reply, result] { reply(result); });
  });
}

void CommandHandler::handleWindowOperation(const BridgeCall& call, std::string_view operation,
                                           Reply reply) {
  // An explicit "label" argument overrides the sender's window; with neither, or with a label that
  // no window has, the call is refused.
  const auto label = textMember(call.args, "label");
  const std::optional<std::string> target = label ? label : call.caller.windowLabel;
  ShellWindow* window = target ? context_.platform.findWindow(*target) : nullptr;
  if (!window) return reply(invalidArguments("no such window"));
  try {
    boost::json::value result = nullptr;
    if (operation == "show") {
      window->show();
    } else if (operation == "hide") {
      window->hide();
    } else if (operation == "close") {
      // A close request: the main window only hides.
      context_.hideMainWindow();
    } else if (operation == "minimize") {
      window->minimize();
    } else if (operation == "unminimize") {
      window->unminimize();
    } else if (operation == "maximize") {
      window->maximize();
    } else if (operation == "unmaximize") {
      window->unmaximize();
    } else if (operation == "internal_toggle_maximize") {
      // Unlike window_toggle_maximize, a failure in either step here rejects the call.
      window->isMaximized() ? window->unmaximize() : window->maximize();
    } else if (operation == "set_focus") {
      window->focus();
    } else if (operation == "is_maximized") {
      result = window->isMaximized();
    } else if (operation == "is_minimized") {
      result = window->isMinimized();
    } else if (operation == "is_visible") {
      result = window->isVisible();
    } else if (operation == "is_focused") {
      result = window->isFocused();
    } else if (operation == "title") {
      result = boost::json::value(window->title());
    } else if (operation == "get_all_windows") {
      // Lists just the resolved target's label.
      result = boost::json::array{boost::json::value(window->label())};
    } else {
      return reply(CallResult::rejected("plugin:window|" + std::string(operation) +
                                        " is not supported by this shell"));
    }
    reply(CallResult::fulfilled(std::move(result)));
  } catch (const std::exception& error) {
    reply(CallResult::rejected(error.what()));
  }
}

}  // namespace nerix::desktop
