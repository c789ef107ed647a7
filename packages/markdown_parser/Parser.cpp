/*
 * Turns markdown source into a node list. Parser holds either UTF-8 or UTF-16 input; parse wraps
 * it in SourceLines and hands it to BlockParser. BlockParser walks the lines with one cursor
 * (index_), tries the block rules in a fixed order, and appends results to nodes_ while nodeCount_
 * bounds the total. Line content goes through InlineParser, while quotes, alerts and spoiler
 * blocks rebuild their inner text and parse it with a fresh Parser under adjusted flags. Each
 * BlockParser result is normalized and then has a selector sequence removed after a few symbol
 * sequences.
 */
#include "markdown_parser/Parser.hpp"

#include <algorithm>
#include <optional>

#include "markdown_parser/InlineParser.hpp"
#include "markdown_parser/Normalizer.hpp"
#include "markdown_parser/SourceLines.hpp"
#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {

using TextUtils::isAsciiDigit;
using TextUtils::startsWith;
using TextUtils::trim;
using TextUtils::trimEnd;
using TextUtils::trimStart;

// Caps handed to SourceLines and to the rules below; MAX_QUOTE_OR_CODE and MAX_SPOILER bound the
// code units a quote, code block or spoiler gathers before it stops collecting.
constexpr std::size_t MAX_LINES = 10000;
constexpr std::size_t MAX_LINE_LENGTH = 4096;
constexpr std::size_t MAX_NODES = 10000;
constexpr std::size_t MAX_QUOTE_OR_CODE = 409600;
constexpr std::size_t MAX_SPOILER = 40960;
constexpr int MAX_LIST_DEPTH = 9;
constexpr std::u16string_view FENCE = u"```";
// UTF-8 texts up to this size are converted whole; longer ones line by line as they are read.
constexpr std::size_t EAGER_UTF8 = 64 * 1024;
// Paragraph prefixes tried before the whole paragraph (see BlockParser::paragraph).
constexpr std::size_t FIRST_PREFIX = 64 * 1024;
// In paragraph the limit grows fourfold and saturates here: 65536 becomes 262144, then 1048576. A
// limit above a quarter of this value jumps straight to it instead of being multiplied.
constexpr std::size_t MAX_PREFIX = std::u16string_view::npos;
constexpr std::size_t WHOLE_PARAGRAPH = MAX_PREFIX;
// Ordinals stay far from overflow when the item index is added.
constexpr std::int64_t MAX_ORDINAL = 1'000'000'000'000'000;

// One parsed list marker: level counts pairs of leading spaces, number is the written value for
// ordered items, and text views the rest of the line after the marker.
struct ItemLine {
  bool ordered = false;
  int level = 0;
  std::int64_t number = 0;
  std::u16string_view text;
};

// A list item: optional spaces (not exactly one; a pair per level), then "* ", "- " or digits
// and ". ".
std::optional<ItemLine> listItem(std::u16string_view line) {
  std::size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == u' ') ++spaces;
  // One space is never an indentation level; 2 or 3 spaces give level 1, so "  - x" yields level 1
  // and text "x".
  if (spaces == 1) return std::nullopt;
  ItemLine item;
  item.level = static_cast<int>(spaces / 2);
  const auto rest = line.substr(spaces);
  if (rest.size() >= 2 && (rest[0] == u'*' || rest[0] == u'-') && rest[1] == u' ') {
    item.text = rest.substr(2);
    return item;
  }
  std::size_t digits = 0;
  std::int64_t number = 0;
  while (digits < rest.size() && isAsciiDigit(rest[digits])) {
    number = std::min(MAX_ORDINAL, number * 10 + (rest[digits] - u'0'));
    ++digits;
  }
  // The digits need both a dot and a space after them: "12. y" gives number 12 and text "y", while
  // "12." or "12.y" is not an item.
  if (digits == 0 || digits + 1 >= rest.size() || rest[digits] != u'.' ||
      rest[digits + 1] != u' ') {
    return std::nullopt;
  }
  item.ordered = true;
  item.number = number;
  item.text = rest.substr(digits + 2);
  return item;
}

// One to four "#" then a space.
std::optional<int> headingLevel(std::u16string_view d) {
  std::size_t hashes = 0;
  while (hashes < d.size() && d[hashes] == u'#') ++hashes;
  // Five hashes, a lone "#" and "#x" are rejected; "### x" gives 3.
  if (hashes == 0 || hashes > 4 || hashes >= d.size() || d[hashes] != u' ') return std::nullopt;
  return static_cast<int>(hashes);
}

