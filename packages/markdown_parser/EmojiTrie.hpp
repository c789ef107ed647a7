#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace nerix::markdown {

// Code-point trie of emoji sequences; finds the longest known sequence at the start of a text.
class EmojiTrie {
 public:
  EmojiTrie();

  void insert(std::u16string_view sequence);
  // Length in UTF-16 code units of the longest inserted sequence that starts `text`; 0 for none.
  std::size_t longestMatch(std::u16string_view text) const;

 private:
  struct Edge {
    char32_t codePoint;
    std::uint32_t target;
  };
  struct TrieNode {
    std::vector<Edge> edges;  // sorted by code point
    bool terminal = false;
  };

  std::uint32_t child(std::uint32_t node, char32_t codePoint) const;

  std::vector<TrieNode> nodes_;
};

}  // namespace nerix::markdown
