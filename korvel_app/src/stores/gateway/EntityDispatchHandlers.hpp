#pragma once

#include "lib/Logger.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "stores/gateway/GuildSubscriptions.hpp"
#include "stores/gateway/ReadyPayload.hpp"

namespace nerix {

class MessageStore;

// Installs the guild, member, role, channel, message-member, user, settings and relationship
// events of the entity stores and the message store.
void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStoreSet& stores,
                                   MessageStore& messages, GuildSubscriptions& subscriptions,
                                   Logger logger = Logger("GatewayDispatcher"));

// READY's first steps for the entity stores: unavailable guilds, pinned DMs, relationships, then
// the users.
void applyReadyUsers(ReadyPayload& ready, EntityStoreSet& stores);
// READY's guild steps: guilds, settings, guild list, members, then the channel list.
void applyReadyGuilds(ReadyPayload& ready, EntityStoreSet& stores);

}  // namespace nerix
