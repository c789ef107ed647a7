#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ComposerAttachment.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The files of one send, under the send's nonce, with what the send carried so that a failed one
// can go back into the composer whole.
struct MessageUpload {
  static constexpr std::string_view QUEUED = "queued";
  static constexpr std::string_view UPLOADING = "uploading";
  static constexpr std::string_view COMPLETED = "completed";

  Snowflake nonce;
  Snowflake channelId;
  std::vector<ComposerAttachment> attachments;
  std::string stage = std::string(QUEUED);
  std::optional<double> sendingProgress;
  std::string content;
  std::optional<boost::json::object> messageReference;
  std::optional<boost::json::object> allowedMentions;
  std::optional<std::int32_t> flags;
  std::int64_t createdAt = 0;
};

}  // namespace nerix
