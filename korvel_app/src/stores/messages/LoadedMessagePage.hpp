#pragma once

#include <optional>
#include <vector>

#include "lib/JumpRequest.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// A page that was applied to a channel's window: `messages` newest first.
struct LoadedMessagePage {
  Snowflake channelId;
  std::vector<MessageRecordPtr> messages;
  bool isBefore = false;
  bool isAfter = false;
  std::optional<JumpRequest> jump;
};

}  // namespace nerix
