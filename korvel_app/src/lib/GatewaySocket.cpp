/*
 * Drives one gateway session over a WebSocket. connect() opens the socket and waits for HELLO.
 * route() reacts to each parsed frame: it identifies or resumes, tracks the sequence and runs the
 * heartbeat, and failures lead to reconnects scheduled with backoff. The state, session id,
 * sequence and timers are shared by all handlers. Outgoing events are queued by emit() and
 * delivered by a zero-delay scheduled flush; only FatalError is delivered at once. alive_ is
 * cleared on destruction so that running callbacks can tell whether to continue.
 */
#include "lib/GatewaySocket.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cmath>
#include <random>
#include <unordered_set>

#include "lib/GatewayOpcode.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

namespace json = boost::json;

namespace {

// The engine is shared, so every copy of the returned function draws from one sequence; the
// backoff's jitter uses the same source.
GatewaySocket::RandomSource seededRandomSource() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

// Reconnect delays run 1 s, 2 s, 4 s, 8 s, then 10 s, each spread by up to 25% and kept within
// 1–10 s.
ExponentialBackoff::Options reconnectBackoff() {
  ExponentialBackoff::Options options;
  options.minDelay = 1000;
  options.maxDelay = 10000;
  options.factor = 2;
  options.jitter = true;
  options.jitterFactor = 0.25;
  return options;
}

// Accepts any JSON number that fits int64, truncating doubles toward zero (3.9 becomes 3); a
// missing value or any other type gives nullopt.
std::optional<std::int64_t> integerOf(const json::value* value) {
  if (!value) return std::nullopt;
  if (value->is_int64()) return value->as_int64();
  if (value->is_uint64() && value->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value->as_uint64());
  }
  if (value->is_double() && std::isfinite(value->as_double())) {
    return static_cast<std::int64_t>(value->as_double());
  }
  return std::nullopt;
}

// Like integerOf but keeps fractions; used for the heartbeat interval.
std::optional<double> numberOf(const json::value* value) {
  if (!value) return std::nullopt;
  if (value->is_int64()) return static_cast<double>(value->as_int64());
  if (value->is_uint64()) return static_cast<double>(value->as_uint64());
  if (value->is_double() && std::isfinite(value->as_double())) return value->as_double();
  return std::nullopt;
}

}  // namespace

GatewaySocket::GatewaySocket(Scheduler& scheduler, WebSocketFactory factory, Options options,
                             Logger logger, RandomSource random)
    : scheduler_(scheduler),
      factory_(std::move(factory)),
      options_(std::move(options)),
      logger_(std::move(logger)),
      random_(random ? std::move(random) : seededRandomSource()),
      backoff_(reconnectBackoff(), random_) {}

// alive_ is cleared first so that a callback still on the stack, such as flushEvents or a
// heartbeat tick, stops touching members once a listener has destroyed the socket.
GatewaySocket::~GatewaySocket() {
  *alive_ = false;
  listeners_.clear();
  disposeWebSocket();
}

std::string GatewaySocket::buildUrl(const Options& options) {
  // An empty string parses as a valid reference, so it is rejected explicitly.
  const auto parsed = boost::urls::parse_uri_reference(options.gatewayUrl);
  if (!parsed || options.gatewayUrl.empty()) {
    throw ConfigurationError("Invalid gateway URL: " + options.gatewayUrl);
  }
  boost::urls::url url(*parsed);
  // set() replaces any v, encoding or compress parameter already present in the configured URL.
  url.params().set("v", std::to_string(options.apiVersion));
  url.params().set("encoding", "json");
  url.params().set("compress", options.compression);
  return std::string(url.buffer());
}

