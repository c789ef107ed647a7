#pragma once

#include <string_view>

// How the message view scrolls to a jump target.
namespace nerix::JumpTypes {

inline constexpr std::string_view ANIMATED = "ANIMATED";
inline constexpr std::string_view INSTANT = "INSTANT";
inline constexpr std::string_view NONE = "NONE";

}  // namespace nerix::JumpTypes
