/*
 * Tests the UTF-16 and UTF-8 conversions in TextUtils and the PendingText buffer, which collects
 * UTF-16 pieces and hands them out as UTF-8. Each test slides a split point, padding, limit or
 * search start over every position. This makes boundaries fall inside surrogate pairs and at the
 * ends of ASCII runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "markdown_parser/PendingText.hpp"
#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {
namespace {

// Mixes characters of several UTF-8 lengths with three unpaired surrogate units; those are the
// places that hold U+FFFD in the cleaned string below.
const std::u16string MIXED = u"a\u00e9\u20ac\U0001F44D b\xD800x\xDC00\U0001F1EB\U0001F1F7\xD83D";

TEST(InlineRulesTextConversion, PendingTextMatchesOneConversionWhereverPiecesSplit) {
  const auto expected = TextUtils::toUtf8(MIXED);
  // Every pair of split points is tried, including empty first, middle or last pieces, so a
  // surrogate pair can be cut between appends.
  for (std::size_t split = 0; split <= MIXED.size(); ++split) {
    for (std::size_t second = split; second <= MIXED.size(); ++second) {
      PendingText pending;
      const std::u16string_view text(MIXED);
      pending.append(text.substr(0, split));
      pending.append(text.substr(split, second - split));
      pending.append(text.substr(second));
      // size counts the UTF-16 units appended, not UTF-8 bytes.
      EXPECT_EQ(pending.size(), MIXED.size());
      // take returns the whole text as UTF-8 and empties the buffer.
      EXPECT_EQ(pending.take(), expected) << split << " " << second;
      EXPECT_TRUE(pending.empty());
    }
  }
}

TEST(InlineRulesTextConversion, ConvertsWhereverASCIIRunsEnd) {
  const std::string mixedUtf8 =
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x91\x8d b\xef\xbf\xbdx\xef\xbf\xbd\xf0\x9f\x87\xab"
      "\xf0\x9f\x87\xb7\xef\xbf\xbd";
  const std::u16string cleaned =
      u"a\u00e9\u20ac\U0001F44D b\uFFFDx\uFFFD\U0001F1EB\U0001F1F7\uFFFD";
  // Padding of 0 to 39 units before the text and pad % 7 units after it moves where the ASCII runs
  // end relative to the other characters.
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::u16string before(pad, u'p');
    const std::u16string after(pad % 7, u'q');
    const std::string expected = std::string(pad, 'p') + mixedUtf8 + std::string(pad % 7, 'q');
    EXPECT_EQ(TextUtils::toUtf8(before + MIXED + after), expected) << pad;
    // Converting back gives cleaned, not MIXED, because the unpaired units do not survive toUtf8.
    EXPECT_EQ(TextUtils::fromUtf8(expected), before + cleaned + after) << pad;
    // This case is pure ASCII, including the empty string at pad 0.
    EXPECT_EQ(TextUtils::toUtf8(before + after), std::string(pad, 'p') + std::string(pad % 7, 'q'));
  }
}

TEST(InlineRulesTextConversion, PendingTextKnowsItsLastUnits) {
  PendingText pending;
  pending.append(u"ab<");
  pending.append(u"\"");
  EXPECT_EQ(pending.back(), u'"');
  // back(1) is the unit just before the last one, even across appended pieces.
  EXPECT_EQ(pending.back(1), u'<');
  pending.append(u"x");
  EXPECT_EQ(pending.back(1), u'"');
}

TEST(InlineRulesTextConversion, BoundedConversionStopsAfterTheLimit) {
  const std::string utf8 = TextUtils::toUtf8(MIXED) + std::string(100, 'z');
  const auto whole = TextUtils::fromUtf8(utf8);
  // Limits run from 0 to one past the converted size, so limits that are too large are covered as
  // well.
  for (std::size_t limit = 0; limit <= whole.size() + 1; ++limit) {
    std::u16string out = u"pre";
    // appendFromUtf8 adds to what out already holds, so the first three units stay "pre".
    TextUtils::appendFromUtf8(out, utf8, limit);
    const auto added = std::u16string_view(out).substr(3);
    EXPECT_GE(added.size(), std::min(limit, whole.size()));
    // The conversion may stop up to one unit past the limit, but what it adds must be a prefix of
    // the whole conversion.
    EXPECT_LE(added.size(), limit + 1);
    EXPECT_EQ(added, std::u16string_view(whole).substr(0, added.size())) << limit;
  }
}

TEST(InlineRulesTextConversion, FindsUnitsAtEveryPosition) {
  for (std::size_t size = 0; size < 20; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::u16string text(size, u'x');
      // When at equals size there is no newline, so std::u16string_view::find gives npos and
      // TextUtils::find must give npos too.
      if (at < size) text[at] = u'\n';
      for (std::size_t from = 0; from <= size; ++from) {
        const auto expected = std::u16string_view(text).find(u'\n', from);
        EXPECT_EQ(TextUtils::find(text, u'\n', from), expected) << size << " " << at << " " << from;
      }
    }
  }
  // A unit whose two bytes both equal the newline's value, and a neighbouring control unit, must
  // not be taken for the newline; the answer is 2.
  EXPECT_EQ(TextUtils::find(u"\u0a0a\u000b\n", u'\n', 0), 2u);
}

}  // namespace
}  // namespace nerix::markdown
