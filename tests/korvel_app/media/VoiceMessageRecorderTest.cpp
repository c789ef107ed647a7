// Voice messages recorded through real GStreamer pipelines, with test sources in place of the
// microphone: the file they give, how a recording ends, and how it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvel_app/media/MediaRig.hpp"
#include "media/AudioInputDevices.hpp"
#include "media/GstVoiceMessageRecorder.hpp"

namespace nerix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Adds nothing to the rig: the tests use its helpers (path, record, tone, decode, valuesOf,
// runUntil, runPosted) and its post and loop members as they are.
class VoiceMessageRecorderTest : public testing::MediaRig {};

// Checks a finished recording twice: first what the result reports about its file, then what the
// file holds once decoded back into a waveform.
TEST_F(VoiceMessageRecorderTest, ARecordingOfKnownLengthDecodesBackToIt) {
  const auto file = path("voice-message-1.ogg");
  const auto recording = record(tone("sine", 25), file);  // 2.5 s
  ASSERT_TRUE(recording.succeeded()) << recording.detail();
  EXPECT_EQ(recording.file(), file);
  EXPECT_EQ(recording.contentType(), "audio/ogg");
  EXPECT_FALSE(recording.reachedLimit());
  ASSERT_TRUE(fs::exists(file));
  // The reported byte count has to match the size on disk, so the result may only be delivered
  // once the file is complete.
  EXPECT_EQ(recording.bytes(), fs::file_size(file));
  EXPECT_GT(recording.bytes(), 1'000u);

  const auto waveform = decode(file);
  // Durations come back in whole seconds: 2.5 s here expects 3 and 1.5 s in the next test expects
  // 2, so a half second is rounded up rather than dropped.
  EXPECT_EQ(waveform.durationSeconds, 3);
  const auto values = valuesOf(waveform);
  // One value per 100 ms; resampling and encoding may leave a few samples more or less.
  EXPECT_NEAR(static_cast<double>(values.size()), 25.0, 1.0);
  // The loudest value must sit at the top of the byte range, 255, while the middle one only has to
  // pass 200, which leaves room for small dips in the encoded tone.
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 255);
  // Index size / 2, about 12 of 25, reads the middle of the tone, away from both ends of the file.
  EXPECT_GT(values[values.size() / 2], 200) << "a steady tone stays loud";
}

TEST_F(VoiceMessageRecorderTest, ASilentRecordingHasAnAllZeroWaveform) {
  const auto recording = record(tone("silence", 15), path("silence.ogg"));
  ASSERT_TRUE(recording.succeeded()) << recording.detail();

  const auto waveform = decode(recording.file());
  EXPECT_EQ(waveform.durationSeconds, 2);
  const auto values = valuesOf(waveform);
  EXPECT_NEAR(static_cast<double>(values.size()), 15.0, 1.0);
  // Compared against a zero vector of the same length, so every value must be zero, not only the
  // peak.
  EXPECT_EQ(values, std::vector<unsigned char>(values.size(), 0)) << "zeros, not NaN";
}

TEST_F(VoiceMessageRecorderTest, ReachingTheLongestDurationEndsTheRecordingThere) {
  // An endless source: only the limit ends it.
  const auto recording = record("audiotestsrc wave=sine ! capsfilter caps=audio/x-raw,rate=44100",
                                path("limit.ogg"), 2s);
  // Hitting the limit still counts as a success; reachedLimit is the only sign of it.
  ASSERT_TRUE(recording.succeeded()) << recording.detail();
  EXPECT_TRUE(recording.reachedLimit());

  const auto waveform = decode(recording.file());
  EXPECT_EQ(waveform.durationSeconds, 2);
  // Exactly 20 values, 2 s at one per 100 ms, with none of the one-value tolerance the tone tests
  // allow, so the limit must cut the audio at 2 s.
  EXPECT_EQ(valuesOf(waveform).size(), 20u);
}

TEST_F(VoiceMessageRecorderTest, StopEndsALiveRecordingWithACompleteFileAndLevelsOnTheWay) {
  // With is-live=true the test source produces audio at clock rate and never ends on its own, so
  // only stop can finish this recording.
  GstVoiceMessageRecorder recorder(post, loop.scheduler(), "audiotestsrc wave=sine is-live=true");
  std::optional<VoiceRecording> result;
  std::vector<float> levels;
  // The 60 s limit is far beyond how long the test runs, so the result comes from stop and
  // reachedLimit stays false.
  recorder.start(path("live.ogg"), 60s,
                 {.onFinished = [&](const VoiceRecording& recording) { result = recording; },
                  .onLevel = [&](float level) { levels.push_back(level); }});
  // Waiting for three level reports shows the pipeline is running before stop is called.
  runUntil([&] { return levels.size() >= 3; });
  EXPECT_TRUE(recorder.isRecording());
  recorder.stop();
  recorder.stop();  // a second stop changes nothing
  // The result may arrive after stop returns, so the loop is run until onFinished has set it.
  runUntil([&] { return result.has_value(); });
  EXPECT_FALSE(recorder.isRecording());

  ASSERT_TRUE(result->succeeded()) << result->detail();
  EXPECT_FALSE(result->reachedLimit());
  // A sine source keeps every reported level above 0.1 and none above 1.0, the top of the range.
  for (const float level : levels) {
    EXPECT_GT(level, 0.1f);
    EXPECT_LE(level, 1.0f);
  }
  const auto waveform = decode(result->file());
  // Only a lower bound: how long the live source ran depends on how soon the three level reports
  // came.
  EXPECT_GE(waveform.durationSeconds, 1);
  const auto values = valuesOf(waveform);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 255);
}

