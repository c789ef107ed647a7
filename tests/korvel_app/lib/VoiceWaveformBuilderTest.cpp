// A voice message's waveform measured while its samples stream in, against the one measured
// from all samples at once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib/Base64.hpp"
#include "lib/VoiceWaveform.hpp"
#include "lib/VoiceWaveformBuilder.hpp"

namespace nerix {
namespace {

// A waveform that fails to decode gives an empty vector. The comparisons then fail, instead of the
// test dereferencing an empty optional.
std::vector<unsigned char> bytesOf(const VoiceWaveform& wave) {
  const auto decoded = base64Decode(wave.waveform);
  if (!decoded) return {};
  return {decoded->begin(), decoded->end()};
}

// A tone whose loudness changes from slice to slice.
std::vector<float> swellingTone(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The envelope swings between 0.1 and 0.9 over roughly 900 samples, so neighbouring 100-sample
    // slices get different loudness. That makes a wrong slice boundary visible in the bytes.
    const double envelope = 0.1 + 0.8 * std::abs(std::sin(static_cast<double>(i) / 900.0));
    samples[i] = static_cast<float>(envelope * std::sin(static_cast<double>(i) * 0.3));
  }
  return samples;
}

// Feeds the samples in pieces of `piece`, the last one shorter when the size does not divide
// evenly. It checks that the builder counted every sample before it takes the result.
VoiceWaveform built(const std::vector<float>& samples, int rate, std::size_t piece) {
  VoiceWaveformBuilder builder(rate);
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    builder.add(std::span(samples).subspan(at, std::min(piece, samples.size() - at)));
  }
  EXPECT_EQ(builder.sampleCount(), samples.size());
  return builder.result();
}

// At a rate of 1000, the counts 100, 2000 and 25,600 are 1, 20 and 256 whole slices. A piece of 37
// does not divide 100, so pieces straddle slice boundaries. A piece of 1 feeds sample by sample,
// and 4096 spans many slices per call.
TEST(VoiceWaveformBuilder, MatchesTheWholeSamplesWhateverThePiecesAre) {
  const int rate = 1000;
  // Whole slices, up to the 256 that need no merging.
  for (const std::size_t count : {100u, 2'000u, 25'600u}) {
    const auto samples = swellingTone(count);
    const auto whole = VoiceWaveform::fromSamples(samples, rate);
    for (const std::size_t piece : {1u, 37u, 100u, 4'096u}) {
      SCOPED_TRACE(std::to_string(count) + " samples in pieces of " + std::to_string(piece));
      const auto streamed = built(samples, rate, piece);
      EXPECT_EQ(streamed.durationSeconds, whole.durationSeconds);
      EXPECT_EQ(streamed.waveform, whole.waveform);
      EXPECT_FALSE(streamed.waveform.empty());
    }
  }
}

// 60,000 samples are 600 slices, more than 256, so they are merged into 256 values. The loud half
// fills values 0 to 127 and the quiet half fills 128 to 255, so the boundary falls exactly in the
// middle.
TEST(VoiceWaveformBuilder, MergesSlicesBeyondTheLimitAndKeepsAShortLastSlice) {
  const int rate = 1000;
  std::vector<float> minute(rate * 60, 0.5f);  // 600 slices: 30 s loud, 30 s a quarter of it
  std::fill(minute.begin() + rate * 30, minute.end(), 0.125f);
  const auto merged = built(minute, rate, 480);
  EXPECT_EQ(merged.durationSeconds, 60);
  const auto values = bytesOf(merged);
  ASSERT_EQ(values.size(), 256u);
  EXPECT_EQ(values.front(), 255);
  EXPECT_EQ(values[127], 255);
  EXPECT_EQ(values[128], 128);  // sqrt(1/4) of 255, rounded
  EXPECT_EQ(values.back(), 128);

  // 250 samples are two full slices and half of a third. The half slice is kept as a third value
  // and not dropped. Its RMS of 0.5 is the loudest, hence 255. A quarter of a second still reports
  // one second.
  std::vector<float> shortLast(250, 0.0f);  // 100 ms, 100 ms, then 50 ms as loud as it gets
  std::fill(shortLast.begin() + 200, shortLast.end(), 0.5f);
  const auto tail = built(shortLast, rate, 64);
  EXPECT_EQ(tail.durationSeconds, 1);
  EXPECT_EQ(bytesOf(tail), (std::vector<unsigned char>{0, 0, 255}));
}

TEST(VoiceWaveformBuilder, SilenceAndBrokenSamplesAreZerosAndNoSamplesAreOneSecond) {
  // Three seconds at 48,000 samples a second are 30 slices. A NaN and an infinity among the zeros
  // must leave every value at 0, so non-finite samples add no loudness.
  std::vector<float> silence(48'000 * 3, 0.0f);
  silence[5] = std::numeric_limits<float>::quiet_NaN();
  silence[9'000] = std::numeric_limits<float>::infinity();
  const auto quiet = built(silence, 48'000, 960);
  EXPECT_EQ(quiet.durationSeconds, 3);
  EXPECT_EQ(bytesOf(quiet), std::vector<unsigned char>(30, 0));

  // A builder that never received samples reports one second and an empty waveform, not a run of
  // zeros.
  const auto nothing = VoiceWaveformBuilder(48'000).result();
  EXPECT_EQ(nothing.durationSeconds, 1);
  EXPECT_TRUE(nothing.waveform.empty());
}

// With 4.0 as the loudest level, 1.0 maps to sqrt(1/4) × 255 ≈ 128. NaN and negative levels read
// as 0. A duration of 0 is raised to the one-second floor. 300 equal levels give exactly 256 bytes
// of 255, and the positive duration passed in is kept.
TEST(VoiceWaveform, FromSliceRmsKeepsTheFirst256AndReadsBadLevelsAsSilence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto wave = VoiceWaveform::fromSliceRms(std::vector<double>{4.0, 1.0, nan, -1.0}, 0);
  EXPECT_EQ(wave.durationSeconds, 1);
  EXPECT_EQ(bytesOf(wave), (std::vector<unsigned char>{255, 128, 0, 0}));

  const auto many = VoiceWaveform::fromSliceRms(std::vector<double>(300, 1.0), 30);
  EXPECT_EQ(bytesOf(many), std::vector<unsigned char>(256, 255));
  EXPECT_EQ(many.durationSeconds, 30);
  EXPECT_TRUE(VoiceWaveform::fromSliceRms({}, 2).waveform.empty());
}

}  // namespace
}  // namespace nerix
