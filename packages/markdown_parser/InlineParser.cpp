/*
 * Turns a UTF-16 text into inline Markdown nodes. InlineRun makes one forward pass: characters
 * that start no rule are gathered into pending text by a fast scan, and at any other character the
 * try methods are attempted in a fixed order, the first that succeeds emitting a node and moving
 * the position past what it consumed. Spans and link labels are parsed by recursive calls to
 * InlineParser::parse, which carry a context bitmask of open markers and a depth. Top-level parses
 * of short texts go through a per-thread memo, and parsePrefix runs the same pass on a partial
 * text, giving up whenever the result could depend on what follows.
 */
#include "markdown_parser/InlineParser.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/InlineMemo.hpp"
#include "markdown_parser/Normalizer.hpp"
#include "markdown_parser/PendingText.hpp"
#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "markdown_parser/UrlNormalizer.hpp"

namespace nerix::markdown {

namespace {

using namespace std::string_view_literals;
using TextUtils::isAsciiAlnum;
using TextUtils::isAsciiDigit;
using TextUtils::isAsciiLetter;
using TextUtils::startsWith;

// Once the pending text grows past this, it is flushed and the run stops, so the rest of the text
// is dropped.
constexpr std::size_t MAX_BUFFER = 4096;          // pending plain text
// Counted from the end of the opening marker; a closing marker farther away is not found, and the
// opener stays text.
constexpr std::size_t MAX_CLOSING_SEARCH = 4096;  // positions searched for a closing marker
constexpr std::size_t MAX_LINK = 2048;            // labels, targets and addresses
// The main loop stops as soon as the node count exceeds this, leaving out the text after that
// point.
constexpr std::size_t MAX_INLINE_NODES = 20000;   // callers keep at most 10000 nodes of a level
constexpr int MAX_DEPTH = 64;  // span nesting; the marker rules keep real nesting far below this
// Texts of this many units or more bypass the memo; the next two values are the memo's capacity
// and the number of entries it evicts at once.
constexpr std::size_t MEMO_MAX_TEXT = 1000;
constexpr std::size_t MEMO_MAX_ENTRIES = 500;
constexpr std::size_t MEMO_EVICT = 100;
// When only a prefix of the text is known, rules run only this far from its end; the bounded
// look-ahead of every rule (markers, schemes, emoji sequences, skin tones) fits in it.
constexpr std::size_t PREFIX_MARGIN = 64;
// Latest valid date: 8.64e15 ms after the epoch.
constexpr std::int64_t MAX_TIMESTAMP_SECONDS = 8'640'000'000'000;

// What an ASCII character may start: nothing, a rule, a link ("h" before "t") or a keycap emoji
// (a digit or "#" before a selector or an enclosing mark).
enum class StartClass : std::uint8_t { Plain, Rule, LinkScheme, Keycap };

// Index is the ASCII code; value-initialisation makes every other entry Plain. Note that "*" is a
// Rule here even though it can also begin a keycap emoji, which run() tries separately.
constexpr auto START_CLASSES = [] {
  std::array<StartClass, 128> t{};
  for (const char ch : std::string_view("\\_<:@*~|`[")) {
    t[static_cast<unsigned char>(ch)] = StartClass::Rule;
  }
  t['h'] = StartClass::LinkScheme;
  t['#'] = StartClass::Keycap;
  for (char ch = '0'; ch <= '9'; ++ch) t[static_cast<unsigned char>(ch)] = StartClass::Keycap;
  return t;
}();

// Whether a rule can start at `i` (anything else is plain text). Cheap look-ahead keeps common
// letters and digits on the fast path.
bool mayStartRule(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  // Below U+00A9 a non-ASCII unit is plain; from there on it may begin an emoji, matching the
  // bound run() uses before trying one.
  if (c >= 0x80) return c >= 0xA9;
  const auto cls = START_CLASSES[c];
  if (cls == StartClass::Plain) return false;
  if (cls == StartClass::Rule) return true;
  const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
  // At the end of the text `next` is NUL, so a final "h" is plain.
  if (cls == StartClass::LinkScheme) return next == u't';
  // A digit or "#" counts only before U+FE0F or U+20E3; "1a" stays on the fast path.
  return next == u'\uFE0F' || next == u'\u20E3';
}

#if defined(__SSE2__)
// Whether the eight units at `p` are letters, spaces, commas or full stops that start no rule
// (an "h" before a "t" may); reads nine units.
bool eightPlain(const char16_t* p) {
  const auto load = [](const char16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto same = [](__m128i x, char ch) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(ch)); };
  // Subtracting `first` wraps values below it to large numbers; a saturating subtract of count - 1
  // then gives zero only for 0..count-1. For example, "Z" gives 25 - 25 = 0 (in range), while "@"
  // wraps to 0xFFFF and stays nonzero.
  const auto inRange = [](__m128i x, char first, short count) {
    const __m128i offset = _mm_sub_epi16(x, _mm_set1_epi16(first));
    return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(static_cast<short>(count - 1))),
                           _mm_setzero_si128());
  };
  const __m128i units = load(p);
  __m128i plain = _mm_or_si128(inRange(units, 'A', 26), inRange(units, 'a', 26));
  plain = _mm_or_si128(plain, _mm_or_si128(same(units, ' '), same(units, ',')));
  plain = _mm_or_si128(plain, same(units, '.'));
  // An "h" followed by "t" is removed from the plain mask, which is why the ninth unit is loaded.
  const __m128i scheme = _mm_and_si128(same(units, 'h'), same(load(p + 1), 't'));
  // The byte mask has two bits per 16-bit lane, so 0xFFFF means all eight units are plain.
  return _mm_movemask_epi8(_mm_andnot_si128(scheme, plain)) == 0xFFFF;
}
#endif

// The end of the plain characters from `from`, at most `end`.
std::size_t plainRunEnd(std::u16string_view text, std::size_t from, std::size_t end) {
  std::size_t i = from;
  while (i < end) {
#if defined(__SSE2__)
    while (i + 8 <= end && i + 9 <= text.size() && eightPlain(text.data() + i)) i += 8;
#endif
    // At most eight units are checked one by one before the vector test is tried again, so one odd
    // character does not end the fast path for the rest of the run.
    for (const std::size_t stop = std::min(end, i + 8); i < stop; ++i) {
      const char16_t c = text[i];
      if (c < 0x80 && START_CLASSES[c] == StartClass::Plain) continue;
      // Units that are not ASCII plain still continue when no rule can start, such as U+0080 to
      // U+00A8 or an "h" not followed by "t".
      if (mayStartRule(text, i)) return i;
    }
  }
  // Reached when no rule start was found before `end`.
  return i;
}

bool isWordChar(char16_t c) {
  return isAsciiAlnum(c) || c == u'_';
}
bool isQuote(char16_t c) {
  return c == u'"' || c == u'\'';
}

bool isEscapable(char16_t c) {
  // Only ASCII punctuation is escapable; a backslash before anything else stays in the text.
  return c < 0x80 && u"[]()\\*_~`@!#$%^&+-={}|:;\"'<>,.?/"sv.find(c) != std::u16string_view::npos;
}

