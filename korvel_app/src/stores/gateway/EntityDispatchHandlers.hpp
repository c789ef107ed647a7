#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <vector>

#include "stores/ChannelStore.hpp"
#include "stores/gateway/EntityStores.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {

// Installs the guild, member, role, channel, message-member, user, settings and relationship
// events of the entity stores.
void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStores stores);

// READY's channel list: every private channel, then the channels of every available guild with
// their guild's id. The entries point into `ready`.
std::vector<ChannelStore::ListedChannel> collectReadyChannels(const boost::json::object& ready);

// READY's first steps for the entity stores: unavailable guilds, pinned DMs, relationships, then
// the users (keeping the users of relationships).
void loadReadyUsers(const boost::json::object& ready, const EntityStores& stores);
// READY's guild steps: guilds, settings, guild list, members, then the channel list.
void loadReadyGuilds(const boost::json::object& ready,
                     const std::vector<ChannelStore::ListedChannel>& channels,
                     const EntityStores& stores);

}  // namespace nerix
