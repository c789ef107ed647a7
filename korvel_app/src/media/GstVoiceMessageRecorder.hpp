#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/Scheduler.hpp"
#include "media/PostToLoop.hpp"
#include "media/VoiceMessageRecorder.hpp"

namespace nerix {

// Records with GStreamer: the source, then audioconvert and audioresample to 48 kHz mono, the
// level meter, opusenc, oggmux and a filesink. GStreamer's threads only post to the core's loop
// (`post`); results, levels and the wait for a clean end run there, on `scheduler`'s time.
class GstVoiceMessageRecorder final : public VoiceMessageRecorder {
 public:
  // The microphone GStreamer picks; a machine without one fails to start with CouldNotStart.
  static constexpr const char* DEFAULT_SOURCE = "autoaudiosrc";
  // How long stop() waits for the file to be completed before it takes what was written.
  static constexpr std::int64_t STOP_GRACE_MS = 5'000;

  // `sourceDescription` is a pipeline fragment with one unconnected audio output, for instance
  // "audiotestsrc wave=sine is-live=true"; it comes from the program, never from user input.
  GstVoiceMessageRecorder(PostToLoop post, Scheduler& scheduler,
                          std::string sourceDescription = DEFAULT_SOURCE);
  // Drops a recording under way as cancel() does: no callback runs afterwards.
  ~GstVoiceMessageRecorder() override;
  GstVoiceMessageRecorder(const GstVoiceMessageRecorder&) = delete;
  GstVoiceMessageRecorder& operator=(const GstVoiceMessageRecorder&) = delete;

  void start(std::filesystem::path file, std::chrono::seconds maxDuration,
             VoiceRecordingCallbacks callbacks) override;
  void stop() override;
  void cancel() override;
  bool isRecording() const override { return session_ != nullptr; }

 private:
  struct Anchor;
  struct Stream;
  struct Session;
  enum class EventKind { Ended, Failed, LimitReached, Level };

  void onEvent(std::uint64_t sessionId, EventKind kind, const std::string& text, float level);
  void finish(std::optional<std::string> failure);

  PostToLoop post_;
  Scheduler& scheduler_;
  std::string sourceDescription_;
  // Lets posted work find the recorder while it lives.
  std::shared_ptr<Anchor> anchor_;
  std::unique_ptr<Session> session_;
  std::uint64_t lastSessionId_ = 0;
};

}  // namespace nerix
