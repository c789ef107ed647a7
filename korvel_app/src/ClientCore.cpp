#include "ClientCore.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "Endpoints.hpp"
#include "actions/AuthActionCreators.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/SessionStartEnsurer.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AccountStorage.hpp"
#include "lib/AppStorage.hpp"
#include "lib/BuildConfig.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/HeadlessPlatformAuthenticator.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponse.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/SessionManager.hpp"
#include "lib/SqliteAccountDatabase.hpp"
#include "lib/StorePersistence.hpp"
#include "lib/WebSocketConnection.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthSessionStore.hpp"
#include "stores/AuthenticationStore.hpp"
#include "stores/GeoIPStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/RuntimeSnapshotUtils.hpp"
#include "stores/SudoPromptStore.hpp"
#include "stores/SudoStore.hpp"
#include "stores/gateway/ConnectionDispatchHandlers.hpp"
#include "stores/gateway/EntityDispatchHandlers.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "utils/ClientInfoUtils.hpp"
#include "utils/NativeUtils.hpp"

namespace nerix {

ClientCore::ClientCore(boost::asio::io_context& context, Scheduler& scheduler, AppStorage& storage,
                       std::unique_ptr<AccountDatabase> accountDatabase, Options options)
    : context_(context), scheduler_(scheduler), storage_(storage), options_(std::move(options)) {
  const auto& build = BuildConfig::current();
  NativeUtils::Environment nativeEnvironment;
  nativeEnvironment.bridge = options_.nativeBridge;
  nativeEnvironment.navigator.userAgent = options_.userAgent;
  native_ = std::make_unique<NativeUtils>(context_.get_executor(), std::move(nativeEnvironment));
  HttpTransport::Options transportOptions;
  transportOptions.extraCertificateAuthority = options_.extraCertificateAuthority;
  transport_ = std::make_unique<HttpTransport>(context_, transportOptions);
  http_ = std::make_unique<HttpClient>(scheduler_, *transport_);
  persistence_ = std::make_unique<StorePersistence>(storage_);
  runtimeConfig_ = std::make_unique<RuntimeConfigStore>(
      *http_, *persistence_,
      RuntimeConfigStore::Options{build.bootstrapApiEndpoint, options_.clientOrigin,
                                  build.relayDirectoryUrl});
  geo_ = std::make_unique<GeoIPStore>(*http_);
  accountStorage_ =
      std::make_unique<AccountStorage>(scheduler_, storage_, std::move(accountDatabase));

  SessionEnvironment environment;
  RuntimeSnapshotUtils::bind(environment, *runtimeConfig_);
  // The gateway's logout also drops what the session filled (see `sessionCleanup`).
  environment.logoutGateway = [this] { gateway_->logout(); };
  environment.clearSudoToken = [this] { sudo_->clearToken(); };
  session_ = std::make_unique<SessionManager>(scheduler_, *http_, storage_, *accountStorage_,
                                              std::move(environment));
  authentication_ = std::make_unique<AuthenticationStore>(
      *session_, [this](std::string path) { navigate(std::move(path)); });

  AccountManagerHooks accountHooks;
  accountHooks.startGatewaySession = [this](std::optional<std::string> token) {
    gateway_->startSession(std::move(token));
  };
  accountHooks.navigate = [this](std::string path) { navigate(std::move(path)); };
  accountManager_ = std::make_unique<AccountManager>(*session_, *http_, std::move(accountHooks));
  authSessions_ = std::make_unique<AuthSessionStore>();
  sudo_ = std::make_unique<SudoStore>(scheduler_);
  authenticator_ = std::make_unique<HeadlessPlatformAuthenticator>();
  sudoPrompt_ = std::make_unique<SudoPromptStore>(*http_, *persistence_, *authenticator_);
  initialization_ = std::make_unique<InitializationStore>();
  dispatcher_ = std::make_unique<GatewayDispatcher>();
  createEntityStores();
  EntityStores entities = entities_->pointers();
  entities.messages = messages_.get();
  entities.subscribeToGuild = [this](Snowflake guildId) {
    auto* socket = gateway_ ? gateway_->socket() : nullptr;
    if (!socket) return;
    boost::json::object subscription{{"active", true}, {"sync", true}};
    socket->updateGuildSubscriptions(boost::json::object{
        {"subscriptions", boost::json::object{{guildId.toString(), std::move(subscription)}}}});
  };
  installEntityDispatchHandlers(*dispatcher_, entities);

  ConnectionDispatchTargets targets;
  targets.accountManager = accountManager_.get();
  targets.authentication = authentication_.get();
  targets.authSessions = authSessions_.get();
  targets.initialization = initialization_.get();
  targets.entities = entities;
  targets.spawn = [this](boost::asio::awaitable<void> work) {
    spawn(std::move(work), "Failed to update the account's user data");
  };
  installConnectionDispatchHandlers(*dispatcher_, std::move(targets));

  GatewayConnectionStore::Hooks hooks;
  hooks.sessionToken = [this] { return session_->token(); };
  hooks.sessionUserId = [this] { return session_->userId(); };
  hooks.connectionStarted = [this] { session_->handleConnectionStarted(); };
  hooks.connectionReady = [this] { session_->handleConnectionReady(); };
  hooks.connectionFailed = [this] { session_->handleConnectionFailed(); };
  hooks.connectionClosed = [this](int code) { authentication_->handleConnectionClosed(code); };
  hooks.connectionLost = [this] {
    messages_->handleConnectionClosed();
    entities_->permissions.handleConnectionClose();
  };
  // A logout, a refused token (close 4004) and a frame the client cannot read all end the
  // session: the old account's messages and entities go with it.
  hooks.sessionCleanup = [this] {
    messages_->handleSessionInvalidated();
    entities_->clear();
  };
  hooks.selectedGuildId = [this]() -> std::optional<std::string> {
    const auto guildId = entities_->selectedGuild.selectedGuildId();
    return guildId ? std::optional(guildId->toString()) : std::nullopt;
  };
  hooks.clientProperties = [this] {
    const auto environmentInfo = options_.environment
                                     ? *options_.environment
                                     : ClientInfoUtils::nativeEnvironment(options_.userAgent);
    return ClientInfoUtils::gatewayClientProperties(environmentInfo, BuildConfig::current(),
                                                    geo_->latitude, geo_->longitude);
  };
  hooks.localPresence = [] {
    return boost::json::object{
        {"status", "online"}, {"afk", false}, {"mobile", false}, {"custom_status", nullptr}};
  };
  WebSocketConnection::Options socketOptions;
  socketOptions.extraCertificateAuthority = options_.extraCertificateAuthority;
  gateway_ = std::make_unique<GatewayConnectionStore>(
      scheduler_, makeBeastWebSocketFactory(context_, socketOptions), storage_, *initialization_,
      *dispatcher_, [this] { return runtimeConfig_->config().gatewayEndpoint; }, std::move(hooks));

  AuthRequestSettings authSettings;
  authSettings.insideDesktopShell = options_.insideDesktopShell;
  authActions_ = std::make_unique<AuthActionCreators>(*http_, authSettings);
  LoginFlowHooks loginHooks;
  loginHooks.startGatewaySession = [this](std::optional<std::string> token) {
    gateway_->startSession(std::move(token));
  };
  loginHooks.navigate = [this](std::string target) { navigate(std::move(target)); };
  loginHooks.webAppBaseUrl = [this] { return runtimeConfig_->webAppBaseUrl(); };
  loginFlow_ = std::make_unique<LoginFlow>(*authActions_, *accountManager_, *authentication_,
                                           *authenticator_, authSettings, std::move(loginHooks));
  GatewayObservation observation;
  observation.isConnected = [this] { return gateway_->isConnected(); };
  observation.isConnecting = [this] { return gateway_->isConnecting(); };
  observation.hasSocket = [this] { return gateway_->socket() != nullptr; };
  ensurer_ = std::make_unique<SessionStartEnsurer>(
      scheduler_, *session_, std::move(observation),
      [this](std::optional<std::string> token) { gateway_->startSession(std::move(token)); });

  ClientStartup::Options startupOptions;
  startupOptions.geoEndpoint = options_.geoEndpoint;
  startup_ = std::make_unique<ClientStartup>(*runtimeConfig_, *geo_, startupOptions);
  startup_->addStep("accounts", [this]() -> boost::asio::awaitable<void> {
    co_await accountManager_->bootstrap();
  });
  startup_->addStep("session token", [this]() -> boost::asio::awaitable<void> {
    http_->setAuthTokenProvider([this] { return session_->token(); });
    co_return;
  });
  startup_->addStep("sudo", [this]() -> boost::asio::awaitable<void> {
    sudo_->init(*http_, [this](std::optional<std::string> token) {
      sudoPrompt_->handleTokenReceived(token);
    });
    sudoPrompt_->init();
    co_return;
  });
}

ClientCore::ClientCore(boost::asio::io_context& context, Scheduler& scheduler,
                       LocalStorage& storage, Options options)
    : ClientCore(context, scheduler, *storage.appStorage,
                 std::make_unique<SqliteAccountDatabase>(storage.database, storage.vault),
                 std::move(options)) {}

ClientCore::~ClientCore() {
  // The gateway goes first: its socket must not call into stores already gone.
  gateway_.reset();
}

boost::asio::awaitable<ClientStartup::Outcome> ClientCore::start() {
  const auto outcome = co_await startup_->run();
  co_return outcome;
}

void ClientCore::createEntityStores() {
  EntityStoreSet::Hooks hooks;
  hooks.instanceDomain = [this] { return runtimeConfig_->localInstanceDomain(); };
  hooks.currentPath = [this] { return currentPath_; };
  hooks.navigate = [this](const std::string& path) { navigate(path); };
  hooks.patchSettings = [this](boost::json::object changes) -> boost::asio::awaitable<void> {
    co_await http_->patch(std::string(Endpoints::USER_SETTINGS),
                          HttpBody(boost::json::value(std::move(changes))));
  };
  hooks.sendMemberRequest = [this](const GuildMemberStore::MemberRequest& request) {
    auto* socket = gateway_ ? gateway_->socket() : nullptr;
    if (!socket) return;
    std::vector<std::string> userIds;
    userIds.reserve(request.userIds.size());
    for (const auto id : request.userIds) userIds.push_back(id.toString());
    socket->requestGuildMembers(request.guildId.toString(), request.query, request.limit,
                                std::move(userIds), request.presences, request.nonce);
  };
  hooks.persistence = persistence_.get();
  entities_ = std::make_unique<EntityStoreSet>(scheduler_, std::move(hooks));

  MessageStore::Hooks messageHooks;
  messageHooks.currentChannelId = [this] { return entities_->selectedChannel.currentChannelId(); };
  messageHooks.selectedGuildId = [this]() -> std::optional<std::string> {
    if (const auto& part = entities_->selectedChannel.currentGuildPart()) return part;
    const auto guildId = entities_->selectedGuild.selectedGuildId();
    return guildId ? std::optional(guildId->toString()) : std::nullopt;
  };
  messageHooks.selectedChannelId = [this](Snowflake guildId) {
    return entities_->selectedChannel.selectedChannelId(guildId.toString());
  };
  messageHooks.isConnected = [this] { return gateway_ && gateway_->isConnected(); };
  messageHooks.ensureMembersLoaded = [this](Snowflake guildId, const std::vector<Snowflake>& ids) {
    entities_->members.ensureMembersLoaded(guildId, ids);
  };
  messageHooks.userAgent = options_.userAgent;
  messages_ = std::make_unique<MessageStore>(entities_->users, entities_->channels,
                                             entities_->guilds, entities_->relationships, *http_,
                                             context_.get_executor(), std::move(messageHooks));
  // Selecting a channel loads its window.
  channelSelection_ = entities_->selectedChannel.subscribe([this] {
    auto selection = std::make_pair(entities_->selectedChannel.currentGuildPart(),
                                    entities_->selectedChannel.currentChannelId());
    if (selection == lastChannelSelection_) return;
    lastChannelSelection_ = selection;
    messages_->handleChannelSelect(selection.first, selection.second);
  });
}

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

bool ClientCore::ensureSessionStarted() {
  return ensurer_->ensure();
}

void ClientCore::navigate(std::string path) {
  currentPath_ = path;
  if (navigator_) navigator_(std::move(path));
}

void ClientCore::spawn(boost::asio::awaitable<void> work, std::string what) {
  boost::asio::co_spawn(context_, std::move(work), [what](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Logger("ClientCore").warn(what, ": ", e.what());
    }
  });
}

}  // namespace nerix