// With an interval of 41250, the base is floor(33000) = 33000 and the spread is min(1500, 2062) =
// 1500, so the delay lies in 33000–34500. A negative interval means 1 s.
std::int64_t GatewaySocket::nextHeartbeatDelay(double intervalMs, double random) {
  if (intervalMs < 0) return 1000;
  const auto base =
      std::max<std::int64_t>(1000, static_cast<std::int64_t>(std::floor(0.8 * intervalMs)));
  const auto spread =
      std::min<std::int64_t>(1500, static_cast<std::int64_t>(std::floor(0.05 * intervalMs)));
  const auto jitter =
      static_cast<std::int64_t>(std::floor(random * static_cast<double>(spread + 1)));
  // The min keeps jitter at or below spread even if random reaches 1.
  return base + std::min(jitter, spread);
}

// The range is inclusive: randomBetween(0, 1000) picks one of 1001 values, and the min guards
// against a random value of 1.
std::int64_t GatewaySocket::randomBetween(std::int64_t low, std::int64_t high) {
  const auto span = static_cast<double>(high - low + 1);
  return std::min(high, low + static_cast<std::int64_t>(std::floor(random_() * span)));
}

bool GatewaySocket::isConnected() const {
  return state_ == GatewayState::Connected && webSocket_ && webSocket_->isOpen();
}

// A session can resume only while the last ACK lies within RESUMABLE_WINDOW_MS, or, if no ACK has
// arrived, the last heartbeat sent does; with neither yet, any known session counts.
bool GatewaySocket::canResume() const {
  if (!sessionId_) return false;
  const auto now = scheduler_.nowMs();
  if (lastAckAt_) return now - *lastAckAt_ < RESUMABLE_WINDOW_MS;
  return !lastHeartbeatSentAt_ || now - *lastHeartbeatSentAt_ < RESUMABLE_WINDOW_MS;
}

// Opening and closing.

void GatewaySocket::connect() {
  // Calls made while a connection is pending or up are ignored; calls in the Reconnecting and
  // Disconnected states proceed.
  if (state_ == GatewayState::Connecting || state_ == GatewayState::Connected) {
    logger_.debug("Ignoring connect: already connecting or connected");
    return;
  }
  // Clearing the flag lets a later close lead to reconnects again.
  userInitiatedDisconnect_ = false;
  reconnectTimer_.cancel();
  setState(GatewayState::Connecting);
  // Drops any previous connection, and a fresh decoder is made for each connection.
  disposeWebSocket();
  try {
    const auto url = buildUrl(options_);
    decoder_ = std::make_unique<GatewayFrameDecoder>(options_.compression);
    webSocket_ = factory_();
    WebSocketConnection::Handlers handlers;
    handlers.onOpen = [this] { handleOpen(); };
    handlers.onMessage = [this](std::string_view data, bool binary) {
      handleMessage(data, binary);
    };
    handlers.onClose = [this](int code, std::string reason, bool clean) {
      handleClose(code, std::move(reason), clean);
    };
    handlers.onError = [this](std::string message) { handleError(std::move(message)); };
    logger_.info("Connecting to gateway");
    webSocket_->open(url, std::move(handlers));
  } catch (const std::exception& error) {
    logger_.error("Failed to open gateway connection: ", error.what());
    connectionFailure();
    return;
  }
  // Without HELLO in time the connection is closed as resumable, so it reconnects through
  // scheduleReconnect().
  helloTimer_ = scheduler_.schedule(HELLO_TIMEOUT_MS, [this] {
    logger_.warn("HELLO not received in time");
    disconnect(4000, "Hello timeout", true);
  });
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::Connecting;
  emit(std::move(event));
}

void GatewaySocket::disconnect(int code, std::string reason, bool resumable) {
  // resumable=false marks the disconnect as the user's, so the close event that follows leaves the
  // state Disconnected instead of reconnecting.
  userInitiatedDisconnect_ = !resumable;
  helloTimer_.cancel();
  reconnectTimer_.cancel();
  invalidSessionTimer_.cancel();
  stopHeartbeat();
  // Only an open connection is closed; the object stays until the close handler or the next
  // connect() drops it.
  if (webSocket_ && webSocket_->isOpen()) webSocket_->close(code, std::move(reason));
  if (resumable) {
    setState(GatewayState::Reconnecting);
    scheduleReconnect();
  } else {
    setState(GatewayState::Disconnected);
  }
}

