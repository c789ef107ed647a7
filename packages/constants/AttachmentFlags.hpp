/*
 * Attachment flag bits combined with OR; for example, 40 is IS_SPOILER | IS_ANIMATED.
 */
#pragma once

#include <cstdint>

namespace nerix::AttachmentFlags {

inline constexpr std::uint32_t IS_SPOILER = 8;
inline constexpr std::uint32_t CONTAINS_EXPLICIT_MEDIA = 16;
inline constexpr std::uint32_t IS_ANIMATED = 32;

}  // namespace nerix::AttachmentFlags
