#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nerix {

// What a voice message sends about its audio: its length in whole seconds and a small waveform
// for the player to draw.
struct VoiceWaveform {
  static constexpr int MAX_VALUES = 256;
  static constexpr int SLICE_MS = 100;

  int durationSeconds = 1;
  // Base64 of up to 256 bytes, each 0 to 255; empty when the audio could not be decoded.
  std::string waveform;

  // From decoded samples of the first channel: one value per 100 ms (longer slices when that
  // would be more than 256), the slice's root mean square relative to the loudest slice,
  // square-rooted and scaled to 0..255. Silence gives zeros, never NaN.
  static VoiceWaveform fromSamples(std::span<const float> samples, int sampleRate);
  // The same from the root mean square of each slice, already measured (at most 256 of them):
  // for audio read piece by piece, which never holds all its samples at once.
  static VoiceWaveform fromSliceRms(std::span<const double> sliceRms, int durationSeconds);
  // When the audio can't be decoded: a thousand bytes count as a second, at least one.
  static VoiceWaveform fromFileSize(std::uint64_t bytes);
};

}  // namespace nerix
