#pragma once

#include <string_view>

// Local delivery state of a message record; never sent to the service.
namespace nerix::MessageStates {

inline constexpr std::string_view SENT = "SENT";
inline constexpr std::string_view SENDING = "SENDING";
inline constexpr std::string_view EDITING = "EDITING";
inline constexpr std::string_view FAILED = "FAILED";

}  // namespace nerix::MessageStates
