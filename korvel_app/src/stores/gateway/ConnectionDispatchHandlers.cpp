/*
 * Registers the handlers for the gateway's own connection events. READY parses the whole payload
 * first with ReadyPayload::parse. It then feeds users, account data, authentication, guilds, auth
 * sessions and permissions in a fixed order. After that it marks initialization ready with a
 * trimmed copy of the frame and opens the message, reaction and typing stores. RESUMED refreshes
 * only the stores a close affected. AUTH_SESSION_CHANGE swaps the socket's token and the auth
 * session hash, each only when it is present as a string.
 */
#include "stores/gateway/ConnectionDispatchHandlers.hpp"

#include <boost/json/object.hpp>
#include <memory>

#include "lib/AccountUserData.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/JsonReader.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthSessionStore.hpp"
#include "stores/AuthenticationStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/TypingStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/EntityDispatchHandlers.hpp"

namespace nerix {

namespace {
// A missing or non-string member gives nullopt instead of throwing, so AUTH_SESSION_CHANGE treats
// both of its members as optional.
std::optional<std::string> stringMember(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}
// The READY frame without its lists: the stores hold what they carried, and a heavy account's
// whole payload would otherwise stay in memory for the session.
std::shared_ptr<const boost::json::value> readySummary(
    const std::shared_ptr<const boost::json::value>& frame) {
  const auto* object = frame ? frame->if_object() : nullptr;
  const auto* data = object ? object->if_contains("d") : nullptr;
  // A null frame, a non-object frame, or one whose d is not an object is returned unchanged.
  if (!data || !data->is_object()) return frame;
  boost::json::object summary;
  for (const auto& [key, member] : data->get_object()) {
    // Only array members are dropped; nested objects and scalars stay. For d = {"v": 9, "guilds":
    // [...], "user": {...}}, the summary keeps v and user.
    if (!member.is_array()) summary.emplace(key, member);
  }
  boost::json::object slim;
  for (const auto& [key, member] : *object) {
    if (key != "d") slim.emplace(key, member);
  }
  // The envelope's other members are copied unchanged, and d is replaced by the summary.
  slim.emplace("d", std::move(summary));
  return std::make_shared<const boost::json::value>(std::move(slim));
}

}  // namespace

void installConnectionDispatchHandlers(GatewayDispatcher& dispatcher,
                                       ConnectionDispatchTargets targets, Logger logger) {
  dispatcher.setHandler("READY", [targets, logger](const boost::json::value& payload,
                                                   DispatchContext& context) {
    // Read completely before any store changes; only an unreadable current user refuses it.
    const auto& object = JsonReader::of(payload, "READY").object();
    auto ready = ReadyPayload::parse(object, targets.entities.users.instanceDomain(), logger);
    if (ready.skipped > 0) logger.warn("READY: ", ready.skipped, " malformed elements left out");
    const auto& sessionId = ready.sessionId;
    // Without lastReadySessionId the session comparison is skipped entirely. With it, a changed id
    // between two READYs drops message state before the new data is applied, and an unknown id on
    // either side skips the drop.
    if (context.lastReadySessionId) {
      auto& previous = *context.lastReadySessionId;
      if (previous && sessionId && *previous != *sessionId) {
        logger.info("New session detected (previous: ", *previous, ", current: ", *sessionId,
                    "), clearing message state");
        targets.messages.handleSessionInvalidated();
      }
      // Stored even when nullopt, so a READY without a session id disables the drop for the next
      // READY.
      previous = sessionId;
    }
    // applyReadyUsers also loads unavailable guilds, pinned DMs and relationships; it runs before
    // the guilds are applied.
    applyReadyUsers(ready, targets.entities);
    const auto userId = ready.currentUser->id().toString();
    if (const auto data = AccountUserData::fromJson(object.at("user"))) {
      // The account update runs in the background scope, and the handler goes on without waiting
      // for it; a failure is reported under this message.
      targets.scope.spawn("Failed to update the account's user data",
                          targets.accountManager.updateAccountUserData(userId, *data));
    }
    targets.authentication.handleConnectionOpen(userId);
    applyReadyGuilds(ready, targets.entities);
    if (const auto& hash = ready.authSessionIdHash) {
      targets.authSessions.handleConnectionOpen(*hash);
    } else {
      logger.warn("READY missing auth_session_id_hash; continuing without AuthSessionStore init");
    }
    targets.entities.permissions.handleConnectionOpen();
    // Initialization is marked ready only after every entity store above has its data, and the
    // ready callback fires right after it.
    targets.initialization.setReady(readySummary(context.frame));
    if (context.ready) context.ready();
    // Messages, reactions and typing open after the ready callback has run.
    targets.messages.handleConnectionOpen();
    targets.reactions.handleConnectionOpen();
    targets.typing.reset();
  });

  // A resumed session keeps the stores, so the permissions cleared at the close come back.
  dispatcher.setHandler("RESUMED", [targets](const boost::json::value&, DispatchContext&) {
    targets.messages.handleResumed();
    targets.entities.permissions.handleResumed();
    targets.typing.reset();
  });

  dispatcher.setHandler("AUTH_SESSION_CHANGE", [targets](const boost::json::value& payload,
                                                         DispatchContext& context) {
    // as_object throws when the payload is not an object, so a malformed change reaches no store.
    const auto& change = payload.as_object();
    // The token is applied only when a socket is attached to the context; the hash below is
    // handled independently of it.
    if (const auto token = stringMember(change, "new_token"); token && context.socket) {
      context.socket->setToken(*token);
    }
    if (const auto hash = stringMember(change, "new_auth_session_id_hash"); hash) {
      targets.authSessions.handleAuthSessionChange(*hash);
    }
  });
}

}  // namespace nerix
