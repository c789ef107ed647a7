#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "media/VoiceRecording.hpp"

namespace nerix {

// What a recorder tells about one recording, always on the core's loop.
struct VoiceRecordingCallbacks {
  // Once per start(): the finished file or why there is none. Not after cancel() or once the
  // recorder is destroyed. The recorder is idle again when it runs, and may be destroyed in it.
  std::function<void(const VoiceRecording& recording)> onFinished = {};
  // Optional: the input's loudness, 0 (silence) to 1 (full scale), about ten times a second.
  std::function<void(float level)> onLevel = {};
};

// Records one voice message at a time into an Ogg/Opus file. Used on the core's loop only.
class VoiceMessageRecorder {
 public:
  virtual ~VoiceMessageRecorder() = default;

  // Starts recording into `file`, a path the caller generated; from here on the recorder owns the
  // file and deletes it unless it is delivered as a recording. The recording ends by itself after
  // `maxDuration` of audio (at least a second; the result then says reachedLimit()), or when the
  // source ends. A failure to start is delivered through onFinished too, never thrown. Throws
  // std::logic_error while a recording is under way.
  virtual void start(std::filesystem::path file, std::chrono::seconds maxDuration,
                     VoiceRecordingCallbacks callbacks) = 0;
  // Ends the recording cleanly; onFinished follows once the file is complete. Nothing when idle.
  virtual void stop() = 0;
  // Drops the recording and its file without calling back. Nothing when idle.
  virtual void cancel() = 0;
  // From start() until onFinished runs or cancel().
  virtual bool isRecording() const = 0;
};

}  // namespace nerix
