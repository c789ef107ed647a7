/*
 * Holds a fixed list of the event names the service dispatches and, per instance, a table from
 * names to handlers, and runs one handler for each dispatch. Names are matched exactly in both the
 * list and the table. `dispatch` turns a missing handler, and any thrown std::exception, into a
 * false result. It logs the two kinds of thrown failure with different wording, so one bad event
 * does not reach the caller as an exception.
 */
#include "stores/gateway/GatewayDispatcher.hpp"

#include <algorithm>
#include <array>

#include "lib/NerixError.hpp"

namespace nerix {

namespace {
// `isKnownEvent` and `eventNames` report this list. It does not depend on which handlers are
// installed, so a known name may still have no handler.
constexpr std::array<std::string_view, 66> EVENT_NAMES{
    "READY",
    "RESUMED",
    "AUTH_SESSION_CHANGE",
    "USER_UPDATE",
    "USER_SETTINGS_UPDATE",
    "USER_GUILD_SETTINGS_UPDATE",
    "USER_PINNED_DMS_UPDATE",
    "USER_NOTE_UPDATE",
    "USER_CONNECTIONS_UPDATE",
    "GUILD_CREATE",
    "GUILD_UPDATE",
    "GUILD_DELETE",
    "GUILD_BAN_ADD",
    "GUILD_BAN_REMOVE",
    "GUILD_EMOJIS_UPDATE",
    "GUILD_STICKERS_UPDATE",
    "GUILD_SYNC",
    "GUILD_MEMBER_ADD",
    "GUILD_MEMBER_UPDATE",
    "GUILD_MEMBER_REMOVE",
    "GUILD_MEMBERS_CHUNK",
    "GUILD_MEMBER_LIST_UPDATE",
    "GUILD_ROLE_CREATE",
    "GUILD_ROLE_UPDATE",
    "GUILD_ROLE_DELETE",
    "GUILD_ROLE_UPDATE_BULK",
    "CHANNEL_CREATE",
    "CHANNEL_UPDATE",
    "CHANNEL_UPDATE_BULK",
    "CHANNEL_DELETE",
    "PASSIVE_UPDATES",
    "CHANNEL_PINS_UPDATE",
    "CHANNEL_PINS_ACK",
    "CHANNEL_RECIPIENT_ADD",
    "CHANNEL_RECIPIENT_REMOVE",
    "MESSAGE_CREATE",
    "MESSAGE_UPDATE",
    "MESSAGE_DELETE",
    "MESSAGE_DELETE_BULK",
    "MESSAGE_ACK",
    "MESSAGE_REACTION_ADD",
    "MESSAGE_REACTION_ADD_MANY",
    "MESSAGE_REACTION_REMOVE",
    "MESSAGE_REACTION_REMOVE_ALL",
    "MESSAGE_REACTION_REMOVE_EMOJI",
    "TYPING_START",
    "RECENT_MENTION_DELETE",
    "SAVED_MESSAGE_CREATE",
    "SAVED_MESSAGE_DELETE",
    "PRESENCE_UPDATE",
    "PRESENCE_UPDATE_BULK",
    "VOICE_STATE_UPDATE",
    "VOICE_SERVER_UPDATE",
    "CALL_CREATE",
    "CALL_UPDATE",
    "CALL_DELETE",
    "INVITE_CREATE",
    "INVITE_DELETE",
    "RELATIONSHIP_ADD",
    "RELATIONSHIP_UPDATE",
    "RELATIONSHIP_REMOVE",
    "WEBHOOKS_UPDATE",
    "FAVORITE_MEME_CREATE",
    "FAVORITE_MEME_UPDATE",
    "FAVORITE_MEME_DELETE",
    "SESSIONS_REPLACE",
};
}  // namespace

bool GatewayDispatcher::isKnownEvent(std::string_view name) {
  // A linear scan of the fixed list. A name that differs only in case is not known.
  return std::find(EVENT_NAMES.begin(), EVENT_NAMES.end(), name) != EVENT_NAMES.end();
}

void GatewayDispatcher::setHandler(std::string_view name, Handler handler) {
  // A second call for the same name replaces the earlier handler.
  handlers_[std::string(name)] = std::move(handler);
}

std::span<const std::string_view> GatewayDispatcher::eventNames() {
  // A view of the static array, which stays valid for the whole program run.
  return EVENT_NAMES;
}

bool GatewayDispatcher::hasHandler(std::string_view name) const {
  return handlers_.find(std::string(name)) != handlers_.end();
}

// Returns true only when a handler ran without throwing. An unhandled name and both caught
// failures all give false, so the result alone does not say which one happened.
bool GatewayDispatcher::dispatch(std::string_view name, const boost::json::value& payload,
                                 DispatchContext& context) {
  const auto it = handlers_.find(std::string(name));
  if (it == handlers_.end()) return false;
  try {
    it->second(payload, context);
    return true;
  } catch (const JsonTypeError& error) {
    // JsonTypeError is caught before the general clause, so malformed payloads get their own
    // message. An exception whose type does not derive from std::exception is not caught here and
    // leaves dispatch.
    logger_.error("Skipping malformed ", name, " dispatch: ", error.what());
    return false;
  } catch (const std::exception& error) {
    // Not the payload's fault: a fault of the client. The event is lost; say so plainly.
    logger_.error("The ", name, " handler failed: ", error.what());
    return false;
  }
}

}  // namespace nerix
