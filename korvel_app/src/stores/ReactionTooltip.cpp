/*
 * Formats a reaction's tooltip: the first names, up to `MAX_NAMES`, joined with commas and "and",
 * followed by the remaining count as others.
 */
#include "stores/ReactionTooltip.hpp"

#include <algorithm>

namespace nerix {

namespace {
constexpr std::size_t MAX_NAMES = 3;
}  // namespace

std::string reactionTooltipText(std::string_view emojiName, const std::vector<std::string>& names,
                                std::int64_t count) {
  const std::size_t shown = std::min(names.size(), MAX_NAMES);
  // `count` below the number of names shown is clamped to 0 others. With names {Ada, Grace} and
  // count 5: shown 2, others 3, giving ":party: reacted by Ada, Grace and 3 others". With count 2,
  // others is 0 and the text is "Ada and Grace".
  const std::int64_t others = std::max<std::int64_t>(0, count - static_cast<std::int64_t>(shown));
  std::string text(":");
  text.append(emojiName).append(": reacted by ");
  const auto othersText = std::to_string(others) + (others == 1 ? " other" : " others");
  // With no names the text carries only the others count, e.g. "reacted by 4 others".
  if (shown == 0) return text + othersText;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += (i + 1 == shown && others == 0) ? " and " : ", ";
    text += names[i];
  }
  if (others > 0) text.append(" and ").append(othersText);
  return text;
}

}  // namespace nerix
