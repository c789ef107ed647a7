#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/VoiceWaveform.hpp"

namespace nerix {

// Measures a voice message's waveform while its samples stream in, piece by piece: it keeps one
// sum per 100 ms slice instead of the samples, so a long recording never sits in memory as a
// whole. Beyond 256 slices, neighbouring slices are merged into 256 equal groups.
class VoiceWaveformBuilder {
 public:
  explicit VoiceWaveformBuilder(int sampleRate);

  // The next samples of the first channel.
  void add(std::span<const float> samples);
  std::uint64_t sampleCount() const { return sampleCount_; }
  // Duration and waveform of everything added so far; the duration of no samples at all is one
  // second with an empty waveform.
  VoiceWaveform result() const;

 private:
  int sampleRate_;
  std::uint64_t sliceSamples_;
  std::uint64_t sampleCount_ = 0;
  // Sum of the squared samples of each slice; the last one may still be filling.
  std::vector<double> sliceSquares_;
};

}  // namespace nerix
