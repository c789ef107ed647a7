/*
 * Forwards route changes from the navigation store to the selection stores and the message store.
 * Each change runs `apply`, which compares the route with the last one it saw: the selection
 * stores hear of guild or channel changes, and the message store hears only when a channel is
 * selected and its channel or message changed. The constructor subscribes and then applies the
 * current route once.
 */
#include "stores/NavigationSideEffects.hpp"

#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"

namespace nerix {

NavigationSideEffects::NavigationSideEffects(NavigationStore& navigation,
                                             SelectedGuildStore& selectedGuild,
                                             SelectedChannelStore& selectedChannel,
                                             MessageStore& messages, Logger logger)
    : navigation_(navigation),
      selectedGuild_(selectedGuild),
      selectedChannel_(selectedChannel),
      messages_(messages),
      logger_(std::move(logger)) {
  changes_ = navigation_.subscribe([this] { apply(); });
  apply();
}

void NavigationSideEffects::apply() {
  const auto guildId = navigation_.guildId();
  const auto channelId = navigation_.channelId();
  const auto messageId = navigation_.messageId();
  // The first call reaches the selection stores even when the route equals the all-empty initial
  // state.
  const bool firstTime = !applied_;
  applied_ = true;

  // The selection stores first: the message store reads them.
  if (firstTime || guildId != lastGuildId_ || channelId != lastChannelId_) {
    selectedGuild_.handleRouteGuild(guildId);
    selectedChannel_.handleRoute(guildId, channelId);
  }
  // `lastChannelId_` is updated only after the check below, which still needs the previous value.
  // For example, a guild change with the same channel and message updates the selection stores but
  // never calls the message store.
  lastGuildId_ = guildId;

  if (channelId == lastChannelId_ && messageId == lastMessageId_) return;
  lastChannelId_ = channelId;
  lastMessageId_ = messageId;
  // A cleared channel is still recorded as null, so returning to the same channel later counts as
  // a change.
  if (!channelId) return;
  logger_.debug("Route change: guild=" + guildId.value_or("null") +
                ", channel=" + channelId->toString() +
                ", message=" + (messageId ? messageId->toString() : "null"));
  // The notification store's channel selection joins here once notifications are kept.
  messages_.handleChannelSelect(guildId, channelId, messageId);
}

}  // namespace nerix
