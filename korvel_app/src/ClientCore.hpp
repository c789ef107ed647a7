#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClientStartup.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"
#include "snowflake/Snowflake.hpp"
#include "utils/ClientInfoUtils.hpp"

namespace boost::asio {
class io_context;
}

namespace nerix {

class AccountDatabase;
class LastLocation;
class LocationStore;
class NavigationSideEffects;
class NavigationStore;
class NotificationClickNavigation;
class Router;
class SignInRedirects;
class Navigator;
class AuthActionCreators;
class LoginFlow;
class SessionStartEnsurer;
class AccountManager;
class AccountStorage;
class ChannelDisplayNameStore;
class ChannelStore;
class EmojiStore;
class EntityStoreSet;
class GuildAvailabilityStore;
class GuildListStore;
class GuildMemberStore;
class GuildStore;
class MessageReferenceStore;
class MessageActionCreators;
class CloudUpload;
class UploadActionCreators;
class UploadLimits;
class ChannelPinsActionCreators;
class ChannelPinsStore;
class MessageReactionsStore;
class ReactionActionCreators;
class DialogStore;
class ChannelStickerStore;
class DraftStore;
class VoiceMessageActionCreators;
class VoiceMessageDecoder;
class VoiceMessageRecorder;
class ScheduledMessageActionCreators;
class ScheduledMessagesStore;
class ToastStore;
class MessageEditStore;
class MessageReplyStore;
class SlowmodeStore;
class TypingStore;
class TypingUtils;
class StickerSendUtils;
class StickerStore;
class TypingIndicators;
class MessageStore;
class RelationshipStore;
class SelectedChannelStore;
class SelectedGuildStore;
class UserPinnedDMStore;
class UserSettingsStore;
class UserStore;
class AppStorage;
class AuthSessionStore;
class AuthenticationStore;
class GatewayConnectionStore;
class GatewayDispatcher;
class GeoIPStore;
class HttpClient;
class HttpTransport;
class InitializationStore;
class NativeBridge;
class NativeUtils;
class PlatformAuthenticator;
class RuntimeConfigStore;
class Scheduler;
class SessionManager;
class StorePersistence;
class SudoPromptStore;
class SudoStore;
struct LocalStorage;
class StoreRenderEnvironment;
namespace markdown {
class MessageRenderer;
class PlainTextRenderer;
class TimestampFormatter;
}  // namespace markdown

// The client core put together: the REST client, the instance's configuration, the session and
// accounts, sudo re-authentication and the gateway connection, wired to one another. The desktop
// program and the command-line client both run it on their event loop.
class ClientCore {
 public:
  struct Options {
    // Where a path-only API endpoint points.
    std::string clientOrigin = "http://127.0.0.1:49427";
    // "desktop" or "web" in the platform header of sign-in requests.
    bool insideDesktopShell = false;
    std::string userAgent = "Nerix";
    std::optional<std::filesystem::path> extraCertificateAuthority;
    std::optional<std::string> geoEndpoint;
    // The environment record for the gateway's client properties (inside the desktop shell:
    // with its description); the operating system's when absent.
    std::optional<ClientInfoUtils::EnvironmentInfo> environment;
    // The desktop shell's bridge when the core runs inside it; `native()` reaches the shell
    // through it. Absent for a plain program.
    std::shared_ptr<NativeBridge> nativeBridge;
    // The address the client opens at ("/channels/@me" in the window).
    std::string startPath = "/channels/@me";
    // The window's navigation rules: a signed-out user goes to the login page and back after
    // signing in, a signed-in session starts its gateway, the last location opens again after
    // READY, and a start address from a notification is followed. The command line leaves them
    // off.
    bool windowNavigation = false;
    // Where files handed over by the window are copied before they are sent; a directory under
    // the system's temporary directory when absent.
    std::optional<std::filesystem::path> uploadDirectory;
    // Where voice messages are recorded from: a GStreamer source ("autoaudiosrc" is the
    // system's microphone; tests give a generated tone).
    std::string voiceSource = "autoaudiosrc";
  };

