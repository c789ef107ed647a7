/*
 * Builds the whole client core on one io_context: the constructor creates every store, action
 * creator and service in dependency order, hands each the references it needs, installs the
 * gateway's dispatch handlers, starts the router and its watchers, and registers the start-up
 * steps that start() later runs. Parts that need something from another part get it through the
 * Wiring adapters, which hold only a reference to the core and read its members when called, so a
 * part may be built before what its adapter reaches. Teardown is ordered by hand: the navigation
 * watchers, then the gateway, then the coroutine scope go first, and the remaining members follow
 * in reverse declaration order.
 */
#include "ClientCore.hpp"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cctype>

#include "Endpoints.hpp"
#include "actions/AuthActionCreators.hpp"
#include "actions/ChannelPinsActionCreators.hpp"
#include "actions/ClientRoutes.hpp"
#include "actions/LastLocation.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/MessageActionCreators.hpp"
#include "actions/NotificationClickNavigation.hpp"
#include "actions/ReactionActionCreators.hpp"
#include "actions/ScheduledMessageActionCreators.hpp"
#include "actions/SessionStartEnsurer.hpp"
#include "actions/SignInRedirects.hpp"
#include "actions/StickerSendUtils.hpp"
#include "actions/UploadActionCreators.hpp"
#include "actions/UploadLimits.hpp"
#include "actions/VoiceMessageActionCreators.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AccountStorage.hpp"
#include "lib/AppStorage.hpp"
#include "lib/BuildConfig.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/HeadlessPlatformAuthenticator.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponse.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/SessionManager.hpp"
#include "lib/SqliteAccountDatabase.hpp"
#include "lib/StorePersistence.hpp"
#include "lib/WebSocketConnection.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "lib/markdown/PlainTextRenderer.hpp"
#include "lib/markdown/TimestampFormatter.hpp"
#include "lib/router/Router.hpp"
#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "media/AudioInputDevices.hpp"
#include "media/GstVoiceMessageDecoder.hpp"
#include "media/GstVoiceMessageRecorder.hpp"
#include "media/PostToLoop.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthSessionStore.hpp"
#include "stores/AuthenticationStore.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/ChannelStickerStore.hpp"
#include "stores/DialogStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/GeoIPStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/LocationStore.hpp"
#include "stores/MessageEditStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationSideEffects.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/PushNotifications.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/RuntimeSnapshotUtils.hpp"
#include "stores/ScheduledMessagesStore.hpp"
#include "stores/SlowmodeStore.hpp"
#include "stores/StickerStore.hpp"
#include "stores/StoreRenderEnvironment.hpp"
#include "stores/SudoPromptStore.hpp"
#include "stores/SudoStore.hpp"
#include "stores/ToastStore.hpp"
#include "stores/TypingStore.hpp"
#include "stores/gateway/ConnectionDispatchHandlers.hpp"
#include "stores/gateway/EntityDispatchHandlers.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "utils/ClientInfoUtils.hpp"
#include "utils/NativeUtils.hpp"
#include "utils/RouterUtils.hpp"
#include "utils/ShellEventSubscription.hpp"
#include "utils/TypingUtils.hpp"

namespace nerix {

namespace {

// The user's own entry in the typing store, as the typing throttle adds and removes it.
class OwnTyping final : public TypingIndicators {
 public:
  // Holds references only: the typing store and user store must outlive it, which holds in the
  // core because ownTyping_ is built after typing_ and entities_.
  OwnTyping(TypingStore& typing, const UserStore& users) : typing_(typing), users_(users) {}
  // With no signed-in user (currentUserId empty) this does nothing, so the throttle's calls are
  // harmless while logged out.
  void startTyping(Snowflake channelId) override {
    if (const auto me = users_.currentUserId()) typing_.startTyping(channelId, *me);
  }
  void stopTyping(Snowflake channelId) override {
    if (const auto me = users_.currentUserId()) typing_.stopTyping(channelId, *me);
  }
  // Counts everyone typing in the channel, not only the user, because it reads the shared store's
  // count.
  std::size_t typingCount(Snowflake channelId) const override {
    return typing_.getCount(channelId);
  }

