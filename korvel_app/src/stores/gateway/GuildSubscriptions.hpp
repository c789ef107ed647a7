#pragma once

#include "snowflake/Snowflake.hpp"

namespace nerix {

// Asks the service to keep a guild the user looks at active and fully synchronised.
// `GatewayConnectionStore` implements it.
class GuildSubscriptions {
 public:
  virtual ~GuildSubscriptions() = default;
  virtual void subscribeToGuild(Snowflake guildId) = 0;
};

}  // namespace nerix
