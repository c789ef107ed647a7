/*
 * Turns audio into the duration and base64 waveform that a voice message sends. fromSamples cuts
 * the samples into at most 256 slices and takes the root mean square of each. fromSliceRms scales
 * those levels against the loudest one and encodes them. fromFileSize only estimates a duration.
 */
#include "lib/VoiceWaveform.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/Base64.hpp"

namespace nerix {

VoiceWaveform VoiceWaveform::fromSamples(std::span<const float> samples, int sampleRate) {
  if (sampleRate <= 0 || samples.empty()) return fromFileSize(0);
  const double seconds = static_cast<double>(samples.size()) / sampleRate;
  const int durationSeconds = std::max(1, static_cast<int>(std::ceil(seconds)));

  // At 48000 Hz a slice is 4800 samples; a rate below 10 Hz would give 0, so the minimum is 1.
  const auto sliceSamples =
      std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate) * SLICE_MS / 1000);
  // 10 s at 48000 Hz gives 100 slices. 60 s would give 600, which is capped at 256, and the bounds
  // below then give each slice about 11250 samples.
  std::size_t count = std::max<std::size_t>(1, (samples.size() + sliceSamples - 1) / sliceSamples);
  count = std::min<std::size_t>(count, MAX_VALUES);
  std::vector<double> levels(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto begin = samples.size() * i / count;
    const auto end = samples.size() * (i + 1) / count;
    double sum = 0;
    for (auto s = begin; s < end; ++s) {
      // A non-finite sample counts as silence, so one NaN cannot poison a slice's level.
      const double sample = std::isfinite(samples[s]) ? samples[s] : 0.0;
      sum += sample * sample;
    }
    levels[i] = end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
  }
  return fromSliceRms(levels, durationSeconds);
}

VoiceWaveform VoiceWaveform::fromSliceRms(std::span<const double> sliceRms, int durationSeconds) {
  VoiceWaveform result;
  result.durationSeconds = std::max(1, durationSeconds);
  const auto levels = sliceRms.first(std::min<std::size_t>(sliceRms.size(), MAX_VALUES));
  if (levels.empty()) return result;
  double loudest = 0;
  for (const auto level : levels) {
    if (std::isfinite(level)) loudest = std::max(loudest, level);
  }
  std::string bytes;
  bytes.reserve(levels.size());
  for (const auto level : levels) {
    const double relative =
        loudest > 0 && std::isfinite(level) ? std::clamp(level / loudest, 0.0, 1.0) : 0.0;
    bytes.push_back(
        static_cast<char>(static_cast<unsigned char>(std::lround(std::sqrt(relative) * 255.0))));
  }
  result.waveform = base64Encode(bytes);
  return result;
}

VoiceWaveform VoiceWaveform::fromFileSize(std::uint64_t bytes) {
  VoiceWaveform result;
  result.durationSeconds =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(bytes) / 1000.0)));
  return result;
}

}  // namespace nerix
