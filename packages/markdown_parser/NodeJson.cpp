/*
 * Converts parsed nodes into JSON with Boost.JSON. Each node becomes one object with a "type" name
 * plus only the keys its type uses. Optional fields become absent keys, not nulls. `nodeToJson`
 * and `nodesToJsonArray` call each other, so the output nests as `children`, list items and link
 * labels do, and recursion is as deep as the tree. `nodesToJson` serializes the top-level array to
 * one string.
 */
#include "markdown_parser/NodeJson.hpp"

#include <boost/json.hpp>

namespace nerix::markdown {

namespace {

// Adapts a standard string view to Boost.JSON's own string view type, so the enumeration names can
// be assigned as JSON strings.
boost::json::string_view sv(std::string_view text) {
  return {text.data(), text.size()};
}

// Always writes the key, as an empty array when there are no children.
void addChildren(boost::json::object& object, const std::vector<Node>& children) {
  object["children"] = nodesToJsonArray(children);
}

}  // namespace

// Only the const `attributes()` is reachable through the const reference, so serializing never
// allocates attributes.
boost::json::value nodeToJson(const Node& node) {
  boost::json::object object;
  object["type"] = sv(nodeTypeName(node.type));
  // A type with no case here gets only its "type" key.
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
      // Written as a JSON integer, 1 to 4 for headings.
      object["level"] = static_cast<int>(node.level);
      addChildren(object, node.children);
      break;
    case NodeType::Alert:
      object["alertType"] = sv(alertTypeName(node.alertType));
      addChildren(object, node.children);
      break;
    case NodeType::List: {
      object["ordered"] = node.ordered;
      boost::json::array items;
      // Each item is an object with its own "children" array. "ordinal" appears only on items that
      // carry one.
      for (const auto& item : node.attributes().items) {
        boost::json::object entry;
        entry["children"] = nodesToJsonArray(item.children);
        if (item.ordinal) entry["ordinal"] = *item.ordinal;
        items.push_back(std::move(entry));
      }
      object["items"] = std::move(items);
      break;
    }
    case NodeType::CodeBlock:
      // A code block without a language has no "language" key; "content" is always written.
      if (node.attributes().language) object["language"] = *node.attributes().language;
      object["content"] = node.content;
      break;
    case NodeType::Link:
      // Only the first label node is written, which may be a Sequence. A bare link has no "text"
      // key.
      if (!node.attributes().text.empty())
        object["text"] = nodeToJson(node.attributes().text.front());
      object["url"] = node.attributes().url;
      object["escaped"] = node.escaped;
      break;
    case NodeType::Mention:
      object["kind"] = sv(mentionKindName(node.mentionKind));
      // Everyone and Here write nothing beyond "kind".
      switch (node.mentionKind) {
        case MentionKind::Command:
          // Command mentions always write "name", even when empty, and each of the other three
          // keys only when set.
          object["name"] = node.attributes().name;
          if (node.attributes().subcommandGroup)
            object["subcommandGroup"] = *node.attributes().subcommandGroup;
          if (node.attributes().subcommand) object["subcommand"] = *node.attributes().subcommand;
          if (node.attributes().id) object["id"] = *node.attributes().id;
          break;
        case MentionKind::GuildNavigation:
          object["navigationType"] = sv(guildNavigationTypeName(node.navigationType));
          if (node.attributes().id) object["id"] = *node.attributes().id;
          break;
        case MentionKind::User:
        case MentionKind::Role:
        case MentionKind::Channel:
          if (node.attributes().id) object["id"] = *node.attributes().id;
          break;
        default:
          break;
      }
      break;
    case NodeType::Timestamp:
      // Seconds since the Unix epoch, as a signed JSON integer.
      object["timestamp"] = node.attributes().timestamp;
      object["style"] = sv(timestampStyleName(node.style));
      break;
    case NodeType::Emoji:
      object["kind"] = sv(emojiKindName(node.emojiKind));
      // Standard emoji always write all three strings. Custom ones always write "name" and
      // "animated", and "id" only when set.
      if (node.emojiKind == EmojiKind::Standard) {
        object["raw"] = node.attributes().raw;
        object["codepoints"] = node.attributes().codepoints;
        object["name"] = node.attributes().name;
      } else {
        object["name"] = node.attributes().name;
        if (node.attributes().id) object["id"] = *node.attributes().id;
        object["animated"] = node.animated;
      }
      break;
  }
  return object;
}

boost::json::array nodesToJsonArray(const std::vector<Node>& nodes) {
  boost::json::array array;
  // Reserving once avoids regrowth while each converted node is appended.
  array.reserve(nodes.size());
  for (const auto& node : nodes) array.push_back(nodeToJson(node));
  return array;
}

std::string nodesToJson(const std::vector<Node>& nodes) {
  // Boost.JSON serializes without added whitespace.
  return boost::json::serialize(nodesToJsonArray(nodes));
}

}  // namespace nerix::markdown
