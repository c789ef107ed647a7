#pragma once

#include <filesystem>
#include <functional>

#include "lib/VoiceWaveform.hpp"

namespace nerix {

// Measures a voice message's audio file: its duration and waveform. Used on the core's loop only.
class VoiceMessageDecoder {
 public:
  virtual ~VoiceMessageDecoder() = default;

  // Decodes `file` away from the core's thread; `done` runs later on the core's loop, with the
  // estimate from the file's size when it cannot be decoded (not audio, broken, missing). Not
  // once the decoder is destroyed. Several decodes may run at once.
  virtual void decode(std::filesystem::path file,
                      std::function<void(const VoiceWaveform& waveform)> done) = 0;
};

}  // namespace nerix