std::size_t leadingWhiteSpace(std::u16string_view line) {
  return line.size() - trimStart(line).size();
}

std::size_t backtickRun(std::u16string_view text, std::size_t from) {
  std::size_t run = 0;
  while (from + run < text.size() && text[from + run] == u'`') ++run;
  return run;
}

// Whether a backtick run opened in `prefix` is left unclosed.
bool hasUnclosedBacktickRun(std::u16string_view prefix) {
  // A run opens when none is open and closes only on a run of the same length; other runs inside
  // count as code text. For "`a``b" the single backtick stays open, so the result is true.
  std::size_t open = 0;
  std::size_t i = 0;
  while (i < prefix.size()) {
    if (prefix[i] != u'`') {
      ++i;
      continue;
    }
    const std::size_t run = backtickRun(prefix, i);
    if (open == 0) {
      open = run;
    } else if (run == open) {
      open = 0;
    }
    i += run;
  }
  return open != 0;
}

std::u16string stripIndentation(std::u16string_view line, std::u16string_view indentation) {
  // The indentation is removed only when the line starts with exactly that prefix; a less indented
  // line is kept whole.
  if (!indentation.empty() && startsWith(line, indentation)) line.remove_prefix(indentation.size());
  return std::u16string(line);
}

std::optional<AlertType> alertType(std::u16string_view word) {
  if (word == u"NOTE") return AlertType::Note;
  if (word == u"TIP") return AlertType::Tip;
  if (word == u"IMPORTANT") return AlertType::Important;
  if (word == u"WARNING") return AlertType::Warning;
  if (word == u"CAUTION") return AlertType::Caution;
  return std::nullopt;
}

std::u16string lineBreaks(std::size_t count) {
  return std::u16string(count, u'\n');
}

// Works on the UTF-8 content, depth first. Where a listed symbol sequence is followed by the
// selector, only the symbol is copied and the index jumps past both; every other byte is copied as
// is.
void cleanEmojiPresentation(std::vector<Node>& nodes) {
  static constexpr std::string_view symbols[] = {"\xe2\x84\xa2", "\xc2\xa9", "\xc2\xae"};
  static constexpr std::string_view selector = "\xef\xb8\x8f";
  for (auto& node : nodes) {
    cleanEmojiPresentation(node.children);
    if (node.type != NodeType::Text || node.content.find(selector) == std::string::npos) continue;
    std::string cleaned;
    const std::string_view content(node.content);
    for (std::size_t i = 0; i < content.size(); ++i) {
      bool dropped = false;
      for (const auto symbol : symbols) {
        if (content.substr(i, symbol.size()) == symbol &&
            content.substr(i + symbol.size(), selector.size()) == selector) {
          cleaned += symbol;
          i += symbol.size() + selector.size() - 1;
          dropped = true;
          break;
        }
      }
      if (!dropped) cleaned.push_back(content[i]);
    }
    node.content = std::move(cleaned);
  }
}

// Every try* rule either returns false without moving index_, or consumes its lines and emits,
// which lets parse try the next rule on the same line.
class BlockParser {
 public:
  BlockParser(SourceLines& lines, ParserFlags flags, std::size_t paragraphPrefix)
      : flags_(flags), lines_(lines), paragraphPrefix_(paragraphPrefix) {}

  std::vector<Node> parse();

 private:
  bool has(ParserFlags flag) const { return hasFlag(flags_, flag); }
  bool isLastLine() const { return index_ + 1 >= lines_.size(); }
  void emit(Node node) {
    nodes_.push_back(std::move(node));
    ++nodeCount_;
  }
  void emitText(std::u16string_view text) { emit(Node::makeText(TextUtils::toUtf8(text))); }
  // The raw line as text, with a line break unless it is the last line.
  void emitRawLine(std::u16string_view line) {
    std::u16string text(line);
    if (!isLastLine()) text.push_back(u'\n');
    emitText(text);
  }
  std::vector<Node> inlineParse(std::u16string_view text) const {
    return InlineParser::parse(text, flags_);
  }

