#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace nerix {

// Why a recording gave no voice message.
enum class VoiceRecordingError {
  // The recording never began: an element is missing, the source description is broken, there
  // is no microphone, or the file cannot be written.
  CouldNotStart,
  // The source or the file failed after audio had started to arrive.
  Failed,
  // It ended before any audio reached the file ("Recording failed. Please try again.").
  Empty,
};

// What one recording gave: a finished Ogg/Opus file, or the reason there is none.
class VoiceRecording {
 public:
  static VoiceRecording recorded(std::filesystem::path file, std::uint64_t bytes,
                                 bool reachedLimit) {
    return VoiceRecording(std::move(file), bytes, reachedLimit, std::nullopt, {});
  }
  static VoiceRecording failed(VoiceRecordingError error, std::string detail) {
    return VoiceRecording({}, 0, false, error, std::move(detail));
  }

  bool succeeded() const { return !error_; }
  // The file start() was given; empty for a failure, whose file is deleted.
  const std::filesystem::path& file() const { return file_; }
  std::uint64_t bytes() const { return bytes_; }
  const std::string& contentType() const { return contentType_; }
  // True when the recording ended because it reached its longest duration, not through stop().
  bool reachedLimit() const { return reachedLimit_; }
  const std::optional<VoiceRecordingError>& error() const { return error_; }
  // GStreamer's words about a failure, for the log.
  const std::string& detail() const { return detail_; }

 private:
  VoiceRecording(std::filesystem::path file, std::uint64_t bytes, bool reachedLimit,
                 std::optional<VoiceRecordingError> error, std::string detail)
      : file_(std::move(file)),
        bytes_(bytes),
        reachedLimit_(reachedLimit),
        error_(error),
        detail_(std::move(detail)) {}

  std::filesystem::path file_;
  std::uint64_t bytes_;
  std::string contentType_ = "audio/ogg";
  bool reachedLimit_;
  std::optional<VoiceRecordingError> error_;
  std::string detail_;
};

}  // namespace nerix
