#pragma once

#include <string_view>

namespace nerix::desktop {

// The text `open_external` rejects with.
inline constexpr std::string_view kOpenExternalBlocked =
    "Blocked: only https / http / mailto URLs are allowed";

// The scheme check of `open_external` on the raw text, case-sensitive and without parsing: it
// begins with "https://", or it is at least 7 characters long and begins with "http://" or
// "mailto:".
bool passesOpenExternalCheck(std::string_view url);

}  // namespace nerix::desktop
