#pragma once

#include <optional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// Where a load should leave the message view: at the newest messages (`present`) or around one
// message (`messageId`, the jump's target), with how to scroll there.
struct JumpRequest {
  bool present = false;
  std::optional<Snowflake> messageId;
  // Pixel offset of the target from the top of the view.
  std::optional<int> offset;
  std::optional<bool> flash;
  // The message to come back to afterwards (the reply the user came from).
  std::optional<Snowflake> returnMessageId;
  std::optional<std::string> jumpType;

  // Only a message id is a target: a jump to the present lands on no message in particular.
  bool hasTarget() const { return messageId.has_value(); }
  bool operator==(const JumpRequest&) const = default;
};

}  // namespace nerix
