#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nerix::markdown {

// Plain text waiting to become a "Text" node. UTF-16 pieces are appended straight as UTF-8, so
// the node takes the text without another conversion or copy; a surrogate pair split between
// two pieces is kept whole, and lone surrogates become U+FFFD as in TextUtils::toUtf8.
class PendingText {
 public:
  void append(std::u16string_view piece);
  // Code units appended since the last take.
  std::size_t size() const { return units_; }
  bool empty() const { return units_ == 0; }
  // The last code unit (fromEnd 0) or the one before it (fromEnd 1); needs size() > fromEnd.
  char16_t back(std::size_t fromEnd = 0) const { return last_[1 - fromEnd]; }
  // The text as UTF-8; leaves this empty.
  std::string take();

 private:
  std::string utf8_;
  std::size_t units_ = 0;
  char16_t last_[2] = {0, 0};
  char16_t heldHigh_ = 0;  // a high surrogate that ended the last piece, or 0
};

}  // namespace nerix::markdown
