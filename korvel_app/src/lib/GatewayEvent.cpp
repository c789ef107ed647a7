/*
 * Gives the payload of an event's frame, or a shared static null when there is no frame, it isn't
 * an object, or "d" is missing.
 */
#include "lib/GatewayEvent.hpp"

#include <boost/json/object.hpp>

namespace nerix {

const boost::json::value& GatewayEvent::data() const {
  static const boost::json::value none;
  if (!frame || !frame->is_object()) return none;
  const auto* member = frame->as_object().if_contains("d");
  return member ? *member : none;
}

}  // namespace nerix
