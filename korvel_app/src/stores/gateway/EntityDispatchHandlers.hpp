#pragma once

#include "lib/Logger.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "stores/gateway/GuildSubscriptions.hpp"
#include "stores/gateway/ReadyPayload.hpp"

namespace nerix {

class MessageReferenceStore;
class MessageStore;

// Installs the guild, emoji, member, role, channel, message-member, user, settings and
// relationship events of the entity stores, the message store and the reply references.
void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStoreSet& stores,
                                   MessageStore& messages, MessageReferenceStore& references,
                                   GuildSubscriptions& subscriptions,
                                   Logger logger = Logger("GatewayDispatcher"));

// READY's first steps for the entity stores: unavailable guilds, pinned DMs, relationships, then
// the users.
void applyReadyUsers(ReadyPayload& ready, EntityStoreSet& stores);
// READY's guild steps: guilds, settings, guild list, members, the channel list, then the emoji.
void applyReadyGuilds(ReadyPayload& ready, EntityStoreSet& stores);

}  // namespace nerix
