/*
 * Owns the gateway socket of one session. startSession builds a GatewaySocket from the
 * environment's token, endpoint and presence, and attach routes the socket's events to
 * handleEvent. handleEvent passes dispatches on to the dispatcher and turns state, open, error and
 * authentication events into the connection flags and environment calls. A generation counter,
 * raised by each start, lets the listener drop events from a socket that has since been replaced.
 * logout and disposeSocket tear the socket down, and state changes end with a change notification.
 */
#include "stores/gateway/GatewayConnectionStore.hpp"

#include <boost/json/serialize.hpp>

#include "lib/LocalDataWipe.hpp"

namespace nerix {

GatewayConnectionStore::GatewayConnectionStore(Scheduler& scheduler, WebSocketFactory factory,
                                               AppStorage& storage,
                                               InitializationStore& initialization,
                                               GatewayDispatcher& dispatcher,
                                               Environment& environment, Logger logger)
    : scheduler_(scheduler),
      factory_(std::move(factory)),
      storage_(storage),
      initialization_(initialization),
      dispatcher_(dispatcher),
      environment_(environment),
      logger_(std::move(logger)) {}

GatewayConnectionStore::~GatewayConnectionStore() {
  disposeSocket();
}

// The subscription is reset first, then the socket's listeners are stripped before it disconnects,
// so events raised while it closes reach no handler here; with no socket only the subscription is
// reset.
void GatewayConnectionStore::disposeSocket() {
  subscription_.reset();
  if (!socket_) return;
  socket_->removeAllListeners();
  socket_->disconnect(1000, "Cleaning up socket", false);
  socket_.reset();
}

// The comparison uses the token as passed, before the environment's fallback, so two calls that
// both pass nullopt for the same session user match.
void GatewayConnectionStore::startSession(std::optional<std::string> token) {
  const auto hint = environment_.sessionUserId();
  const auto desired = std::make_pair(token, hint);
  if (isConnecting_ && desiredSession_ == desired) {
    logger_.debug("Session start already in progress");
    return;
  }
  desiredSession_ = desired;
  // Each start takes a new generation; a later start makes the check below and this start's
  // listener stand down.
  const auto generation = ++generation_;
  isConnecting_ = true;
  isReady_ = false;
  environment_.connectionStarted();
  disposeSocket();
  initialization_.setConnecting();
  changes_.notifyChanged();

  // Clears the connecting flag and reports the failure; an empty message, as for a missing token,
  // skips the log.
  auto fail = [this](std::string_view message) {
    if (!message.empty()) logger_.error(message);
    isConnecting_ = false;
    environment_.connectionFailed();
    changes_.notifyChanged();
  };

  if (!token) token = environment_.sessionToken();
  if (!token || token->empty()) return fail("");

  GatewaySocket::Options options;
  try {
    options.properties = environment_.clientProperties();
  } catch (const std::exception& error) {
    return fail("Failed to gather client metadata for gateway identification");
  }
  // If a newer startSession ran meanwhile, that start owns the connection and this one stops
  // without touching it.
  if (generation != generation_) return;

  try {
    logger_.info("Using gateway compression: none");
    options.gatewayUrl = environment_.gatewayEndpoint();
    options.apiVersion = 1;
    options.token = *token;
    options.presence = environment_.localPresence();
    options.compression = "none";
    options.identifyFlags = 2;
    // Remembered so that, once the connection opens, this guild is recorded as synced for the new
    // session.
    initialGuildId_ = environment_.selectedGuildId();
    options.initialGuildId = initialGuildId_;
    // Fingerprint of the presence sent at identify, so syncPresence after opening sends an update
    // only if the presence changed since.
    lastPresenceFingerprint_ = presenceFingerprint(options.presence);
    auto socket = std::make_unique<GatewaySocket>(scheduler_, factory_, std::move(options),
                                                  logger_.child("socket"));
    // connect runs only after the socket is stored, because the listener drops every event whose
    // socket is not socket_.
    attach(*socket, generation);
    socket_ = std::move(socket);
    socket_->connect();
  } catch (const std::exception& error) {
    // Undoes a half-made attach so no listener or socket outlives the failure.
    subscription_.reset();
    socket_.reset();
    fail(std::string("Failed to connect to gateway: ") + error.what());
  }
}

void GatewayConnectionStore::attach(GatewaySocket& socket, std::uint64_t generation) {
  const GatewaySocket* target = &socket;
  // Both the socket's address and the generation must match, so events from a disposed or
  // superseded socket are ignored.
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
      environment_.gatewayError(event.errorCode, event.message);
      break;
    case GatewayEvent::Kind::FatalError:
      // Delivered from inside the socket's own handler: the cleanup, which destroys the socket,
      // runs right after it.
      if (!fatalCrashInProgress_) {
        fatalCrashInProgress_ = true;
        // Delay 0 moves the cleanup out of the socket's handler; the flag keeps a second fatal
        // event from queueing another cleanup.
        fatalTimer_ = scheduler_.schedule(0, [this] { fatalCrash(); });
      }
      break;
    case GatewayEvent::Kind::StateChange:
      // Reconnecting counts as connecting; only Disconnected clears readiness and the synced
      // guilds.
      isConnected_ = event.newState == GatewayState::Connected;
      isConnecting_ = event.newState == GatewayState::Connecting ||
                      event.newState == GatewayState::Reconnecting;
      if (event.newState == GatewayState::Disconnected) {
        isReady_ = false;
        environment_.connectionFailed();
        syncedGuilds_.clear();
      }
      changes_.notifyChanged();
      break;
    case GatewayEvent::Kind::Ready:
    case GatewayEvent::Kind::Resumed:
      handleConnectionOpen(event);
      break;
    case GatewayEvent::Kind::Disconnect:
      environment_.connectionLost();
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
  // Only READY takes a new session id from the socket; RESUMED keeps the previous one.
  if (event.kind == GatewayEvent::Kind::Ready && socket_) sessionId_ = socket_->getSessionId();
  // Maps the initial guild to the session it was synced in, e.g. guild 42 in session id s gives
  // syncedGuilds_[42] = s.
  if (initialGuildId_ && sessionId_) syncedGuilds_[*initialGuildId_] = *sessionId_;
  environment_.connectionReady();
  syncPresence();
  changes_.notifyChanged();
}

void GatewayConnectionStore::markReady() {
  isReady_ = true;
  changes_.notifyChanged();
}

void GatewayConnectionStore::handleAuthenticationFailure() {
  // Stored data, except drafts, is wiped before the session is torn down and the environment is
  // told of the refusal.
  LocalDataWipe::wipeKeepingDrafts(storage_);
  environment_.closeAllLayers();
  logout();
  environment_.connectionRefused();
}

void GatewayConnectionStore::fatalCrash() {
  logger_.error("Fatal gateway parsing failure, forcing crash cleanup");
  // Cleanup errors are logged and not rethrown, so the crash screen is still shown.
  try {
    logout();
    environment_.closeAllLayers();
  } catch (const std::exception& error) {
    logger_.error("Failed to complete fatal crash cleanup: ", error.what());
  }
  environment_.showCrashScreen();
}

void GatewayConnectionStore::logout() {
  disposeSocket();
  environment_.sessionCleanup();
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

void GatewayConnectionStore::requestGuildMembers(const GuildMemberRequest& request) {
  // Without a socket the request is dropped; snowflakes go out as strings, e.g. user ids 5 and 7
  // become "5" and "7".
  if (!socket_) return;
  std::vector<std::string> userIds;
  userIds.reserve(request.userIds.size());
  for (const auto id : request.userIds) userIds.push_back(id.toString());
  socket_->requestGuildMembers(request.guildId.toString(), request.query, request.limit,
                               std::move(userIds), request.presences, request.nonce);
}

void GatewayConnectionStore::subscribeToGuild(Snowflake guildId) {
  if (!socket_) return;
  // Sends {"subscriptions": {"<guild id>": {"active": true, "sync": true}}} for this one guild.
  boost::json::object subscription{{"active", true}, {"sync", true}};
  socket_->updateGuildSubscriptions(boost::json::object{
      {"subscriptions", boost::json::object{{guildId.toString(), std::move(subscription)}}}});
}

void GatewayConnectionStore::handleNetworkStatusChange(bool online) {
  if (socket_) socket_->handleNetworkStatusChange(online);
}

std::string GatewayConnectionStore::presenceFingerprint(const boost::json::object& presence) {
  boost::json::object print;
  // Keeps only these three keys, in this fixed order, so the serialized text compares reliably;
  // e.g. {"afk":false,"status":"idle","since":5} prints as {"status":"idle","afk":false}.
  for (const auto* key : {"status", "custom_status", "afk"}) {
    if (const auto* value = presence.if_contains(key)) print[key] = *value;
  }
  return boost::json::serialize(print);
}

void GatewayConnectionStore::syncPresence() {
  const auto presence = environment_.localPresence();
  auto print = presenceFingerprint(presence);
  // An unchanged fingerprint sends nothing; the fingerprint is stored even when there is no socket
  // to send on.
  if (print == lastPresenceFingerprint_) return;
  lastPresenceFingerprint_ = std::move(print);
  if (socket_) socket_->updatePresence(presence);
}

}  // namespace nerix
