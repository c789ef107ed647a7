#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/Base64.hpp"
#include "lib/EventLoop.hpp"
#include "lib/VoiceWaveform.hpp"
#include "media/GstVoiceMessageDecoder.hpp"
#include "media/GstVoiceMessageRecorder.hpp"
#include "media/PostToLoop.hpp"
#include "support/TempDirectory.hpp"

namespace nerix::testing {

// The core's loop, driven by the test, with real GStreamer pipelines posting to it.
class MediaRig : public ::testing::Test {
 protected:
  // A test source of exactly `tenths` tenths of a second at 44.1 kHz, resampled on the way.
  static std::string tone(const char* wave, int tenths, bool live = false) {
    return std::string("audiotestsrc wave=") + wave +
           " samplesperbuffer=4410 num-buffers=" + std::to_string(tenths) +
           (live ? " is-live=true" : "") + " ! capsfilter caps=audio/x-raw,rate=44100";
  }

  std::filesystem::path path(const std::string& name) const { return directory.path() / name; }

  // Runs the loop until `done` holds. GStreamer works on its own threads in real time, so the
  // wait is bounded rather than virtual; a deadline timer keeps the loop waiting for their posts.
  void runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    bool late = false;
    const auto deadline = loop.scheduler().schedule(limit.count(), [&] { late = true; });
    loop.runUntil([&] { return done() || late; });
    if (!done()) FAIL() << "GStreamer did not answer within " << limit.count() << " ms";
  }

  // Runs everything posted so far, including what GStreamer's threads posted before now.
  void runPosted() {
    bool reached = false;
    loop.post([&] { reached = true; });
    runUntil([&] { return reached; });
  }

  // Records from `source` until it ends by itself (or `whileRecording` ends it).
  VoiceRecording record(const std::string& source, const std::filesystem::path& file,
                        std::chrono::seconds maxDuration = std::chrono::seconds(60)) {
    GstVoiceMessageRecorder recorder(post, loop.scheduler(), source);
    std::optional<VoiceRecording> result;
    recorder.start(file, maxDuration,
                   {.onFinished = [&](const VoiceRecording& recording) { result = recording; }});
    runUntil([&] { return result.has_value(); });
    EXPECT_FALSE(recorder.isRecording());
    return result.value_or(VoiceRecording::failed(VoiceRecordingError::Failed, "no answer"));
  }

  VoiceWaveform decode(const std::filesystem::path& file) {
    GstVoiceMessageDecoder decoder(post, loop.scheduler());
    std::optional<VoiceWaveform> result;
    decoder.decode(file, [&](const VoiceWaveform& waveform) { result = waveform; });
    runUntil([&] { return result.has_value(); });
    return result.value_or(VoiceWaveform{});
  }

  static std::vector<unsigned char> valuesOf(const VoiceWaveform& waveform) {
    const auto bytes = base64Decode(waveform.waveform);
    if (!bytes) return {};
    return {bytes->begin(), bytes->end()};
  }

  void writeFile(const std::filesystem::path& file, const std::string& bytes) const {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  EventLoop loop;
  TempDirectory directory;
  const PostToLoop post = [this](std::function<void()> work) { loop.post(std::move(work)); };
};

}  // namespace nerix::testing
