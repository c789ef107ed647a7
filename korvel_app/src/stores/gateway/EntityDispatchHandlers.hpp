#pragma once

#include "lib/Logger.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "stores/gateway/GuildSubscriptions.hpp"
#include "stores/gateway/ReadyPayload.hpp"

namespace nerix {

class ChannelPinsStore;
class TypingStore;
class DraftStore;
class MessageReactionsStore;
class MessageReferenceStore;
class MessageStore;
class SlowmodeStore;

// The stores beside the message windows that message events also reach: who reacted with what,
// and the pinned messages.
struct MessageSideStores {
  MessageReactionsStore& reactions;
  ChannelPinsStore& pins;
  TypingStore& typing;
};

// Installs the guild, emoji, member, role, channel, message-member, user, settings and
// relationship events of the entity stores, the message store, the reply references, reactions
// and pins, and the composer state a deleted channel leaves.
void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStoreSet& stores,
                                   MessageStore& messages, MessageReferenceStore& references,
                                   MessageSideStores side, DraftStore& drafts,
                                   SlowmodeStore& slowmode, GuildSubscriptions& subscriptions,
                                   Logger logger = Logger("GatewayDispatcher"));

// READY's first steps for the entity stores: unavailable guilds, pinned DMs, relationships, then
// the users.
void applyReadyUsers(ReadyPayload& ready, EntityStoreSet& stores);
// READY's guild steps: guilds, settings, guild list, members, the channel list, then the emoji.
void applyReadyGuilds(ReadyPayload& ready, EntityStoreSet& stores);

}  // namespace nerix
