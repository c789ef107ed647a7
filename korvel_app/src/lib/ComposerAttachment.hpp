#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/UploadFile.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// One file queued in a channel's composer, or claimed by a send.
struct ComposerAttachment {
  // Where its bytes are on the way: "pending" until they move, "uploading", then "sending" once
  // its share of the request is out.
  static constexpr std::string_view PENDING = "pending";
  static constexpr std::string_view UPLOADING = "uploading";
  static constexpr std::string_view SENDING = "sending";

  std::uint64_t id = 0;
  Snowflake channelId;
  UploadFilePtr file;
  std::string filename;
  std::optional<std::string> description;
  std::int32_t flags = 0;
  bool spoiler = false;
  // Set for images, videos and audio: the window shows a preview of the file.
  std::optional<std::string> previewURL;
  std::optional<std::string> thumbnailURL;
  int width = 0;
  int height = 0;
  std::string status = std::string(PENDING);
  int uploadProgress = 0;
  std::optional<double> duration;
  std::optional<std::string> waveform;
  bool isVoiceMessage = false;
};

}  // namespace nerix
