/*
 * Acts as the client gateway over WebSocket links. Each opened socket gets an id and a Hello.
 * Identify creates a session tied to an auth session and sends READY; Resume reattaches a known
 * session and replays frames after the client's sequence. A session outlives its socket for
 * kResumeWindow after the socket closes, and forgetExpiredSessions prunes expired ones before
 * identify, resume and dispatches. Events go through send, which builds the frame from the session
 * state, and then deliver, which compresses per socket. control and act provide a control surface
 * for drops, closes, injected frames, heartbeat-ack suppression and token refusal.
 */
#include "Gateway.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <vector>

#include "ApiExchange.hpp"
#include "Credentials.hpp"
#include "ErrorBody.hpp"
#include "GatewayCompression.hpp"
#include "GatewayFrames.hpp"
#include "QueryString.hpp"
#include "ReadyPayload.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Session ids are the first 32 lower-case hex characters of the SHA-256 of a fresh random token.
constexpr std::size_t kSessionIdLength = 32;

std::string newSessionId() {
  // Hex digits drawn from the same randomness as session tokens.
  return hashToken(newSessionToken()).substr(0, kSessionIdLength);
}

// Null when the value is not an object or the key is absent, so callers test a single pointer.
const json::value* memberOf(const json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  return object != nullptr ? object->if_contains(key) : nullptr;
}

}  // namespace

Gateway::Gateway(const InstanceModel& model) : model_(model) {}

// The query decides the protocol: v must be "1", encoding must be "json", and compress must be
// "none" or "zstd-stream". Missing parameters take those defaults, so an empty query is accepted
// uncompressed. When the query cannot be parsed, every lookup returns "?", which fails the version
// check.
int Gateway::open(std::shared_ptr<GatewayLink> link, std::string_view query) {
  const int id = nextSocketId_++;
  const auto params = parseQuery(query);
  const auto value = [&](std::string_view name, std::string_view fallback) {
    if (!params) return std::string_view("?");
    const auto found = params->find(name);
    return found != params->end() ? std::string_view(found->second) : fallback;
  };
  const std::string_view compress = value("compress", "none");
  if (value("v", "1") != "1") {
    link->close(gateway_close::kInvalidApiVersion, "Invalid API version");
  } else if (value("encoding", "json") != "json" ||
             (compress != "none" && compress != "zstd-stream")) {
    link->close(gateway_close::kDecodeError, "Unsupported encoding or compression");
  }
  // Compression is fixed here, once per socket, and applies to every frame later delivered to it.
  const Socket& socket =
      sockets_.emplace(id, Socket{std::move(link), {}, compress == "zstd-stream"}).first->second;
  deliver(socket, controlFrame(GatewayOp::Hello,
                               json::object{{"heartbeat_interval", kHeartbeatIntervalMs}}));
  return id;
}

// Detaches the socket's session and records when it left, so the session can be resumed until
// kResumeWindow passes. Unknown socket ids are ignored.
void Gateway::closed(int socketId) {
  const auto found = sockets_.find(socketId);
  if (found == sockets_.end()) return;
  if (const auto session = sessions_.find(found->second.sessionId); session != sessions_.end()) {
    session->second.socketId = 0;
    session->second.left = Clock::now();
  }
  sockets_.erase(found);
}

// Each frame must parse as a JSON object with an integer "op", or the socket is closed with a
// decode error. A missing "d" is passed on as JSON null.
void Gateway::receive(int socketId, std::string_view frame) {
  const auto found = sockets_.find(socketId);
  if (found == sockets_.end()) return;
  Socket& socket = found->second;
  boost::system::error_code error;
  const json::value parsed = json::parse(frame, error);
  const json::value* op = error ? nullptr : memberOf(parsed, "op");
  if (op == nullptr || !op->is_int64()) {
    socket.link->close(gateway_close::kDecodeError, "Decode error");
    return;
  }
  static const json::value kNull;
  const json::value* data = memberOf(parsed, "d");
  const json::value& payload = data != nullptr ? *data : kNull;
  switch (static_cast<GatewayOp>(op->as_int64())) {
    case GatewayOp::Heartbeat:
      // Heartbeats are answered even before identify. The ack is withheld while stop_heartbeat_ack
      // is in effect, so a client's missed-ack handling can be exercised.
      if (acknowledgeHeartbeats_) deliver(socket, controlFrame(GatewayOp::HeartbeatAck, {}));
      return;
    case GatewayOp::Identify:
      identify(socketId, socket, payload);
      return;
    case GatewayOp::Resume:
      resume(socketId, socket, payload);
      return;
    case GatewayOp::PresenceUpdate:
    case GatewayOp::VoiceStateUpdate:
    case GatewayOp::RequestGuildMembers:
    case GatewayOp::LazyRequest:
      // Accepted from identified sockets; the instance does not model them yet.
      if (socket.sessionId.empty()) {
        // Only sockets without a session are closed; for identified sockets these ops are dropped
        // without reply.
        socket.link->close(gateway_close::kNotAuthenticated, "Not authenticated");
      }
      return;
    default:
      socket.link->close(gateway_close::kUnknownOpcode, "Unknown opcode");
      return;
  }
}