  void skipBlankLines();
  bool tryQuoteToEnd(std::u16string_view d);
  bool tryQuote(std::u16string_view d);
  std::optional<Node> tryAlert(std::u16string_view quoted) const;
  bool tryListRule(std::u16string_view line);
  bool trySpoilerBlock(std::u16string_view line, std::u16string_view d);
  // 1: handled, 0: not a fence line, -1: no block rule applies to this line
  int tryFence(std::u16string_view line, std::u16string_view d);
  bool tryPlainFence(std::u16string_view d);
  bool trySubtext(std::u16string_view line, std::u16string_view d);
  bool tryHeading(std::u16string_view d);
  void paragraph();
  // The code block rule at the current line, given the text from the fence on.
  void codeBlock(std::u16string_view fenceText, std::u16string_view indentation,
                 std::vector<Node>& out);
  Node list(const ItemLine& first, int depth, bool firstFromText);

  ParserFlags flags_;
  SourceLines& lines_;
  // Longer paragraphs are first parsed from a prefix of this many code units (see paragraph).
  std::size_t paragraphPrefix_;
  // index_ is the cursor every rule advances; nodeCount_ is checked against MAX_NODES by parse,
  // list and paragraph.
  std::size_t index_ = 0;
  std::vector<Node> nodes_;
  std::size_t nodeCount_ = 0;
};

std::vector<Node> BlockParser::parse() {
  if (lines_.size() == 1 && lines_[0].empty()) return {};
  // Checked before each block: a block may push nodeCount_ past MAX_NODES, after which no further
  // block starts.
  while (index_ < lines_.size() && nodeCount_ <= MAX_NODES) {
    const auto line = lines_[index_];
    const auto d = trimStart(line);
    if (d.empty()) {
      skipBlankLines();
      continue;
    }
    // Rule order matters: quotes come before lists, and lists before fences, so "> - x" is a quote
    // and "- ```" is a list item.
    if (startsWith(d, u">>> ") && tryQuoteToEnd(d)) continue;
    if (startsWith(d, u">") && tryQuote(d)) continue;
    if (tryListRule(line)) continue;
    if (startsWith(d, u"||") && trySpoilerBlock(line, d)) continue;
    // -1 means backticks before the fence are unclosed, so the line skips the plain fence, subtext
    // and heading rules and is read as a paragraph.
    const int fence = tryFence(line, d);
    if (fence > 0) continue;
    if (fence == 0) {
      if (tryPlainFence(d)) continue;
      if (startsWith(d, u"-#") && trySubtext(line, d)) continue;
      if (startsWith(d, u"#") && tryHeading(d)) continue;
    }
    paragraph();
  }
  Normalizer::normalize(nodes_);
  cleanEmojiPresentation(nodes_);
  return std::move(nodes_);
}

void BlockParser::skipBlankLines() {
  // Blank lines become that many line breaks, but none are emitted before the first node, at the
  // end of the text, before a heading line or right after a heading. For example, "a", "", "", "b"
  // emits a text of two breaks between the paragraphs.
  std::size_t end = index_;
  while (end < lines_.size() && trim(lines_.head(end)).empty()) ++end;
  const std::size_t count = end - index_;
  if (!nodes_.empty() && end < lines_.size()) {
    const bool headingFollows = headingLevel(trimStart(lines_.head(end))).has_value();
    const bool afterHeading = nodes_.back().type == NodeType::Heading;
    if (!headingFollows && !afterHeading) emitText(lineBreaks(count));
  }
  index_ = end;
}

bool BlockParser::tryQuoteToEnd(std::u16string_view d) {
  // Without the multiline flag the line is plain text.
  if (!has(ALLOW_MULTILINE_BLOCKQUOTES)) {
    emitRawLine(lines_[index_]);
    ++index_;
    return true;
  }
  std::u16string inner(d.substr(4));
  for (std::size_t i = index_ + 1; i < lines_.size() && inner.size() <= MAX_QUOTE_OR_CODE; ++i) {
    inner.push_back(u'\n');
    inner += lines_[i];
  }
  // Everything after ">>> " to the end of the text becomes the quote. The inner parse swaps the
  // multiline flag for ALLOW_BLOCKQUOTES, so an inner ">>> " line is emitted as raw text while ">
  // " quotes still work.
  const auto innerFlags = (flags_ & ~ALLOW_MULTILINE_BLOCKQUOTES) | ALLOW_BLOCKQUOTES;
  emit(Node::makeParent(NodeType::Blockquote, Parser(std::move(inner), innerFlags).parse()));
  index_ = lines_.size();
  return true;
}

