#include "components/ClientViews.hpp"

#include <chrono>

#include "ClientCore.hpp"
#include "Endpoints.hpp"
#include "components/AppViewModel.hpp"
#include "components/GuildRailViewModel.hpp"
#include "components/MessagesViewModel.hpp"
#include "components/SidebarViewModel.hpp"
#include "components/SignInViewModel.hpp"
#include "constants/MessageStates.hpp"
#include "date_utils/IsoDateTime.hpp"
#include "lib/HttpClient.hpp"
#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "snowflake/SnowflakeUtils.hpp"
#include "stores/AccountManager.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "utils/NativeUtils.hpp"

namespace nerix {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;

namespace {

const object& argumentsOf(const value& args, std::string_view action) {
  if (args.is_null()) {
    static const object empty;
    return empty;
  }
  if (!args.is_object())
    throw ValidationError(std::string(action) + ": arguments must be an object");
  return args.get_object();
}

std::string requireText(const object& args, std::string_view action, std::string_view key) {
  const auto* member = args.if_contains(key);
  if (!member || !member->is_string()) {
    throw ValidationError(std::string(action) + ": " + std::string(key) + " must be text");
  }
  return std::string(member->get_string());
}

bool optionalFlag(const object& args, std::string_view action, std::string_view key) {
  const auto* member = args.if_contains(key);
  if (!member) return false;
  if (!member->is_bool()) {
    throw ValidationError(std::string(action) + ": " + std::string(key) + " must be true or false");
  }
  return member->get_bool();
}

Snowflake requireId(const object& args, std::string_view action, std::string_view key) {
  const auto text = requireText(args, action, key);
  const auto id = Snowflake::parse(text);
  if (!id) throw ValidationError(std::string(action) + ": " + std::string(key) + " must be an id");
  return *id;
}

value ok() {
  return object{{"ok", true}};
}

}  // namespace

ClientViews::ClientViews(ClientCore& core, ViewSink& sink)
    : core_(core),
      app_(std::make_unique<AppViewModel>(core, sink)),
      signIn_(std::make_unique<SignInViewModel>(core, sink)),
      guildRail_(std::make_unique<GuildRailViewModel>(core, sink)),
      sidebar_(std::make_unique<SidebarViewModel>(core, sink)),
      messages_(std::make_unique<MessagesViewModel>(core, sink)) {
  addActions();
}

ClientViews::~ClientViews() = default;

void ClientViews::republishAll() {
  for (ViewModel* view : std::initializer_list<ViewModel*>{
           app_.get(), signIn_.get(), guildRail_.get(), sidebar_.get(), messages_.get()}) {
    view->republish();
  }
}

void ClientViews::flushAll() {
  for (ViewModel* view : std::initializer_list<ViewModel*>{
           app_.get(), signIn_.get(), guildRail_.get(), sidebar_.get(), messages_.get()}) {
    view->flush();
  }
}

void ClientViews::setStartupOutcome(ClientStartup::Outcome outcome) {
  app_->setStartupOutcome(outcome);
}

asio::awaitable<value> ClientViews::handleAction(std::string action, value args) {
  const auto found = actions_.find(action);
  if (found == actions_.end()) throw ValidationError("Unknown action: " + action);
  co_return co_await found->second(std::move(args));
}

void ClientViews::navigate(const std::string& path) {
  // Only paths of the client itself; anything else is not a place in the window.
  if (!path.starts_with("/") || path.starts_with("//")) {
    throw ValidationError("navigate: not a path of the client: " + path);
  }
  try {
    core_.navigation().navigateTo(path);
  } catch (const std::invalid_argument& error) {
    throw ValidationError(std::string("navigate: ") + error.what());
  }
}

asio::awaitable<value> ClientViews::openLink(const std::string& url,
                                             std::optional<Snowflake> channelId, bool confirmed,
                                             bool trustHost) {
  // Links to the client's own paths open in place.
  if (core_.openLink(url)) co_return object{{"outcome", "route"}};
  markdown::RenderOptions options;
  options.channelId = channelId;
  // The core decides again what the link does; the page's copy of the decision is not trusted.
  const auto decision = core_.messageRenderer().decideLink(url, options).link;
  switch (decision.action) {
    case markdown::LinkAction::Route:
      navigate(decision.argument);
      co_return object{{"outcome", "route"}};
    case markdown::LinkAction::Warn:
      if (!confirmed) co_return object{{"outcome", "warn"}, {"host", decision.argument}};
      if (trustHost && !decision.argument.empty()) {
        auto trusted = core_.userSettings().trustedDomains();
        trusted.push_back(decision.argument);
        boost::json::array list;
        for (auto& domain : trusted) list.emplace_back(std::move(domain));
        object change{{"trustedDomains", std::move(list)}};
        co_await core_.userSettings().saveSettings(std::move(change));
      }
      break;
    case markdown::LinkAction::Open:
      break;
    default:
      // Invites, themes and the dialogs are the page's to show.
      co_return object{{"outcome", std::string(markdown::linkActionName(decision.action))},
                       {"arg", decision.argument}};
  }
  co_await core_.native().openExternal(decision.href.empty() ? url : decision.href);
  co_return object{{"outcome", "opened"}};
}

asio::awaitable<value> ClientViews::sendMessage(Snowflake channelId, std::string content) {
  const auto me = core_.users().getCurrentUser();
  if (!me) throw InvalidStateError("sendMessage: not signed in");
  // Distinct and increasing, even for two sends in one millisecond.
  auto nonce = SnowflakeUtils::composeSnowflake(core_.scheduler().nowMs());
  if (nonce <= lastNonce_) nonce = Snowflake(lastNonce_.value() + 1);
  lastNonce_ = nonce;
  // The pending copy shows at once; the gateway's echo with the same nonce replaces it.
  object pending{{"id", nonce.toString()},
                 {"channel_id", channelId.toString()},
                 {"author", me->toJSON()},
                 {"type", 0},
                 {"content", content},
                 {"timestamp", formatIsoDateTime(core_.scheduler().nowMs())},
                 {"state", MessageStates::SENDING},
                 {"nonce", nonce.toString()},
                 {"mentions", boost::json::array{}},
                 {"attachments", boost::json::array{}}};
  core_.messages().handleIncomingMessage(channelId, value(std::move(pending)));
  std::exception_ptr failure;
  try {
    // Built before the co_await: GCC 12 cannot keep string literals of the awaited
    // expression in the coroutine frame.
    object body{{"content", std::move(content)}, {"nonce", nonce.toString()}};
    co_await core_.http().post(Endpoints::CHANNEL_MESSAGES(channelId.toString()),
                               HttpBody(value(std::move(body))));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    core_.messages().handleSendFailed(channelId, nonce);
    std::rethrow_exception(failure);
  }
  co_return ok();
}

void ClientViews::addActions() {
  const auto add = [this](std::string name, Action action) {
    actions_.emplace(std::move(name), std::move(action));
  };
  const auto sync = [this](auto handler) {
    return [handler](value args) -> asio::awaitable<value> { co_return handler(args); };
  };

  add("views.sync", sync([this](const value&) {
        republishAll();
        return ok();
      }));
  add("navigate", sync([this](const value& args) {
        navigate(requireText(argumentsOf(args, "navigate"), "navigate", "path"));
        return ok();
      }));
  add("setTheme", [this](value args) -> asio::awaitable<value> {
    const auto theme = requireText(argumentsOf(args, "setTheme"), "setTheme", "theme");
    if (theme != "dark" && theme != "light" && theme != "system") {
      throw ValidationError("setTheme: theme must be dark, light or system");
    }
    object change{{"theme", theme}};
    co_await core_.userSettings().saveSettings(std::move(change));
    co_return ok();
  });
  add("logout", [this](value) -> asio::awaitable<value> {
    co_await core_.accounts().logout();
    co_return ok();
  });
  add("openLink", [this](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "openLink");
    const auto url = requireText(object, "openLink", "url");
    std::optional<Snowflake> channelId;
    if (object.contains("channelId")) channelId = requireId(object, "openLink", "channelId");
    co_return co_await openLink(url, channelId, optionalFlag(object, "openLink", "confirmed"),
                                optionalFlag(object, "openLink", "trustHost"));
  });
  add("back", sync([this](const value&) { return value(core_.navigation().back()); }));
  add("forward", sync([this](const value&) { return value(core_.navigation().forward()); }));
  add("loadOlder", [this](value args) -> asio::awaitable<value> {
    const auto channelId = requireId(argumentsOf(args, "loadOlder"), "loadOlder", "channelId");
    const auto window = core_.messages().getCachedMessages(channelId);
    if (!window || !window->first() || !window->hasMoreBefore()) co_return ok();
    co_await core_.messages().fetchMessages(channelId, window->first()->id(), std::nullopt,
                                            MessageStore::PAGE_SIZE);
    co_return ok();
  });
  add("loadNewer", [this](value args) -> asio::awaitable<value> {
    const auto channelId = requireId(argumentsOf(args, "loadNewer"), "loadNewer", "channelId");
    const auto window = core_.messages().getCachedMessages(channelId);
    if (!window || !window->last() || !window->hasMoreAfter()) co_return ok();
    co_await core_.messages().fetchMessages(channelId, std::nullopt, window->last()->id(),
                                            MessageStore::PAGE_SIZE);
    co_return ok();
  });
  add("jumpToPresent", [this](value args) -> asio::awaitable<value> {
    const auto channelId =
        requireId(argumentsOf(args, "jumpToPresent"), "jumpToPresent", "channelId");
    co_await core_.messages().jumpToChannelPresent(channelId);
    co_return ok();
  });
  add("sendMessage", [this](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "sendMessage");
    const auto channelId = requireId(object, "sendMessage", "channelId");
    auto content = requireText(object, "sendMessage", "content");
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) {
      throw ValidationError("sendMessage: the message is empty");
    }
    co_return co_await sendMessage(channelId, std::move(content));
  });

  // Sign-in.
  add("signIn.show", sync([this](const value& args) {
        signIn_->show(requireText(argumentsOf(args, "signIn.show"), "signIn.show", "step"));
        return ok();
      }));
  add("signIn.discover", [this](value args) -> asio::awaitable<value> {
    co_return co_await signIn_->discover(
        requireText(argumentsOf(args, "signIn.discover"), "signIn.discover", "address"));
  });
  add("signIn.login", [this](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "signIn.login");
    co_return co_await signIn_->login(requireText(object, "signIn.login", "email"),
                                      requireText(object, "signIn.login", "password"));
  });
  add("signIn.mfaChoose", sync([this](const value& args) {
        signIn_->chooseMfaMethod(
            requireText(argumentsOf(args, "signIn.mfaChoose"), "signIn.mfaChoose", "method"));
        return ok();
      }));
  add("signIn.mfaSendSms",
      [this](value) -> asio::awaitable<value> { co_return co_await signIn_->sendSmsCode(); });
  add("signIn.mfaSubmit", [this](value args) -> asio::awaitable<value> {
    co_return co_await signIn_->submitMfaCode(
        requireText(argumentsOf(args, "signIn.mfaSubmit"), "signIn.mfaSubmit", "code"));
  });
  add("signIn.ipResend", [this](value) -> asio::awaitable<value> {
    co_return co_await signIn_->resendIpAuthorization();
  });
  add("signIn.forgot", [this](value args) -> asio::awaitable<value> {
    co_return co_await signIn_->forgotPassword(
        requireText(argumentsOf(args, "signIn.forgot"), "signIn.forgot", "email"));
  });
  add("signIn.register", [this](value args) -> asio::awaitable<value> {
    co_return co_await signIn_->registerAccount(argumentsOf(args, "signIn.register"));
  });
  add("signIn.switchAccount", [this](value args) -> asio::awaitable<value> {
    co_return co_await signIn_->switchAccount(
        requireText(argumentsOf(args, "signIn.switchAccount"), "signIn.switchAccount", "userId"));
  });
}

}  // namespace nerix
