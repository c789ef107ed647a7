/*
 * add() sums squared samples into fixed 100 ms slices and carries a partly filled slice across
 * calls. result() merges the slices into at most 256 groups, takes each group's root mean square
 * and hands the levels to VoiceWaveform::fromSliceRms.
 */
#include "lib/VoiceWaveformBuilder.hpp"

#include <algorithm>
#include <cmath>

namespace nerix {

VoiceWaveformBuilder::VoiceWaveformBuilder(int sampleRate)
    : sampleRate_(std::max(1, sampleRate)),
      sliceSamples_(std::max<std::uint64_t>(
          1, static_cast<std::uint64_t>(sampleRate_) * VoiceWaveform::SLICE_MS / 1000)) {}

void VoiceWaveformBuilder::add(std::span<const float> samples) {
  std::size_t next = 0;
  while (next < samples.size()) {
    // The remainder is how full the last slice is, and 0 opens a new one. With 4800-sample slices
    // and 3000 samples per call, the second call puts 1800 into the first slice and 1200 into a
    // new one.
    const auto filled = sampleCount_ % sliceSamples_;
    if (filled == 0) sliceSquares_.push_back(0.0);
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(sliceSamples_ - filled, samples.size() - next));
    double& squares = sliceSquares_.back();
    for (const float sample : samples.subspan(next, take)) {
      const double value = std::isfinite(sample) ? sample : 0.0;
      squares += value * value;
    }
    next += take;
    sampleCount_ += take;
  }
}

VoiceWaveform VoiceWaveformBuilder::result() const {
  if (sampleCount_ == 0) return VoiceWaveform::fromFileSize(0);
  const double seconds = static_cast<double>(sampleCount_) / sampleRate_;
  const int durationSeconds = std::max(1, static_cast<int>(std::ceil(seconds)));

  // Slice i holds sliceSamples_ samples, the last one whatever is left.
  const auto slices = sliceSquares_.size();
  const auto samplesIn = [&](std::size_t slice) {
    // Only the last slice may be short: 10000 samples in 4800-sample slices give 4800, 4800 and
    // 400.
    return slice + 1 < slices ? sliceSamples_ : sampleCount_ - sliceSamples_ * (slices - 1);
  };
  const auto groups = std::min<std::size_t>(slices, VoiceWaveform::MAX_VALUES);
  std::vector<double> levels(groups);
  for (std::size_t group = 0; group < groups; ++group) {
    const auto begin = slices * group / groups;
    const auto end = slices * (group + 1) / groups;
    double squares = 0;
    std::uint64_t count = 0;
    for (auto slice = begin; slice < end; ++slice) {
      squares += sliceSquares_[slice];
      count += samplesIn(slice);
    }
    // Dividing by the number of samples actually counted keeps a short last slice from reading
    // quieter.
    levels[group] = count > 0 ? std::sqrt(squares / static_cast<double>(count)) : 0.0;
  }
  return VoiceWaveform::fromSliceRms(levels, durationSeconds);
}

}  // namespace nerix