 private:
  TypingStore& typing_;
  const UserStore& users_;
};

}  // namespace

// The composition root's adapters: each interface a part takes, implemented over the others.
// They reach the parts through the core, so their order of construction does not matter; none of
// them is called before the core is built.
class ClientCore::Wiring {
 public:
  // Each adapter stores just the core reference; push is default-built. The core builds Wiring
  // before any part, so the adapters already exist when parts take references to them.
  explicit Wiring(ClientCore& core)
      : navigator(core),
        gateway(core),
        messages(core),
        references(core),
        pins(core),
        session(core),
        settings(core),
        browser(core),
        notifications(core) {}

  // Stores move the client through the router, replacing the current entry. An address of
  // another origin (a single sign-on page) opens in the browser: the window stays on the
  // client's own origin.
  class CoreNavigator final : public Navigator {
   public:
    // Stores take this navigator before startNavigation creates the router, so the accessors below
    // check router_ for null.
    explicit CoreNavigator(ClientCore& core) : core_(core) {}
    std::string currentPath() const override {
      // Before the router exists the path reads as "/".
      return core_.router_ ? core_.router_->state().location.pathname : "/";
    }
    // Three outcomes: a same-origin path replaces the router's current entry, an http or https
    // address of another origin opens in the browser, and anything else is logged and dropped.
    // Router errors are logged, never thrown to the store that asked.
    void navigate(std::string path) override {
      if (!LocationUtils::isSameOriginPath(path)) {
        if (isWebAddress(path)) {
          // Goes through the Browser adapter, which runs the opening in the background, so
          // navigate returns at once.
          core_.wiring_->browser.openExternal(std::move(path));
        } else {
          logger_.warn("Refused to navigate to an address that is not a path of this client");
        }
        return;
      }
      // Same-origin paths asked for before startNavigation has run are dropped without a log.
      if (!core_.router_) return;
      try {
        RouterUtils::replaceWith(*core_.router_, path);
      } catch (const std::exception& error) {
        logger_.error("Navigation failed", error);
      }
    }

   private:
    static bool isWebAddress(std::string_view address) {
      std::string scheme(address.substr(0, address.find(':')));
      for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return (scheme == "https" || scheme == "http") && address.find("://") == scheme.size();
    }

    ClientCore& core_;
    Logger logger_{"Navigator"};
  };

  // The gateway store's view of the session, authentication, messages and selection; its callbacks
  // forward connection events into those stores.
  class Gateway final : public GatewayConnectionStore::Environment {
   public:
    explicit Gateway(ClientCore& core) : core_(core) {}
    // Read from the runtime config at each call, so an endpoint changed by a later config fetch is
    // the one used.
    std::string gatewayEndpoint() const override {
      return core_.runtimeConfig_->config().gatewayEndpoint;
    }
    std::optional<std::string> sessionToken() const override { return core_.session_->token(); }
    std::optional<std::string> sessionUserId() const override { return core_.session_->userId(); }
    void connectionStarted() override { core_.session_->handleConnectionStarted(); }
    void connectionReady() override { core_.session_->handleConnectionReady(); }
    void connectionFailed() override { core_.session_->handleConnectionFailed(); }
    // A refused connection is reported to authentication as close code 4004, the same code the
    // cleanup below treats as a refused token.
    void connectionRefused() override { core_.authentication_->handleConnectionClosed(4004); }
    // A lost connection only tells the message and permission stores; unlike sessionCleanup it
    // clears nothing.
    void connectionLost() override {
      core_.messages_->handleConnectionClosed();
      core_.entities_->permissions.handleConnectionClose();
    }
    // The environment comes from the options when given, otherwise it is derived from the user
    // agent; the coordinates are whatever the geo store holds at the time of the call.
    boost::json::object clientProperties() override {
      const auto environment = core_.options_.environment
                                   ? *core_.options_.environment
                                   : ClientInfoUtils::nativeEnvironment(core_.options_.userAgent);
      return ClientInfoUtils::gatewayClientProperties(environment, BuildConfig::current(),
                                                      core_.geo_->latitude, core_.geo_->longitude);
    }
    // No presence store yet: the user shows as online.
    boost::json::object localPresence() const override {
      return boost::json::object{
          {"status", "online"}, {"afk", false}, {"mobile", false}, {"custom_status", nullptr}};
    }
    // The selected guild's id as text, or nullopt when no guild is selected.
    std::optional<std::string> selectedGuildId() const override {
      const auto guildId = core_.entities_->selectedGuild.selectedGuildId();
      return guildId ? std::optional(guildId->toString()) : std::nullopt;
    }
    // A logout, a refused token (close 4004) and a frame the client cannot read all end the
    // session: the old account's messages and entities go with it.
    void sessionCleanup() override {
      // Nothing queued goes out under the next account, and no dialog of this one stays open.
      core_.messageActions_->clear();
      // The old account's uploads, dialogs, toasts, scheduled messages, replies, channel stickers
      // and edits are emptied along with the queued sends above.
      core_.cloudUpload_->clear();
      core_.dialogs_->clear();
      core_.toasts_->clear();
      core_.scheduledMessages_->clear();
      core_.replies_->clear();
      core_.channelStickers_->clear();
      core_.edits_->clear();
      core_.typing_->reset();
      // The message store drops its channels through its invalidation handler; references,
      // reactions, pins and then the entity stores follow.
      core_.messages_->handleSessionInvalidated();
      core_.references_->clear();
      core_.reactions_->handleConnectionOpen();
      core_.pins_->clear();
      core_.entities_->clear();
    }
    // No layers or dialogs exist outside the views; the views close theirs on navigation.
    void closeAllLayers() override {}
    // No voice layer yet: the error is logged by the gateway store.
    void gatewayError(const std::string&, const std::string&) override {}
    // The views show the connection problem from the initialization state.
    void showCrashScreen() override {}

