#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nerix {

// The reaction tooltip's text: up to three of `names` (display names of users who reacted, in
// order) and the rest of `count` as others, e.g. ":party: reacted by Ada, Grace and 3 others".
// `emojiName` is the emoji's short name without colons; the text writes it between two.
std::string reactionTooltipText(std::string_view emojiName, const std::vector<std::string>& names,
                                std::int64_t count);

}  // namespace nerix
