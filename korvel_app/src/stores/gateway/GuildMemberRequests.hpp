#pragma once

#include <optional>
#include <string>
#include <vector>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// The gateway's request-guild-members operation (op 8).
struct GuildMemberRequest {
  Snowflake guildId;
  std::string nonce;
  bool presences = true;
  std::optional<std::string> query;
  std::optional<int> limit;
  std::vector<Snowflake> userIds;
};

// Where member requests go: the gateway connection, which sends them while connected.
class GuildMemberRequests {
 public:
  virtual ~GuildMemberRequests() = default;
  virtual void requestGuildMembers(const GuildMemberRequest& request) = 0;
};

}  // namespace nerix