bool BlockParser::tryQuote(std::u16string_view) {
  if (!has(ALLOW_BLOCKQUOTES)) return false;
  // Gathers consecutive lines whose text starts with "> "; a bare ">" ends the run. A line of "> "
  // or ">  " adds an empty line, except before any content: "> ", "> a", "> ", "> b" collects
  // "a\n\nb".
  std::u16string collected;
  std::size_t end = index_;
  while (end < lines_.size() && collected.size() <= MAX_QUOTE_OR_CODE) {
    const auto t = trimStart(lines_[end]);
    if (t == u"> " || t == u">  ") {
      if (!collected.empty()) collected.push_back(u'\n');
    } else if (startsWith(t, u"> ")) {
      if (!collected.empty()) collected.push_back(u'\n');
      collected += t.substr(2);
    } else {
      break;
    }
    ++end;
  }
  // The first line lacked "> ", so it goes to the later rules unchanged.
  if (end == index_) return false;
  index_ = end;
  if (has(ALLOW_ALERTS)) {
    if (auto alert = tryAlert(collected)) {
      emit(std::move(*alert));
      return true;
    }
  }
  // The inner parse drops ALLOW_BLOCKQUOTES, so quotes do not nest. Its result, already normalized
  // by that parse, is normalized again in quote mode so every run of texts merges.
  auto children = Parser(std::move(collected), flags_ & ~ALLOW_BLOCKQUOTES).parse();
  Normalizer::normalize(children, true);
  emit(Node::makeParent(NodeType::Blockquote, std::move(children)));
  return true;
}

std::optional<Node> BlockParser::tryAlert(std::u16string_view quoted) const {
  // The text must open with "[!", then an uppercase word naming a known type, then "]"; "[!note]"
  // or "[!OTHER]" falls back to an ordinary blockquote.
  if (!startsWith(quoted, u"[!")) return std::nullopt;
  std::size_t i = 2;
  while (i < quoted.size() && quoted[i] >= u'A' && quoted[i] <= u'Z') ++i;
  if (i == 2 || i >= quoted.size() || quoted[i] != u']') return std::nullopt;
  const auto type = alertType(quoted.substr(2, i - 2));
  if (!type) return std::nullopt;
  ++i;
  while (i < quoted.size() && (quoted[i] == u' ' || quoted[i] == u'\t')) ++i;
  // After the marker, spaces, tabs and one line break are skipped, so "[!TIP]  \nx" starts the
  // body at "x".
  if (i < quoted.size() && quoted[i] == u'\n') ++i;

  // Lines are trimmed, except list lines, which keep their indentation.
  std::u16string body;
  std::size_t start = i;
  while (start <= quoted.size()) {
    auto newline = quoted.find(u'\n', start);
    if (newline == std::u16string_view::npos) newline = quoted.size();
    const auto line = quoted.substr(start, newline - start);
    const auto trimmed = trim(line);
    std::size_t digits = 0;
    while (digits < trimmed.size() && isAsciiDigit(trimmed[digits])) ++digits;
    // A line starting with "-", or with digits then ".", keeps its leading spaces so nested list
    // levels survive; other lines are trimmed.
    const bool listLine = startsWith(trimmed, u"-") ||
                          (digits > 0 && digits < trimmed.size() && trimmed[digits] == u'.');
    if (start > i) body.push_back(u'\n');
    body += listLine ? line : trimmed;
    start = newline + 1;
  }
  std::u16string collapsed;
  // Runs of more than two line breaks are cut to two: "a\n\n\n\nb" becomes "a\n\nb".
  std::size_t breaks = 0;
  for (const char16_t c : body) {
    breaks = c == u'\n' ? breaks + 1 : 0;
    if (breaks <= 2) collapsed.push_back(c);
  }
  // Inside an alert, lists and headings are always on and blockquotes always off.
  const auto innerFlags = (flags_ & ~ALLOW_BLOCKQUOTES) | ALLOW_LISTS | ALLOW_HEADINGS;
  auto parsed = Parser(std::u16string(trim(collapsed)), innerFlags).parse();

  // Texts are joined again because the inner normalize keeps some apart, such as one starting with
  // "#" or holding a blank line.
  std::vector<Node> joined;
  for (auto& node : parsed) {
    if (node.type == NodeType::Text && !joined.empty() && joined.back().type == NodeType::Text) {
      joined.back().content += node.content;
    } else {
      joined.push_back(std::move(node));
    }
  }
  std::vector<Node> children;
  for (std::size_t k = 0; k < joined.size(); ++k) {
    auto& node = joined[k];
    // Text before a list loses trailing whitespace and ends with one line break, or is dropped
    // when nothing is left; non-blank text after a list is trimmed and starts with a line break.
    if (node.type == NodeType::Text) {
      const auto text = TextUtils::fromUtf8(node.content);
      if (k + 1 < joined.size() && joined[k + 1].type == NodeType::List) {
        const auto kept = trimEnd(text);
        if (kept.empty()) continue;
        node.content = TextUtils::toUtf8(std::u16string(kept) + u"\n");
      } else if (k > 0 && joined[k - 1].type == NodeType::List && !trim(text).empty()) {
        node.content = TextUtils::toUtf8(u"\n" + std::u16string(trim(text)));
      }
    }
    children.push_back(std::move(node));
  }
  Node alert = Node::makeParent(NodeType::Alert, std::move(children));
  alert.alertType = *type;
  return alert;
}

