#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class CloudUpload;
class CoroutineScope;
class MessageActionCreators;
class Scheduler;
class ToastStore;
class UploadLimits;
class VoiceMessageDecoder;
class VoiceMessageRecorder;
struct VoiceWaveform;

// Voice messages: recorded from the microphone into an Ogg/Opus file, measured (length and
// waveform) and sent at once as a message of their own. One recording at a time.
class VoiceMessageActionCreators {
 public:
  struct Parts {
    VoiceMessageRecorder& recorder;
    VoiceMessageDecoder& decoder;
    CloudUpload& uploads;
    MessageActionCreators& messages;
    ToastStore& toasts;
    const UploadLimits& limits;
    Scheduler& scheduler;
    CoroutineScope& scope;
  };
  static constexpr const char* RECORDING_FAILED = "Recording failed. Please try again.";

  // Recordings are written to `directory` (created private) under generated names.
  VoiceMessageActionCreators(Parts parts, std::filesystem::path directory, Logger logger);
  ~VoiceMessageActionCreators();
  VoiceMessageActionCreators(const VoiceMessageActionCreators&) = delete;
  VoiceMessageActionCreators& operator=(const VoiceMessageActionCreators&) = delete;

  // The channel being recorded for, while a recording is under way.
  std::optional<Snowflake> recordingChannel() const { return channel_; }
  // Starts recording for the channel (it ends by itself at the instance's length limit and is
  // sent); false while another recording is under way.
  bool startRecording(Snowflake channelId);
  // Ends the recording and sends it.
  void stopRecording();
  // Drops the recording.
  void cancelRecording();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void send(Snowflake channelId, const std::filesystem::path& file, std::uint64_t bytes,
            const VoiceWaveform& measured);

  Parts parts_;
  std::filesystem::path directory_;
  Logger logger_;
  std::optional<Snowflake> channel_;
  std::uint64_t nextFile_ = 1;
  ChangeNotifier changes_;
};

}  // namespace nerix