   private:
    ClientCore& core_;
  };

  // The message store's view of selection, connection state and navigation; scroll, NSFW, read
  // state and sticky unread answers are fixed defaults.
  class Messages final : public MessageStore::Environment {
   public:
    explicit Messages(ClientCore& core) : core_(core) {}
    std::optional<Snowflake> currentChannelId() const override {
      return core_.entities_->selectedChannel.currentChannelId();
    }
    std::optional<std::string> selectedGuildId() const override {
      // A guild part recorded by the selected channel wins; otherwise the selected guild's id as
      // text, or nullopt when there is none.
      if (const auto& part = core_.entities_->selectedChannel.currentGuildPart()) return part;
      const auto guildId = core_.entities_->selectedGuild.selectedGuildId();
      return guildId ? std::optional(guildId->toString()) : std::nullopt;
    }
    std::optional<Snowflake> selectedChannelId(Snowflake guildId) const override {
      return core_.entities_->selectedChannel.selectedChannelId(guildId.toString());
    }
    // Reports the gateway store's own connection state.
    bool isConnected() const override { return core_.gateway_->isConnected(); }
    // Until the views report their scroll positions, every channel view counts as at the bottom.
    bool isAtBottom(Snowflake) const override { return true; }
    void clearScrollPosition(Snowflake) override {}
    void storeBottomScrollPosition(Snowflake) override {}
    // No NSFW gate exists yet: nothing is behind one.
    bool isBehindNsfwGate(const ChannelRecord&) const override { return false; }
    // Read states are not kept yet.
    std::optional<Snowflake> readStateLastMessageId(Snowflake) const override {
      return std::nullopt;
    }
    // Replies of the page whose parents no window holds get their parents fetched.
    void messagesLoaded(const MessageStore::LoadedPage& page) override {
      // Each loaded page is passed on so the reference store can fetch parents the page's replies
      // point to.
      core_.references_->handleMessagesFetchSuccess(page.channelId, page.messages);
    }
    void ensureMembersLoaded(Snowflake guildId, const std::vector<Snowflake>& userIds) override {
      // Forwarded to the member store for the page's authors.
      core_.entities_->members.ensureMembersLoaded(guildId, userIds);
    }
    // A navigation failure is logged and swallowed so the message store's own step carries on.
    void removeRouteMessageId(Snowflake channelId) override {
      try {
        core_.navigation_->clearMessageIdForChannel(channelId);
      } catch (const std::exception& error) {
        Logger("ClientCore").error("Failed to drop the message from the route", error);
      }
    }
    // No sticky unread marker is kept yet.
    void clearStickyUnread(Snowflake) override {}

   private:
    ClientCore& core_;
  };

  // Takes the core only to match the other adapters' constructors; it reads nothing from it.
  class References final : public MessageReferenceStore::Environment {
   public:
    explicit References(ClientCore&) {}
    // No NSFW gate exists yet: nothing is behind one.
    bool isBehindNsfwGate(const ChannelRecord&) const override { return false; }
  };

