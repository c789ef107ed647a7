/*
 * Runs gst_init_check exactly once under std::call_once and caches whether it succeeded; every
 * call returns that cached answer.
 */
#include "media/GstInitialization.hpp"

#include <gst/gst.h>

#include <mutex>

#include "lib/Logger.hpp"
#include "media/GstPointers.hpp"

namespace nerix {

bool initializeGstreamer() {
  static std::once_flag once;
  static bool usable = false;
  std::call_once(once, [] {
    GError* rawError = nullptr;
    usable = gst_init_check(nullptr, nullptr, &rawError) == TRUE;
    // Owns the error in every case; it stays null on success.
    const GErrorPtr error(rawError);
    if (!usable) {
      Logger("Gstreamer")
          .error("GStreamer could not be initialised:", error ? error->message : "no reason given");
    }
  });
  return usable;
}

}  // namespace nerix
