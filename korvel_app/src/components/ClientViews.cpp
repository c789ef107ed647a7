/*
 * Owns the five view models of the window and a table of named actions that the page calls through
 * handleAction. The constructor fills the table once. Each entry checks its JSON arguments with
 * the ActionArguments helpers and then passes the work to the core's stores and action creators.
 * The `sync` wrapper lets plain functions sit in the same table as coroutines. A pins subscription
 * and a coroutine scope reload the pinned list of the open panel. Every failure reaches the caller
 * as an exception from the awaited action.
 */
#include "components/ClientViews.hpp"

#include <chrono>

#include "ClientCore.hpp"
#include "Endpoints.hpp"
#include "actions/ChannelPinsActionCreators.hpp"
#include "actions/MessageActionCreators.hpp"
#include "components/ActionArguments.hpp"
#include "components/AppViewModel.hpp"
#include "components/GuildRailViewModel.hpp"
#include "components/MessagesViewModel.hpp"
#include "components/ReactionViewActions.hpp"
#include "components/ScheduledMessageViewActions.hpp"
#include "components/SidebarViewModel.hpp"
#include "components/SignInViewModel.hpp"
#include "components/StickerViewActions.hpp"
#include "components/UploadViewActions.hpp"
#include "components/VoiceMessageViewActions.hpp"
#include "constants/MessageStates.hpp"
#include "date_utils/IsoDateTime.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/HttpClient.hpp"
#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "snowflake/SnowflakeUtils.hpp"
#include "stores/AccountManager.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/DialogStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageEditStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/ToastStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "utils/NativeUtils.hpp"
#include "utils/TypingUtils.hpp"

namespace nerix {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;

using ActionArguments::argumentsOf;
using ActionArguments::ok;
using ActionArguments::optionalFlag;
using ActionArguments::requireId;
using ActionArguments::requireText;

// The view models are built before addActions, because the action lambdas capture `this` and call
// into messages_ and signIn_. scope_ is created before the pins subscription, because that
// callback spawns work on it. pinsFollower_ is declared last, so it is destroyed first and can no
// longer fire into a destroyed scope_ or messages_.
ClientViews::ClientViews(ClientCore& core, ViewSink& sink)
    : core_(core),
      app_(std::make_unique<AppViewModel>(core, sink)),
      signIn_(std::make_unique<SignInViewModel>(core, sink)),
      guildRail_(std::make_unique<GuildRailViewModel>(core, sink)),
      sidebar_(std::make_unique<SidebarViewModel>(core, sink)),
      messages_(std::make_unique<MessagesViewModel>(core, sink)) {
  addActions();
  scope_ = std::make_unique<CoroutineScope>(core.context().get_executor(), Logger("ClientViews"));
  // Fires on every pins store change and does nothing unless the panel is open. The two checks
  // stop a loop: while a fetch runs, getIsLoading is true, and after it lands, isFetched is true,
  // so only a list that has neither state starts a new fetch.
  pinsFollower_ = core.channelPins().subscribe([this] {
    const auto channelId = messages_->pinsShown();
    if (!channelId) return;
    const auto& pins = core_.channelPins();
    if (!pins.isFetched(*channelId) && !pins.getIsLoading(*channelId)) {
      scope_->spawn("load pins again", core_.pinActions().fetchPins(*channelId));
    }
  });
}

// Defined here rather than in the header, because the unique_ptr members point to types the header
// only forward-declares, and they must be complete where they are destroyed.
ClientViews::~ClientViews() = default;

// Republishes the five views in a fixed order: app, sign-in, guild rail, sidebar, messages.
void ClientViews::republishAll() {
  for (ViewModel* view : std::initializer_list<ViewModel*>{
           app_.get(), signIn_.get(), guildRail_.get(), sidebar_.get(), messages_.get()}) {
    view->republish();
  }
}

// Flushes in the same order as republishAll.
void ClientViews::flushAll() {
  for (ViewModel* view : std::initializer_list<ViewModel*>{
           app_.get(), signIn_.get(), guildRail_.get(), sidebar_.get(), messages_.get()}) {
    view->flush();
  }
}

// Only the app view shows the start-up outcome.
void ClientViews::setStartupOutcome(ClientStartup::Outcome outcome) {
  app_->setStartupOutcome(outcome);
}

// Names must match exactly, since the map lookup is by full string. An unknown name throws before
// any work is done. The arguments are moved into the action, and whatever the action throws passes
// through unchanged.
asio::awaitable<value> ClientViews::handleAction(std::string action, value args) {
  const auto found = actions_.find(action);
  if (found == actions_.end()) throw ValidationError("Unknown action: " + action);
  co_return co_await found->second(std::move(args));
}

// "/channels/1/2" passes this check. "//example.org" is refused because it would read as a
// protocol-relative link, and "channels" is refused because it lacks the leading slash.
void ClientViews::navigate(const std::string& path) {
  // Only paths of the client itself; anything else is not a place in the window.
  if (!path.starts_with("/") || path.starts_with("//")) {
    throw ValidationError("navigate: not a path of the client: " + path);
  }
  try {
    // The navigation store's std::invalid_argument is rewrapped, so the page only ever sees
    // ValidationError from this action.
    core_.navigation().navigateTo(path);
  } catch (const std::invalid_argument& error) {
    throw ValidationError(std::string("navigate: ") + error.what());
  }
}

// Resolution order: the core's own link handling first, then the renderer's decision for this
// channel. Route, Warn and Open are settled here. Every other action is handed back to the page by
// name together with its argument.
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
      // Goes through navigate, so a routed link still has to pass the path check.
      navigate(decision.argument);
      co_return object{{"outcome", "route"}};
    case markdown::LinkAction::Warn:
      // The first call only reports the host. The page calls again with confirmed set once the
      // user agrees.
      if (!confirmed) co_return object{{"outcome", "warn"}, {"host", decision.argument}};
      if (trustHost && !decision.argument.empty()) {
        // Copies the current list, appends the host and saves the whole list as one settings
        // change. The save is awaited, so it completes before the link opens.
        auto trusted = core_.userSettings().trustedDomains();
        trusted.push_back(decision.argument);
        boost::json::array list;
        for (auto& domain : trusted) list.emplace_back(std::move(domain));
        object change{{"trustedDomains", std::move(list)}};
        co_await core_.userSettings().saveSettings(std::move(change));
      }
      // A confirmed warning falls through to the external open, just like Open.
      break;
    case markdown::LinkAction::Open:
      break;
    default:
      // Invites, themes and the dialogs are the page's to show.
      co_return object{{"outcome", std::string(markdown::linkActionName(decision.action))},
                       {"arg", decision.argument}};
  }
  // The renderer's href is preferred. The raw url is used only when no href came back.
  co_await core_.native().openExternal(decision.href.empty() ? url : decision.href);
  co_return object{{"outcome", "opened"}};
}