TEST_F(VoiceMessageRecorderTest, CancelDeletesTheFileAndNeverCallsBack) {
  GstVoiceMessageRecorder recorder(post, loop.scheduler(), "audiotestsrc wave=sine is-live=true");
  const auto file = path("cancelled.ogg");
  bool finished = false;
  int levels = 0;
  recorder.start(file, 60s,
                 {.onFinished = [&](const VoiceRecording&) { finished = true; },
                  .onLevel = [&](float) { ++levels; }});
  runUntil([&] { return levels >= 2; });
  // The output file already exists while recording, so cancel has something on disk to delete.
  EXPECT_TRUE(fs::exists(file));

  // Cancel finishes synchronously: right after it returns the recorder is idle and the file is
  // gone, with no callback needed.
  recorder.cancel();
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(fs::exists(file));
  // Flushing posted work must not bring a late onFinished.
  runPosted();
  EXPECT_FALSE(finished);
  // Level reports still queued must be dropped as well: the count taken after one flush must not
  // grow during a second.
  const int levelsAtCancel = levels;
  runPosted();
  EXPECT_EQ(levels, levelsAtCancel);
}

TEST_F(VoiceMessageRecorderTest, DestroyingTheRecorderWhileRecordingIsClean) {
  const auto file = path("abandoned.ogg");
  bool called = false;
  {
    GstVoiceMessageRecorder recorder(post, loop.scheduler(), "audiotestsrc wave=sine is-live=true");
    recorder.start(file, 60s,
                   {.onFinished = [&](const VoiceRecording&) { called = true; },
                    .onLevel = [&](float) { called = true; }});
    // Waits for the first callback of either kind, then clears the flag so that only calls made
    // after destruction are counted.
    runUntil([&] { return called; });
    called = false;
  }
  // Destroying the recorder mid-recording removes the partial file, as cancel does.
  EXPECT_FALSE(fs::exists(file));
  runPosted();
  EXPECT_FALSE(called) << "nothing reaches the caller after the recorder is gone";
}

TEST_F(VoiceMessageRecorderTest, DestroyingTheRecorderWhileItStopsIsClean) {
  bool called = false;
  {
    GstVoiceMessageRecorder recorder(post, loop.scheduler(), "audiotestsrc wave=sine is-live=true");
    recorder.start(path("stopping.ogg"), 60s,
                   {.onFinished = [&](const VoiceRecording&) { called = true; }});
    // Stop starts the finishing work, then the scope ends before the loop has run it; the pending
    // onFinished must be dropped with the recorder.
    recorder.stop();
  }
  runPosted();
  EXPECT_FALSE(called);
}

