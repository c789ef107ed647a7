#pragma once

#include <cstdint>

namespace nerix::MessageFlags {

inline constexpr std::uint32_t SUPPRESS_EMBEDS = 1u << 2;
// A silent message: never a notification or a sound.
inline constexpr std::uint32_t SUPPRESS_NOTIFICATIONS = 1u << 12;
inline constexpr std::uint32_t VOICE_MESSAGE = 1u << 13;
inline constexpr std::uint32_t COMPACT_ATTACHMENTS = 1u << 17;

}  // namespace nerix::MessageFlags
