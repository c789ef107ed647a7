#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::updater {

// A semantic version (MAJOR.MINOR.PATCH, optional "-" pre-release and "+" build metadata),
// ordered by semantic-version precedence: build metadata is ignored, a pre-release comes before
// its release, pre-release identifiers compare numerically when both are numbers, else as text,
// with numbers before text and a shorter list before a longer one it begins.
class SemanticVersion {
 public:
  // nullopt when `text` is not a version; one leading "v" is accepted.
  static std::optional<SemanticVersion> parse(std::string_view text);

  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  const std::vector<std::string>& preRelease() const { return preRelease_; }
  std::string toString() const;

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const {
    return (*this <=> other) == std::strong_ordering::equal;
  }

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> preRelease_;
  std::string build_;
};

}  // namespace nerix::updater