// Unlike disconnect(), this forgets the session and the backoff progress, so the next connection
// identifies afresh and reconnect delays start again at the minimum.
void GatewaySocket::reset(bool reconnect) {
  helloTimer_.cancel();
  reconnectTimer_.cancel();
  invalidSessionTimer_.cancel();
  stopHeartbeat();
  clearSession();
  backoff_.reset();
  disposeWebSocket();
  setState(GatewayState::Disconnected);
  if (reconnect) connect();
}

void GatewaySocket::handleNetworkStatusChange(bool online) {
  // Coming online connects at once and leaves reconnectImmediately_ set, so if this attempt fails
  // the next retry has no delay. Going offline closes resumably, so the session can still be
  // resumed.
  if (online && (state_ == GatewayState::Disconnected || state_ == GatewayState::Reconnecting)) {
    reconnectImmediately_ = true;
    connect();
  } else if (!online && state_ == GatewayState::Connected) {
    disconnect(1000, "Network offline", true);
  }
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::NetworkStatusChange;
  event.online = online;
  emit(std::move(event));
}

void GatewaySocket::disposeWebSocket() {
  // Destroying the connection removes its callbacks and closes it with 1000.
  webSocket_.reset();
  decoder_.reset();
}

void GatewaySocket::handleOpen() {
  logger_.debug("Gateway connection open");
}

void GatewaySocket::handleClose(int code, std::string reason, bool clean) {
  logger_.info("Gateway closed: code ", code, ", reason \"", reason, "\"");
  helloTimer_.cancel();
  invalidSessionTimer_.cancel();
  stopHeartbeat();
  // The connection has ended; dropping it here keeps a later connect() from closing it again.
  webSocket_.reset();
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::Disconnect;
  event.code = code;
  event.reason = std::move(reason);
  event.clean = clean;
  emit(std::move(event));
  // 4004 ends the session for good: no reconnect is scheduled and the owner receives
  // AuthenticationFailed.
  if (code == 4004) {
    authenticationFailure();
  } else if (userInitiatedDisconnect_) {
    setState(GatewayState::Disconnected);
  } else {
    connectionFailure();
  }
}

void GatewaySocket::handleError(std::string message) {
  logger_.warn("WebSocket error: ", message);
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::Error;
  event.message = std::move(message);
  emit(std::move(event));
  // An error also reconnects; if a close event follows, scheduleReconnect() sees the pending timer
  // and ignores the second request.
  connectionFailure();
}

void GatewaySocket::connectionFailure() {
  if (userInitiatedDisconnect_) {
    setState(GatewayState::Disconnected);
    return;
  }
  setState(GatewayState::Reconnecting);
  scheduleReconnect();
}

void GatewaySocket::authenticationFailure() {
  logger_.warn("Authentication failed: clearing client state and logging out");
  setState(GatewayState::Disconnected);
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::AuthenticationFailed;
  event.code = 4004;
  emit(std::move(event));
}

void GatewaySocket::scheduleReconnect() {
  // Only one reconnect is ever pending; failures before it fires add nothing.
  if (reconnectTimer_.isPending()) {
    logger_.debug("Reconnect already scheduled, ignoring");
    return;
  }
  std::int64_t delay = 0;
  const auto now = scheduler_.nowMs();
  if (reconnectImmediately_) {
    reconnectImmediately_ = false;
  } else if (lastReconnectAttemptAt_ && now - *lastReconnectAttemptAt_ < MIN_RECONNECT_GAP_MS) {
    delay = MIN_RECONNECT_GAP_MS;
  } else {
    lastReconnectAttemptAt_ = now;
    delay = backoff_.next();
  }
  logger_.info("Reconnecting in ", delay, " ms");
  reconnectTimer_ = scheduler_.schedule(delay, [this] {
    // Checked when the timer fires, not when it is scheduled, because the resumable window may
    // lapse during the delay.
    if (sessionId_ && !canResume()) {
      logger_.info("Session no longer resumable, clearing state");
      clearSession();
    }
    connect();
  });
}

