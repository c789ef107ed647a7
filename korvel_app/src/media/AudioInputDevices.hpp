#pragma once

namespace nerix {

// Whether GStreamer finds any sound input (a microphone, class "Audio/Source") to record voice
// messages from. Asks the device providers once, on the calling thread, without watching for
// changes; false when there is none or GStreamer cannot be used.
bool hasAudioInputDevice();

}  // namespace nerix