  // Without an account database, remembered accounts live in memory for the process.
  ClientCore(boost::asio::io_context& context, Scheduler& scheduler, AppStorage& storage,
             std::unique_ptr<AccountDatabase> accountDatabase, Options options);
  // Over a data directory's storage, as the programs run it: its key-value store, and the
  // remembered accounts in its database sealed by its vault. `storage` must outlive the core.
  ClientCore(boost::asio::io_context& context, Scheduler& scheduler, LocalStorage& storage,
             Options options);
  ~ClientCore();
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // Start-up: the instance's configuration, then the accounts, the REST client's token and the
  // sudo stores.
  boost::asio::awaitable<ClientStartup::Outcome> start();
  // Starts the gateway when the session is authenticated and no connection exists or is on its
  // way; skipped while an account switch runs or within 100 ms of the previous call. True when it
  // started one.
  bool ensureSessionStarted();
  // Where the client is ("/login", "/channels/@me", …); observers hear every move.
  std::string currentPath() const;
  // Where stores and views send the client.
  Navigator& navigator();
  [[nodiscard]] ChangeNotifier::Subscription subscribeToNavigation(
      ChangeNotifier::Listener listener);
  // Opens a link in place when it leads to a client path (a "nerix:" link, or an address of the
  // client's own origin); false for every other link, which leaves the client.
  bool openLink(std::string_view url);

  boost::asio::io_context& context() { return context_; }
  Scheduler& scheduler() { return scheduler_; }
  AppStorage& storage() { return storage_; }
  const Options& options() const { return options_; }
  // Which setting the core runs in and the native features of the shell around it.
  NativeUtils& native() { return *native_; }
  HttpClient& http() { return *http_; }
  RuntimeConfigStore& runtimeConfig() { return *runtimeConfig_; }
  SessionManager& session() { return *session_; }
  AccountStorage& accountStorage() { return *accountStorage_; }
  AccountManager& accounts() { return *accountManager_; }
  AuthenticationStore& authentication() { return *authentication_; }
  AuthSessionStore& authSessions() { return *authSessions_; }
  SudoStore& sudo() { return *sudo_; }
  SudoPromptStore& sudoPrompt() { return *sudoPrompt_; }
  PlatformAuthenticator& platformAuthenticator() { return *authenticator_; }
  InitializationStore& initialization() { return *initialization_; }
  GatewayDispatcher& dispatcher() { return *dispatcher_; }
  GatewayConnectionStore& gateway() { return *gateway_; }
  AuthActionCreators& authActions() { return *authActions_; }
  LoginFlow& loginFlow() { return *loginFlow_; }

  // The client's picture of the service, filled by READY and kept current by dispatches.
  EntityStoreSet& entities() { return *entities_; }
  MessageStore& messages() { return *messages_; }
  MessageReferenceStore& messageReferences() { return *references_; }
  MessageActionCreators& messageActions() { return *messageActions_; }
  CloudUpload& cloudUpload() { return *cloudUpload_; }
  UploadActionCreators& uploadActions() { return *uploadActions_; }
  const UploadLimits& uploadLimits() const { return *uploadLimits_; }
  MessageReactionsStore& messageReactions() { return *reactions_; }
  ReactionActionCreators& reactionActions() { return *reactionActions_; }
  ChannelPinsStore& channelPins() { return *pins_; }
  ChannelPinsActionCreators& pinActions() { return *pinActions_; }
  DialogStore& dialogs() { return *dialogs_; }
  ToastStore& toasts() { return *toasts_; }
  VoiceMessageActionCreators& voiceMessages() { return *voiceActions_; }
  // Whether voice messages can be recorded here: a microphone exists (asked once).
  bool canRecordVoice();
  ScheduledMessagesStore& scheduledMessages() { return *scheduledMessages_; }
  ScheduledMessageActionCreators& scheduledMessageActions() { return *scheduledActions_; }
  DraftStore& drafts() { return *drafts_; }
  SlowmodeStore& slowmode() { return *slowmode_; }
  MessageReplyStore& replies() { return *replies_; }
  ChannelStickerStore& channelStickers() { return *channelStickers_; }
  StickerSendUtils& stickerSend() { return *stickerSend_; }
  StickerStore& stickers();
  MessageEditStore& edits() { return *edits_; }
  TypingStore& typing() { return *typing_; }
  TypingUtils& typingUtils() { return *typingUtils_; }
  UserStore& users();
  GuildStore& guilds();
  GuildAvailabilityStore& guildAvailability();
  GuildListStore& guildList();
  GuildMemberStore& members();
  ChannelStore& channels();
  ChannelDisplayNameStore& channelNames();
  RelationshipStore& relationships();
  UserPinnedDMStore& pinnedDMs();
  UserSettingsStore& userSettings();
  SelectedGuildStore& selectedGuild();
  SelectedChannelStore& selectedChannel();
  EmojiStore& emojis();

  // Message content as the views show it: the render tree, and plain text for previews and
  // notifications.
  const markdown::MessageRenderer& messageRenderer() const { return *messageRenderer_; }
  const markdown::PlainTextRenderer& plainTextRenderer() const { return *plainTextRenderer_; }
  const markdown::TimestampFormatter& timestamps() const { return *timestamps_; }
  const StoreRenderEnvironment& renderEnvironment() const { return *renderEnvironment_; }

