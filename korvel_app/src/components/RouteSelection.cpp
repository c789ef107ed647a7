/*
 * Builds a RouteSelection from the navigation store's current guild, channel and message.
 */
#include "components/RouteSelection.hpp"

#include "stores/NavigationStore.hpp"

namespace nerix {

RouteSelection RouteSelection::of(const NavigationStore& navigation) {
  return RouteSelection{navigation.guildId(), navigation.channelId(), navigation.messageId()};
}

}  // namespace nerix
