/*
 * Parses, prints and orders semantic versions. parse takes off the build metadata first, then the
 * pre-release, then checks the three-part core, so a "-" inside the build part is not read as a
 * pre-release. The helpers check numeric parts and identifiers and compare pre-release identifiers
 * for operator<=>.
 */
#include "updater/SemanticVersion.hpp"

#include <algorithm>
#include <charconv>

namespace nerix::updater {
namespace {

bool isNumber(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero unless it is "0".
std::optional<std::uint64_t> numericPart(std::string_view text) {
  // Refuses leading zeros ("01"), and from_chars refuses values beyond the uint64 range.
  if (!isNumber(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "a..b" gives three parts and "" gives one empty part. The callers depend
// on this to refuse empty identifiers.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool validIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumber = isNumber(a);
  const bool bNumber = isNumber(b);
  if (aNumber && bNumber) {
    // Numbers compare by length first, then digit by digit, so "9" < "10" because it is shorter.
    // This works only because parse refuses leading zeros in pre-release numbers.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (aNumber != bNumber)
    return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  // One leading "v" is dropped: "v1.2.3" parses as 1.2.3, and toString prints it without the "v".
  if (text.starts_with('v')) text.remove_prefix(1);
  SemanticVersion version;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    // An empty build ("1.0.0+") or an empty identifier ("1.0.0+a..b") gives an empty part, and so
    // nullopt.
    for (const auto part : split(build, '.')) {
      if (!validIdentifier(part)) return std::nullopt;
    }
    version.build_ = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release identifier must also pass numericPart: "1.0.0-01" is refused, while
      // "1.0.0-0a" is kept as text.
      if (!validIdentifier(part) || (isNumber(part) && !numericPart(part))) return std::nullopt;
      version.preRelease_.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numericPart(core[0]);
  const auto minor = numericPart(core[1]);
  const auto patch = numericPart(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major_ = *major;
  version.minor_ = *minor;
  version.patch_ = *patch;
  return version;
}

std::string SemanticVersion::toString() const {
  std::string text =
      std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
  for (std::size_t i = 0; i < preRelease_.size(); ++i)
    text += (i == 0 ? "-" : ".") + preRelease_[i];
  if (!build_.empty()) text += "+" + build_;
  return text;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (const auto c = major_ <=> other.major_; c != 0) return c;
  if (const auto c = minor_ <=> other.minor_; c != 0) return c;
  if (const auto c = patch_ <=> other.patch_; c != 0) return c;
  // A release ranks above its pre-releases.
  if (preRelease_.empty() || other.preRelease_.empty()) {
    return other.preRelease_.size() == preRelease_.size()
               ? std::strong_ordering::equal
               : (preRelease_.empty() ? std::strong_ordering::greater : std::strong_ordering::less);
  }
  const auto common = std::min(preRelease_.size(), other.preRelease_.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compareIdentifiers(preRelease_[i], other.preRelease_[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the shorter list ranks lower, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return preRelease_.size() <=> other.preRelease_.size();
}

}  // namespace nerix::updater
