/*
 * Normalises presence status text to one of the five known statuses.
 */
#include "constants/StatusType.hpp"

namespace nerix::StatusType {

std::string_view toStatusType(std::string_view value) {
  for (const auto status : {ONLINE, DND, IDLE, INVISIBLE, OFFLINE}) {
    // Returns the constant, not `value`, so the result points at static text rather than at the
    // caller's buffer. Matching is case-sensitive, so "Online" gives offline.
    if (value == status) return status;
  }
  return OFFLINE;
}

bool isOfflineLike(std::string_view status) {
  return status == OFFLINE || status == INVISIBLE;
}

}  // namespace nerix::StatusType
