/*
 * Converts each appended UTF-16 piece to UTF-8 right away while keeping the unit count and the
 * last two units; a high surrogate that ends a piece is held back until the next append or take
 * shows whether a low surrogate follows it.
 */
#include "markdown_parser/PendingText.hpp"

#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {

bool isHigh(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLow(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

void PendingText::append(std::u16string_view piece) {
  if (piece.empty()) return;
  units_ += piece.size();
  if (piece.size() >= 2) {
    last_[0] = piece[piece.size() - 2];
  } else {
    // A one-unit piece shifts the previous last unit down, so back(1) stays right across
    // single-unit appends.
    last_[0] = last_[1];
  }
  last_[1] = piece.back();
  if (heldHigh_ != 0) {
    const char16_t pair[2] = {heldHigh_, piece.front()};
    const bool joins = isLow(piece.front());
    TextUtils::appendUtf8(utf8_, std::u16string_view(pair, joins ? 2 : 1));
    if (joins) piece.remove_prefix(1);
    heldHigh_ = 0;
  }
  if (!piece.empty() && isHigh(piece.back())) {
    heldHigh_ = piece.back();
    piece.remove_suffix(1);
  }
  TextUtils::appendUtf8(utf8_, piece);
}

std::string PendingText::take() {
  // A high surrogate still held has no partner left and is written alone, which appendUtf8 turns
  // into U+FFFD.
  if (heldHigh_ != 0) {
    const char16_t high = heldHigh_;
    TextUtils::appendUtf8(utf8_, std::u16string_view(&high, 1));
  }
  std::string text = std::move(utf8_);
  utf8_.clear();
  units_ = 0;
  last_[0] = last_[1] = 0;
  heldHigh_ = 0;
  return text;
}

}  // namespace nerix::markdown
