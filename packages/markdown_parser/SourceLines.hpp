#pragma once

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::markdown {

// The lines of a text as the block rules read them: at most `maxLines`, each cut to
// `maxLineLength` UTF-16 code units. UTF-16 text is split up front. UTF-8 text is only split at
// its line breaks; a line is converted when it is first read, and the tests on the start of a
// line convert only its start. Text beyond the limits, and lines that are never read whole,
// cost no conversion. The UTF-8 text must outlive this object.
class SourceLines {
 public:
  SourceLines(std::u16string_view text, std::size_t maxLines, std::size_t maxLineLength);
  SourceLines(std::string_view utf8, std::size_t maxLines, std::size_t maxLineLength);

  std::size_t size() const { return count_; }
  // The whole (cut) line.
  std::u16string_view operator[](std::size_t index);
  // The start of a line, enough for tests on its first characters: after its leading white
  // space and leading digits at least 8 more code units, or the whole line. Valid until the next
  // call.
  std::u16string_view head(std::size_t index);
  // Lines [from, to) joined with line breaks, plus one when `breakAfter`. Building stops once
  // `limit` code units exist; `complete` tells whether all of it was built. The result is either
  // a view of the text or of `storage`.
  std::u16string_view join(std::size_t from, std::size_t to, bool breakAfter, std::size_t limit,
                           std::u16string& storage, bool& complete);

 private:
  // Where a line starts and ends (at its line break or the end of the text), before any cut.
  std::size_t begin(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1] + 1; }
  std::size_t end(std::size_t index) const { return ends_[index]; }
  void convert(std::size_t index, std::size_t maxUnits, std::u16string& out) const;

  std::size_t maxLineLength_;
  std::size_t count_ = 0;
  std::u16string_view utf16_;
  std::string_view utf8_;
  bool isUtf8_ = false;
  boost::container::small_vector<std::size_t, 8> ends_;  // no allocation for short texts
  // UTF-8 only: lines converted so far (each in its own allocation, so views stay valid) and,
  // per line, its position there plus one (0 when not converted).
  std::vector<std::unique_ptr<std::u16string>> converted_;
  std::vector<std::uint32_t> convertedAt_;
  std::u16string head_;
};

}  // namespace nerix::markdown