// Frames.

void GatewaySocket::handleMessage(std::string_view data, bool binary) {
  std::shared_ptr<const json::value> frame;
  try {
    // Without a decoder the data is taken as text as it is.
    const auto text = decoder_ ? decoder_->decode(data, binary) : std::optional(data);
    if (!text) {
      logger_.debug("Awaiting additional compressed chunks");
      return;
    }
    // Parsed with the default allocator: an arena per frame was no faster here and held a large
    // READY's memory longer (see gateway_bench).
    auto parsed = std::make_shared<json::value>(json::parse(*text));
    // Frames that are valid JSON but not objects are refused, so route() can call as_object()
    // without checking.
    if (!parsed->is_object()) throw ProtocolError("Gateway frame is not a JSON object");
    frame = std::move(parsed);
    route(frame);
  } catch (...) {
    // Anything thrown while decoding, parsing or routing ends the connection without resume, and
    // the original exception travels with the FatalError event.
    const auto error = std::current_exception();
    std::string detail = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      detail = e.what();
    } catch (...) {
    }
    logger_.error("Fatal gateway decode/parsing error: ", detail);
    disconnect(4002, "Fatal message decode error", false);
    GatewayEvent event;
    event.kind = GatewayEvent::Kind::FatalError;
    event.error = error;
    event.message = detail;
    // Delivered at once; a listener may destroy this socket, so nothing runs after it.
    listeners_.notify(event);
  }
}

void GatewaySocket::route(const std::shared_ptr<const json::value>& frame) {
  const auto& object = frame->as_object();
  const auto op = integerOf(object.if_contains("op"));
  const auto* data = object.if_contains("d");
  // Sequence numbers are tracked only for dispatch frames (op 0); a missing op never equals 0.
  if (op == 0) trackSequence(object);
  // A missing or non-numeric op becomes -1 and matches no case; the Message event still follows.
  switch (static_cast<GatewayOpcode>(op.value_or(-1))) {
    case GatewayOpcode::DISPATCH: {
      const auto* name = object.if_contains("t");
      if (!name || !name->is_string()) break;
      const std::string eventName(name->as_string());
      if (eventName == "READY") {
        const auto* session =
            data && data->is_object() ? data->as_object().if_contains("session_id") : nullptr;
        if (session && session->is_string()) {
          // A READY without a string session_id leaves no session, so later reconnects identify
          // instead of resuming.
          sessionId_ = std::string(session->as_string());
        } else {
          sessionId_.reset();
        }
        // A full handshake resets the backoff, so a later drop reconnects after about 1 s again.
        backoff_.reset();
        setState(GatewayState::Connected);
        GatewayEvent ready;
        ready.kind = GatewayEvent::Kind::Ready;
        ready.frame = frame;
        emit(std::move(ready));
      } else if (eventName == "RESUMED") {
        setState(GatewayState::Connected);
        backoff_.reset();
        GatewayEvent resumed;
        resumed.kind = GatewayEvent::Kind::Resumed;
        resumed.frame = frame;
        emit(std::move(resumed));
      }
      // Every dispatch, READY and RESUMED included, is also delivered as a Dispatch event after
      // its own event.
      GatewayEvent dispatch;
      dispatch.kind = GatewayEvent::Kind::Dispatch;
      dispatch.frame = frame;
      dispatch.name = eventName;
      emit(std::move(dispatch));
      break;
    }
    case GatewayOpcode::HEARTBEAT:
      // A beat the server asks for is sent even while an ACK is still awaited.
      sendHeartbeat(true);
      break;
    case GatewayOpcode::HEARTBEAT_ACK:
      handleHeartbeatAck();
      break;
    case GatewayOpcode::HELLO: {
      helloTimer_.cancel();
      invalidSessionTimer_.cancel();
      const auto* interval =
          data && data->is_object() ? data->as_object().if_contains("heartbeat_interval") : nullptr;
      startHeartbeat(numberOf(interval));
      // HELLO decides between resume and identify: a known session still inside its window resumes
      // from the tracked sequence.
      if (canResume()) {
        sendResume();
      } else {
        sendIdentify();
      }
      break;
    }
    case GatewayOpcode::INVALID_SESSION: {
      invalidSessionTimer_.cancel();
      // Only a literal true counts as resumable; any other payload clears the session, so the
      // retry identifies anew.
      const bool resumable = data && data->is_bool() && data->as_bool();
      if (!resumable) clearSession();
      // The retry waits between 2500 and 3500 ms.
      const auto delay = 2500 + randomBetween(0, 1000);
      logger_.info("Invalid session (resumable: ", resumable, "), retrying in ", delay, " ms");
      invalidSessionTimer_ = scheduler_.schedule(delay, [this, resumable] {
        if (resumable) {
          sendResume();
        } else {
          sendIdentify();
        }
      });
      break;
    }
    case GatewayOpcode::RECONNECT:
      // A server-requested reconnect skips the backoff delay, and the resumable close keeps the
      // session for RESUME.
      reconnectImmediately_ = true;
      disconnect(4000, "Server requested reconnect", true);
      break;
    case GatewayOpcode::GATEWAY_ERROR: {
      GatewayEvent event;
      event.kind = GatewayEvent::Kind::GatewayError;
      if (data && data->is_object()) {
        const auto& d = data->as_object();
        if (const auto* code = d.if_contains("code"); code && code->is_string()) {
          event.errorCode = std::string(code->as_string());
        }
        if (const auto* message = d.if_contains("message"); message && message->is_string()) {
          event.message = std::string(message->as_string());
        }
      }
      logger_.error("Gateway error received [", event.errorCode, "] ", event.message);
      emit(std::move(event));
      break;
    }
    default:
      break;
  }
  // Every frame, whatever its opcode, ends with a Message event, queued after any events its
  // handling emitted.
  GatewayEvent message;
  message.kind = GatewayEvent::Kind::Message;
  message.frame = frame;
  emit(std::move(message));
}