TEST_F(VoiceMessageRecorderTest, ARecordingThatEndsBeforeAnyAudioIsEmpty) {
  const auto file = path("empty.ogg");
  // num-buffers=0 makes the test source end the stream before producing any audio.
  const auto recording = record("audiotestsrc num-buffers=0", file);
  ASSERT_FALSE(recording.succeeded());
  EXPECT_EQ(recording.error(), VoiceRecordingError::Empty);
  // An empty recording is reported as an error and leaves no file behind.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(VoiceMessageRecorderTest, ARecordingThatCannotStartIsAnErrorNotACrash) {
  struct Case {
    const char* name;
    std::string source;
    std::string file;
  };
  // One case per kind of start failure: an unknown element, malformed pipeline syntax, a source
  // with no audio output, and a file in a directory that does not exist.
  const Case cases[] = {
      {"unknown element", "nosuchelement", "a.ogg"},
      {"broken description", "audiotestsrc ! ! !", "b.ogg"},
      {"no audio output", "videotestsrc", "c.ogg"},
      {"unwritable file", "audiotestsrc", "missing-directory/d.ogg"},
  };
  for (const auto& test : cases) {
    // Tags any failure inside the loop with the case name.
    SCOPED_TRACE(test.name);
    const auto file = path(test.file);
    const auto recording = record(test.source, file);
    ASSERT_FALSE(recording.succeeded());
    EXPECT_EQ(recording.error(), VoiceRecordingError::CouldNotStart);
    EXPECT_FALSE(recording.detail().empty());
    // On failure file() is empty, unlike a success, where it equals the requested path.
    EXPECT_TRUE(recording.file().empty());
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(VoiceMessageRecorderTest, OneRecordingAtATimeAndTheRecorderIsReusable) {
  GstVoiceMessageRecorder recorder(post, loop.scheduler(), tone("sine", 5));
  std::vector<VoiceRecording> results;
  const auto keep = [&](const VoiceRecording& recording) { results.push_back(recording); };
  recorder.start(path("first.ogg"), 60s, {.onFinished = keep});
  // A second start while the first recording runs throws std::logic_error and creates no file for
  // it, which is checked at the end.
  EXPECT_THROW(recorder.start(path("second.ogg"), 60s, {.onFinished = keep}), std::logic_error);
  runUntil([&] { return results.size() == 1; });
  // Once the first result is in, the same recorder accepts a new start.
  recorder.start(path("third.ogg"), 60s, {.onFinished = keep});
  runUntil([&] { return results.size() == 2; });
  EXPECT_TRUE(results[0].succeeded());
  EXPECT_TRUE(results[1].succeeded());
  EXPECT_EQ(results[1].file(), path("third.ogg"));
  EXPECT_FALSE(fs::exists(path("second.ogg")));
}

TEST_F(VoiceMessageRecorderTest, TheCallbackMayDestroyTheRecorder) {
  auto recorder =
      std::make_unique<GstVoiceMessageRecorder>(post, loop.scheduler(), tone("sine", 3));
  bool finished = false;
  recorder->start(path("last.ogg"), 60s, {.onFinished = [&](const VoiceRecording& recording) {
                    EXPECT_TRUE(recording.succeeded());
                    // Resetting the owning pointer destroys the recorder from inside its own
                    // callback; the test requires the run to end without a crash.
                    recorder.reset();
                    finished = true;
                  }});
  runUntil([&] { return finished; });
  EXPECT_FALSE(recorder);
}

// Without a microphone the window offers no recording; a recording started anyway fails to
// start instead of recording the silence GStreamer would stand in with.
TEST_F(VoiceMessageRecorderTest, WithoutAMicrophoneTheDefaultSourceCannotStart) {
  // The check only makes sense without an input device, so machines with one skip it.
  if (hasAudioInputDevice()) GTEST_SKIP() << "this machine has a microphone";
  // A second call has to give the same answer as the first.
  EXPECT_FALSE(hasAudioInputDevice()) << "the answer does not change between calls";
  // Records from the recorder's own DEFAULT_SOURCE rather than a test source.
  const auto recording = record(GstVoiceMessageRecorder::DEFAULT_SOURCE, path("mic.ogg"));
  ASSERT_FALSE(recording.succeeded());
  EXPECT_EQ(recording.error(), VoiceRecordingError::CouldNotStart);
}

}  // namespace
}  // namespace nerix