// The token must be a string that refuse_token has not listed, and it must map to an auth session
// whose user still exists. Otherwise the socket is closed with authentication failed and null is
// returned, so callers just return.
const AuthSession* Gateway::authenticate(Socket& socket, const json::value& token) {
  const AuthSession* session = nullptr;
  if (token.is_string() && !refusedTokens_.contains(std::string_view(token.get_string()))) {
    session = model_.sessionForToken(token.get_string());
  }
  if (session == nullptr || model_.user(session->userId) == nullptr) {
    socket.link->close(gateway_close::kAuthenticationFailed, "Authentication failed");
    return nullptr;
  }
  return session;
}

// A second identify on the same socket is refused. Each identify creates a new session and never
// reuses one the same user already has. READY goes through send, so it is built by the session
// state like any later event.
void Gateway::identify(int socketId, Socket& socket, const json::value& data) {
  if (!socket.sessionId.empty()) {
    socket.link->close(gateway_close::kAlreadyAuthenticated, "Already authenticated");
    return;
  }
  if (!data.is_object()) {
    socket.link->close(gateway_close::kDecodeError, "Decode error");
    return;
  }
  const auto* token = memberOf(data, "token");
  const AuthSession* signedIn = authenticate(socket, token != nullptr ? *token : json::value());
  if (signedIn == nullptr) return;
  const User& user = *model_.user(signedIn->userId);
  // Pruning runs before the new session is inserted, so detached sessions past the window do not
  // pile up across repeated identifies.
  forgetExpiredSessions();
  std::string id = newSessionId();
  auto& session =
      sessions_.emplace(id, Session{GatewaySession(id, user.id), signedIn->idHash, socketId, {}})
          .first->second;
  socket.sessionId = id;
  send(session, "READY", readyPayload(model_, user, id, signedIn->idHash));
}

// Requires token, session_id as a string, and seq as an integer or null. A null seq is passed to
// framesAfter as 0.
void Gateway::resume(int socketId, Socket& socket, const json::value& data) {
  if (!socket.sessionId.empty()) {
    socket.link->close(gateway_close::kAlreadyAuthenticated, "Already authenticated");
    return;
  }
  const auto* token = memberOf(data, "token");
  const auto* sessionId = memberOf(data, "session_id");
  const auto* sequence = memberOf(data, "seq");
  if (token == nullptr || sessionId == nullptr || !sessionId->is_string() || sequence == nullptr ||
      !(sequence->is_int64() || sequence->is_null())) {
    socket.link->close(gateway_close::kDecodeError, "Decode error");
    return;
  }
  const AuthSession* signedIn = authenticate(socket, *token);
  if (signedIn == nullptr) return;
  forgetExpiredSessions();
  const auto found = sessions_.find(std::string_view(sessionId->get_string()));
  const std::int64_t after = sequence->is_int64() ? sequence->as_int64() : 0;
  // The client gets a non-resumable InvalidSession (d false) when the session is unknown or
  // expired, belongs to another user, or framesAfter returns nothing. The socket stays open so the
  // client can identify instead.
  const auto frames = found != sessions_.end() && found->second.state.userId() == signedIn->userId
                          ? found->second.state.framesAfter(after)
                          : std::nullopt;
  if (!frames) {
    deliver(socket, controlFrame(GatewayOp::InvalidSession, false));
    return;
  }
  Session& session = found->second;
  // A session has one socket: an older one still attached is told to go.
  if (const auto older = sockets_.find(session.socketId); older != sockets_.end()) {
    // sessionId is cleared before closing, so closed() on the old socket will not detach the
    // session that is moving to the new socket.
    older->second.sessionId.clear();
    older->second.link->close(gateway_close::kUnknownError, "Session resumed elsewhere");
  }
  session.socketId = socketId;
  socket.sessionId = session.state.id();
  // Replayed frames are delivered as stored, before RESUMED, which is sent through send as a new
  // event.
  for (const auto& frame : *frames) deliver(socket, frame);
  send(session, "RESUMED", json::object{});
}

