/*
 * Deep-copies the frame and walks the copy recursively through objects and arrays, replacing the
 * value of each sensitive-named member; the input is left untouched.
 */
#include "RedactedFrame.hpp"

#include "lib/LogRedaction.hpp"

namespace nerix::cli {

namespace {

void redactIn(boost::json::value& value) {
  if (auto* object = value.if_object()) {
    for (auto& member : *object) {
      // A null value under a sensitive name is kept as null rather than redacted.
      const bool secret = isSensitiveName(member.key()) && !member.value().is_null();
      if (secret) {
        member.value() = REDACTED;
      } else {
        redactIn(member.value());
      }
    }
  } else if (auto* array = value.if_array()) {
    for (auto& item : *array) redactIn(item);
  }
}

}  // namespace

boost::json::value redactedFrame(const boost::json::value& frame) {
  auto copy = frame;
  redactIn(copy);
  return copy;
}

}  // namespace nerix::cli