bool isNameChar(char16_t c) {
  return isAsciiAlnum(c) || c == u'_' || c == u'-';
}

bool isWebAddress(std::u16string_view text) {
  return text.size() >= 8 && (startsWith(text, u"http://") || startsWith(text, u"https://"));
}

std::optional<TimestampStyle> timestampStyle(char16_t letter) {
  // Style letters in the order of TimestampStyle.
  constexpr std::u16string_view letters = u"tTdDfFsSR";
  const auto index = letters.find(letter);
  if (index == std::u16string_view::npos) return std::nullopt;
  // The letter's position becomes the enum value, so "D" gives the fourth style.
  return static_cast<TimestampStyle>(index);
}

// "+", a digit 1 to 9, then digits, blanks, "-", "(" or ")"; at least 7 characters once the
// separators are removed. Returns the stripped number.
std::optional<std::u16string> phoneNumber(std::u16string_view number) {
  // Example: "+1 (555) 123-4567" strips to "+15551234567", twelve units, which is accepted.
  if (number.size() < 2 || number[0] != u'+' || number[1] < u'1' || number[1] > u'9') {
    return std::nullopt;
  }
  std::u16string stripped;
  for (const char16_t c : number) {
    if (c == u'-' || c == u'(' || c == u')' || TextUtils::isWhiteSpace(c)) continue;
    if (c != u'+' && !isAsciiDigit(c)) return std::nullopt;
    stripped.push_back(c);
  }
  // The leading "+" counts towards the seven, so "+123456" passes and "+12345" fails; a "+"
  // anywhere after the first unit rejects the number.
  if (stripped.find(u'+', 1) != std::u16string::npos || stripped.size() < 7) return std::nullopt;
  return stripped;
}