// Heartbeat.

void GatewaySocket::startHeartbeat(std::optional<double> intervalMs) {
  stopHeartbeat();
  heartbeatInterval_ = intervalMs;
  // A missing or zero interval leaves the heartbeat off; stopHeartbeat() has already cleared the
  // old timers and the awaited ACK.
  if (intervalMs && *intervalMs != 0) scheduleBeat();
}

void GatewaySocket::stopHeartbeat() {
  heartbeatTimer_.cancel();
  heartbeatRetryTimer_.cancel();
  ackTimer_.cancel();
  awaitingAck_ = false;
  // Clearing the interval is what tells a running tick not to schedule the next one.
  heartbeatInterval_.reset();
}

void GatewaySocket::scheduleBeat() {
  if (!heartbeatInterval_ || *heartbeatInterval_ == 0) return;
  const auto delay = nextHeartbeatDelay(*heartbeatInterval_, random_());
  heartbeatTimer_ = scheduler_.schedule(delay, [this] {
    // Copied before sending, so the check below stays valid even if the socket is destroyed during
    // sendHeartbeat().
    const auto alive = alive_;
    sendHeartbeat(false);
    // A failed beat stops the heartbeat; only a running one gets its next tick.
    if (*alive && heartbeatInterval_) scheduleBeat();
  });
}