bool BlockParser::tryListRule(std::u16string_view line) {
  // Takes the raw line, since the indentation sets the item level; with lists off, an item line is
  // kept as raw text.
  const auto item = listItem(line);
  if (!item) return false;
  if (!has(ALLOW_LISTS)) {
    emitRawLine(line);
    ++index_;
    return true;
  }
  emit(list(*item, 1, false));
  return true;
}

Node BlockParser::list(const ItemLine& first, int depth, bool firstFromText) {
  // Builds one list level. It returns at a shallower item, a different kind of list at the same
  // level, a heading, a quote, a blank line or the end. Deeper items recurse with depth + 1, and
  // past MAX_LIST_DEPTH they become text.
  Node node;
  node.type = NodeType::List;
  node.ordered = first.ordered;
  const int level = first.level;
  // An item found inside an item's text («- - x») opens the list without a line of its own.
  bool firstFromTextPending = firstFromText;
  std::int64_t firstNumber = first.number;
  // Continuation lines start on a new line of the item's text.
  const auto addToLastItem = [&node](std::vector<Node> nodes) {
    auto& children = node.attributes().items.back().children;
    if (!children.empty()) children.push_back(Node::makeText("\n"));
    for (auto& n : nodes) children.push_back(std::move(n));
  };

  while (node.attributes().items.size() < MAX_NODES && nodeCount_ <= MAX_NODES) {
    std::optional<ItemLine> item;
    bool fromText = false;
    if (firstFromTextPending) {
      item = first;
      fromText = true;
      firstFromTextPending = false;
    } else {
      if (index_ >= lines_.size()) break;
      const auto raw = lines_[index_];
      const auto t = trimStart(raw);
      // A "#" or ">" line ends every open level, even when indented.
      if (startsWith(t, u"#") || startsWith(t, u">")) break;
      item = listItem(raw);
      if (!item) {
        if (node.attributes().items.empty() || t.empty()) break;
        // A "- " line that listItem rejected, such as one indented by a single space, is added to
        // the last item as trimmed text.
        if (startsWith(t, u"- ") && !startsWith(raw, u"  ")) {
          addToLastItem({Node::makeText(TextUtils::toUtf8(trim(raw)))});
          ++index_;
          continue;
        }
        std::size_t spaces = 0;
        while (spaces < raw.size() && raw[spaces] == u' ') ++spaces;
        // A continuation must be indented past the list's own marker: at level 1 it needs at least
        // three spaces.
        if (spaces > static_cast<std::size_t>(2 * level)) {
          addToLastItem(inlineParse(t));
          ++index_;
          continue;
        }
        break;
      }
    }
    // Items taken from the caller's text skip the depth checks; items read from lines may go only
    // one level deeper.
    if (item->level < level) break;
    if (item->level == level && item->ordered != node.ordered) break;
    if (item->level > level + 1 && !fromText) break;
    if (item->level == level + 1 && !fromText) {
      if (node.attributes().items.empty()) {
        list(*item, depth + 1, false);  // nothing to attach it to: consumed and dropped
      } else if (depth >= MAX_LIST_DEPTH) {
        addToLastItem({Node::makeText(TextUtils::toUtf8(trim(lines_[index_])))});
        ++index_;
      } else {
        // Like a nested list found right after an item: no line break before it.
        auto nested = list(*item, depth + 1, false);
        node.attributes().items.back().children.push_back(std::move(nested));
      }
      continue;
    }

    // An item of this list.
    if (!fromText) ++index_;
    // Ordinals count up from the first item's number, whatever later lines say: "3. a" then "7. b"
    // gives 3 and 4.
    if (node.attributes().items.empty()) firstNumber = item->number;
    ListItem entry;
    if (node.ordered)
      entry.ordinal = firstNumber + static_cast<std::int64_t>(node.attributes().items.size());
    // An item whose text starts with another marker, as in "- - x", becomes a nested list holding
    // that inner item, built without reading a line.
    const auto inner = listItem(item->text);
    if (inner && depth < MAX_LIST_DEPTH) {
      ItemLine nested = *inner;
      nested.level = level + 1;
      entry.children.push_back(list(nested, depth + 1, true));
    } else {
      entry.children = inlineParse(item->text);
    }
    // Only the line right after the item is checked here. A fence opens a code block inside the
    // item, and a deeper item of any level starts a nested list, where the main loop would accept
    // just one level.
    if (index_ < lines_.size()) {
      const auto next = lines_[index_];
      const auto nextD = trimStart(next);
      if (startsWith(nextD, FENCE) && has(ALLOW_CODE_BLOCKS)) {
        codeBlock(nextD, next.substr(0, next.size() - nextD.size()), entry.children);
      } else if (const auto deeper = listItem(next);
                 deeper && deeper->level > level && depth < MAX_LIST_DEPTH) {
        entry.children.push_back(list(*deeper, depth + 1, false));
      }
    }
    node.attributes().items.push_back(std::move(entry));
  }
  return node;
}

