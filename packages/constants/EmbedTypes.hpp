/*
 * Embed type strings as they appear on the wire, matched as exact text. ALL lists all eight for
 * iteration, so a new type needs its constant, a slot there and a larger array size.
 */
#pragma once

#include <array>
#include <string_view>

namespace nerix::EmbedTypes {

inline constexpr std::string_view RICH = "rich";
inline constexpr std::string_view ARTICLE = "article";
inline constexpr std::string_view LINK = "link";
inline constexpr std::string_view IMAGE = "image";
inline constexpr std::string_view VIDEO = "video";
inline constexpr std::string_view AUDIO = "audio";
inline constexpr std::string_view GIFV = "gifv";
inline constexpr std::string_view BLUESKY = "bluesky";

inline constexpr std::array<std::string_view, 8> ALL{RICH,  ARTICLE, LINK, IMAGE,
                                                     VIDEO, AUDIO,   GIFV, BLUESKY};

}  // namespace nerix::EmbedTypes
