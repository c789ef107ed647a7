#include "media/AudioInputDevices.hpp"

#include <gst/gst.h>

#include "lib/Logger.hpp"
#include "media/GstInitialization.hpp"
#include "media/GstPointers.hpp"

namespace nerix {

bool hasAudioInputDevice() {
  if (!initializeGstreamer()) return false;
  const GstObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
  // Without start() the providers are probed once, with no thread of their own left behind.
  GList* devices = gst_device_monitor_get_devices(monitor.get());
  const auto count = g_list_length(devices);
  g_list_free_full(devices, gst_object_unref);
  Logger("AudioInputDevices").debug("Audio inputs found:", count);
  return count > 0;
}

}  // namespace nerix
