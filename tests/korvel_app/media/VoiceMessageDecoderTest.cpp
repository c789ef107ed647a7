// Duration and waveform of audio files decoded through real GStreamer pipelines, and the estimate
// from the file's size when a file is no audio.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/media/MediaRig.hpp"
#include "media/GstVoiceMessageDecoder.hpp"

namespace nerix {
namespace {

namespace fs = std::filesystem;

// Reuses MediaRig's loop, temporary directory and decode helper.
class VoiceMessageDecoderTest : public testing::MediaRig {};

// Writes the low `size` bytes of value, least significant first; for example, 16 with size 2 gives
// 0x10 then 0x00.
void appendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16-bit stereo WAV file at 48 kHz of `seconds`: the left channel silent in the first half and
// loud in the second, the right one the other way round.
std::string crossingStereoWav(int seconds) {
  // Each frame holds two 16-bit samples, four bytes, so two seconds make 96,000 frames and 384,000
  // data bytes.
  const std::uint32_t frames = 48'000u * static_cast<std::uint32_t>(seconds);
  std::string bytes = "RIFF";
  // The RIFF size counts the 36 header bytes after this field plus the data: 384,036 for two
  // seconds.
  appendLittleEndian(bytes, 36 + frames * 4, 4);
  bytes += "WAVEfmt ";
  appendLittleEndian(bytes, 16, 4);
  appendLittleEndian(bytes, 1, 2);  // PCM
  appendLittleEndian(bytes, 2, 2);  // channels
  appendLittleEndian(bytes, 48'000, 4);
  // The byte rate is 48,000 frames × 4 bytes = 192,000, followed by a block size of 4 bytes per
  // frame and 16 bits per sample.
  appendLittleEndian(bytes, 48'000 * 4, 4);
  appendLittleEndian(bytes, 4, 2);
  appendLittleEndian(bytes, 16, 2);
  bytes += "data";
  appendLittleEndian(bytes, frames * 4, 4);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const bool secondHalf = frame >= frames / 2;
    // The loud signal alternates +16,000 and −16,000, the latter written as its 16-bit two's
    // complement 49,536; silence is 0.
    const auto loud = static_cast<std::uint32_t>(frame % 2 == 0 ? 16'000 : 65'536 - 16'000);
    // The left sample is written first in each frame, then the right.
    appendLittleEndian(bytes, secondHalf ? loud : 0, 2);
    appendLittleEndian(bytes, secondHalf ? 0 : loud, 2);
  }
  return bytes;
}

// A 2 × 2 PNG image: decodable, but no audio in it.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\x00\x44\x60\xe2\x3f\x03\x00\x1d\xf0\x03\xfd\xa0\x33\x09\x89\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    74);

// Two seconds give 20 values, ten per second. The right channel is loud in the first second, so
// zeros there show that only the left channel is read.
TEST_F(VoiceMessageDecoderTest, OnlyTheFirstChannelCounts) {
  const auto file = path("stereo.wav");
  writeFile(file, crossingStereoWav(2));
  const auto waveform = decode(file);
  EXPECT_EQ(waveform.durationSeconds, 2);
  const auto values = valuesOf(waveform);
  ASSERT_EQ(values.size(), 20u);
  EXPECT_EQ(values[0], 0) << "the first channel is silent in the first second";
  EXPECT_EQ(values[9], 0);
  EXPECT_EQ(values[10], 255);
  EXPECT_EQ(values[19], 255);
}

// 12,600 bytes give 13 s but 2,406 bytes give 2 s, so the estimate is not rounded up. Even an
// empty, missing or 74-byte file gives 1 s.
TEST_F(VoiceMessageDecoderTest, WhatIsNoAudioIsEstimatedFromItsSize) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    int durationSeconds;
  };
  const Case cases[] = {
      {"text", std::string(12'600, 'a'), 13},
      {"noise", std::string(3'000, '\x7f'), 3},
      {"an image", kPng, 1},
      {"an Ogg header cut short", std::string("OggS\0\x02", 6) + std::string(2'400, '\0'), 2},
      {"an empty file", std::string(), 1},
      {"a missing file", std::nullopt, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto file = path(std::string(test.name) + ".ogg");
    if (test.bytes) writeFile(file, *test.bytes);
    const auto waveform = decode(file);
    EXPECT_EQ(waveform.durationSeconds, test.durationSeconds);
    // An estimate carries no waveform.
    EXPECT_TRUE(waveform.waveform.empty());
  }
}

// One decoder runs several decodes at once; pending counts those that have not yet answered.
TEST_F(VoiceMessageDecoderTest, SeveralDecodesRunAtOnceAndNoneCallsBackAfterTheDecoder) {
  const auto file = path("stereo.wav");
  writeFile(file, crossingStereoWav(1));
  std::vector<int> durations;
  {
    GstVoiceMessageDecoder decoder(post, loop.scheduler());
    for (int i = 0; i < 3; ++i) {
      decoder.decode(file, [&](const VoiceWaveform& waveform) {
        durations.push_back(waveform.durationSeconds);
      });
    }
    EXPECT_EQ(decoder.pending(), 3u);
    runUntil([&] { return durations.size() == 3; });
    EXPECT_EQ(decoder.pending(), 0u);
    EXPECT_EQ(durations, std::vector<int>(3, 1));

    // This decode is still under way when the decoder leaves scope. runPosted then drains
    // everything GStreamer posted, so a late callback would have run before the check.
    decoder.decode(file, [&](const VoiceWaveform&) { durations.push_back(0); });
  }
  runPosted();
  EXPECT_EQ(durations.size(), 3u) << "the decode under way at destruction never answers";
}

}  // namespace
}  // namespace nerix