void GatewaySocket::sendHeartbeat(bool serverRequested) {
  const auto now = scheduler_.nowMs();
  // A scheduled beat is held back while the previous ACK is missing. With an interval of 41250,
  // the threshold is min(15000, 30937) = 15000: 4000 ms after the last send it retries in 11000
  // ms, and at 15000 ms or more it forces a reconnect.
  if (!serverRequested && awaitingAck_) {
    const auto elapsed = lastHeartbeatSentAt_ ? now - *lastHeartbeatSentAt_ : 0;
    const std::int64_t threshold =
        heartbeatInterval_
            ? std::min<std::int64_t>(
                  15000, std::max<std::int64_t>(500, static_cast<std::int64_t>(
                                                         std::floor(0.75 * *heartbeatInterval_))))
            : 15000;
    std::int64_t retryIn = 0;
    if (elapsed < threshold) {
      retryIn = std::max<std::int64_t>(500, threshold - elapsed);
    } else if (elapsed < 15000) {
      retryIn = std::max<std::int64_t>(500, 15000 - elapsed);
    } else {
      logger_.warn("Heartbeat ACK not received, forcing reconnect");
      failHeartbeat();
      return;
    }
    heartbeatRetryTimer_ = scheduler_.schedule(retryIn, [this] { sendHeartbeat(false); });
    return;
  }
  // d carries the tracked sequence, which is 0 after clearSession().
  if (!webSocket_ || !webSocket_->isOpen() ||
      !webSocket_->send(json::serialize(json::object{{"op", 1}, {"d", sequence_}}))) {
    logger_.warn("Failed to transmit heartbeat");
    failHeartbeat();
    return;
  }
  awaitingAck_ = true;
  lastHeartbeatSentAt_ = now;
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::Heartbeat;
  event.sequence = sequence_;
  emit(std::move(event));
  // ACK_TIMEOUT_MS after each send, a still-missing ACK forces a reconnect, apart from the
  // held-back beat logic above.
  ackTimer_ = scheduler_.schedule(ACK_TIMEOUT_MS, [this] {
    if (!awaitingAck_) return;
    logger_.warn("Heartbeat ACK timeout");
    failHeartbeat();
  });
  // Answering the server restarts the regular schedule from now, so the next beat of its own comes
  // a full interval later.
  if (serverRequested && heartbeatInterval_ && *heartbeatInterval_ != 0) {
    heartbeatTimer_.cancel();
    scheduleBeat();
  }
}

void GatewaySocket::failHeartbeat() {
  // Reconnects without waiting and keeps the session, so the next connection tries RESUME if
  // canResume() allows it.
  reconnectImmediately_ = true;
  disconnect(4000, "Heartbeat ACK timeout", true);
}

void GatewaySocket::handleHeartbeatAck() {
  awaitingAck_ = false;
  lastAckAt_ = scheduler_.nowMs();
  ackTimer_.cancel();
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::HeartbeatAck;
  emit(std::move(event));
}

// Sending.

bool GatewaySocket::send(std::int64_t op, json::value data) {
  if (!webSocket_ || !webSocket_->isOpen()) {
    logger_.warn("Attempted to send gateway payload while socket is not open");
    return false;
  }
  json::object frame;
  frame["op"] = op;
  frame["d"] = std::move(data);
  return webSocket_->send(json::serialize(frame));
}

void GatewaySocket::sendIdentify() {
  json::object data;
  data["token"] = options_.token;
  data["properties"] = options_.properties;
  data["presence"] = options_.presence;
  data["flags"] = options_.identifyFlags;
  if (options_.initialGuildId) data["initial_guild_id"] = *options_.initialGuildId;
  logger_.info("Sending IDENTIFY");
  send(static_cast<std::int64_t>(GatewayOpcode::IDENTIFY), std::move(data));
}

void GatewaySocket::sendResume() {
  // A RESUME needs a session id, so IDENTIFY is sent instead.
  if (!sessionId_) {
    logger_.info("Cannot RESUME without an active session, falling back to IDENTIFY");
    sendIdentify();
    return;
  }
  json::object data;
  data["token"] = options_.token;
  data["session_id"] = *sessionId_;
  data["seq"] = sequence_;
  logger_.info("Sending RESUME from sequence ", sequence_);
  send(static_cast<std::int64_t>(GatewayOpcode::RESUME), std::move(data));
}

void GatewaySocket::updatePresence(const json::object& presence) {
  // Presence, member and subscription requests need the Connected state; voice state updates need
  // only an open connection.
  if (!isConnected()) return;
  send(static_cast<std::int64_t>(GatewayOpcode::PRESENCE_UPDATE), presence);
}

