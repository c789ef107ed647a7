/*
 * Stores emoji sequences as paths of code points in a vector of nodes addressed by index, with
 * node 0 as the root. insert grows paths and marks where they end. longestMatch follows the text
 * as far as the paths go and keeps the last marked end.
 */
#include "markdown_parser/EmojiTrie.hpp"

#include <algorithm>

#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {
constexpr std::uint32_t NO_NODE = 0;  // the root is never a child, so 0 can mean "none"
}

EmojiTrie::EmojiTrie() : nodes_(1) {}

std::uint32_t EmojiTrie::child(std::uint32_t node, char32_t codePoint) const {
  const auto& edges = nodes_[node].edges;
  const auto it = std::lower_bound(edges.begin(), edges.end(), codePoint,
                                   [](const Edge& e, char32_t cp) { return e.codePoint < cp; });
  return it != edges.end() && it->codePoint == codePoint ? it->target : NO_NODE;
}

void EmojiTrie::insert(std::u16string_view sequence) {
  std::uint32_t node = 0;
  std::size_t i = 0;
  while (i < sequence.size()) {
    std::size_t length = 0;
    const char32_t cp = TextUtils::codePointAt(sequence, i, &length);
    i += length;
    std::uint32_t next = child(node, cp);
    if (next == NO_NODE) {
      next = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
      auto& edges = nodes_[node].edges;
      const auto it = std::lower_bound(edges.begin(), edges.end(), cp,
                                       [](const Edge& e, char32_t c) { return e.codePoint < c; });
      edges.insert(it, Edge{cp, next});
    }
    node = next;
  }
  // An empty sequence ends at the root, which stays unmarked, so no match is ever zero code points
  // long.
  if (node != 0) nodes_[node].terminal = true;
}

std::size_t EmojiTrie::longestMatch(std::u16string_view text) const {
  std::uint32_t node = 0;
  std::size_t i = 0;
  std::size_t best = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    const char32_t cp = TextUtils::codePointAt(text, i, &length);
    node = child(node, cp);
    if (node == NO_NODE) break;
    // i advances only after a successful step, so best always ends on a whole code point. With A
    // and A-ZWJ-B inserted, the text A-ZWJ-C stops at C and returns A's length.
    i += length;
    if (nodes_[node].terminal) best = i;
  }
  return best;
}

}  // namespace nerix::markdown
