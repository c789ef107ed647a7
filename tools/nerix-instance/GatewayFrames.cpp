/*
 * Serializes gateway frames as JSON objects with the keys op, d, s and t. Control frames carry
 * null s and t, while dispatch frames carry the sequence number and the event name.
 */
#include "GatewayFrames.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace nerix::instance {

std::string controlFrame(GatewayOp op, boost::json::value data) {
  return boost::json::serialize(boost::json::object{
      {"op", static_cast<int>(op)}, {"d", std::move(data)}, {"s", nullptr}, {"t", nullptr}});
}

// The opcode here is always Dispatch (0), and the caller supplies the sequence number.
std::string dispatchFrame(std::string_view event, boost::json::value data, std::int64_t sequence) {
  return boost::json::serialize(boost::json::object{{"op", static_cast<int>(GatewayOp::Dispatch)},
                                                    {"d", std::move(data)},
                                                    {"s", sequence},
                                                    {"t", event}});
}

}  // namespace nerix::instance