void GatewaySocket::updateVoiceState(json::object payload) {
  if (!webSocket_ || !webSocket_->isOpen()) return;
  // connection_id defaults to null; is_mobile and any configured coordinates overwrite what the
  // caller passed.
  if (!payload.contains("connection_id")) payload["connection_id"] = nullptr;
  payload["is_mobile"] = options_.isMobile;
  if (options_.latitude) payload["latitude"] = *options_.latitude;
  if (options_.longitude) payload["longitude"] = *options_.longitude;
  send(static_cast<std::int64_t>(GatewayOpcode::VOICE_STATE_UPDATE), std::move(payload));
}

void GatewaySocket::requestGuildMembers(std::string guildId, std::optional<std::string> query,
                                        std::optional<int> limit, std::vector<std::string> userIds,
                                        std::optional<bool> presences,
                                        std::optional<std::string> nonce) {
  if (!isConnected()) return;
  json::object data;
  data["guild_id"] = std::move(guildId);
  if (query) data["query"] = *query;
  if (limit) data["limit"] = *limit;
  if (!userIds.empty()) {
    json::array ids;
    std::unordered_set<std::string> seen;
    // Duplicate ids are dropped, keeping the first-seen order; each kept id is moved out of the
    // argument vector.
    for (auto& id : userIds) {
      if (seen.insert(id).second) ids.emplace_back(std::move(id));
    }
    data["user_ids"] = std::move(ids);
  }
  if (presences) data["presences"] = *presences;
  if (nonce) data["nonce"] = *nonce;
  send(static_cast<std::int64_t>(GatewayOpcode::REQUEST_GUILD_MEMBERS), std::move(data));
}

void GatewaySocket::updateGuildSubscriptions(json::value request) {
  if (!isConnected()) return;
  send(static_cast<std::int64_t>(GatewayOpcode::LAZY_REQUEST), std::move(request));
}

void GatewaySocket::trackSequence(const json::object& frame) {
  const auto s = integerOf(frame.if_contains("s"));
  if (!s) return;
  const auto* name = frame.if_contains("t");
  if (name && name->is_string() && name->get_string() == "READY") {
    // A new session numbers its dispatches from its READY on.
    sequence_ = *s;
    return;
  }
  // Dispatches replayed by a resume arrive before RESUMED; they count too, or the next resume
  // would ask for them again and they would be handled twice. Never backwards.
  if (*s > sequence_) sequence_ = *s;
}

// Forgets the session, so canResume() fails and the next HELLO identifies; lastAckAt_ and the
// backoff are left as they are.
void GatewaySocket::clearSession() {
  sessionId_.reset();
  sequence_ = 0;
}

// Events.

void GatewaySocket::setState(GatewayState state) {
  // A repeated state emits nothing; entering Connected adds a Connected event after the
  // StateChange.
  if (state == state_) return;
  const auto old = state_;
  state_ = state;
  logger_.debug("State ", toString(old), " -> ", toString(state));
  GatewayEvent event;
  event.kind = GatewayEvent::Kind::StateChange;
  event.newState = state;
  event.oldState = old;
  emit(std::move(event));
  if (state == GatewayState::Connected) {
    GatewayEvent connected;
    connected.kind = GatewayEvent::Kind::Connected;
    emit(std::move(connected));
  }
}

void GatewaySocket::emit(GatewayEvent event) {
  pending_.push_back(std::move(event));
  // The first queued event schedules one zero-delay flush, and later events join the same batch.
  if (!flushTimer_.isPending()) flushTimer_ = scheduler_.schedule(0, [this] { flushEvents(); });
}

void GatewaySocket::flushEvents() {
  // Holding a copy of alive_ lets the loop stop at once if a listener destroys the socket
  // mid-batch; the remaining events are then discarded with it.
  const auto alive = alive_;
  while (*alive && !pending_.empty()) {
    const auto event = std::move(pending_.front());
    pending_.pop_front();
    listeners_.notify(event);
  }
}

}  // namespace nerix
