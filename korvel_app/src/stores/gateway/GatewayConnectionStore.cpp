#include "stores/gateway/GatewayConnectionStore.hpp"

#include <boost/json/serialize.hpp>

#include "lib/LocalDataWipe.hpp"

namespace nerix {

namespace {
template <typename F, typename... Args>
void call(const F& function, Args&&... args) {
  if (function) function(std::forward<Args>(args)...);
}
}  // namespace

GatewayConnectionStore::GatewayConnectionStore(Scheduler& scheduler, WebSocketFactory factory,
                                               AppStorage& storage,
                                               InitializationStore& initialization,
                                               GatewayDispatcher& dispatcher,
                                               std::function<std::string()> gatewayEndpoint,
                                               Hooks hooks, Logger logger)
    : scheduler_(scheduler),
      factory_(std::move(factory)),
      storage_(storage),
      initialization_(initialization),
      dispatcher_(dispatcher),
      gatewayEndpoint_(std::move(gatewayEndpoint)),
      hooks_(std::move(hooks)),
      logger_(std::move(logger)) {}

GatewayConnectionStore::~GatewayConnectionStore() {
  disposeSocket();
}

void GatewayConnectionStore::disposeSocket() {
  subscription_.reset();
  if (!socket_) return;
  socket_->removeAllListeners();
  socket_->disconnect(1000, "Cleaning up socket", false);
  socket_.reset();
}

void GatewayConnectionStore::startSession(std::optional<std::string> token) {
  const auto hint = hooks_.sessionUserId ? hooks_.sessionUserId() : std::nullopt;
  const auto desired = std::make_pair(token, hint);
  if (isConnecting_ && desiredSession_ == desired) {
    logger_.debug("Session start already in progress");
    return;
  }
  desiredSession_ = desired;
  const auto generation = ++generation_;
  isConnecting_ = true;
  isReady_ = false;
  call(hooks_.connectionStarted);
  disposeSocket();
  initialization_.setConnecting();
  changes_.notifyChanged();

  auto fail = [this](std::string_view message) {
    if (!message.empty()) logger_.error(message);
    isConnecting_ = false;
    call(hooks_.connectionFailed);
    changes_.notifyChanged();
  };

  if (!token && hooks_.sessionToken) token = hooks_.sessionToken();
  if (!token || token->empty()) return fail("");

  GatewaySocket::Options options;
  try {
    options.properties =
        hooks_.clientProperties ? hooks_.clientProperties() : boost::json::object{};
  } catch (const std::exception& error) {
    return fail("Failed to gather client metadata for gateway identification");
  }
  if (generation != generation_) return;

  try {
    logger_.info("Using gateway compression: none");
    options.gatewayUrl = gatewayEndpoint_();
    options.apiVersion = 1;
    options.token = *token;
    options.presence = hooks_.localPresence ? hooks_.localPresence() : boost::json::object{};
    options.compression = "none";
    options.identifyFlags = 2;
    initialGuildId_ = hooks_.selectedGuildId ? hooks_.selectedGuildId() : std::nullopt;
    options.initialGuildId = initialGuildId_;
    lastPresenceFingerprint_ = presenceFingerprint(options.presence);
    auto socket = std::make_unique<GatewaySocket>(scheduler_, factory_, std::move(options),
                                                  logger_.child("socket"));
    attach(*socket, generation);
    socket_ = std::move(socket);
    socket_->connect();
  } catch (const std::exception& error) {
    subscription_.reset();
    socket_.reset();
    fail(std::string("Failed to connect to gateway: ") + error.what());
  }
}

void GatewayConnectionStore::attach(GatewaySocket& socket, std::uint64_t generation) {
  const GatewaySocket* target = &socket;
  subscription_ = socket.subscribe([this, target, generation](const GatewayEvent& event) {
    if (socket_.get() != target || generation != generation_) return;
    handleEvent(event);
  });
}

void GatewayConnectionStore::handleEvent(const GatewayEvent& event) {
  switch (event.kind) {
    case GatewayEvent::Kind::Dispatch: {
      DispatchContext context;
      context.frame = event.frame;
      context.socket = socket_.get();
      context.lastReadySessionId = &lastReadySessionId_;
      context.ready = [this] { markReady(); };
      dispatcher_.dispatch(event.name, event.data(), context);
      break;
    }
    case GatewayEvent::Kind::GatewayError:
      logger_.warn("Gateway error: [", event.errorCode, "] ", event.message);
      call(hooks_.gatewayError, event.errorCode, event.message);
      break;
    case GatewayEvent::Kind::FatalError:
      // Delivered from inside the socket's own handler: the cleanup, which destroys the socket,
      // runs right after it.
      if (!fatalCrashInProgress_) {
        fatalCrashInProgress_ = true;
        fatalTimer_ = scheduler_.schedule(0, [this] { fatalCrash(); });
      }
      break;
    case GatewayEvent::Kind::StateChange:
      isConnected_ = event.newState == GatewayState::Connected;
      isConnecting_ = event.newState == GatewayState::Connecting ||
                      event.newState == GatewayState::Reconnecting;
      if (event.newState == GatewayState::Disconnected) {
        isReady_ = false;
        call(hooks_.connectionFailed);
        syncedGuilds_.clear();
      }
      changes_.notifyChanged();
      break;
    case GatewayEvent::Kind::Ready:
    case GatewayEvent::Kind::Resumed:
      handleConnectionOpen(event);
      break;
    case GatewayEvent::Kind::Disconnect:
      call(hooks_.connectionLost);
      break;
    case GatewayEvent::Kind::AuthenticationFailed:
      handleAuthenticationFailure();
      break;
    default:
      break;
  }
}

void GatewayConnectionStore::handleConnectionOpen(const GatewayEvent& event) {
  isConnected_ = true;
  isConnecting_ = false;
  isReady_ = true;
  if (event.kind == GatewayEvent::Kind::Ready && socket_) sessionId_ = socket_->getSessionId();
  if (initialGuildId_ && sessionId_) syncedGuilds_[*initialGuildId_] = *sessionId_;
  call(hooks_.connectionReady);
  syncPresence();
  changes_.notifyChanged();
}

void GatewayConnectionStore::markReady() {
  isReady_ = true;
  changes_.notifyChanged();
}

void GatewayConnectionStore::handleAuthenticationFailure() {
  LocalDataWipe::wipeKeepingDrafts(storage_);
  call(hooks_.closeAllLayers);
  logout();
  call(hooks_.connectionClosed, 4004);
}

void GatewayConnectionStore::fatalCrash() {
  logger_.error("Fatal gateway parsing failure, forcing crash cleanup");
  try {
    logout();
    call(hooks_.closeAllLayers);
  } catch (const std::exception& error) {
    logger_.error("Failed to complete fatal crash cleanup: ", error.what());
  }
  call(hooks_.showCrashScreen);
}

void GatewayConnectionStore::logout() {
  disposeSocket();
  call(hooks_.sessionCleanup);
  initialization_.reset();
  isConnected_ = false;
  isConnecting_ = false;
  isReady_ = false;
  sessionId_.reset();
  desiredSession_.reset();
  initialGuildId_.reset();
  syncedGuilds_.clear();
  changes_.notifyChanged();
}

void GatewayConnectionStore::handleNetworkStatusChange(bool online) {
  if (socket_) socket_->handleNetworkStatusChange(online);
}

std::string GatewayConnectionStore::presenceFingerprint(const boost::json::object& presence) {
  boost::json::object print;
  for (const auto* key : {"status", "custom_status", "afk"}) {
    if (const auto* value = presence.if_contains(key)) print[key] = *value;
  }
  return boost::json::serialize(print);
}

void GatewayConnectionStore::syncPresence() {
  if (!hooks_.localPresence) return;
  const auto presence = hooks_.localPresence();
  auto print = presenceFingerprint(presence);
  if (print == lastPresenceFingerprint_) return;
  lastPresenceFingerprint_ = std::move(print);
  if (socket_) socket_->updatePresence(presence);
}

}  // namespace nerix
