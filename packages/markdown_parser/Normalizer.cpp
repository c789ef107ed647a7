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
      for (auto& item : node.items) normalize(item.children);
    } else if (node.type == NodeType::Link && !node.text.empty() &&
               node.text.front().type == NodeType::Sequence) {
      normalize(node.text.front().children);
    }
    if (isFormatting(node.type)) flattenSameType(node);
    hasAlert = hasAlert || node.type == NodeType::Alert;
    hasText = hasText || node.type == NodeType::Text;
  }

  std::vector<Node> joined;
  joined.reserve(nodes.size());
  for (auto& node : nodes) {
    if (node.type == NodeType::Text && !joined.empty() && joined.back().type == NodeType::Text) {
      auto& previous = joined.back().content;
      const bool join = quoteMode || (!standsAlone(previous) && !standsAlone(node.content) &&
                                      node.content.find("\n\n") == std::string::npos);
      if (join) {
        previous += node.content;
        continue;
      }
    }
    joined.push_back(std::move(node));
  }

  if (hasAlert && hasText) {
    std::vector<Node> kept;
    kept.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
      const bool between = i > 0 && i + 1 < joined.size() &&
                           joined[i - 1].type == NodeType::Alert &&
                           joined[i + 1].type == NodeType::Alert;
      if (between && joined[i].type == NodeType::Text && isBlank(joined[i].content)) continue;
      kept.push_back(std::move(joined[i]));
    }
    joined = std::move(kept);
  }
  nodes = std::move(joined);
}

}  // namespace nerix::markdown