bool BlockParser::trySpoilerBlock(std::u16string_view line, std::u16string_view d) {
  const auto afterMarker = d.substr(2);
  // A line whose "||" closes on the same line is left to the inline rules.
  if (afterMarker.find(u"||") != std::u16string_view::npos) return false;
  if (!has(ALLOW_SPOILERS)) {
    emitRawLine(line);
    ++index_;
    return true;
  }
  // Later lines are gathered up to the first one holding "||", and the text before that marker
  // ends the spoiler. If it stays unclosed, the gathered lines are emitted as plain text behind
  // the "||" marker, with trailing whitespace removed.
  std::u16string inner(afterMarker);
  inner.push_back(u'\n');
  std::size_t i = index_ + 1;
  bool closed = false;
  while (i < lines_.size() && inner.size() <= MAX_SPOILER) {
    const auto next = lines_[i++];
    const auto marker = next.find(u"||");
    if (marker != std::u16string_view::npos) {
      inner += next.substr(0, marker);
      closed = true;
      break;
    }
    inner += next;
    inner.push_back(u'\n');
  }
  index_ = i;
  // The trimmed inner text is parsed with the same flags, so block rules apply inside the spoiler.
  if (closed) {
    Node spoiler =
        Node::makeParent(NodeType::Spoiler, Parser(std::u16string(trim(inner)), flags_).parse());
    spoiler.isBlock = true;
    emit(std::move(spoiler));
  } else {
    emitText(u"||" + std::u16string(trimEnd(inner)));
  }
  return true;
}

int BlockParser::tryFence(std::u16string_view line, std::u16string_view d) {
  if (!has(ALLOW_CODE_BLOCKS)) return 0;
  const auto fence = line.find(FENCE);
  if (fence == std::u16string_view::npos) return 0;
  const auto indentation = line.substr(0, line.size() - d.size());
  // A fence right after the indentation opens a block whose lines lose that indentation. A fence
  // later in the line, as in "see ```js", first inline-parses "see " and then opens an unindented
  // block with language "js".
  if (fence == indentation.size()) {
    std::vector<Node> out;
    codeBlock(d, indentation, out);
    for (auto& node : out) emit(std::move(node));
    return 1;
  }
  const auto prefix = line.substr(0, fence);
  // With "`x ```" the fence sits inside inline code, so -1 sends the whole line to paragraph.
  if (hasUnclosedBacktickRun(prefix)) return -1;
  auto before = inlineParse(prefix);
  for (auto& node : before) emit(std::move(node));
  std::vector<Node> out;
  codeBlock(line.substr(fence), {}, out);
  for (auto& node : out) emit(std::move(node));
  return 1;
}