// The frame is built through the session state even when no socket is attached; it is delivered
// only if socketId still names an open socket.
void Gateway::send(Session& session, std::string_view event, json::value data) {
  std::string frame = session.state.dispatch(event, std::move(data));
  if (const auto socket = sockets_.find(session.socketId); socket != sockets_.end()) {
    deliver(socket->second, std::move(frame));
  }
}

// zstd-stream sockets get each frame as a binary message made by zstdFrame; all other sockets get
// the frame as text.
void Gateway::deliver(const Socket& socket, std::string frame) {
  if (socket.compressed) {
    socket.link->sendBinary(zstdFrame(frame));
  } else {
    socket.link->sendText(std::move(frame));
  }
}

// Sends to every session whose user is in users, detached sessions included. A user with two
// sessions receives the event on both.
void Gateway::dispatch(std::string_view event, const json::value& data,
                       const std::set<Snowflake>& users) {
  forgetExpiredSessions();
  for (auto& [id, session] : sessions_) {
    if (users.contains(session.state.userId())) send(session, event, data);
  }
}

// Removes the gateway sessions whose auth-session id hash is listed and closes their sockets with
// authentication failed. Each socket's sessionId is cleared first, so its later closed() does not
// look up the removed entry.
void Gateway::authSessionsEnded(const std::vector<std::string>& idHashes) {
  std::erase_if(sessions_, [&](const auto& entry) {
    const Session& session = entry.second;
    if (std::find(idHashes.begin(), idHashes.end(), session.authSessionIdHash) == idHashes.end()) {
      return false;
    }
    if (const auto socket = sockets_.find(session.socketId); socket != sockets_.end()) {
      socket->second.sessionId.clear();
      socket->second.link->close(gateway_close::kAuthenticationFailed, "Session ended");
    }
    return true;
  });
}

// Only detached sessions (socketId 0) expire, once they have been gone longer than kResumeWindow;
// attached sessions are kept.
void Gateway::forgetExpiredSessions() {
  const auto now = Clock::now();
  std::erase_if(sessions_, [&](const auto& entry) {
    return entry.second.socketId == 0 && now - entry.second.left > kResumeWindow;
  });
}

// GET reports the state. DELETE turns heartbeat acks back on and empties the refused tokens,
// leaving sockets and sessions alone. POST runs one action object; any other method gets 405.
ApiResponse Gateway::control(const ApiRequest& request) {
  if (request.method == "GET") return jsonResponse(200, stateJson());
  if (request.method == "DELETE") {
    acknowledgeHeartbeats_ = true;
    refusedTokens_.clear();
    return noContent();
  }
  if (request.method != "POST") {
    return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
  }
  boost::system::error_code error;
  const json::value action = json::parse(request.body, error);
  if (error || !action.is_object()) {
    return errorResponse(400, "BAD_REQUEST", "The body must be a JSON object");
  }
  return act(action);
}