asio::awaitable<value> ClientViews::sendMessage(Snowflake channelId, std::string content) {
  // Refused when no user is signed in. The typing indicator is cleared before sending, so others
  // stop seeing "typing" as soon as the message goes out.
  if (!core_.users().getCurrentUser()) throw InvalidStateError("sendMessage: not signed in");
  core_.typingUtils().clear(channelId);
  // A failure shows as the failed message and a dialog; the page only learns the outcome.
  const auto sent = co_await core_.messageActions().sendMessage(channelId, std::move(content));
  // The result is {"ok": false} rather than an exception, because the failure is already shown in
  // the message list.
  co_return object{{"ok", sent.has_value()}};
}

void ClientViews::startEdit(Snowflake channelId,
                            const std::shared_ptr<const MessageRecord>& message) {
  // A null message covers both "not loaded" and "no last editable message". Messages by anyone
  // other than the current user are refused too.
  if (!message || message->author()->id() != core_.users().currentUserId()) {
    throw ValidationError("message.startEdit: not a message of the user's to edit");
  }
  const auto draft = core_.edits().getDraftContent(message->id());
  // A saved edit draft wins over the message's current text, so an interrupted edit resumes where
  // it stopped.
  core_.edits().startEditing(channelId, message->id(), draft.value_or(message->content()));
}