void BlockParser::codeBlock(std::u16string_view fenceText, std::u16string_view indentation,
                            std::vector<Node>& out) {
  // length is the opening run; callers pass text starting with at least three backticks.
  const std::size_t length = backtickRun(fenceText, 0);
  const auto rest = fenceText.substr(length);
  Node block;
  block.type = NodeType::CodeBlock;
  const auto sameLine = rest.find(std::u16string(length, u'`'));
  // "```x```y" closes on its own line: a block "x" with no language, then text "y". Otherwise the
  // rest, trimmed, is the language, as in "```cpp".
  if (sameLine != std::u16string_view::npos) {
    block.content = TextUtils::toUtf8(rest.substr(0, sameLine));
    out.push_back(std::move(block));
    const auto after = rest.substr(sameLine + length);
    if (!after.empty()) out.push_back(Node::makeText(TextUtils::toUtf8(after)));
    ++index_;
    return;
  }
  const auto language = trim(rest);
  if (!language.empty()) block.attributes().language = TextUtils::toUtf8(language);
  ++index_;
  std::u16string content;
  std::u16string extra;
  while (index_ < lines_.size()) {
    const auto line = lines_[index_];
    // The first run of at least `length` backticks, if it ends the line or a blank follows.
    std::size_t i = leadingWhiteSpace(line);
    std::size_t runStart = std::u16string_view::npos;
    std::size_t run = 0;
    while (i < line.size()) {
      if (line[i] != u'`') {
        ++i;
        continue;
      }
      run = backtickRun(line, i);
      if (run >= length) {
        runStart = i;
        break;
      }
      i += run;
    }
    // A long enough run glued to more text, as in "```x", does not close the block, and the line
    // is kept as code.
    const bool closes = runStart != std::u16string_view::npos &&
                        (runStart + run == line.size() || line[runStart + run] == u' ' ||
                         line[runStart + run] == u'\t');
    if (closes) {
      const auto front = stripIndentation(line.substr(0, runStart), indentation);
      if (!front.empty()) content += front + u"\n";
      // "code``` more" adds "code" to the block and " more" as trailing text. A longer run such as
      // "````" closing a three-backtick block leaves the extra "`" as text.
      const auto after = line.substr(runStart + run);
      if (!after.empty()) {
        extra = after;
      } else if (run > length) {
        extra = trimStart(line).substr(length);
      }
      ++index_;
      break;
    }
    content += stripIndentation(line, indentation);
    content.push_back(u'\n');
    ++index_;
    if (content.size() > MAX_QUOTE_OR_CODE) {
      index_ = lines_.size();  // an unclosed block takes every remaining line
      break;
    }
  }
  block.content = TextUtils::toUtf8(content);
  out.push_back(std::move(block));
  if (!extra.empty()) out.push_back(Node::makeText(TextUtils::toUtf8(extra)));
}

bool BlockParser::tryPlainFence(std::u16string_view d) {
  // Only when code blocks are off: the fence line and the lines through the next one that is
  // exactly "```" after trimming become one raw text, so markdown inside is not parsed.
  if (has(ALLOW_CODE_BLOCKS) || !startsWith(d, FENCE)) return false;
  std::u16string text(lines_[index_]);
  std::size_t i = index_ + 1;
  for (; i < lines_.size(); ++i) {
    text.push_back(u'\n');
    text += lines_[i];
    if (trim(lines_[i]) == FENCE) {
      ++i;
      break;
    }
  }
  // index_ points at the last taken line so emitRawLine adds a trailing break only if more lines
  // follow; an unclosed fence takes every remaining line.
  index_ = i - 1;
  emitRawLine(text);
  index_ = i;
  return true;
}

bool BlockParser::trySubtext(std::u16string_view line, std::u16string_view d) {
  // "-#" alone, or "-# " then a non-space, is subtext; "-#x" and "-#  x" are kept as raw text, so
  // this rule always consumes the line.
  const bool subtextLine =
      d == u"-#" || (d.size() >= 3 && d[2] == u' ' && (d.size() == 3 || d[3] != u' '));
  if (has(ALLOW_SUBTEXT) && subtextLine) {
    emit(Node::makeParent(NodeType::Subtext, inlineParse(d.size() > 3 ? d.substr(3) : u"")));
  } else {
    emitRawLine(line);
  }
  ++index_;
  return true;
}

bool BlockParser::tryHeading(std::u16string_view d) {
  if (!has(ALLOW_HEADINGS)) return false;
  const auto level = headingLevel(d);
  if (!level) return false;
  Node heading = Node::makeParent(NodeType::Heading,
                                  inlineParse(d.substr(static_cast<std::size_t>(*level) + 1)));
  heading.level = static_cast<std::uint8_t>(*level);
  emit(std::move(heading));
  ++index_;
  return true;
}

