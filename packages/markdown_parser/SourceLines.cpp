/*
 * Records only where each line ends, then hands out lines as UTF-16 views: UTF-16 input is sliced
 * in place, while UTF-8 lines are converted on their first full read and cached for later reads.
 * head lets start-of-line tests convert only a short prefix, and join either returns a slice of
 * the UTF-16 text or builds the span in caller storage. Splitting stops at maxLines, so text after
 * the last recorded line is never looked at.
 */
#include "markdown_parser/SourceLines.hpp"

#include <algorithm>
#include <cstring>

#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {

// Code units a start-of-line test may read past leading white space and digits.
constexpr std::size_t HEAD_SLACK = 8;
constexpr std::size_t HEAD_UNITS = 64;

}  // namespace

SourceLines::SourceLines(std::u16string_view text, std::size_t maxLines, std::size_t maxLineLength)
    : maxLineLength_(maxLineLength), utf16_(text) {
  std::size_t start = 0;
  // Empty text still yields one empty line, and text ending in a line break yields a final empty
  // line.
  while (ends_.size() < maxLines) {
    const auto newline = TextUtils::find(text, u'\n', start);
    ends_.push_back(newline == std::u16string_view::npos ? text.size() : newline);
    if (newline == std::u16string_view::npos) break;
    start = newline + 1;
  }
  count_ = ends_.size();
}

SourceLines::SourceLines(std::string_view utf8, std::size_t maxLines, std::size_t maxLineLength)
    : maxLineLength_(maxLineLength), utf8_(utf8), isUtf8_(true) {
  // A line break byte is never part of a multi-byte sequence, nor swallowed by an invalid one,
  // so the UTF-8 lines are exactly those of the converted text.
  std::size_t start = 0;
  while (ends_.size() < maxLines) {
    const auto* found =
        static_cast<const char*>(std::memchr(utf8.data() + start, '\n', utf8.size() - start));
    ends_.push_back(found ? static_cast<std::size_t>(found - utf8.data()) : utf8.size());
    if (!found) break;
    start = ends_.back() + 1;
  }
  count_ = ends_.size();
  convertedAt_.assign(count_, 0);
}

// appendFromUtf8 can write one unit past maxUnits when a surrogate pair straddles the limit; the
// resize drops that unit, which can leave the pair's high surrogate as the last unit.
void SourceLines::convert(std::size_t index, std::size_t maxUnits, std::u16string& out) const {
  const auto base = out.size();
  TextUtils::appendFromUtf8(out, utf8_.substr(begin(index), end(index) - begin(index)), maxUnits);
  if (out.size() - base > maxUnits) out.resize(base + maxUnits);
}

std::u16string_view SourceLines::operator[](std::size_t index) {
  if (!isUtf8_) {
    return utf16_.substr(begin(index), std::min(end(index) - begin(index), maxLineLength_));
  }
  if (convertedAt_[index] == 0) {
    // Each line gets its own heap string, so earlier views survive converted_ growing; the new
    // size equals the line's position plus one.
    convert(index, maxLineLength_, *converted_.emplace_back(std::make_unique<std::u16string>()));
    convertedAt_[index] = static_cast<std::uint32_t>(converted_.size());
  }
  return *converted_[convertedAt_[index] - 1];
}

std::u16string_view SourceLines::head(std::size_t index) {
  // Short lines (a code unit takes at least a byte) and converted ones are read whole.
  if (!isUtf8_ || convertedAt_[index] != 0 || end(index) - begin(index) <= HEAD_UNITS) {
    return (*this)[index];
  }
  head_.clear();
  convert(index, std::min(HEAD_UNITS, maxLineLength_), head_);
  std::size_t i = TextUtils::trimStart(head_).data() - head_.data();
  while (i < head_.size() && TextUtils::isAsciiDigit(head_[i])) ++i;
  // With fewer than eight units left after the leading white space and digits, the prefix may be
  // too short for the tests, so the full line is converted and cached instead; e.g. 60 leading
  // spaces give i = 60, and 60 + 8 > 64.
  if (i + HEAD_SLACK > head_.size()) return (*this)[index];
  return head_;
}

std::u16string_view SourceLines::join(std::size_t from, std::size_t to, bool breakAfter,
                                      std::size_t limit, std::u16string& storage, bool& complete) {
  complete = true;
  if (!isUtf8_) {
    bool anyCut = false;
    for (std::size_t k = from; k < to; ++k) {
      anyCut = anyCut || end(k) - begin(k) > maxLineLength_;
    }
    // On this path `limit` is not applied and `complete` stays true.
    if (!anyCut) {
      // Uncut lines joined by line breaks are the text itself: no copy.
      const auto first = begin(from);
      return utf16_.substr(first, end(to - 1) + (breakAfter ? 1 : 0) - first);
    }
  }
  storage.clear();
  // Upper bound of the built size: one unit per separator and trailing break, plus each cut line,
  // summed only until the limit is passed; e.g. three lines of 10 units give 4 + 30 = 34.
  std::size_t length = to - from + 1;
  for (std::size_t k = from; k < to && length < limit; ++k) {
    length += std::min(end(k) - begin(k), maxLineLength_);
  }
  TextUtils::reserveLarge(storage, std::min(length, limit));
  for (std::size_t k = from; k < to; ++k) {
    // The limit is tested only between lines, so the result may pass it by up to one line and its
    // separator.
    if (storage.size() >= limit) {
      complete = false;
      return storage;
    }
    if (k > from) storage.push_back(u'\n');
    // Lines not read before are converted straight into storage without being cached.
    if (isUtf8_ && convertedAt_[k] == 0) {
      convert(k, maxLineLength_, storage);
    } else {
      storage += (*this)[k];
    }
  }
  if (breakAfter) {
    if (storage.size() >= limit) {
      complete = false;
      return storage;
    }
    storage.push_back(u'\n');
  }
  return storage;
}

}  // namespace nerix::markdown
