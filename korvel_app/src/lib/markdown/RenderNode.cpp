/*
 * Serialises the render tree into its compact JSON form. RenderNode::toJson writes "t" from
 * renderKindName, then the members of that kind, recursing into children through toJsonArray.
 * Optional members are written only when set, and flags only when true. Each non-text kind must
 * carry its own attribute type, because as<T> uses std::get and throws std::bad_variant_access on
 * a mismatch. RenderedContent adds the top-level flags, and spoilerGroupFor looks up an address in
 * the spoiler groups.
 */
#include "lib/markdown/RenderNode.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdio>

#include "lib/markdown/SpoilerGroups.hpp"

namespace nerix::markdown {

namespace {

// Views the same characters as a boost::json::string_view; here it is only given the names
// returned by renderKindName and linkActionName.
boost::json::string_view sv(std::string_view text) {
  return {text.data(), text.size()};
}

// Recursive through RenderNode::toJson; reserving first avoids regrowing the array for long
// sibling lists.
boost::json::array toJsonArray(const std::vector<RenderNode>& nodes) {
  boost::json::array out;
  out.reserve(nodes.size());
  for (const auto& node : nodes) out.push_back(node.toJson());
  return out;
}

// Masks to the low 24 bits and prints six lower-case hex digits: 0xFF8800 gives "#ff8800", 0x1234
// gives "#001234". Eight bytes hold '#', six digits and the terminator.
std::string hexColor(std::uint32_t color) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06x", static_cast<unsigned>(color & 0xFFFFFFu));
  return buffer;
}

// An absent value leaves the key out, in keeping with the rule that members holding their default
// are omitted.
void setIf(boost::json::object& object, std::string_view key,
           const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

}  // namespace

// Compares all four members; `items` is compared element by element through RenderNode's defaulted
// ==.
bool ListAttributes::operator==(const ListAttributes& other) const {
  return ordered == other.ordered && start == other.start && width == other.width &&
         items == other.items;
}

// Leaves kind Text and attributes empty (monostate), which is exactly what a text node needs.
RenderNode RenderNode::makeText(std::string text) {
  RenderNode node;
  node.text = std::move(text);
  return node;
}

// Attributes stay monostate: only kinds that read none in toJson (strong, emphasis, underline,
// strikethrough, subtext, quote) serialise as built. Other kinds need their attributes set before
// toJson.
RenderNode RenderNode::makeParent(RenderKind kind, std::vector<RenderNode> children) {
  RenderNode node;
  node.kind = kind;
  node.children = std::move(children);
  return node;
}

std::string_view renderKindName(RenderKind kind) {
  switch (kind) {
    case RenderKind::Text:
      return "text";
    case RenderKind::Strong:
      return "b";
    case RenderKind::Emphasis:
      return "i";
    case RenderKind::Underline:
      return "u";
    case RenderKind::Strikethrough:
      return "s";
    case RenderKind::Spoiler:
      return "spoiler";
    case RenderKind::Heading:
      return "h";
    case RenderKind::Subtext:
      return "sub";
    case RenderKind::Blockquote:
      return "quote";
    case RenderKind::Alert:
      return "alert";
    case RenderKind::List:
      return "list";
    case RenderKind::InlineCode:
      return "code";
    case RenderKind::CodeBlock:
      return "pre";
    case RenderKind::Link:
      return "link";
    case RenderKind::JumpLink:
      return "jump";
    case RenderKind::Mention:
      return "mention";
    case RenderKind::Emoji:
      return "emoji";
    case RenderKind::Timestamp:
      return "time";
  }
  return "text";
}

std::string_view linkActionName(LinkAction action) {
  switch (action) {
    case LinkAction::Open:
      return "open";
    case LinkAction::Warn:
      return "warn";
    case LinkAction::Invite:
      return "invite";
    case LinkAction::Theme:
      return "theme";
    case LinkAction::Route:
      return "route";
    case LinkAction::ChannelAccessDenied:
      return "denied";
    case LinkAction::SecretLink:
      return "secret";
    case LinkAction::DeveloperSettings:
      return "devSettings";
    case LinkAction::None:
      return "none";
  }
  return "none";
}

boost::json::value RenderNode::toJson() const {
  // A text node becomes a bare JSON string rather than an object, the most common node kept
  // smallest.
  if (kind == RenderKind::Text) return boost::json::string(text);
  boost::json::object object;
  object["t"] = sv(renderKindName(kind));
  switch (kind) {
    case RenderKind::Text:
      break;
    case RenderKind::Strong:
    case RenderKind::Emphasis:
    case RenderKind::Underline:
    case RenderKind::Strikethrough:
    case RenderKind::Subtext:
    case RenderKind::Blockquote:
      object["c"] = toJsonArray(children);
      break;
    case RenderKind::Spoiler: {
      object["c"] = toJsonArray(children);
      const auto& spoiler = as<SpoilerAttributes>();
      // Block and open are sent only when true; the group key only when non-empty, meaning the
      // spoiler is revealed with others.
      if (spoiler.block) object["block"] = true;
      if (spoiler.open) object["open"] = true;
      if (!spoiler.group.empty()) object["g"] = spoiler.group;
      break;
    }
    case RenderKind::Heading: {
      const auto& heading = as<HeadingAttributes>();
      object["l"] = heading.level;
      object["c"] = toJsonArray(children);
      if (!heading.anchor.empty()) object["id"] = heading.anchor;
      break;
    }
    case RenderKind::Alert: {
      const auto& alert = as<AlertAttributes>();
      object["k"] = alert.type;
      object["title"] = alert.title;
      object["c"] = toJsonArray(children);
      break;
    }
    case RenderKind::List: {
      const auto& list = as<ListAttributes>();
      boost::json::array items;
      items.reserve(list.items.size());
      for (const auto& item : list.items) items.push_back(toJsonArray(item));
      object["items"] = std::move(items);
      // Start and width are sent only for numbered lists and only when they differ from 1: a list
      // starting at 3 with width 1 gives "ol": true, "start": 3.
      if (list.ordered) {
        object["ol"] = true;
        if (list.start != 1) object["start"] = list.start;
        if (list.width != 1) object["w"] = list.width;
      }
      break;
    }
    case RenderKind::InlineCode:
      object["v"] = text;
      break;
    case RenderKind::CodeBlock: {
      const auto& code = as<CodeBlockAttributes>();
      object["v"] = text;
      setIf(object, "lang", code.language);
      if (code.tex) object["tex"] = true;
      break;
    }
    case RenderKind::Link: {
      const auto& link = as<LinkAttributes>();
      object["href"] = link.href;
      object["c"] = toJsonArray(children);
      // The action is always sent, None included as "none"; the argument only when non-empty.
      object["do"] = sv(linkActionName(link.action));
      if (!link.argument.empty()) object["arg"] = link.argument;
      break;
    }
    case RenderKind::JumpLink: {
      const auto& jump = as<JumpLinkAttributes>();
      object["href"] = jump.href;
      object["path"] = jump.path;
      object["label"] = jump.label;
      // The place and channel objects appear only when their name is known; icon and kind inside
      // them only when set.
      if (jump.placeName) {
        boost::json::object place;
        place["name"] = *jump.placeName;
        setIf(place, "icon", jump.placeIcon);
        setIf(place, "kind", jump.placeKind);
        object["place"] = std::move(place);
      }
      if (jump.channelName) {
        boost::json::object channel;
        channel["name"] = *jump.channelName;
        setIf(channel, "kind", jump.channelKind);
        object["channel"] = std::move(channel);
      }
      if (jump.message) object["msg"] = true;
      if (jump.inert) object["inert"] = true;
      break;
    }
    case RenderKind::Mention: {
      const auto& mention = as<MentionAttributes>();
      object["k"] = mention.kind;
      object["v"] = text;
      setIf(object, "id", mention.id);
      // Sent whenever the optional holds a value, 0 included as "#000000".
      if (mention.color) object["color"] = hexColor(*mention.color);
      setIf(object, "kind", mention.channelKind);
      setIf(object, "path", mention.path);
      setIf(object, "dialog", mention.dialog);
      break;
    }
    case RenderKind::Emoji: {
      const auto& emoji = as<EmojiAttributes>();
      object["v"] = text;
      setIf(object, "ch", emoji.characters);
      setIf(object, "id", emoji.id);
      setIf(object, "src", emoji.src);
      setIf(object, "big", emoji.bigSrc);
      if (emoji.animated) object["anim"] = true;
      setIf(object, "guild", emoji.guildName);
      break;
    }
    case RenderKind::Timestamp: {
      const auto& time = as<TimestampAttributes>();
      object["v"] = text;
      // Tooltip, relative text and tense are always sent; live only when true.
      object["tip"] = time.tooltip;
      object["rel"] = time.relative;
      object["tense"] = time.tense;
      if (time.live) object["live"] = true;
      break;
    }
  }
  return object;
}

// Both sides are compared in normalised form; an address that does not normalise, or that no group
// holds, yields the empty key. The first matching pair wins.
std::string RenderedContent::spoilerGroupFor(std::string_view url) const {
  const auto normalized = SpoilerGroups::normalizeAddress(url);
  if (!normalized) return {};
  for (const auto& [address, group] : spoilerGroups) {
    if (address == *normalized) return group;
  }
  return {};
}

// `live` and `spoilerGroups` are not part of the JSON; an error is written beside "c" rather than
// replacing it.
boost::json::value RenderedContent::toJson() const {
  boost::json::object object;
  object["c"] = toJsonArray(nodes);
  if (jumbo) object["jumbo"] = true;
  if (clamp) object["clamp"] = true;
  if (inert) object["inert"] = true;
  if (error) object["error"] = *error;
  return object;
}

}  // namespace nerix::markdown