  // Like References, it ignores the core and answers only the NSFW question.
  class Pins final : public ChannelPinsActionCreators::Environment {
   public:
    explicit Pins(ClientCore&) {}
    // No NSFW gate exists yet: nothing is behind one.
    bool isBehindNsfwGate(const ChannelRecord&) const override { return false; }
  };

  // The session manager's hooks: the runtime config is saved into and restored from a session
  // snapshot, and a logout reaches the gateway and the sudo store.
  class Session final : public SessionEnvironment {
   public:
    explicit Session(ClientCore& core) : core_(core) {}
    boost::json::object takeRuntimeSnapshot() const override {
      return RuntimeSnapshotUtils::takeSnapshot(*core_.runtimeConfig_);
    }
    void applyRuntimeSnapshot(const boost::json::object& snapshot) override {
      RuntimeSnapshotUtils::applySnapshot(*core_.runtimeConfig_, snapshot);
    }
    void closeAllLayers() override {}
    // The gateway's logout also drops what the session filled (see `sessionCleanup`).
    void logoutGateway() override { core_.gateway_->logout(); }
    // The sudo token of the old session is dropped with it.
    void clearSudoToken() override { core_.sudo_->clearToken(); }

   private:
    ClientCore& core_;
  };

  // User settings changes become one PATCH of the settings endpoint, with the changes as the JSON
  // body.
  class Settings final : public UserSettingsStore::Service {
   public:
    explicit Settings(ClientCore& core) : core_(core) {}
    boost::asio::awaitable<void> patchSettings(boost::json::object changes) override {
      co_await core_.http_->patch(std::string(Endpoints::USER_SETTINGS),
                                  HttpBody(boost::json::value(std::move(changes))));
    }

   private:
    ClientCore& core_;
  };

  class Browser final : public LoginFlow::Browser {
   public:
    explicit Browser(ClientCore& core) : core_(core) {}
    // The opening runs in the background on the core's scope, labelled with the text it reports
    // under if it fails; the caller does not wait for it.
    void openExternal(std::string url) override {
      core_.scope_->spawn("Failed to open the browser",
                          core_.native_->openExternal(std::move(url)));
    }

   private:
    ClientCore& core_;
  };

  // The accounts a notification click may switch to, and the client's own origins.
  class Notifications final : public NotificationClickNavigation::Environment {
   public:
    // Answers for notification-click navigation come from the session, the account manager and the
    // options.
    explicit Notifications(ClientCore& core) : core_(core) {}
    std::optional<std::string> currentUserId() const override { return core_.session_->userId(); }
    bool canSwitchAccounts() const override { return core_.accountManager_->canSwitchAccounts(); }
    boost::asio::awaitable<void> switchToAccount(std::string userId) override {
      return core_.accountManager_->switchToAccount(std::move(userId));
    }
    // The client's origin and the web app's base URL; openLink uses the same list to tell client
    // links from foreign ones.
    std::vector<std::string> ownOrigins() const override {
      return {core_.options_.clientOrigin, core_.runtimeConfig_->webAppBaseUrl()};
    }

   private:
    ClientCore& core_;
  };

