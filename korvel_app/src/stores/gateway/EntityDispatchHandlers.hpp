#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <vector>

#include "stores/gateway/EntityStores.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "stores/gateway/ReadyPayload.hpp"

namespace nerix {

// Installs the guild, member, role, channel, message-member, user, settings and relationship
// events of the entity stores.
void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStores stores,
                                   Logger logger = Logger("GatewayDispatcher"));

// READY's first steps for the entity stores: unavailable guilds, pinned DMs, relationships, then
// the users.
void applyReadyUsers(ReadyPayload& ready, const EntityStores& stores);
// READY's guild steps: guilds, settings, guild list, members, then the channel list.
void applyReadyGuilds(ReadyPayload& ready, const EntityStores& stores);

}  // namespace nerix
