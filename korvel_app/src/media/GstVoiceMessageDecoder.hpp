#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "lib/Scheduler.hpp"
#include "media/PostToLoop.hpp"
#include "media/VoiceMessageDecoder.hpp"

namespace nerix {

// Decodes with GStreamer: filesrc, decodebin, audioconvert and audioresample into an appsink of
// 48 kHz float samples. The samples of the first channel are measured while they stream in, on
// GStreamer's threads; only the result is posted to the core's loop (`post`).
class GstVoiceMessageDecoder final : public VoiceMessageDecoder {
 public:
  // A decode that gives no audio this soon, or takes longer than the whole limit, gives the
  // file-size estimate.
  static constexpr std::int64_t FIRST_AUDIO_TIMEOUT_MS = 5'000;
  static constexpr std::int64_t DECODE_TIMEOUT_MS = 60'000;

  GstVoiceMessageDecoder(PostToLoop post, Scheduler& scheduler);
  // Stops the decodes under way; their callbacks never run.
  ~GstVoiceMessageDecoder() override;
  GstVoiceMessageDecoder(const GstVoiceMessageDecoder&) = delete;
  GstVoiceMessageDecoder& operator=(const GstVoiceMessageDecoder&) = delete;

  void decode(std::filesystem::path file,
              std::function<void(const VoiceWaveform& waveform)> done) override;
  // Decodes whose callback has not run yet.
  std::size_t pending() const { return jobs_.size(); }

 private:
  struct Anchor;
  struct Stream;
  struct Job;

  // On the loop: the decode's end, with the measured waveform when `decoded`.
  void finish(std::uint64_t jobId, bool decoded, const char* why);

  PostToLoop post_;
  Scheduler& scheduler_;
  std::shared_ptr<Anchor> anchor_;
  std::map<std::uint64_t, std::unique_ptr<Job>> jobs_;
  std::uint64_t lastJobId_ = 0;
};

}  // namespace nerix