  CoreNavigator navigator;
  Gateway gateway;
  Messages messages;
  References references;
  Pins pins;
  Session session;
  Settings settings;
  Browser browser;
  Notifications notifications;
  // Handed to the account manager as its push notification service: a NoPushNotifications, since
  // no push service is wired.
  NoPushNotifications push;
};

// Order matters: every part takes references to parts built above it, so a new part must be placed
// after everything it takes.
ClientCore::ClientCore(boost::asio::io_context& context, Scheduler& scheduler, AppStorage& storage,
                       std::unique_ptr<AccountDatabase> accountDatabase, Options options)
    : context_(context), scheduler_(scheduler), storage_(storage), options_(std::move(options)) {
  const auto& build = BuildConfig::current();
  // Built first so later parts (typing, message, voice actions) can take it, and reset by hand in
  // the destructor.
  scope_ = std::make_unique<CoroutineScope>(context_.get_executor(), Logger("ClientCore"));
  // Built before any part, since many constructors below take one of its adapters by reference.
  wiring_ = std::make_unique<Wiring>(*this);
  NativeUtils::Environment nativeEnvironment;
  nativeEnvironment.bridge = options_.nativeBridge;
  nativeEnvironment.navigator.userAgent = options_.userAgent;
  native_ = std::make_unique<NativeUtils>(context_.get_executor(), std::move(nativeEnvironment));
  HttpTransport::Options transportOptions;
  transportOptions.extraCertificateAuthority = options_.extraCertificateAuthority;
  // The transport and the socket factory below get the same extra certificate authority from the
  // options.
  transport_ = std::make_unique<HttpTransport>(context_, transportOptions);
  // All REST calls of the core go through this one client.
  http_ = std::make_unique<HttpClient>(scheduler_, *transport_);
  persistence_ = std::make_unique<StorePersistence>(storage_);
  runtimeConfig_ = std::make_unique<RuntimeConfigStore>(
      *http_, *persistence_,
      RuntimeConfigStore::Options{build.bootstrapApiEndpoint, options_.clientOrigin,
                                  build.relayDirectoryUrl});
  geo_ = std::make_unique<GeoIPStore>(*http_);
  accountStorage_ =
      std::make_unique<AccountStorage>(scheduler_, storage_, std::move(accountDatabase));

  // Takes the Session adapter, so snapshot and logout hooks reach the runtime config, gateway and
  // sudo store.
  session_ = std::make_unique<SessionManager>(scheduler_, *http_, storage_, *accountStorage_,
                                              wiring_->session);
  authentication_ = std::make_unique<AuthenticationStore>(*session_, wiring_->navigator);
  initialization_ = std::make_unique<InitializationStore>();
  dispatcher_ = std::make_unique<GatewayDispatcher>();
  WebSocketConnection::Options socketOptions;
  socketOptions.extraCertificateAuthority = options_.extraCertificateAuthority;
  // The dispatcher made just above is empty here; installDispatchHandlers fills it once every
  // store it feeds exists.
  gateway_ = std::make_unique<GatewayConnectionStore>(
      scheduler_, makeBeastWebSocketFactory(context_, socketOptions), storage_, *initialization_,
      *dispatcher_, wiring_->gateway);
  accountManager_ = std::make_unique<AccountManager>(*session_, *http_, *gateway_,
                                                     wiring_->navigator, wiring_->push);
  authSessions_ = std::make_unique<AuthSessionStore>();
  sudo_ = std::make_unique<SudoStore>(scheduler_);
  authenticator_ = std::make_unique<HeadlessPlatformAuthenticator>();
  sudoPrompt_ = std::make_unique<SudoPromptStore>(*http_, *persistence_, *authenticator_);

  // The entity stores take the gateway, so they come after it; the message and reference stores
  // below use their users and channels.
  entities_ = std::make_unique<EntityStoreSet>(scheduler_, *runtimeConfig_, wiring_->navigator,
                                               wiring_->settings, *gateway_, *persistence_);
  MessageStore::Options messageOptions;
  messageOptions.userAgent = options_.userAgent;
  messages_ = std::make_unique<MessageStore>(
      entities_->users, entities_->channels, entities_->guilds, entities_->relationships, *http_,
      context_.get_executor(), wiring_->messages, std::move(messageOptions));
  references_ =
      std::make_unique<MessageReferenceStore>(*messages_, entities_->channels, entities_->users,
                                              *http_, context_.get_executor(), wiring_->references);
  dialogs_ = std::make_unique<DialogStore>();
  toasts_ = std::make_unique<ToastStore>(scheduler_);
  scheduledMessages_ = std::make_unique<ScheduledMessagesStore>();
  drafts_ = std::make_unique<DraftStore>(*persistence_);
  slowmode_ = std::make_unique<SlowmodeStore>(*persistence_, scheduler_);
  replies_ = std::make_unique<MessageReplyStore>(*messages_, entities_->users);
  channelStickers_ = std::make_unique<ChannelStickerStore>();
  edits_ = std::make_unique<MessageEditStore>();
  typing_ = std::make_unique<TypingStore>(scheduler_);
  ownTyping_ = std::make_unique<OwnTyping>(*typing_, entities_->users);
  typingUtils_ = std::make_unique<TypingUtils>(*http_, scheduler_, *ownTyping_, *scope_,
                                               Logger("TypingUtils"));
  cloudUpload_ = std::make_unique<CloudUpload>(scheduler_, Logger("CloudUpload"));
  uploadLimits_ = std::make_unique<UploadLimits>(entities_->users, *runtimeConfig_);
  // One bundle of composer parts, shared by the message actions and the scheduled message actions
  // below.
  const MessageActionCreators::ComposerState composer{*drafts_, *slowmode_, *replies_,
                                                      *cloudUpload_, *channelStickers_};
  messageActions_ = std::make_unique<MessageActionCreators>(
      *http_, scheduler_, *messages_, entities_->users, *dialogs_, composer, *uploadLimits_,
      *scope_, Logger("MessageActionCreators"));
  // Without an option the directory is per user in the system temp directory: with uid 1000 and a
  // temp directory of "/tmp" it is "/tmp/nerix-uploads-1000".
  const auto uploadDirectory = options_.uploadDirectory.value_or(
      std::filesystem::temp_directory_path() / ("nerix-uploads-" + std::to_string(::getuid())));
  uploadActions_ = std::make_unique<UploadActionCreators>(
      *cloudUpload_, *dialogs_, *uploadLimits_, uploadDirectory, Logger("UploadActionCreators"));
  // GStreamer's threads hand their results to the core's loop.
  const PostToLoop toLoop = [this](std::function<void()> work) {
    // boost::asio::post queues the work on the context, so a GStreamer thread's result runs later
    // on the core's loop, never inline on that thread.
    boost::asio::post(context_, std::move(work));
  };
  voiceRecorder_ =
      std::make_unique<GstVoiceMessageRecorder>(toLoop, scheduler_, options_.voiceSource);
  voiceDecoder_ = std::make_unique<GstVoiceMessageDecoder>(toLoop, scheduler_);
  scheduledActions_ = std::make_unique<ScheduledMessageActionCreators>(
      *http_, *messageActions_, composer, *typingUtils_, *scheduledMessages_, *toasts_,
      Logger("ScheduledMessageActionCreators"));
  // Voice recordings go to the "voice" subdirectory of the upload directory.
  voiceActions_ = std::make_unique<VoiceMessageActionCreators>(
      VoiceMessageActionCreators::Parts{*voiceRecorder_, *voiceDecoder_, *cloudUpload_,
                                        *messageActions_, *toasts_, *uploadLimits_, scheduler_,
                                        *scope_},
      uploadDirectory / "voice", Logger("VoiceMessageActionCreators"));
  stickerSend_ = std::make_unique<StickerSendUtils>(*messageActions_, *channelStickers_, *drafts_,
                                                    *cloudUpload_, *typingUtils_);
  reactions_ = std::make_unique<MessageReactionsStore>(entities_->users);
  reactionActions_ = std::make_unique<ReactionActionCreators>(
      *http_, scheduler_,
      ReactionActionCreators::Stores{*messages_, *reactions_, entities_->users, *dialogs_,
                                     *gateway_});
  pins_ = std::make_unique<ChannelPinsStore>(entities_->users, scheduler_);
  pinActions_ = std::make_unique<ChannelPinsActionCreators>(
      *http_, scheduler_,
      ChannelPinsActionCreators::Stores{*pins_, entities_->channels, entities_->users, *dialogs_},
      wiring_->pins);
  renderEnvironment_ = std::make_unique<StoreRenderEnvironment>(StoreRenderEnvironment::Stores{
      entities_->users, entities_->guilds, entities_->members, entities_->channels,
      entities_->channelNames, entities_->permissions, entities_->userSettings, entities_->emojis,
      *runtimeConfig_});
  timestamps_ = std::make_unique<markdown::TimestampFormatter>();
  messageRenderer_ =
      std::make_unique<markdown::MessageRenderer>(*renderEnvironment_, scheduler_, *timestamps_);
  plainTextRenderer_ =
      std::make_unique<markdown::PlainTextRenderer>(*renderEnvironment_, scheduler_, *timestamps_);
  // Runs only after every store the handlers feed exists, including reactions, pins, typing,
  // drafts and slowmode.
  installDispatchHandlers();

  // The same settings go to the auth actions and the login flow.
  AuthRequestSettings authSettings;
  authSettings.insideDesktopShell = options_.insideDesktopShell;
  authActions_ = std::make_unique<AuthActionCreators>(*http_, authSettings);
  loginFlow_ = std::make_unique<LoginFlow>(*authActions_, *accountManager_, *authentication_,
                                           *authenticator_, authSettings, *gateway_,
                                           wiring_->navigator, *runtimeConfig_, wiring_->browser);
  // Built before startNavigation because the sign-in redirects take it.
  ensurer_ = std::make_unique<SessionStartEnsurer>(scheduler_, *session_, *gateway_);
  // From here on router_ is set, so the navigator adapter stops answering "/" and dropping paths.
  startNavigation();

  ClientStartup::Options startupOptions;
  startupOptions.geoEndpoint = options_.geoEndpoint;
  // Steps are only registered here; nothing of the start-up runs until start().
  startup_ = std::make_unique<ClientStartup>(*runtimeConfig_, *geo_, startupOptions);
  startup_->addStep("accounts", [this]() -> boost::asio::awaitable<void> {
    co_await accountManager_->bootstrap();
  });
  startup_->addStep("session token", [this]() -> boost::asio::awaitable<void> {
    // The provider asks the session each time it is called, so a token set by a later sign-in is
    // the one given.
    http_->setAuthTokenProvider([this] { return session_->token(); });
    co_return;
  });
  startup_->addStep("sudo", [this]() -> boost::asio::awaitable<void> {
    // Each token the sudo store receives, or its absence, is passed on to the sudo prompt.
    sudo_->init(*http_, [this](std::optional<std::string> token) {
      sudoPrompt_->handleTokenReceived(token);
    });
    sudoPrompt_->init();
    co_return;
  });
  startup_->addStep("emoji provider", []() -> boost::asio::awaitable<void> {
    // A process-wide setting of the markdown parser, not a member of this core.
    markdown::setEmojiProvider(markdown::UnicodeEmojis::makeProvider());
    co_return;
  });
}

namespace {

// A directory set by the caller is kept; only a missing one is filled in.
ClientCore::Options withUploadDirectory(ClientCore::Options options,
                                        std::filesystem::path directory) {
  if (!options.uploadDirectory) options.uploadDirectory = std::move(directory);
  return options;
}

}  // namespace

// Accounts are kept in SQLite over the local database and vault, and uploads default to "uploads"
// under the storage directory instead of the temp directory.
ClientCore::ClientCore(boost::asio::io_context& context, Scheduler& scheduler,
                       LocalStorage& storage, Options options)
    : ClientCore(context, scheduler, *storage.appStorage,
                 std::make_unique<SqliteAccountDatabase>(storage.database, storage.vault),
                 withUploadDirectory(std::move(options), storage.directory / "uploads")) {}

ClientCore::~ClientCore() {
  // The watchers of the session and the gateway go before what they watch.
  if (stopDeepLinks_) stopDeepLinks_();
  // The navigation watchers watch the session, gateway and router, so they go before those.
  lastLocation_.reset();
  signInRedirects_.reset();
  notificationClicks_.reset();
  // The gateway goes first: its socket must not call into stores already gone. Then the
  // background work ends while everything it uses still exists.
  gateway_.reset();
  // Background coroutines end while the stores they use still exist; the rest then goes in reverse
  // declaration order.
  scope_.reset();
}

void ClientCore::startNavigation() {
  // The location store gets persistence as a pointer; the other parts below take references.
  locations_ = std::make_unique<LocationStore>(persistence_.get());
  navigation_ = std::make_unique<NavigationStore>();
  // Routes are built from the session, channels, navigation store and scope, all of which exist by
  // now.
  router_ = std::make_unique<Router>(
      ClientRoutes::build({*session_, entities_->channels, *navigation_, *scope_}),
      Router::Options{});
  // The router starts at the option's path before the navigation store reads its state.
  router_->start(options_.startPath);
  navigation_->initialize(*router_);
  // Ties navigation to the selected guild, selected channel and message store.
  navigationSideEffects_ = std::make_unique<NavigationSideEffects>(
      *navigation_, entities_->selectedGuild, entities_->selectedChannel, *messages_);
  notificationClicks_ = std::make_unique<NotificationClickNavigation>(
      context_.get_executor(), scheduler_, *router_, wiring_->notifications);
  // Only a window that navigates gets sign-in redirects, last-location tracking and handling of
  // its start address.
  if (options_.windowNavigation) {
    signInRedirects_ = std::make_unique<SignInRedirects>(
        context_.get_executor(), *router_, *session_, *gateway_, *initialization_, *ensurer_);
    lastLocation_ = std::make_unique<LastLocation>(context_.get_executor(), *router_, *locations_,
                                                   *session_, *initialization_);
    // Handled after the watchers above are in place, so a start address from a notification is
    // seen by them too.
    notificationClicks_->handleStartAddress();
  }
  // Links of the "nerix" scheme the shell received open in place.
  if (options_.nativeBridge) {
    // The returned stop function is kept and called first in the destructor.
    stopDeepLinks_ = subscribeToShellEvent(
        options_.nativeBridge, context_.get_executor(), "desktop:deep-link",
        [this](const boost::json::value& payload) {
          // A payload that is not an array is ignored, non-string entries are skipped silently,
          // and strings that are not client paths are logged.
          const auto* links = payload.if_array();
          if (!links) return;
          for (const auto& link : *links) {
            if (link.is_string() && !openLink(link.get_string())) {
              Logger("ClientCore").warn("Ignored a received link that is not a client path");
            }
          }
        });
  }
}

void ClientCore::installDispatchHandlers() {
  installEntityDispatchHandlers(*dispatcher_, *entities_, *messages_, *references_,
                                MessageSideStores{*reactions_, *pins_, *typing_}, *drafts_,
                                *slowmode_, *gateway_);
  installConnectionDispatchHandlers(
      *dispatcher_, ConnectionDispatchTargets{*accountManager_, *authentication_, *authSessions_,
                                              *initialization_, *entities_, *messages_, *reactions_,
                                              *typing_, *scope_});
}

// Resolves with the start-up's outcome once every registered step has run or one has ended it.
boost::asio::awaitable<ClientStartup::Outcome> ClientCore::start() {
  const auto outcome = co_await startup_->run();
  co_return outcome;
}

// These accessors hand out references into the entity store set; they stay valid as long as the
// core does.
UserStore& ClientCore::users() {
  return entities_->users;
}
GuildStore& ClientCore::guilds() {
  return entities_->guilds;
}
GuildAvailabilityStore& ClientCore::guildAvailability() {
  return entities_->availability;
}
GuildListStore& ClientCore::guildList() {
  return entities_->guildList;
}
GuildMemberStore& ClientCore::members() {
  return entities_->members;
}
ChannelStore& ClientCore::channels() {
  return entities_->channels;
}
ChannelDisplayNameStore& ClientCore::channelNames() {
  return entities_->channelNames;
}
RelationshipStore& ClientCore::relationships() {
  return entities_->relationships;
}
UserPinnedDMStore& ClientCore::pinnedDMs() {
  return entities_->pinnedDMs;
}
UserSettingsStore& ClientCore::userSettings() {
  return entities_->userSettings;
}
SelectedGuildStore& ClientCore::selectedGuild() {
  return entities_->selectedGuild;
}
SelectedChannelStore& ClientCore::selectedChannel() {
  return entities_->selectedChannel;
}
EmojiStore& ClientCore::emojis() {
  return entities_->emojis;
}

// Worked out once and cached in canRecordVoice_: an audio device plugged in or removed later is
// not seen.
bool ClientCore::canRecordVoice() {
  if (!canRecordVoice_) {
    // A source other than the system's microphone (a test tone) is always there.
    canRecordVoice_ =
        options_.voiceSource != GstVoiceMessageRecorder::DEFAULT_SOURCE || hasAudioInputDevice();
  }
  return *canRecordVoice_;
}

StickerStore& ClientCore::stickers() {
  return entities_->stickers;
}

// Asks the ensurer, built in the constructor, whether the session is started.
bool ClientCore::ensureSessionStarted() {
  return ensurer_->ensure();
}

Navigator& ClientCore::navigator() {
  return wiring_->navigator;
}

// Unlike the navigator adapter this does not check router_, which the constructor always sets.
std::string ClientCore::currentPath() const {
  return router_->state().location.pathname;
}

ChangeNotifier::Subscription ClientCore::subscribeToNavigation(ChangeNotifier::Listener listener) {
  return router_->subscribe(std::move(listener));
}

// False only when the link is not a path of the client's own origins; a navigation that throws is
// logged and still counts as handled.
bool ClientCore::openLink(std::string_view url) {
  const auto path = RouterUtils::clientPathOfLink(url, wiring_->notifications.ownOrigins());
  if (!path) return false;
  try {
    navigation_->navigateTo(*path);
  } catch (const std::exception& error) {
    Logger("ClientCore").warn("Could not open the link in place:", error.what());
  }
  return true;
}

}  // namespace nerix
