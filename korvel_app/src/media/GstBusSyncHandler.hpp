#pragma once

#include <gst/gst.h>

#include <functional>

#include "media/GstPointers.hpp"

namespace nerix {

// Hands every message of a pipeline's bus to a function, on the thread that posts it (mostly
// GStreamer's streaming threads), and drops it: the core's loop has no GLib main loop to pop the
// bus, so the function copies what it needs and posts it on. Destroying the handler detaches the
// function; GStreamer keeps it alive until a call in flight returns.
class GstBusSyncHandler {
 public:
  using Handler = std::function<void(GstMessage* message)>;

  GstBusSyncHandler(GstElement* pipeline, Handler handler);
  ~GstBusSyncHandler();
  GstBusSyncHandler(const GstBusSyncHandler&) = delete;
  GstBusSyncHandler& operator=(const GstBusSyncHandler&) = delete;

 private:
  GstObjectPtr<GstBus> bus_;
};

}  // namespace nerix
