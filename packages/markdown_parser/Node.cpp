/*
 * Implements the value semantics of `Node` and the names used when its enumerations are
 * serialized. A node owns its `NodeAttributes` through a pointer that stays null until something
 * asks for them writably; until then the const accessor hands out one shared default object.
 * Copying clones the pointee, so copies never share attributes. Equality reads through the const
 * accessor, so a node whose attributes were allocated but left at their defaults equals one that
 * has none. Each name function indexes a table laid out in enumeration order.
 */
#include "markdown_parser/Node.hpp"

#include <array>

namespace nerix::markdown {

// Defaulted here, where `Node` is complete, because comparing the `std::vector<Node>` member needs
// `Node::operator==`.
bool ListItem::operator==(const ListItem&) const = default;
bool NodeAttributes::operator==(const NodeAttributes&) const = default;

// The attributes are cloned into a new allocation, and stay absent when the source has none.
Node::Node(const Node& other)
    : type(other.type),
      isBlock(other.isBlock),
      ordered(other.ordered),
      escaped(other.escaped),
      animated(other.animated),
      level(other.level),
      alertType(other.alertType),
      mentionKind(other.mentionKind),
      navigationType(other.navigationType),
      style(other.style),
      emojiKind(other.emojiKind),
      content(other.content),
      children(other.children),
      attributes_(other.attributes_ ? std::make_unique<NodeAttributes>(*other.attributes_)
                                    : nullptr) {}

Node& Node::operator=(const Node& other) {
  // Copies into a temporary and moves it in, so the field list lives only in the copy constructor.
  // The check skips that copy on self-assignment.
  if (this != &other) *this = Node(other);
  return *this;
}

const NodeAttributes& Node::attributes() const {
  // One shared default object, so reading a node without attributes neither allocates nor changes
  // it.
  static const NodeAttributes none;
  return attributes_ ? *attributes_ : none;
}

NodeAttributes& Node::attributes() {
  // Allocates on first use, so calling this overload on a non-const node gives it attributes even
  // when the caller only reads. Read through a const reference to avoid that.
  if (!attributes_) attributes_ = std::make_unique<NodeAttributes>();
  return *attributes_;
}

bool Node::operator==(const Node& other) const {
  // Every field counts, including those meaningless for `type`, so two nodes of the same type
  // differ if a stray field was set.
  return type == other.type && isBlock == other.isBlock && ordered == other.ordered &&
         escaped == other.escaped && animated == other.animated && level == other.level &&
         alertType == other.alertType && mentionKind == other.mentionKind &&
         navigationType == other.navigationType && style == other.style &&
         emojiKind == other.emojiKind && content == other.content && children == other.children &&
         attributes() == other.attributes();
}

// The type stays the default, `Text`.
Node Node::makeText(std::string content) {
  Node node;
  node.content = std::move(content);
  return node;
}

Node Node::makeParent(NodeType type, std::vector<Node> children) {
  Node node;
  node.type = type;
  node.children = std::move(children);
  return node;
}

namespace {

// An out-of-range index, such as a number cast into the enumeration, gives an empty name instead
// of reading past the table.
template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, std::uint8_t index) {
  return index < N ? names[index] : std::string_view{};
}

}  // namespace

std::string_view nodeTypeName(NodeType type) {
  // Entries follow the declaration order of `NodeType`, one for each of its 18 values.
  static constexpr std::array<std::string_view, 18> names = {
      "Text",      "Strong",     "Emphasis", "Underline",  "Strikethrough", "Spoiler",
      "Sequence",  "Heading",    "Subtext",  "Blockquote", "Alert",         "List",
      "CodeBlock", "InlineCode", "Link",     "Mention",    "Timestamp",     "Emoji"};
  return pick(names, static_cast<std::uint8_t>(type));
}

std::string_view alertTypeName(AlertType type) {
  static constexpr std::array<std::string_view, 5> names = {"Note", "Tip", "Important", "Warning",
                                                            "Caution"};
  return pick(names, static_cast<std::uint8_t>(type));
}

std::string_view mentionKindName(MentionKind kind) {
  static constexpr std::array<std::string_view, 7> names = {
      "User", "Role", "Channel", "Command", "GuildNavigation", "Everyone", "Here"};
  return pick(names, static_cast<std::uint8_t>(kind));
}

std::string_view guildNavigationTypeName(GuildNavigationType type) {
  static constexpr std::array<std::string_view, 4> names = {"Customize", "Browse", "Guide",
                                                            "LinkedRoles"};
  return pick(names, static_cast<std::uint8_t>(type));
}

std::string_view timestampStyleName(TimestampStyle style) {
  static constexpr std::array<std::string_view, 9> names = {
      "ShortTime",    "LongTime",           "ShortDate",           "LongDate",    "ShortDateTime",
      "LongDateTime", "ShortDateShortTime", "ShortDateMediumTime", "RelativeTime"};
  return pick(names, static_cast<std::uint8_t>(style));
}

std::string_view emojiKindName(EmojiKind kind) {
  // Any value other than Standard is named Custom.
  return kind == EmojiKind::Standard ? "Standard" : "Custom";
}

}  // namespace nerix::markdown
