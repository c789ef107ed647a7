#pragma once

namespace nerix {

// Initialises GStreamer once per process, from whichever thread asks first; later calls return
// the first call's answer. False when GStreamer cannot be used (the reason is logged once).
bool initializeGstreamer();

}  // namespace nerix