void BlockParser::paragraph() {
  // The paragraph runs until a blank line or a line another enabled rule could start; "#" stops it
  // even with headings off.
  std::size_t i = index_ + 1;
  const bool anyQuotes = has(ALLOW_BLOCKQUOTES) || has(ALLOW_MULTILINE_BLOCKQUOTES);
  bool lineBreakAfter = false;
  for (; i < lines_.size(); ++i) {
    const auto head = lines_.head(i);
    const auto t = trimStart(head);
    const bool stops = t.empty() || startsWith(t, u"#") ||
                       (has(ALLOW_SUBTEXT) && startsWith(t, u"-#")) ||
                       (has(ALLOW_CODE_BLOCKS) && startsWith(t, FENCE)) ||
                       (has(ALLOW_LISTS) && listItem(head)) || (anyQuotes && startsWith(t, u">"));
    if (stops) {
      // The trailing line break is kept except before a heading or a ">" line; at the end of the
      // text the loop never stops, so none is added.
      const bool tight =
          !t.empty() && ((has(ALLOW_HEADINGS) && headingLevel(t)) || startsWith(t, u">"));
      lineBreakAfter = !tight;
      break;
    }
  }
  // A long paragraph is parsed from a prefix first: the inline rules usually stop early (the
  // pending text is bounded), and they tell when the prefix was not enough. The prefix then
  // grows, up to the whole paragraph.
  std::u16string storage;
  std::vector<Node> nodes;
  // Each round that parsePrefix cannot settle grows the limit fourfold, saturating at MAX_PREFIX.
  for (std::size_t limit = paragraphPrefix_;;
       limit = limit > MAX_PREFIX / 4 ? MAX_PREFIX : limit * 4) {
    bool complete = true;
    const auto text = lines_.join(index_, i, lineBreakAfter, limit, storage, complete);
    if (complete) {
      nodes = inlineParse(text);
      break;
    }
    if (auto parsed = InlineParser::parsePrefix(text, flags_)) {
      nodes = std::move(*parsed);
      break;
    }
  }
  index_ = i;
  // The emit path below stops once nodeCount_ passes MAX_NODES, after MAX_NODES + 1 nodes, so
  // moving up to that many whole keeps the same bound.
  if (nodes_.empty() && nodes.size() <= MAX_NODES + 1) {
    // The usual message of one paragraph: its nodes are the list, taken whole.
    nodeCount_ = nodes.size();
    nodes_ = std::move(nodes);
    return;
  }
  for (auto& node : nodes) {
    if (nodeCount_ > MAX_NODES) break;
    emit(std::move(node));
  }
}

// Takes a thread's shared buffer for the time of a parse, unless it is already taken.
class ScratchLease {
 public:
  // Only the lease that found the flag clear owns the buffer and clears the flag again; a nested
  // lease sees owns() false and leaves the flag set for the outer one.
  explicit ScratchLease(bool& inUse) : inUse_(inUse), owns_(!inUse) { inUse_ = true; }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    if (owns_) inUse_ = false;
  }
  bool owns() const { return owns_; }

 private:
  bool& inUse_;
  bool owns_;
};

}  // namespace

Parser::Parser(std::string_view text, ParserFlags flags) : utf8_(text), flags_(flags) {}

Parser::Parser(std::u16string text, ParserFlags flags)
    : text_(std::move(text)), isUtf16_(true), flags_(flags) {}

std::vector<Node> Parser::parse() const {
  // UTF-16 input is parsed whole, with no prefix rounds.
  if (isUtf16_) {
    if (text_.empty()) return {};
    SourceLines lines(text_, MAX_LINES, MAX_LINE_LENGTH);
    return BlockParser(lines, flags_, WHOLE_PARAGRAPH).parse();
  }
  if (utf8_.empty()) return {};
  if (utf8_.size() <= EAGER_UTF8) {
    // Usual messages: one conversion, into a buffer each thread reuses (nodes copy what they
    // keep); lines and paragraphs are views of it.
    thread_local std::u16string scratch;
    thread_local bool scratchInUse = false;
    const ScratchLease lease(scratchInUse);
    std::u16string own;  // only when a parse runs inside another one on this thread
    auto& converted = lease.owns() ? scratch : own;
    converted.clear();
    TextUtils::appendFromUtf8(converted, utf8_, utf8_.size());
    SourceLines lines(std::u16string_view(converted), MAX_LINES, MAX_LINE_LENGTH);
    return BlockParser(lines, flags_, WHOLE_PARAGRAPH).parse();
  }
  // Larger UTF-8 texts are read through SourceLines directly, and their paragraphs start from a
  // FIRST_PREFIX limit.
  SourceLines lines(utf8_, MAX_LINES, MAX_LINE_LENGTH);
  return BlockParser(lines, flags_, FIRST_PREFIX).parse();
}

}  // namespace nerix::markdown
