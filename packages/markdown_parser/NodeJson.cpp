#include "markdown_parser/NodeJson.hpp"

#include <boost/json.hpp>

namespace nerix::markdown {

namespace {

boost::json::string_view sv(std::string_view text) { return {text.data(), text.size()}; }

void addChildren(boost::json::object& object, const std::vector<Node>& children) {
  object["children"] = nodesToJsonArray(children);
}

}  // namespace

boost::json::value nodeToJson(const Node& node) {
  boost::json::object object;
  object["type"] = sv(nodeTypeName(node.type));
  switch (node.type) {
    case NodeType::Text:
    case NodeType::InlineCode:
      object["content"] = node.content;
      break;
    case NodeType::Strong:
    case NodeType::Emphasis:
    case NodeType::Underline:
    case NodeType::Strikethrough:
    case NodeType::Sequence:
    case NodeType::Subtext:
    case NodeType::Blockquote:
      addChildren(object, node.children);
      break;
    case NodeType::Spoiler:
      addChildren(object, node.children);
      object["isBlock"] = node.isBlock;
      break;
    case NodeType::Heading:
      object["level"] = node.level;
      addChildren(object, node.children);
      break;
    case NodeType::Alert:
      object["alertType"] = sv(alertTypeName(node.alertType));
      addChildren(object, node.children);
      break;
    case NodeType::List: {
      object["ordered"] = node.ordered;
      boost::json::array items;
      for (const auto& item : node.items) {
        boost::json::object entry;
        entry["children"] = nodesToJsonArray(item.children);
        if (item.ordinal) entry["ordinal"] = *item.ordinal;
        items.push_back(std::move(entry));
      }
      object["items"] = std::move(items);
      break;
    }
    case NodeType::CodeBlock:
      if (node.language) object["language"] = *node.language;
      object["content"] = node.content;
      break;
    case NodeType::Link:
      if (!node.text.empty()) object["text"] = nodeToJson(node.text.front());
      object["url"] = node.url;
      object["escaped"] = node.escaped;
      break;
    case NodeType::Mention:
      object["kind"] = sv(mentionKindName(node.mentionKind));
      switch (node.mentionKind) {
        case MentionKind::Command:
          object["name"] = node.name;
          if (node.subcommandGroup) object["subcommandGroup"] = *node.subcommandGroup;
          if (node.subcommand) object["subcommand"] = *node.subcommand;
          if (node.id) object["id"] = *node.id;
          break;
        case MentionKind::GuildNavigation:
          object["navigationType"] = sv(guildNavigationTypeName(node.navigationType));
          if (node.id) object["id"] = *node.id;
          break;
        case MentionKind::User:
        case MentionKind::Role:
        case MentionKind::Channel:
          if (node.id) object["id"] = *node.id;
          break;
        default:
          break;
      }
      break;
    case NodeType::Timestamp:
      object["timestamp"] = node.timestamp;
      object["style"] = sv(timestampStyleName(node.style));
      break;
    case NodeType::Emoji:
      object["kind"] = sv(emojiKindName(node.emojiKind));
      if (node.emojiKind == EmojiKind::Standard) {
        object["raw"] = node.raw;
        object["codepoints"] = node.codepoints;
        object["name"] = node.name;
      } else {
        object["name"] = node.name;
        if (node.id) object["id"] = *node.id;
        object["animated"] = node.animated;
      }
      break;
  }
  return object;
}

boost::json::array nodesToJsonArray(const std::vector<Node>& nodes) {
  boost::json::array array;
  array.reserve(nodes.size());
  for (const auto& node : nodes) array.push_back(nodeToJson(node));
  return array;
}

std::string nodesToJson(const std::vector<Node>& nodes) {
  return boost::json::serialize(nodesToJsonArray(nodes));
}

}  // namespace nerix::markdown