bool isDigits(std::u16string_view text) {
  // An empty text is not digits.
  return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// local-part "@" ( "[" dotted quad "]" | labels "." letters{2,} )
bool isMailAddress(std::u16string_view text) {
  const auto at = text.find(u'@');
  // The local part must be non-empty.
  if (at == 0 || at == std::u16string_view::npos) return false;
  for (const char16_t c : text.substr(0, at)) {
    if (!isAsciiAlnum(c) && c != u'.' && c != u'_' && c != u'%' && c != u'+' && c != u'-') {
      return false;
    }
  }
  const auto domain = text.substr(at + 1);
  if (domain.size() >= 2 && domain.front() == u'[' && domain.back() == u']') {
    const auto quad = domain.substr(1, domain.size() - 2);
    int parts = 0;
    std::size_t start = 0;
    while (start <= quad.size()) {
      auto dot = quad.find(u'.', start);
      if (dot == std::u16string_view::npos) dot = quad.size();
      const auto part = quad.substr(start, dot - start);
      if (part.empty() || part.size() > 3 || !isDigits(part)) return false;
      ++parts;
      start = dot + 1;
    }
    return parts == 4;
  }
  std::size_t start = 0;
  int labels = 0;
  std::u16string_view last;
  // Example: "a.example.com" gives three labels with "com" last.
  while (start <= domain.size()) {
    auto dot = domain.find(u'.', start);
    if (dot == std::u16string_view::npos) dot = domain.size();
    last = domain.substr(start, dot - start);
    if (last.empty()) return false;
    for (const char16_t c : last) {
      if (!isAsciiAlnum(c) && c != u'-') return false;
    }
    ++labels;
    start = dot + 1;
  }
  return labels >= 2 && last.size() >= 2 && std::all_of(last.begin(), last.end(), isAsciiLetter);
}

// The text a reader sees of parsed label nodes: formatting and escapes gone, code and bare
// addresses as written, mentions and timestamps as an object that is no part of an address.
void appendShownText(std::u16string& out, const std::vector<Node>& nodes) {
  for (const auto& node : nodes) {
    switch (node.type) {
      case NodeType::Text:
      case NodeType::InlineCode:
      case NodeType::CodeBlock:
        out += TextUtils::fromUtf8(node.content);
        break;
      case NodeType::Link:
        // A link without label nodes shows its URL, as a bare link does.
        if (node.attributes().text.empty()) {
          out += TextUtils::fromUtf8(node.attributes().url);
        } else {
          appendShownText(out, node.attributes().text);
        }
        break;
      case NodeType::Emoji:
        if (node.emojiKind == EmojiKind::Standard) {
          out += TextUtils::fromUtf8(node.attributes().raw);
        } else {
          out.push_back(u'\uFFFC');
        }
        break;
      case NodeType::Mention:
      case NodeType::Timestamp:
        out.push_back(u'\uFFFC');
        break;
      default:
        appendShownText(out, node.children);
        break;
    }
  }
}

// Whether a text begins with an http or https scheme in any letter case.
bool startsWithWebScheme(std::u16string_view text) {
  const auto matches = [text](std::u16string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char16_t c = text[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return text.size() >= 8 && (matches(u"http://") || matches(u"https://"));
}

// Label text containing "[", something, "](": a link inside a link label.
bool containsLinkOpening(std::u16string_view text) {
  const auto open = text.find(u'[');
  if (open == std::u16string_view::npos) return false;
  // Uses the first "[" and the last "](": "a [b](c" matches, "](x [" does not.
  const auto close = text.rfind(u"](");
  return close != std::u16string_view::npos && close > open;
}

// Non-blank, "@", non-blank, ".", non-blank.
bool looksLikeMailAddress(std::u16string_view text) {
  if (std::any_of(text.begin(), text.end(), TextUtils::isWhiteSpace)) return false;
  const auto at = text.find(u'@');
  if (at == 0 || at == std::u16string_view::npos) return false;
  const auto dot = text.rfind(u'.');
  return dot != std::u16string_view::npos && dot > at + 1 && dot + 1 < text.size();
}

enum class Marker : std::uint8_t {
  None,
  BoldEmphasis,
  Spoiler,
  Strike,
  Strong,
  Underline,
  Code,
  Emphasis
};

struct MarkerInfo {
  Marker marker = Marker::None;
  std::size_t length = 0;
  char16_t character = 0;
};

// Each marker character has one index; the default covers the backtick, the only other character
// passed in.
int markerIndex(char16_t c) {
  switch (c) {
    case u'*':
      return 0;
    case u'_':
      return 1;
    case u'~':
      return 2;
    case u'|':
      return 3;
    default:
      return 4;  // backtick
  }
}

// Two bits per character, the even one for the single marker and the odd one for the long one. For
// example, a long "~" gives index 2 and bit 1 << 5 = 32, and a backtick gives bit 256 or 512.
// Strong and BoldEmphasis share the long "*" bit.
InlineParser::Context contextBit(char16_t c, bool isLong) {
  return static_cast<InlineParser::Context>(1u << (markerIndex(c) * 2 + (isLong ? 1 : 0)));
}

// The order matters: triples are tested before pairs and pairs before singles, so "***" is
// BoldEmphasis and "**" Strong. A single "~" or "|" is no marker.
MarkerInfo recognizeMarker(std::u16string_view rest) {
  const auto at = [&](std::size_t i) { return i < rest.size() ? rest[i] : u'\0'; };
  const char16_t c = at(0);
  if ((c == u'*' || c == u'_') && at(1) == c && at(2) == c) return {Marker::BoldEmphasis, 3, c};
  if (c == u'|' && at(1) == u'|') return {Marker::Spoiler, 2, c};
  if (c == u'~' && at(1) == u'~') return {Marker::Strike, 2, c};
  if (c == u'*' && at(1) == u'*') return {Marker::Strong, 2, c};
  if (c == u'_' && at(1) == u'_') return {Marker::Underline, 2, c};
  if (c == u'`') {
    std::size_t run = 1;
    while (run < 3 && at(run) == u'`') ++run;
    return {Marker::Code, run, c};
  }
  if (c == u'*' || c == u'_') return {Marker::Emphasis, 1, c};
  return {};
}

NodeType nodeTypeOf(Marker marker) {
  switch (marker) {
    case Marker::Spoiler:
      return NodeType::Spoiler;
    case Marker::Strike:
      return NodeType::Strikethrough;
    case Marker::Strong:
      return NodeType::Strong;
    case Marker::Underline:
      return NodeType::Underline;
    case Marker::Code:
      return NodeType::InlineCode;
    default:
      // BoldEmphasis also lands here, but trySpan builds its nested pair itself.
      return NodeType::Emphasis;
  }
}

InlineMemo& memo() {
  // One memo per thread, so no locking is needed, and clearing it affects only the calling thread.
  thread_local InlineMemo cache(MEMO_MAX_ENTRIES, MEMO_EVICT);
  return cache;
}

// The installed provider, re-read only when a new one was installed (reading the shared slot
// takes a lock).
const EmojiProvider* currentProvider() {
  thread_local std::shared_ptr<const EmojiProvider> cached;
  // Starts at all ones, so the first call fetches the provider for any other generation value.
  thread_local std::uint64_t cachedGeneration = ~std::uint64_t{0};
  const auto generation = emojiProviderGeneration();
  if (generation != cachedGeneration) {
    cached = getEmojiProvider();
    cachedGeneration = generation;
  }
  // The thread-local shared pointer keeps the provider alive until this thread sees a new
  // generation.
  return cached.get();
}

// One run of the main loop over a text.
class InlineRun {
 public:
  // With `isPrefix`, `text` is only the start of the text: the run then stops and reports an
  // overrun as soon as its result could depend on what follows.
  InlineRun(std::u16string_view text, ParserFlags flags, InlineParser::Context context, int depth,
            bool isPrefix = false)
      : text_(text),
        flags_(flags),
        context_(context),
        depth_(depth),
        provider_(currentProvider()),
        isPrefix_(isPrefix) {}

  // Returns the nodes, or nothing at all when an overrun was recorded.
  std::vector<Node> run();
  bool overrun() const { return overrun_; }

 private:
  bool has(ParserFlags flag) const { return hasFlag(flags_, flag); }
  // A read past the end yields NUL; in a prefix the real character is unknown, so the read also
  // records an overrun. The mutable flag lets const helpers such as findClosing record it.
  char16_t at(std::size_t i) const {
    if (i < text_.size()) return text_[i];
    overrun_ = overrun_ || isPrefix_;
    return u'\0';
  }
  // Whether a read up to `end` (exclusive) leaves the known text; records it as an overrun.
  bool beyondPrefix(std::size_t end) const {
    // Example: with a 100-unit prefix, a read that needs units up to 99 is fine, while one needing
    // up to index 100 is an overrun.
    if (!isPrefix_ || end < text_.size()) return false;
    overrun_ = true;
    return true;
  }
  std::u16string_view rest() const { return text_.substr(pos_); }

  void flush();
  void emit(Node node);
  void emitText(std::u16string_view text);
  // Adds to the pending text; false once it overflows and the rest of the text is dropped.
  bool append(std::u16string_view text);

  bool tryEscape();
  bool tryBareLink();
  bool tryUnicodeEmoji();
  bool tryCustomEmoji();
  bool tryTimestamp();
  bool tryShortcode();
  bool tryPhoneOrSms();
  bool tryMention();
  // A mention starting at `start` ("<") and ending at the next ">".
  std::optional<Node> mentionAt(std::size_t start, std::size_t* end);
  bool tryAngleLink();
  bool tryEveryone();
  bool trySpan();
  std::optional<std::size_t> findClosing(const MarkerInfo& info, std::size_t from) const;
  // Returns true when it consumed something (a link, or text), false to treat "[" as plain.
  bool tryMaskedLink();
  std::optional<std::size_t> closingBracket(std::size_t open);
  // Position of the next ">" / white space at or after `from` (npos / text size when none).
  std::size_t nextGreaterThan(std::size_t from);
  std::size_t nextWhiteSpace(std::size_t from);

  std::u16string_view text_;
  ParserFlags flags_;
  InlineParser::Context context_;
  int depth_;
  const EmojiProvider* provider_;
  bool isPrefix_;
  mutable bool overrun_ = false;

  std::size_t pos_ = 0;
  PendingText buffer_;
  std::vector<Node> nodes_;
  bool stopped_ = false;

  // "[" to "]" pairs of the window [bracketStart_, bracketEnd_), built as the run moves on.
  std::vector<std::int32_t> bracketMatch_;
  std::size_t bracketStart_ = 0;
  std::size_t bracketEnd_ = 0;
  std::size_t nextGt_ = 0;
  std::size_t nextGtFrom_ = std::u16string_view::npos;  // no search yet
  std::size_t nextBlank_ = 0;
  std::size_t nextBlankFrom_ = std::u16string_view::npos;
};

void InlineRun::flush() {
  if (buffer_.empty()) return;
  // take() empties the pending text, so one flush never emits it twice.
  nodes_.push_back(Node::makeText(buffer_.take()));
}

void InlineRun::emit(Node node) {
  // Flushing first keeps the pending text ahead of the node in the output.
  flush();
  nodes_.push_back(std::move(node));
}

void InlineRun::emitText(std::u16string_view text) {
  emit(Node::makeText(TextUtils::toUtf8(text)));
}

bool InlineRun::append(std::u16string_view text) {
  // The piece that overflows is still added and then flushed with the rest, so the pending text
  // can end up longer than MAX_BUFFER.
  buffer_.append(text);
  if (buffer_.size() > MAX_BUFFER) {
    flush();
    stopped_ = true;
    return false;
  }
  return true;
}

std::vector<Node> InlineRun::run() {
  const std::size_t size = text_.size();
  // The end of what the rules may start at: all of the text, or a prefix short of its margin.
  const std::size_t known = isPrefix_ ? size - std::min(size, PREFIX_MARGIN) : size;
  while (pos_ < size && !stopped_ && !overrun_ && nodes_.size() <= MAX_INLINE_NODES) {
    // Past `known`, a rule's look-ahead could reach the unknown part of the text.
    if (pos_ >= known) {
      overrun_ = true;
      break;
    }
    // Characters that start no rule go to the pending text in one piece.
    // Never scan past what the pending text can still take.
    const std::size_t plainEnd = std::min(known, pos_ + (MAX_BUFFER + 1 - buffer_.size()));
    const std::size_t plain = plainRunEnd(text_, pos_, plainEnd);
    if (plain > pos_) {
      append(text_.substr(pos_, plain - pos_));
      pos_ = plain;
      continue;
    }
    const char16_t c = text_[pos_];
    bool handled = false;
    switch (c) {
      case u'\\':
        handled = tryEscape();
        break;
      case u'h':
        handled = tryBareLink();
        break;
      // Checked before any other rule so that "snake_case" never reaches the span rules.
      case u'_':
        // An underscore inside a word stays text.
        if (at(pos_ + 1) != u'_' && pos_ > 0 && isWordChar(text_[pos_ - 1]) &&
            isWordChar(at(pos_ + 1))) {
          append(u"_");
          ++pos_;
          continue;
        }
        break;
      default:
        break;
    }
    if (handled) continue;
    // Emoji are tried only with a provider, and before spans, so "*" followed by a keycap sequence
    // becomes an emoji rather than a marker.
    if (provider_ && (c >= 0xA9 || c == u'#' || c == u'*' || isAsciiDigit(c)) &&
        tryUnicodeEmoji()) {
      continue;
    }
    // The angle rules are tried in this order and the first that matches wins; phone numbers
    // therefore come before the mail fallback of tryAngleLink.
    if (c == u'<' &&
        (tryCustomEmoji() || tryTimestamp() || tryPhoneOrSms() || tryMention() || tryAngleLink())) {
      continue;
    }
    if (c == u':' && tryShortcode()) continue;
    if (c == u'@' && tryEveryone()) continue;
    if (c == u'*' || c == u'_' || c == u'~' || c == u'|' || c == u'`' || c == u'[') {
      // A single underscore right after a letter or digit starts nothing.
      const bool intraword =
          c == u'_' && at(pos_ + 1) != u'_' && !buffer_.empty() && isAsciiAlnum(buffer_.back());
      if (!intraword) {
        if (c == u'[' ? tryMaskedLink() : trySpan()) continue;
      }
    }
    // Nothing matched: one unit becomes text and the scan resumes after it.
    append(text_.substr(pos_, 1));
    ++pos_;
  }
  // A rule that consumed up to the very end of a prefix might have consumed more in the full text.
  if (isPrefix_ && pos_ >= size) overrun_ = true;
  if (overrun_) return {};
  flush();
  // Runs after the final flush, on all the nodes of this level.
  Normalizer::normalize(nodes_);
  return std::move(nodes_);
}

bool InlineRun::tryEscape() {
  // A final backslash stays text through the fallback in run().
  if (pos_ + 1 >= text_.size()) return false;
  const char16_t next = text_[pos_ + 1];
  // "¯\_" keeps both the backslash and the underscore, so the shrug does not lose its arm or open
  // emphasis.
  if (next == u'_' && pos_ > 0 && text_[pos_ - 1] == u'\u00AF') {
    append(text_.substr(pos_, 2));  // the shrug keeps its arm
    pos_ += 2;
    return true;
  }
  if (!isEscapable(next)) return false;
  // Only the escaped character is kept: "\*" gives "*".
  append(text_.substr(pos_ + 1, 1));
  pos_ += 2;
  return true;
}

bool InlineRun::tryBareLink() {
  if (!has(ALLOW_AUTOLINKS)) return false;
  const auto remaining = rest();
  std::size_t schemeLength = 0;
  if (startsWith(remaining, u"https://")) {
    schemeLength = 8;
  } else if (startsWith(remaining, u"http://")) {
    schemeLength = 7;
  } else {
    return false;
  }
  if (remaining.size() < 8) return false;
  // The scan below may read MAX_LINK units past the scheme and one more, so all of them must be
  // known.
  if (beyondPrefix(pos_ + schemeLength + MAX_LINK + 1)) return false;
  const auto n = buffer_.size();
  // After "<" and a quote, the link is left as text, and its letters then pass through the plain
  // scan.
  if (n >= 2 && buffer_.back(1) == u'<' && isQuote(buffer_.back())) return false;
  std::size_t end = schemeLength;
  int open = 0;
  while (end < remaining.size() && end - schemeLength < MAX_LINK) {
    const char16_t c = remaining[end];
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || isQuote(c)) break;
    if (c == u'(') ++open;
    if (c == u')') {
      if (open == 0) break;
      --open;
    }
    ++end;
  }
  while (end > schemeLength && u".,;:!?"sv.find(remaining[end - 1]) != std::u16string_view::npos) {
    --end;
  }
  if (end == schemeLength) return false;
  auto url = UrlNormalizer::normalizeWebUrl(remaining.substr(0, end));
  // A URL the normalizer rejects leaves the "h" as text.
  if (!url) return false;
  Node link;
  link.type = NodeType::Link;
  link.attributes().url = std::move(*url);
  // Set only when a quote directly follows the link.
  link.escaped = end < remaining.size() && isQuote(remaining[end]);
  emit(std::move(link));
  pos_ += end;
  return true;
}

bool InlineRun::tryUnicodeEmoji() {
  const char16_t c = text_[pos_];
  // These three signs stay text here; tryShortcode turns their names into text as well.
  if (c == u'\u2122' || c == u'\u00A9' || c == u'\u00AE') return false;
  const std::size_t length = provider_->matchEmoji(rest());
  // Sixteen units past the match must be known, since a longer sequence, such as one with a skin
  // tone, could match in the full text.
  if (length == 0 || beyondPrefix(pos_ + length + PREFIX_MARGIN / 4)) return false;
  const auto raw = text_.substr(pos_, length);
  const bool qualified = raw.find(u'\uFE0F') != std::u16string_view::npos;
  std::size_t unitLength = 0;
  const char32_t first = TextUtils::codePointAt(raw, 0, &unitLength);
  // The Arrows, Miscellaneous Technical and Supplemental Arrows-B blocks count as emoji only with
  // U+FE0F, so a bare "→" stays text.
  const bool textStyleBlock = (first >= 0x2190 && first <= 0x21FF) ||
                              (first >= 0x2300 && first <= 0x23FF) ||
                              (first >= 0x2900 && first <= 0x297F);
  if (textStyleBlock && !qualified) return false;
  auto name = provider_->getSurrogateName(raw);
  // Without a name from the provider, the sequence stays text.
  if (!name) return false;
  Node emoji;
  emoji.type = NodeType::Emoji;
  emoji.emojiKind = EmojiKind::Standard;
  emoji.attributes().raw = TextUtils::toUtf8(raw);
  emoji.attributes().codepoints = emojiCodePoints(raw);
  emoji.attributes().name = std::move(*name);
  emit(std::move(emoji));
  pos_ += length;
  return true;
}

bool InlineRun::tryCustomEmoji() {
  // Accepts "<:name:id>" and "<a:name:id>"; the "a" marks it animated, as in "<a:wave:123>". A
  // name takes letters, digits, "_" and "-", and an id takes only digits.
  std::size_t i = pos_ + 1;
  bool animated = false;
  if (at(i) == u'a') {
    animated = true;
    ++i;
  }
  if (at(i) != u':') return false;
  const std::size_t nameStart = ++i;
  while (i < text_.size() && isNameChar(text_[i])) ++i;
  if (i == nameStart || at(i) != u':') return false;
  const std::size_t nameEnd = i++;
  const std::size_t idStart = i;
  while (i < text_.size() && isAsciiDigit(text_[i])) ++i;
  if (i == idStart || at(i) != u'>') return false;
  Node emoji;
  emoji.type = NodeType::Emoji;
  emoji.emojiKind = EmojiKind::Custom;
  emoji.attributes().name = TextUtils::toUtf8(text_.substr(nameStart, nameEnd - nameStart));
  emoji.attributes().id = TextUtils::toUtf8(text_.substr(idStart, i - idStart));
  emoji.animated = animated;
  emit(std::move(emoji));
  pos_ = i + 1;
  return true;
}

bool InlineRun::tryTimestamp() {
  if (!startsWith(rest(), u"<t:")) return false;
  std::size_t i = pos_ + 3;
  const std::size_t digitsStart = i;
  std::int64_t seconds = 0;
  bool tooLarge = false;
  // Accumulation stops once the value passes the maximum, so the product never overflows an int64:
  // at most about 8.64e12 * 10 + 9.
  while (i < text_.size() && isAsciiDigit(text_[i])) {
    if (!tooLarge) {
      seconds = seconds * 10 + (text_[i] - u'0');
      tooLarge = seconds > MAX_TIMESTAMP_SECONDS;
    }
    ++i;
  }
  if (i == digitsStart) return false;
  TimestampStyle style = TimestampStyle::ShortDateTime;
  if (at(i) == u':') {
    // The style runs to the next ">" or ":" but only its first letter is looked up, so "<t:1:Rx>"
    // gets style R; another ":" or no ">" fails.
    const std::size_t styleStart = ++i;
    while (i < text_.size() && text_[i] != u'>' && text_[i] != u':') ++i;
    if (at(i) != u'>' || i == styleStart) return false;
    const auto parsed = timestampStyle(text_[styleStart]);
    if (!parsed) return false;
    style = *parsed;
  } else if (at(i) != u'>') {
    return false;
  }
  // Zero and values past the maximum are rejected only after the syntax has matched, and then the
  // "<" stays text.
  if (seconds == 0 || tooLarge) return false;
  Node node;
  node.type = NodeType::Timestamp;
  node.attributes().timestamp = seconds;
  node.style = style;
  emit(std::move(node));
  pos_ = i + 1;
  return true;
}

bool InlineRun::tryShortcode() {
  // Reads ":name:", as in ":smile:"; an empty name or no closing colon fails.
  std::size_t i = pos_ + 1;
  while (i < text_.size() && isNameChar(text_[i])) ++i;
  if (i == pos_ + 1 || at(i) != u':') return false;
  const auto writtenName = text_.substr(pos_ + 1, i - pos_ - 1);
  std::size_t end = i + 1;
  // These three names become plain symbols even without a provider.
  if (writtenName == u"tm" || writtenName == u"copyright" || writtenName == u"registered") {
    emitText(writtenName == u"tm"          ? u"\u2122"
             : writtenName == u"copyright" ? u"\u00A9"
                                           : u"\u00AE");
    pos_ = end;
    return true;
  }
  if (!provider_) return false;
  std::string name = TextUtils::toUtf8(writtenName);
  auto surrogates = provider_->findEmojiByName(name);
  if (!surrogates) return false;
  // A single unit followed by U+FE0F is compared without the selector, so those signs stay text in
  // that form too.
  const std::u16string_view bare = surrogates->size() == 2 && (*surrogates)[1] == u'\uFE0F'
                                       ? std::u16string_view(*surrogates).substr(0, 1)
                                       : std::u16string_view(*surrogates);
  if (bare == u"\u2122" || bare == u"\u00A9" || bare == u"\u00AE") {
    emitText(bare);
    pos_ = end;
    return true;
  }
  // The skin-tone suffix is 13 units long and must be fully known.
  if (beyondPrefix(end + 13)) return false;
  const auto tone = text_.substr(end);
  // Example: ":wave::skin-tone-2:" gives index 1, the name "wave::skin-tone-2" and 13 more units
  // consumed. If the provider has no toned form, the suffix is left for the next iteration.
  if (tone.size() >= 13 && startsWith(tone, u":skin-tone-") && tone[11] >= u'1' &&
      tone[11] <= u'5' && tone[12] == u':') {
    const int index = tone[11] - u'1';
    auto toned = provider_->findEmojiWithSkinTone(
        name, provider_->skinToneSurrogates()[static_cast<std::size_t>(index)]);
    if (toned) {
      surrogates = std::move(toned);
      name += "::skin-tone-";
      name.push_back(static_cast<char>('1' + index));
      end += 13;
    }
  }
  Node emoji;
  emoji.type = NodeType::Emoji;
  emoji.emojiKind = EmojiKind::Standard;
  emoji.attributes().raw = TextUtils::toUtf8(*surrogates);
  emoji.attributes().codepoints = emojiCodePoints(*surrogates);
  emoji.attributes().name = std::move(name);
  emit(std::move(emoji));
  pos_ = end;
  return true;
}

bool InlineRun::tryPhoneOrSms() {
  if (!has(ALLOW_AUTOLINKS)) return false;
  const auto remaining = rest();
  std::size_t start = 0;
  std::u16string_view scheme;
  // "<+…>" becomes a tel link whose number includes the "+"; "<sms:…>" becomes an sms link whose
  // number starts after "sms:" and, through phoneNumber, must also start with "+".
  if (startsWith(remaining, u"<+")) {
    start = 1;
    scheme = u"tel:";
  } else if (startsWith(remaining, u"<sms:")) {
    start = 5;
    scheme = u"sms:";
  } else {
    return false;
  }
  const std::size_t close = nextGreaterThan(pos_ + start);
  if (close == std::u16string_view::npos) return false;
  const auto number = text_.substr(pos_ + start, close - pos_ - start);
  const auto stripped = phoneNumber(number);
  if (!stripped) return false;
  Node link;
  link.type = NodeType::Link;
  // The label keeps the number as written, while the URL holds the stripped form.
  link.attributes().text.push_back(Node::makeText(TextUtils::toUtf8(number)));
  link.attributes().url = TextUtils::toUtf8(std::u16string(scheme) + *stripped);
  link.escaped = true;
  emit(std::move(link));
  pos_ = close + 1;
  return true;
}

std::optional<Node> InlineRun::mentionAt(std::size_t start, std::size_t* end) {
  const auto close = nextGreaterThan(start);
  // "<@>" is the shortest text that can be a mention. The end position is set before validation
  // and means something only when a node is returned.
  if (close == std::u16string_view::npos || text_.size() - start < 3) return std::nullopt;
  const auto inside = text_.substr(start + 1, close - start - 1);
  *end = close + 1;
  Node node;
  node.type = NodeType::Mention;
  const auto idMention = [&](MentionKind kind, ParserFlags flag,
                             std::u16string_view digits) -> std::optional<Node> {
    if (!has(flag) || !isDigits(digits)) return std::nullopt;
    node.mentionKind = kind;
    node.attributes().id = TextUtils::toUtf8(digits);
    return node;
  };
  // With role mentions off, "<@&1>" is no user mention either.
  if (startsWith(inside, u"@&")) {
    return idMention(MentionKind::Role, ALLOW_ROLE_MENTIONS, inside.substr(2));
  }
  if (startsWith(inside, u"@!")) {
    return idMention(MentionKind::User, ALLOW_USER_MENTIONS, inside.substr(2));
  }
  if (startsWith(inside, u"@")) {
    return idMention(MentionKind::User, ALLOW_USER_MENTIONS, inside.substr(1));
  }
  if (startsWith(inside, u"#")) {
    return idMention(MentionKind::Channel, ALLOW_CHANNEL_MENTIONS, inside.substr(1));
  }
  // "</words:id>" with the id after the last colon. Words split on single spaces: one word is the
  // name, two give name and subcommand, and three give name, group (middle) and subcommand (last).
  // For example, "</role add user:42>" gives role, add, user and id 42. With more words, no group
  // is set.
  if (startsWith(inside, u"/")) {
    if (!has(ALLOW_COMMAND_MENTIONS)) return std::nullopt;
    const auto colon = inside.rfind(u':');
    if (colon == std::u16string_view::npos || !isDigits(inside.substr(colon + 1))) {
      return std::nullopt;
    }
    const auto words = TextUtils::trim(inside.substr(1, colon - 1));
    // After trimming, the words must be non-empty and hold no other colon or line break.
    if (words.empty() || words.find(u':') != std::u16string_view::npos ||
        words.find(u'\n') != std::u16string_view::npos) {
      return std::nullopt;
    }
    std::vector<std::u16string_view> parts;
    std::size_t from = 0;
    while (from <= words.size()) {
      auto space = words.find(u' ', from);
      if (space == std::u16string_view::npos) space = words.size();
      parts.push_back(words.substr(from, space - from));
      from = space + 1;
    }
    node.mentionKind = MentionKind::Command;
    node.attributes().name = TextUtils::toUtf8(parts.front());
    if (parts.size() >= 2) node.attributes().subcommand = TextUtils::toUtf8(parts.back());
    if (parts.size() == 3) node.attributes().subcommandGroup = TextUtils::toUtf8(parts[1]);
    node.attributes().id = TextUtils::toUtf8(inside.substr(colon + 1));
    return node;
  }
  if (startsWith(inside, u"id:")) {
    if (!has(ALLOW_GUILD_NAVIGATIONS)) return std::nullopt;
    const auto target = inside.substr(3);
    node.mentionKind = MentionKind::GuildNavigation;
    if (target == u"customize") {
      node.navigationType = GuildNavigationType::Customize;
    } else if (target == u"browse") {
      node.navigationType = GuildNavigationType::Browse;
    } else if (target == u"guide") {
      node.navigationType = GuildNavigationType::Guide;
    } else if (target == u"linked-roles") {
      node.navigationType = GuildNavigationType::LinkedRoles;
    } else if (startsWith(target, u"linked-roles:")) {
      node.navigationType = GuildNavigationType::LinkedRoles;
      // The 13 units of "linked-roles:" are skipped; whatever follows is taken as the id without
      // checks.
      node.attributes().id = TextUtils::toUtf8(target.substr(13));
    } else {
      return std::nullopt;
    }
    return node;
  }
  return std::nullopt;
}

bool InlineRun::tryMention() {
  const char16_t next = at(pos_ + 1);
  // The second unit is checked first, so plain "<" text does not trigger a search for ">".
  if (next != u'@' && next != u'#' && next != u'/' && !startsWith(rest(), u"<id:")) return false;
  if (nextGreaterThan(pos_) == std::u16string_view::npos) return false;
  std::size_t end = 0;
  auto node = mentionAt(pos_, &end);
  if (!node) return false;
  emit(std::move(*node));
  pos_ = end;
  return true;
}

bool InlineRun::tryAngleLink() {
  // A quote right after "<" blocks both kinds of link.
  if (!has(ALLOW_AUTOLINKS) || isQuote(at(pos_ + 1))) return false;
  const std::size_t close = nextGreaterThan(pos_);
  if (close == std::u16string_view::npos) return false;
  const auto inside = text_.substr(pos_ + 1, close - pos_ - 1);
  if (startsWith(inside, u"http://") || startsWith(inside, u"https://")) {
    if (inside.size() > MAX_LINK) return false;
    auto url = UrlNormalizer::normalizeWebUrl(inside);
    if (!url) return false;
    Node link;
    link.type = NodeType::Link;
    link.attributes().url = std::move(*url);
    link.escaped = true;
    emit(std::move(link));
    pos_ = close + 1;
    return true;
  }
  // Targets starting with "+" are left to the phone rule, which runs earlier.
  if (startsWith(inside, u"+") || inside.size() > MAX_LINK || !isMailAddress(inside)) return false;
  Node link;
  link.type = NodeType::Link;
  const auto address = TextUtils::toUtf8(inside);
  link.attributes().text.push_back(Node::makeText(address));
  link.attributes().url = "mailto:" + address;
  link.escaped = true;
  emit(std::move(link));
  pos_ = close + 1;
  return true;
}

bool InlineRun::tryEveryone() {
  if (!has(ALLOW_EVERYONE_MENTIONS)) return false;
  // The raw unit before is checked, whatever consumed it, so an escaped backslash pair right
  // before the "@" also blocks the mention. No word boundary is needed: "a@here" matches.
  if (pos_ > 0 && text_[pos_ - 1] == u'\\') return false;
  const auto remaining = rest();
  Node node;
  node.type = NodeType::Mention;
  std::size_t length = 0;
  if (startsWith(remaining, u"@everyone")) {
    node.mentionKind = MentionKind::Everyone;
    length = 9;
  } else if (startsWith(remaining, u"@here")) {
    node.mentionKind = MentionKind::Here;
    length = 5;
  } else {
    return false;
  }
  emit(std::move(node));
  pos_ += length;
  return true;
}

std::size_t InlineRun::nextGreaterThan(std::size_t from) {
  // Look-ups move forward with the run, so one search serves many of them.
  if (from < nextGtFrom_ || (nextGt_ != std::u16string_view::npos && nextGt_ < from)) {
    nextGt_ = text_.find(u'>', from);
  }
  nextGtFrom_ = from;
  // In a prefix, a ">" could still come after the known text.
  if (nextGt_ == std::u16string_view::npos) beyondPrefix(text_.size());
  return nextGt_;
}

std::size_t InlineRun::nextWhiteSpace(std::size_t from) {
  // Same reuse as nextGreaterThan; "none" is the text size here.
  if (from < nextBlankFrom_ || nextBlank_ < from) {
    nextBlank_ = from;
    while (nextBlank_ < text_.size() && !TextUtils::isWhiteSpace(text_[nextBlank_])) ++nextBlank_;
  }
  nextBlankFrom_ = from;
  if (nextBlank_ >= text_.size()) beyondPrefix(text_.size());
  return nextBlank_;
}

std::optional<std::size_t> InlineRun::findClosing(const MarkerInfo& info, std::size_t from) const {
  const std::size_t size = text_.size();
  const std::size_t limit = std::min(size, from + MAX_CLOSING_SEARCH);
  const char16_t c = info.character;
  // Multi-backtick code needs a run of exactly that length: in "``a```b``" the three-backtick run
  // is skipped and the last "``" closes. Backslashes do not escape inside it.
  if (info.marker == Marker::Code && info.length > 1) {
    std::size_t i = from;
    while (i < limit) {
      if (text_[i] != u'`') {
        ++i;
        continue;
      }
      std::size_t run = 0;
      while (i + run < size && text_[i + run] == u'`') ++run;
      if (run == info.length) return i;
      i += run;
    }
    return std::nullopt;
  }
  // Single markers close at the next lone occurrence of their character; longer ones at the
  // next whole marker. A backslash skips the character after it in both.
  const std::size_t length = info.length;
  std::size_t innerOpenings = 0;
  std::size_t i = from;
  while (i < limit) {
    const char16_t ch = text_[i];
    // The backslash rule applies to single-backtick code too, so "`a\`b`" closes at the last
    // backtick.
    if (ch == u'\\') {
      i += 2;
      continue;
    }
    if (ch != c) {
      ++i;
      continue;
    }
    // Only doubled backticks and underscores are skipped; a single "*" closes at the next "*" even
    // if it is doubled.
    if (length == 1) {
      if (c == u'`' && at(i + 1) == u'`') {
        while (i < size && text_[i] == u'`') ++i;  // a longer backtick run is skipped whole
      } else if (c == u'_' && at(i + 1) == u'_') {
        i += 2;
      } else {
        return i;
      }
      continue;
    }
    if (at(i + 1) != c) {
      ++i;
      continue;
    }
    // In a triple-marker span, each pair not followed by a third character counts as an inner
    // opening, and triples are passed over while such openings are counted.
    if (length == 3 && at(i + 2) != c) {
      ++innerOpenings;  // a pair inside a triple marker opens an inner span
      i += 2;
      continue;
    }
    if (length == 3 && innerOpenings > 0) {
      --innerOpenings;
      i += 3;
      continue;
    }
    // Applies when the closing "||" directly follows the opening and more text comes after them.
    // The search moves on by one unit, so the closing may start in the middle of that run.
    if (info.marker == Marker::Spoiler && i == from && i + 2 < size) {
      ++i;  // an empty spoiler followed by more text is no spoiler
      continue;
    }
    return i;
  }
  return std::nullopt;
}

bool InlineRun::trySpan() {
  const MarkerInfo info = recognizeMarker(rest());
  if (info.marker == Marker::None) return false;
  if (info.marker == Marker::Spoiler && !has(ALLOW_SPOILERS)) return false;
  const auto bit = contextBit(info.character, info.length > 1);
  // A marker whose bit is already set stays text, so "**" inside a Strong span, or inside a
  // BoldEmphasis span, opens nothing.
  if ((context_ & bit) != 0) return false;
  // There must be room for both the opening and the closing marker: "**" alone has 2 units and
  // needs 4.
  if (text_.size() - pos_ < info.length * 2) return false;
  const std::size_t from = pos_ + info.length;
  // The closing search reads up to MAX_CLOSING_SEARCH units, plus up to three for the marker it
  // ends on.
  if (beyondPrefix(from + MAX_CLOSING_SEARCH + 3)) return false;
  const auto close = findClosing(info, from);
  if (!close) return false;
  const auto inside = text_.substr(from, *close - from);
  Node node;
  if (info.marker == Marker::Code) {
    node.type = NodeType::InlineCode;
    // Code keeps its inside as written, with no nested parse.
    node.content = TextUtils::toUtf8(inside);
  } else if (info.marker == Marker::BoldEmphasis) {
    Node strong;
    strong.type = NodeType::Strong;
    if (!inside.empty()) {
      strong.children =
          InlineParser::parse(inside, flags_, contextBit(info.character, true), depth_ + 1);
    }
    node.type = NodeType::Emphasis;
    node.children.push_back(std::move(strong));
  } else {
    node.type = nodeTypeOf(info.marker);
    // The inner parse gets only this span's bit, not the bits of the spans around it.
    if (!inside.empty()) node.children = InlineParser::parse(inside, flags_, bit, depth_ + 1);
  }
  emit(std::move(node));
  pos_ = *close + info.length;
  return true;
}

std::optional<std::size_t> InlineRun::closingBracket(std::size_t open) {
  // A label ends within MAX_LINK units, so one pass over a window of twice that pairs the
  // brackets of every "[" in its first half: a run like "[[[[" costs linear time, and memory
  // stays bounded however long the text is.
  const bool covered = open >= bracketStart_ && open < bracketEnd_ &&
                       (open + MAX_LINK + 2 <= bracketEnd_ || bracketEnd_ == text_.size());
  if (!covered) {
    if (beyondPrefix(open + 2 * (MAX_LINK + 2))) return std::nullopt;
    bracketStart_ = open;
    bracketEnd_ = std::min(text_.size(), open + 2 * (MAX_LINK + 2));
    // -1 marks an opening bracket with no partner in the window.
    bracketMatch_.assign(bracketEnd_ - bracketStart_, -1);
    std::vector<std::size_t> stack;
    for (std::size_t i = bracketStart_; i < bracketEnd_; ++i) {
      const char16_t c = text_[i];
      if (c == u'\\') {
        ++i;
      } else if (c == u'[') {
        stack.push_back(i);
      } else if (c == u']' && !stack.empty()) {
        // Brackets pair like a stack, and a "]" with nothing open is ignored.
        bracketMatch_[stack.back() - bracketStart_] = static_cast<std::int32_t>(i);
        stack.pop_back();
      }
    }
  }
  const auto match = bracketMatch_[open - bracketStart_];
  // The label length is match - open - 1; anything over MAX_LINK gives no link.
  if (match < 0 || static_cast<std::size_t>(match) - open - 1 > MAX_LINK) return std::nullopt;
  return static_cast<std::size_t>(match);
}

bool InlineRun::tryMaskedLink() {
  if (!has(ALLOW_MASKED_LINKS)) return false;
  const auto close = closingBracket(pos_);
  if (!close) return false;
  const auto rawLabel = text_.substr(pos_ + 1, *close - pos_ - 1);
  // The trimmed label is used for the checks, while the raw label is parsed and compared.
  const auto label = TextUtils::trim(rawLabel);
  const auto remaining = rest();

  // Falls back when no link results.
  const auto noLink = [&]() {
    // The whole rest is "[address](address)": all of it stays text. It has no white space, so
    // in a prefix with white space after the bracket it is not.
    const bool restMayQualify = !isPrefix_ || nextWhiteSpace(*close + 2) >= text_.size();
    // An overrun ends the run anyway, so returning true only stops further work here.
    if (overrun_) return true;
    // The case where the whole rest of the text, from "[" on, is "[address](address)": the target
    // is everything between "(" and the final ")".
    if (restMayQualify && at(*close + 1) == u'(' && text_.back() == u')' &&
        text_.size() > *close + 2) {
      const auto target = text_.substr(*close + 2, text_.size() - *close - 3);
      const bool blankLabel =
          std::any_of(rawLabel.begin(), rawLabel.end(), TextUtils::isWhiteSpace);
      if (isWebAddress(rawLabel) && isWebAddress(target) && !blankLabel &&
          nextWhiteSpace(*close + 2) >= text_.size() - 1) {
        emitText(remaining);
        pos_ = text_.size();
        return true;
      }
    }
    std::size_t mentionEnd = 0;
    if (rawLabel.size() >= 3 && rawLabel.front() == u'<' &&
        mentionAt(pos_ + 1, &mentionEnd).has_value() && mentionEnd == *close) {
      // Returning false lets "[" go as text, so the mention inside is still found in the next
      // iterations.
      return false;  // "[<@1>]": the mention is still found
    }
    // With a link opening inside the label, all the rest of the text becomes one text; a prefix
    // must therefore be known to its end.
    if (containsLinkOpening(label)) {
      if (beyondPrefix(text_.size())) return true;
      emitText(remaining);
      pos_ = text_.size();
      return true;
    }
    // The whole "[label]" becomes literal text, so "[*a*]" keeps its asterisks, and the scan
    // resumes after "]".
    emitText(text_.substr(pos_, *close - pos_ + 1));
    pos_ = *close + 1;
    return true;
  };

  if (at(*close + 1) != u'(') return noLink();
  // Labels holding a link opening or looking like a mail address never become links.
  if (containsLinkOpening(label) || looksLikeMailAddress(label)) return noLink();

  // Target: "<address>" (anything after ">" up to ")" ignored) or text up to the balancing ")".
  std::size_t i = *close + 2;
  std::u16string_view target;
  bool angle = false;
  std::size_t end = 0;
  if (at(i) == u'<') {
    const auto gt = text_.find(u'>', i);
    // The overrun is already recorded, so true only ends the attempt.
    if (gt == std::u16string_view::npos && beyondPrefix(text_.size())) return true;
    if (gt == std::u16string_view::npos || gt - i > MAX_LINK) return noLink();
    const auto paren = text_.find(u')', gt);
    if (paren == std::u16string_view::npos && beyondPrefix(text_.size())) return true;
    if (paren == std::u16string_view::npos) return noLink();
    target = text_.substr(i + 1, gt - i - 1);
    angle = true;
    end = paren + 1;
  } else {
    // The balanced search reads up to MAX_LINK + 1 units past "(", so all of them must be known.
    if (beyondPrefix(i + MAX_LINK + 2)) return true;
    int depth = 0;
    std::size_t j = i;
    bool found = false;
    while (j < text_.size() && j - i <= MAX_LINK) {
      if (text_[j] == u'(') ++depth;
      if (text_[j] == u')') {
        if (depth == 0) {
          found = true;
          break;
        }
        --depth;
      }
      ++j;
    }
    if (!found) return noLink();
    target = text_.substr(i, j - i);
    end = j + 1;
  }
  // A quote anywhere in the target gives no link.
  if (std::any_of(target.begin(), target.end(), isQuote)) return noLink();

  auto url = UrlNormalizer::normalize(TextUtils::trim(target));
  const bool allowed =
      url && (url->scheme == "http" || url->scheme == "https" || url->scheme == "mailto" ||
              url->scheme == "tel" || url->scheme == "sms");
  // Unlike noLink, nothing is consumed here: only "[" becomes text, and the label is scanned again
  // as ordinary text.
  if (!allowed) return false;  // "[" is plain text
  // The label gets a fresh context with no span bits, and at depth above zero it bypasses the
  // memo.
  auto labelNodes = InlineParser::parse(rawLabel, flags_, 0, depth_ + 1);
  // A label that reads as an address must be the address the link goes to. What counts is the
  // text shown, so escapes, formatting, code spans and the scheme's letter case hide nothing.
  std::u16string shown;
  appendShownText(shown, labelNodes);
  if (startsWithWebScheme(TextUtils::trim(shown))) {
    const auto labelUrl = UrlNormalizer::normalize(TextUtils::trim(shown));
    if (!labelUrl || labelUrl->href != url->href) return noLink();
  }
  if (url->scheme == "mailto" || url->scheme == "tel" || url->scheme == "sms") {
    while (!url->href.empty() && url->href.back() == '/') url->href.pop_back();
  }
  // "tel:" and "sms:" are both four units long, so index 4 is the first unit of the number. For
  // example, "tel:+1-555-1234" becomes "tel:+15551234".
  if ((url->scheme == "tel" || url->scheme == "sms") && url->href.size() > 4 &&
      url->href[4] == '+') {
    std::string number;
    for (const char ch : url->href.substr(4)) {
      if (ch != ' ' && ch != '\t' && ch != '-' && ch != '(' && ch != ')') number.push_back(ch);
    }
    url->href = url->scheme + ":" + number;
  }

  Node link;
  link.type = NodeType::Link;
  // One label node is stored directly and several are wrapped in a Sequence. An empty label stores
  // nothing, so the shown text falls back to the URL.
  if (labelNodes.size() == 1) {
    link.attributes().text.push_back(std::move(labelNodes.front()));
  } else if (labelNodes.size() > 1) {
    link.attributes().text.push_back(Node::makeParent(NodeType::Sequence, std::move(labelNodes)));
  }
  link.attributes().url = std::move(url->href);
  link.escaped = angle;
  emit(std::move(link));
  pos_ = end;
  return true;
}

}  // namespace

std::vector<Node> InlineParser::parse(std::u16string_view text, ParserFlags flags) {
  // Entry point for a whole text: no open markers and depth zero.
  return parse(text, flags, 0, 0);
}

std::vector<Node> InlineParser::parse(std::u16string_view text, ParserFlags flags, Context context,
                                      int depth) {
  if (text.empty()) return {};
  // Past the depth limit, the whole text becomes one text node and no rules are applied.
  if (depth > MAX_DEPTH) return {Node::makeText(TextUtils::toUtf8(text))};
  // Whole runs handed over by the block rules are memoised; the insides of spans and labels
  // are parsed as part of them.
  if (depth > 0 || text.size() >= MEMO_MAX_TEXT) {
    return InlineRun(text, flags, context, depth).run();
  }
  auto& cache = memo();
  // The provider generation is part of the key, so results from an old provider stop matching once
  // a new one is installed.
  const auto key = InlineMemo::makeKey(text, static_cast<std::uint32_t>(flags), context,
                                       emojiProviderGeneration());
  // A hit is a copy of the kept nodes, which is then moved out.
  if (auto hit = cache.find(key)) return std::move(*hit);
  auto nodes = InlineRun(text, flags, context, depth).run();
  // The memo decides whether to keep the nodes; the caller gets its own result either way.
  cache.store(key, nodes);
  return nodes;
}

std::optional<std::vector<Node>> InlineParser::parsePrefix(std::u16string_view prefix,
                                                           ParserFlags flags) {
  // A prefix run never uses the memo. It returns nothing whenever more text could change the
  // result.
  InlineRun run(prefix, flags, 0, 0, true);
  auto nodes = run.run();
  if (run.overrun()) return std::nullopt;
  return nodes;
}

void InlineParser::clearCache() {
  // Only the calling thread's memo is cleared.
  memo().clear();
}

}  // namespace nerix::markdown
