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
  // Started and stopped again rather than probed: the PulseAudio provider's probe leaks its
  // connection when no sound server answers. A monitor with no provider that starts has nothing.
  const bool started = gst_device_monitor_start(monitor.get()) == TRUE;
  GList* devices = started ? gst_device_monitor_get_devices(monitor.get()) : nullptr;
  if (started) gst_device_monitor_stop(monitor.get());
  const auto count = g_list_length(devices);
  g_list_free_full(devices, gst_object_unref);
  Logger("AudioInputDevices").debug("Audio inputs found:", count);
  return count > 0;
}

}  // namespace nerix