// Each action applies to all current sockets or sessions. Every branch checks its inputs before
// changing anything, so a 400 leaves the gateway as it was. "affected" is the number of sockets
// present when the action started, whatever the action.
ApiResponse Gateway::act(const json::value& action) {
  const auto* name = memberOf(action, "action");
  const std::string_view kind = name != nullptr && name->is_string()
                                    ? std::string_view(name->get_string())
                                    : std::string_view();
  // Links are copied first: closing one may not invalidate the loop.
  std::vector<std::shared_ptr<GatewayLink>> links;
  for (const auto& [id, socket] : sockets_) links.push_back(socket.link);
  if (kind == "drop") {
    for (const auto& link : links) link->drop();
  } else if (kind == "close") {
    const auto* code = memberOf(action, "code");
    const auto* reason = memberOf(action, "reason");
    if (code == nullptr || !code->is_int64() || code->as_int64() < 1000 ||
        code->as_int64() > 4999) {
      return errorResponse(400, "INVALID_FORM_BODY", "code must be an integer from 1000 to 4999");
    }
    if (reason != nullptr && (!reason->is_string() || reason->get_string().size() > 120)) {
      return errorResponse(400, "INVALID_FORM_BODY",
                           "reason must be a string of 120 bytes or less");
    }
    const std::string text = reason != nullptr ? std::string(reason->get_string()) : "";
    for (const auto& link : links) link->close(static_cast<std::uint16_t>(code->as_int64()), text);
  } else if (kind == "reconnect") {
    for (const auto& [id, socket] : sockets_) {
      deliver(socket, controlFrame(GatewayOp::Reconnect, nullptr));
    }
  } else if (kind == "invalid_session") {
    const auto* resumable = memberOf(action, "resumable");
    if (resumable != nullptr && !resumable->is_bool()) {
      return errorResponse(400, "INVALID_FORM_BODY", "resumable must be a boolean");
    }
    // resumable defaults to false, which removes the session outright. With true, the session is
    // detached and timed from now, so a Resume within the window still works.
    const bool keep = resumable != nullptr && resumable->as_bool();
    for (auto& [id, socket] : sockets_) {
      // The socket may identify or resume again; a session that cannot be resumed is gone.
      if (!keep) sessions_.erase(socket.sessionId);
      if (const auto session = sessions_.find(socket.sessionId); session != sessions_.end()) {
        session->second.socketId = 0;
        session->second.left = Clock::now();
      }
      socket.sessionId.clear();
      deliver(socket, controlFrame(GatewayOp::InvalidSession, keep));
    }
  } else if (kind == "request_heartbeat") {
    for (const auto& [id, socket] : sockets_) {
      deliver(socket, controlFrame(GatewayOp::Heartbeat, nullptr));
    }
  } else if (kind == "send_raw") {
    // Bytes exactly as given, never compressed: for frames no real instance would send.
    const auto* binary = memberOf(action, "binary");
    const auto* data = memberOf(action, "data_base64");
    const auto bytes =
        data != nullptr && data->is_string() ? decodeBase64(data->get_string()) : std::nullopt;
    // decodeBase64 gives nothing for empty or malformed text, so an empty data_base64 is refused.
    if (binary == nullptr || !binary->is_bool() || !bytes) {
      return errorResponse(400, "INVALID_FORM_BODY",
                           "send_raw needs binary (a boolean) and data_base64 (non-empty base64)");
    }
    // The same bytes go to every link directly, bypassing deliver, so zstd sockets receive them
    // uncompressed too.
    const std::string frame(bytes->begin(), bytes->end());
    for (const auto& link : links) {
      if (binary->as_bool()) {
        link->sendBinary(frame);
      } else {
        link->sendText(frame);
      }
    }
  } else if (kind == "dispatch") {
    const auto* event = memberOf(action, "t");
    const auto* data = memberOf(action, "d");
    // d must be present but may be any JSON value, null included. The event goes to every session,
    // attached or detached, regardless of user.
    if (event == nullptr || !event->is_string() || event->get_string().empty() || data == nullptr) {
      return errorResponse(400, "INVALID_FORM_BODY", "dispatch needs t (an event name) and d");
    }
    forgetExpiredSessions();
    for (auto& [id, session] : sessions_) send(session, event->get_string(), *data);
  } else if (kind == "stop_heartbeat_ack") {
    acknowledgeHeartbeats_ = false;
  } else if (kind == "resume_heartbeat_ack") {
    acknowledgeHeartbeats_ = true;
  } else if (kind == "refuse_token") {
    const auto* token = memberOf(action, "token");
    if (token == nullptr || !token->is_string()) {
      return errorResponse(400, "INVALID_FORM_BODY", "token must be a string");
    }
    // Affects only later identify and resume calls; sockets that are already authenticated stay
    // connected.
    refusedTokens_.emplace(token->get_string());
  } else if (kind == "forget_sessions") {
    // Removes every session and detaches sockets without closing them or telling clients, so any
    // later resume gets InvalidSession.
    sessions_.clear();
    for (auto& [id, socket] : sockets_) socket.sessionId.clear();
  } else {
    return errorResponse(400, "INVALID_FORM_BODY", "Unknown action");
  }
  json::object state = stateJson();
  state["affected"] = links.size();
  return jsonResponse(200, state);
}

// Reports counts and the ack flag only, never tokens or session ids.
json::object Gateway::stateJson() const {
  return json::object{{"sockets", sockets_.size()},
                      {"sessions", sessions_.size()},
                      {"heartbeat_ack", acknowledgeHeartbeats_},
                      {"refused_tokens", refusedTokens_.size()}};
}

}  // namespace nerix::instance