  // Navigation: the router with the route tree, what the address selects, the last location
  // and the navigation asked for by clicked notifications.
  Router& router() { return *router_; }
  NavigationStore& navigation() { return *navigation_; }
  LocationStore& locations() { return *locations_; }
  NotificationClickNavigation& notificationClicks() { return *notificationClicks_; }

 private:
  // How the parts reach one another: the small interfaces each store takes, implemented over the
  // others (ClientCore.cpp).
  class Wiring;

  void installDispatchHandlers();
  // The router at the start address, what it selects and what a route change sets off.
  void startNavigation();

  boost::asio::io_context& context_;
  Scheduler& scheduler_;
  AppStorage& storage_;
  Options options_;
  std::unique_ptr<CoroutineScope> scope_;
  std::unique_ptr<Wiring> wiring_;
  std::unique_ptr<NativeUtils> native_;
  std::unique_ptr<HttpTransport> transport_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<StorePersistence> persistence_;
  std::unique_ptr<RuntimeConfigStore> runtimeConfig_;
  std::unique_ptr<GeoIPStore> geo_;
  std::unique_ptr<AccountStorage> accountStorage_;
  std::unique_ptr<SessionManager> session_;
  std::unique_ptr<AuthenticationStore> authentication_;
  std::unique_ptr<AccountManager> accountManager_;
  std::unique_ptr<AuthSessionStore> authSessions_;
  std::unique_ptr<SudoStore> sudo_;
  std::unique_ptr<PlatformAuthenticator> authenticator_;
  std::unique_ptr<SudoPromptStore> sudoPrompt_;
  std::unique_ptr<InitializationStore> initialization_;
  std::unique_ptr<EntityStoreSet> entities_;
  std::unique_ptr<MessageStore> messages_;
  std::unique_ptr<MessageReferenceStore> references_;
  std::unique_ptr<DialogStore> dialogs_;
  std::unique_ptr<ToastStore> toasts_;
  std::unique_ptr<ScheduledMessagesStore> scheduledMessages_;
  std::unique_ptr<DraftStore> drafts_;
  std::unique_ptr<SlowmodeStore> slowmode_;
  std::unique_ptr<MessageReplyStore> replies_;
  std::unique_ptr<ChannelStickerStore> channelStickers_;
  std::unique_ptr<MessageEditStore> edits_;
  std::unique_ptr<TypingStore> typing_;
  std::unique_ptr<TypingIndicators> ownTyping_;
  std::unique_ptr<TypingUtils> typingUtils_;
  std::unique_ptr<CloudUpload> cloudUpload_;
  std::unique_ptr<UploadLimits> uploadLimits_;
  std::unique_ptr<MessageActionCreators> messageActions_;
  std::unique_ptr<UploadActionCreators> uploadActions_;
  std::unique_ptr<StickerSendUtils> stickerSend_;
  std::unique_ptr<ScheduledMessageActionCreators> scheduledActions_;
  std::unique_ptr<VoiceMessageRecorder> voiceRecorder_;
  std::unique_ptr<VoiceMessageDecoder> voiceDecoder_;
  std::unique_ptr<VoiceMessageActionCreators> voiceActions_;
  std::optional<bool> canRecordVoice_;
  std::unique_ptr<MessageReactionsStore> reactions_;
  std::unique_ptr<ReactionActionCreators> reactionActions_;
  std::unique_ptr<ChannelPinsStore> pins_;
  std::unique_ptr<ChannelPinsActionCreators> pinActions_;
  std::unique_ptr<StoreRenderEnvironment> renderEnvironment_;
  std::unique_ptr<markdown::TimestampFormatter> timestamps_;
  std::unique_ptr<markdown::MessageRenderer> messageRenderer_;
  std::unique_ptr<markdown::PlainTextRenderer> plainTextRenderer_;
  std::unique_ptr<GatewayDispatcher> dispatcher_;
  std::unique_ptr<GatewayConnectionStore> gateway_;
  std::unique_ptr<AuthActionCreators> authActions_;
  std::unique_ptr<LoginFlow> loginFlow_;
  std::unique_ptr<SessionStartEnsurer> ensurer_;
  std::unique_ptr<ClientStartup> startup_;
  std::unique_ptr<LocationStore> locations_;
  std::unique_ptr<NavigationStore> navigation_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<NavigationSideEffects> navigationSideEffects_;
  std::unique_ptr<NotificationClickNavigation> notificationClicks_;
  std::unique_ptr<SignInRedirects> signInRedirects_;
  std::unique_ptr<LastLocation> lastLocation_;
  std::function<void()> stopDeepLinks_;
};

}  // namespace nerix
