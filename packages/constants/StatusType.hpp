#pragma once

#include <string_view>

namespace nerix::StatusType {

inline constexpr std::string_view ONLINE = "online";
inline constexpr std::string_view DND = "dnd";
inline constexpr std::string_view IDLE = "idle";
inline constexpr std::string_view INVISIBLE = "invisible";
inline constexpr std::string_view OFFLINE = "offline";

// Any value other than the five statuses reads as "offline".
std::string_view toStatusType(std::string_view value);
bool isOfflineLike(std::string_view status);

}  // namespace nerix::StatusType
