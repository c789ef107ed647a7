/*
 * Cleans a node list in place, working bottom-up: each node's nested lists are normalized before
 * the node itself, so a formatting node sees children that are already flat and joined. Blockquote
 * children get quote mode. List items and a link text's leading Sequence get the normal mode, and
 * quote mode reaches only the list it is passed to, not deeper levels. Two compactions then run
 * over the same vector, each moving survivors forward with a write index and shrinking the vector
 * once at the end.
 */
#include "markdown_parser/Normalizer.hpp"

#include <string_view>

namespace nerix::markdown {

namespace {

bool isFormatting(NodeType type) {
  switch (type) {
    case NodeType::Strong:
    case NodeType::Emphasis:
    case NodeType::Underline:
    case NodeType::Strikethrough:
    case NodeType::Spoiler:
    case NodeType::Sequence:
      return true;
    default:
      return false;
  }
}

bool hasChildList(NodeType type) {
  return isFormatting(type) || type == NodeType::Heading || type == NodeType::Subtext ||
         type == NodeType::Alert;
}

// A text starting with a heading or subtext marker is kept apart so it is not read as one.
bool standsAlone(const std::string& content) {
  const std::string_view text(content);
  return text.starts_with('#') || text.starts_with("-#");
}

bool isBlank(const std::string& content) {
  for (const char c : content) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// Lifts one level only. Because the children were normalized first, a same-type child has no
// same-type child left, so Strong[Strong[a], b] becomes Strong[a, b] in one pass.
void flattenSameType(Node& node) {
  bool nested = false;
  for (const auto& child : node.children) nested = nested || child.type == node.type;
  if (!nested) return;
  std::vector<Node> flat;
  flat.reserve(node.children.size());
  for (auto& child : node.children) {
    if (child.type == node.type) {
      for (auto& grandchild : child.children) flat.push_back(std::move(grandchild));
    } else {
      flat.push_back(std::move(child));
    }
  }
  node.children = std::move(flat);
}

}  // namespace

void Normalizer::normalize(std::vector<Node>& nodes, bool quoteMode) {
  bool hasAlert = false;
  bool hasText = false;
  for (auto& node : nodes) {
    if (hasChildList(node.type)) {
      normalize(node.children);
    } else if (node.type == NodeType::Blockquote) {
      normalize(node.children, true);
    } else if (node.type == NodeType::List) {
      for (auto& item : node.attributes().items) normalize(item.children);
    } else if (node.type == NodeType::Link && !node.attributes().text.empty() &&
               node.attributes().text.front().type == NodeType::Sequence) {
      normalize(node.attributes().text.front().children);
    }
    if (isFormatting(node.type)) flattenSameType(node);
    hasAlert = hasAlert || node.type == NodeType::Alert;
    hasText = hasText || node.type == NodeType::Text;
  }

  // Joins in place: no second list is built.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    auto& node = nodes[i];
    // Compared with the last kept node, not nodes[i - 1], so a run folds into its first text: "a",
    // "b", "c" become "abc".
    if (node.type == NodeType::Text && kept > 0 && nodes[kept - 1].type == NodeType::Text) {
      auto& previous = nodes[kept - 1].content;
      // Outside quote mode "x" and "# y" stay apart, and so do "x" and "y\n\nz"; in quote mode
      // both pairs join.
      const bool join = quoteMode || (!standsAlone(previous) && !standsAlone(node.content) &&
                                      node.content.find("\n\n") == std::string::npos);
      if (join) {
        previous += node.content;
        continue;
      }
    }
    if (kept != i) nodes[kept] = std::move(node);
    ++kept;
  }
  nodes.resize(kept);

  // Only lists holding both an alert and a text can have anything to drop; for example Alert, "
  // \n", Alert becomes Alert, Alert.
  if (hasAlert && hasText) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < kept; ++i) {
      // Neighbours are read from the list before removal: nodes[out - 1] is the kept previous.
      const bool previousIsAlert = out > 0 && nodes[out - 1].type == NodeType::Alert;
      const bool nextIsAlert = i + 1 < kept && nodes[i + 1].type == NodeType::Alert;
      if (previousIsAlert && nextIsAlert && nodes[i].type == NodeType::Text &&
          isBlank(nodes[i].content)) {
        continue;
      }
      if (out != i) nodes[out] = std::move(nodes[i]);
      ++out;
    }
    nodes.resize(out);
  }
}

}  // namespace nerix::markdown