// std::map::emplace does not overwrite. If a name is registered twice, the first registration
// stays, and the helper groups below register before the actions written here.
void ClientViews::addActions() {
  const auto add = [this](std::string name, Action action) {
    actions_.emplace(std::move(name), std::move(action));
  };
  // Wraps a synchronous handler as a coroutine that returns its result at once. The handler is
  // copied into the wrapper, and anything it throws surfaces when the action is awaited.
  const auto sync = [this](auto handler) {
    return [handler](value args) -> asio::awaitable<value> { co_return handler(args); };
  };

  // The upload, reaction, sticker, voice message and scheduled message actions come from their own
  // registrars.
  UploadViewActions::addTo(core_, add);
  ReactionViewActions::addTo(core_, add);
  StickerViewActions::addTo(core_, add);
  VoiceMessageViewActions::addTo(core_, add);
  ScheduledMessageViewActions::addTo(core_, add);
  // The pinned messages panel: opening it loads the newest page again, scrolling loads older.
  add("pins.open", [this](value args) -> asio::awaitable<value> {
    // showPins runs before the fetch, so the panel appears at once in its loading state; pinsView
    // reports loading until the channel is fetched. It also arms pinsFollower_ for this channel.
    const auto channelId = requireId(argumentsOf(args, "pins.open"), "pins.open", "channelId");
    messages_->showPins(channelId);
    co_await core_.pinActions().fetchPins(channelId);
    co_return ok();
  });
  add("pins.more", [this](value args) -> asio::awaitable<value> {
    // Loads the next older page of pins for the channel.
    const auto channelId = requireId(argumentsOf(args, "pins.more"), "pins.more", "channelId");
    co_await core_.pinActions().loadMorePins(channelId);
    co_return ok();
  });
  add("pins.close", sync([this](const value&) {
        // Hiding the panel also disarms the pins follower, which checks messages_->pinsShown().
        messages_->hidePins();
        return ok();
      }));
  add("views.sync", sync([this](const value&) {
        // A reloaded page asks for every view again.
        republishAll();
        return ok();
      }));
  add("navigate", sync([this](const value& args) {
        navigate(requireText(argumentsOf(args, "navigate"), "navigate", "path"));
        return ok();
      }));
  add("setTheme", [this](value args) -> asio::awaitable<value> {
    // Any value other than the three listed is refused before the settings are touched.
    const auto theme = requireText(argumentsOf(args, "setTheme"), "setTheme", "theme");
    if (theme != "dark" && theme != "light" && theme != "system") {
      throw ValidationError("setTheme: theme must be dark, light or system");
    }
    object change{{"theme", theme}};
    co_await core_.userSettings().saveSettings(std::move(change));
    co_return ok();
  });
  add("logout", [this](value) -> asio::awaitable<value> {
    // Completes once the account manager's logout has finished.
    co_await core_.accounts().logout();
    co_return ok();
  });
  add("openLink", [this](value args) -> asio::awaitable<value> {
    // channelId is optional, but if it is present it must be a valid id. Both flags are read with
    // optionalFlag.
    const auto& object = argumentsOf(args, "openLink");
    const auto url = requireText(object, "openLink", "url");
    std::optional<Snowflake> channelId;
    if (object.contains("channelId")) channelId = requireId(object, "openLink", "channelId");
    co_return co_await openLink(url, channelId, optionalFlag(object, "openLink", "confirmed"),
                                optionalFlag(object, "openLink", "trustHost"));
  });
  // Returns the navigation store's own result for the page.
  add("back", sync([this](const value&) { return value(core_.navigation().back()); }));
  add("forward", sync([this](const value&) { return value(core_.navigation().forward()); }));
  add("loadOlder", [this](value args) -> asio::awaitable<value> {
    // Returns ok without fetching when the channel has no cached window, the window is empty, or
    // nothing older exists. Otherwise it fetches one page of PAGE_SIZE before the first cached
    // message.
    const auto channelId = requireId(argumentsOf(args, "loadOlder"), "loadOlder", "channelId");
    const auto window = core_.messages().getCachedMessages(channelId);
    if (!window || !window->first() || !window->hasMoreBefore()) co_return ok();
    co_await core_.messages().fetchMessages(channelId, window->first()->id(), std::nullopt,
                                            MessageStore::PAGE_SIZE);
    co_return ok();
  });
  add("loadNewer", [this](value args) -> asio::awaitable<value> {
    // The mirror of loadOlder: one page after the last cached message, and only when the window
    // says more newer messages exist.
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
    // Asks the message store to jump back to the channel's newest messages.
    co_await core_.messages().jumpToChannelPresent(channelId);
    co_return ok();
  });
  add("sendMessage", [this](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "sendMessage");
    const auto channelId = requireId(object, "sendMessage", "channelId");
    auto content = requireText(object, "sendMessage", "content");
    // Files alone make a message.
    if (content.find_first_not_of(" \t\r\n") == std::string::npos &&
        core_.cloudUpload().getTextareaAttachments(channelId).empty()) {
      throw ValidationError("sendMessage: the message is empty");
    }
    co_return co_await sendMessage(channelId, std::move(content));
  });
  // Reads channelId and messageId together. Either one missing or malformed throws, naming the
  // action.
  const auto messageTarget = [this](const value& args, std::string_view action) {
    const auto& object = argumentsOf(args, action);
    return std::pair(requireId(object, action, "channelId"),
                     requireId(object, action, "messageId"));
  };
  add("message.retry", [this, messageTarget](value args) -> asio::awaitable<value> {
    const auto [channelId, messageId] = messageTarget(args, "message.retry");
    // A failed retry yields {"ok": false} rather than an exception.
    const auto sent = co_await core_.messageActions().retryMessage(channelId, messageId);
    co_return object{{"ok", sent.has_value()}};
  });
  add("message.deleteLocal", sync([this, messageTarget](const value& args) {
        const auto [channelId, messageId] = messageTarget(args, "message.deleteLocal");
        // Removes the message locally through deleteLocalMessage.
        core_.messageActions().deleteLocalMessage(channelId, messageId);
        return ok();
      }));
  // Asks first, unless the user held Shift.
  add("message.delete", [this, messageTarget](value args) -> asio::awaitable<value> {
    const auto [channelId, messageId] = messageTarget(args, "message.delete");
    // skipConfirmation may be absent, but if it is present it must be a boolean. Only true deletes
    // straight away.
    const auto* skip = args.as_object().if_contains("skipConfirmation");
    if (skip && !skip->is_bool()) {
      throw ValidationError("message.delete: skipConfirmation must be true or false");
    }
    if (skip && skip->get_bool()) {
      co_await core_.messageActions().deleteMessage(channelId, messageId);
      co_return ok();
    }
    // The confirmation needs the message record, so a message not loaded in the store is refused
    // instead of asking.
    const auto message = core_.messages().getMessage(channelId, messageId);
    if (!message) throw ValidationError("message.delete: no such message in view");
    core_.messageActions().confirmDeleteMessage(*message);
    co_return ok();
  });
  add("message.edit", [this, messageTarget](value args) -> asio::awaitable<value> {
    const auto [channelId, messageId] = messageTarget(args, "message.edit");
    auto content = requireText(args.as_object(), "message.edit", "content");
    // Queues the edit; {"ok": false} reports that no edit came back.
    const auto edited =
        co_await core_.messageActions().enqueueEdit(channelId, messageId, std::move(content));
    co_return object{{"ok", edited.has_value()}};
  });
  // The composer's state, kept by the core per channel.
  add("composer.draft", sync([this](const value& args) {
        // The text field is required and must be a string; an empty string removes the channel's
        // draft.
        const auto& object = argumentsOf(args, "composer.draft");
        const auto channelId = requireId(object, "composer.draft", "channelId");
        const auto* text = object.if_contains("text");
        if (!text || !text->is_string()) {
          throw ValidationError("composer.draft: text must be a string");
        }
        if (text->get_string().empty()) {
          core_.drafts().deleteDraft(channelId);
        } else {
          core_.drafts().createDraft(channelId, std::string(text->get_string()));
        }
        // Typing shows to others while there is text that is not a command.
        const std::string_view typed = text->get_string();
        // Whitespace-only text, or text whose first character is '/', clears the typing signal.
        // Anything else sends it, so "/shrug" never shows the user as typing, and "hi" does.
        const auto first = typed.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos || typed.front() == '/') {
          core_.typingUtils().clear(channelId);
        } else {
          core_.typingUtils().typing(channelId);
        }
        return ok();
      }));
  add("message.reply", sync([this, messageTarget](const value& args) {
        const auto [channelId, messageId] = messageTarget(args, "message.reply");
        // With no mention flag the reply mentions the author; only an explicit false turns it off.
        const auto* mention = args.as_object().if_contains("mention");
        if (mention && !mention->is_bool()) {
          throw ValidationError("message.reply: mention must be true or false");
        }
        core_.replies().startReply(channelId, messageId, !mention || mention->get_bool());
        return ok();
      }));
  add("composer.replyMention", sync([this](const value& args) {
        const auto& object = argumentsOf(args, "composer.replyMention");
        const auto* mention = object.if_contains("mention");
        // Unlike message.reply, the mention flag is required here.
        if (!mention || !mention->is_bool()) {
          throw ValidationError("composer.replyMention: mention must be true or false");
        }
        core_.replies().setMentioning(requireId(object, "composer.replyMention", "channelId"),
                                      mention->get_bool());
        return ok();
      }));
  add("composer.stopReply", sync([this](const value& args) {
        core_.replies().stopReply(
            requireId(argumentsOf(args, "composer.stopReply"), "composer.stopReply", "channelId"));
        return ok();
      }));
  // Editing in place: from the message's edit draft when one was left, else its text.
  add("message.startEdit", sync([this, messageTarget](const value& args) {
        const auto [channelId, messageId] = messageTarget(args, "message.startEdit");
        // A message id that is not loaded gives a null record, which startEdit refuses.
        startEdit(channelId, core_.messages().getMessage(channelId, messageId));
        return ok();
      }));
  add("message.editLast", sync([this](const value& args) {
        const auto channelId =
            requireId(argumentsOf(args, "message.editLast"), "message.editLast", "channelId");
        // Refused through startEdit when the channel has no last editable message.
        startEdit(channelId, core_.messages().getLastEditableMessage(channelId));
        return ok();
      }));
  add("message.editText", sync([this, messageTarget](const value& args) {
        const auto [channelId, messageId] = messageTarget(args, "message.editText");
        // Updates the text being edited for that message.
        core_.edits().setEditingContent(
            channelId, messageId, requireText(args.as_object(), "message.editText", "content"));
        return ok();
      }));
  add("message.stopEdit", sync([this](const value& args) {
        core_.edits().stopEditing(
            requireId(argumentsOf(args, "message.stopEdit"), "message.stopEdit", "channelId"));
        return ok();
      }));
  // Saves through the queue; the message shows the new text when the service's update arrives.
  add("message.saveEdit", [this, messageTarget](value args) -> asio::awaitable<value> {
    // Edit mode ends before the save is awaited, so the row leaves edit mode even if the save
    // fails. The draft is cleared only on success, so after a failure the next startEdit resumes
    // from it.
    const auto [channelId, messageId] = messageTarget(args, "message.saveEdit");
    auto content = requireText(args.as_object(), "message.saveEdit", "content");
    core_.edits().stopEditing(channelId);
    const auto edited =
        co_await core_.messageActions().enqueueEdit(channelId, messageId, std::move(content));
    if (edited) core_.edits().clearDraft(messageId);
    co_return object{{"ok", edited.has_value()}};
  });
  // Any JSON number is accepted as a dialog id and converted to a 64-bit unsigned value.
  const auto dialogId = [](const value& args, std::string_view action) {
    const auto* id = argumentsOf(args, action).if_contains("id");
    if (!id || !id->is_number())
      throw ValidationError(std::string(action) + ": id must be a number");
    return id->to_number<std::uint64_t>();
  };
  add("toast.dismiss", sync([this](const value& args) {
        // Toast ids are read with requireCount.
        core_.toasts().dismiss(ActionArguments::requireCount(argumentsOf(args, "toast.dismiss"),
                                                             "toast.dismiss", "id"));
        return ok();
      }));
  add("dialog.confirm", sync([this, dialogId](const value& args) {
        // The page learns whether the dialog store confirmed the id.
        return object{{"ok", core_.dialogs().confirm(dialogId(args, "dialog.confirm"))}};
      }));
  add("dialog.dismiss", sync([this, dialogId](const value& args) {
        return object{{"ok", core_.dialogs().dismiss(dialogId(args, "dialog.dismiss"))}};
      }));

  // Sign-in.
  add("signIn.show", sync([this](const value& args) {
        // Switches the sign-in view to the named step.
        signIn_->show(requireText(argumentsOf(args, "signIn.show"), "signIn.show", "step"));
        return ok();
      }));
  add("signIn.discover", [this](value args) -> asio::awaitable<value> {
    // Each sign-in action passes straight to the sign-in view model and returns its result.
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
  // Needs no arguments.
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
    // Registration takes the whole arguments object, which the sign-in view model checks.
    co_return co_await signIn_->registerAccount(argumentsOf(args, "signIn.register"));
  });
  add("signIn.switchAccount", [this](value args) -> asio::awaitable<value> {
    co_return co_await signIn_->switchAccount(
        requireText(argumentsOf(args, "signIn.switchAccount"), "signIn.switchAccount", "userId"));
  });
}

}  // namespace nerix
