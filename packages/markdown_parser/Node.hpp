#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::markdown {

enum class NodeType : std::uint8_t {
  Text,
  Strong,
  Emphasis,
  Underline,
  Strikethrough,
  Spoiler,
  Sequence,
  Heading,
  Subtext,
  Blockquote,
  Alert,
  List,
  CodeBlock,
  InlineCode,
  Link,
  Mention,
  Timestamp,
  Emoji,
};

enum class AlertType : std::uint8_t { Note, Tip, Important, Warning, Caution };
enum class MentionKind : std::uint8_t {
  User,
  Role,
  Channel,
  Command,
  GuildNavigation,
  Everyone,
  Here
};
enum class GuildNavigationType : std::uint8_t { Customize, Browse, Guide, LinkedRoles };
enum class TimestampStyle : std::uint8_t {
  ShortTime,
  LongTime,
  ShortDate,
  LongDate,
  ShortDateTime,
  LongDateTime,
  ShortDateShortTime,
  ShortDateMediumTime,
  RelativeTime,
};
enum class EmojiKind : std::uint8_t { Standard, Custom };

struct Node;

struct ListItem {
  std::vector<Node> children;
  std::optional<std::int64_t> ordinal;  // ordered lists only

  bool operator==(const ListItem&) const;
};

// The fields of the less common node types, kept out of line so that the many text and
// formatting nodes stay small.
struct NodeAttributes {
  std::vector<ListItem> items;          // List
  std::optional<std::string> language;  // CodeBlock
  std::vector<Node> text;  // Link: the label (one node, possibly a Sequence); empty when bare
  std::string url;         // Link
  std::optional<std::string>
      id;            // Mention (User, Role, Channel, Command, LinkedRoles), Emoji (Custom)
  std::string name;  // Mention (Command), Emoji
  std::optional<std::string> subcommandGroup;  // Mention (Command)
  std::optional<std::string> subcommand;       // Mention (Command)
  std::int64_t timestamp = 0;                  // Timestamp, seconds since the Unix epoch
  std::string raw;                             // Emoji (Standard)
  std::string codepoints;                      // Emoji (Standard)

  bool operator==(const NodeAttributes&) const;
};

// One parsed node, a value type. Which fields are meaningful depends on `type` (see each field);
// the others keep their defaults. Strings are UTF-8.
struct Node {
  NodeType type = NodeType::Text;
  bool isBlock = false;    // Spoiler
  bool ordered = false;    // List
  bool escaped = false;    // Link
  bool animated = false;   // Emoji (Custom)
  std::uint8_t level = 0;  // Heading (1 to 4)
  AlertType alertType = AlertType::Note;
  MentionKind mentionKind = MentionKind::User;
  GuildNavigationType navigationType = GuildNavigationType::Customize;
  TimestampStyle style = TimestampStyle::ShortDateTime;
  EmojiKind emojiKind = EmojiKind::Standard;

  std::string content;         // Text, CodeBlock, InlineCode
  std::vector<Node> children;  // formatting nodes, Sequence, Heading, Subtext, Blockquote, Alert

  Node() = default;
  Node(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(const Node& other);
  Node& operator=(Node&&) noexcept = default;
  ~Node() = default;

  // The out-of-line fields; reading a node without them gives the defaults.
  const NodeAttributes& attributes() const;
  NodeAttributes& attributes();

  bool operator==(const Node& other) const;

  static Node makeText(std::string content);
  static Node makeParent(NodeType type, std::vector<Node> children);

 private:
  std::unique_ptr<NodeAttributes> attributes_;
};

std::string_view nodeTypeName(NodeType type);
std::string_view alertTypeName(AlertType type);
std::string_view mentionKindName(MentionKind kind);
std::string_view guildNavigationTypeName(GuildNavigationType type);
std::string_view timestampStyleName(TimestampStyle style);
std::string_view emojiKindName(EmojiKind kind);

}  // namespace nerix::markdown
