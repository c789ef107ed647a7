/*
 * Installs a std::function as a bus's synchronous handler. relay calls it on the posting thread
 * and drops the message, and destroyHandler frees the heap copy once GStreamer releases it.
 */
#include "media/GstBusSyncHandler.hpp"

#include <memory>
#include <utility>

namespace nerix {

namespace {

GstBusSyncReply relay(GstBus*, GstMessage* message, gpointer data) {
  (*static_cast<GstBusSyncHandler::Handler*>(data))(message);
  // Dropped, so no message piles up on a bus that nothing pops.
  return GST_BUS_DROP;
}

void destroyHandler(gpointer data) {
  const std::unique_ptr<GstBusSyncHandler::Handler> owned(
      static_cast<GstBusSyncHandler::Handler*>(data));
}

}  // namespace

GstBusSyncHandler::GstBusSyncHandler(GstElement* pipeline, Handler handler)
    : bus_(gst_element_get_bus(pipeline)) {
  // The bus owns the copy from here on and frees it through destroyHandler.
  auto owned = std::make_unique<Handler>(std::move(handler));
  gst_bus_set_sync_handler(bus_.get(), relay, owned.release(), destroyHandler);
}

GstBusSyncHandler::~GstBusSyncHandler() {
  gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
}

}  // namespace nerix
