#pragma once

// The render tree: what a piece of message content shows, as the core decided it. The page turns
// each node into DOM nodes and sets every string of a node as text only (never as markup).
//
// JSON form (`RenderedContent::toJson`), kept small because a message list sends one tree per
// message. Members that would hold their default are left out.
//
//   Content := {"c": [Node…],          the top-level nodes
//               "jumbo": true,         emoji are drawn large (240 px images, large characters)
//               "clamp": true,         reply preview: one line-clamped line
//               "inert": true,         interactions disabled: nothing in the tree is clickable
//               "error": "…"}          drawing failed: show this text instead of "c"
//
//   Node := "text"                                   plain text; may hold "\n" (white-space:
//   pre-wrap)
//         | {"t": "b" | "i" | "u" | "s", "c": […]}   strong, emphasis, underline, strikethrough
//         | {"t": "spoiler", "c": […],
//            "block": true,                          a spoiler block (else inline)
//            "open": true,                           shown at once (the user's spoiler setting)
//            "g": "key"}                             reveal group: revealing one spoiler reveals
//                                                    every spoiler (and embed) with the same key
//         | {"t": "h", "l": 1…4, "c": […], "id": "anchor"}   heading; "id" only for levels 1–3
//         | {"t": "sub", "c": […]}                   subtext (small)
//         | {"t": "quote", "c": […]}                 block quote
//         | {"t": "alert", "k": "note" | "tip" | "important" | "warning" | "caution",
//            "title": "Warning", "c": […]}
//         | {"t": "list", "items": [[Node…], …],
//            "ol": true, "start": 3, "w": 2}         numbered: first number and digit width of the
//                                                    largest number (else bulleted, no "ol")
//         | {"t": "code", "v": "text"}               inline code, white-space runs already one
//         space | {"t": "pre", "v": "raw content", "lang": "js", "tex": true}
//                                                    code block; the page highlights "lang";
//                                                    "tex": typeset "v" as a display formula
//         | {"t": "link", "href": "https://…", "c": [label…],
//            "do": "open" | "warn" | "invite" | "theme" | "route" | "denied" | "secret"
//                | "devSettings" | "none",
//            "arg": "…"}                             what a click does (see LinkAction); "arg" is
//                                                    the host (warn), invite code (invite), theme
//                                                    id (theme) or client path (route)
//         | {"t": "jump", "href": "https://…", "path": "/channels/…", "label": "Jump to …",
//            "place": {"name": "…", "icon": "https://…", "kind": "dm" | "group" | "notes"},
//            "channel": {"name": "…", "kind": "text" | "voice" | "link" | "category"},
//            "msg": true, "inert": true}             jump link to a channel or a message: the
//                                                    guild (or private channel), then an arrow
//                                                    and the channel, or a message icon ("msg")
//         | {"t": "mention", "k": "user" | "role" | "channel" | "everyone" | "here" | "command",
//            "v": "@name",                           the label as shown
//            "id": "123",                            user: opens the profile; channel: its menu
//            "color": "#rrggbb",                     role colour (background at 10 %, 20 % on
//            hover) "kind": "text" | "voice" | "link",      channel icon ("text" for an unknown
//            channel) "path": "/channels/…",                  channel: where a click navigates
//            "dialog": "missingConnect"}             channel: a click shows this dialog instead
//         | {"t": "emoji", "v": ":name:",             name (also the image's alternative text)
//            "ch": "😀",                             Unicode emoji: drawn by the system emoji font
//            "id": "123", "src": "https://…",        custom emoji: its image (96 px, 240 px jumbo)
//            "big": "https://…",                     custom emoji: the 240 px image for the tooltip
//            "anim": true, "guild": "Guild name"}
//         | {"t": "time", "v": "formatted", "tip": "full date", "rel": "2 days ago",
//            "tense": "past" | "today" | "future",
//            "live": true}                           relative: re-render every second while focused
//
// Dialogs and fixed labels ("denied", "secret", "warn", "missingConnect", "Click to reveal
// spoiler", "Copy code", …) are in `RenderTexts::toJson`, sent once.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nerix::markdown {

enum class RenderKind : std::uint8_t {
  Text,
  Strong,
  Emphasis,
  Underline,
  Strikethrough,
  Spoiler,
  Heading,
  Subtext,
  Blockquote,
  Alert,
  List,
  InlineCode,
  CodeBlock,
  Link,
  JumpLink,
  Mention,
  Emoji,
  Timestamp,
};

struct RenderNode;

struct SpoilerAttributes {
  bool block = false;
  // Shown without a click.
  bool open = false;
  // Normalised address standing for the spoilers revealed together; empty when alone.
  std::string group;
  bool operator==(const SpoilerAttributes&) const = default;
};

struct HeadingAttributes {
  int level = 1;
  std::string anchor;  // empty: none
  bool operator==(const HeadingAttributes&) const = default;
};

struct AlertAttributes {
  std::string type;  // "note", "tip", "important", "warning", "caution"
  std::string title;
  bool operator==(const AlertAttributes&) const = default;
};

struct ListAttributes {
  bool ordered = false;
  std::int64_t start = 1;
  int width = 1;
  std::vector<std::vector<RenderNode>> items;
  bool operator==(const ListAttributes&) const;
};

struct CodeBlockAttributes {
  std::optional<std::string> language;
  bool tex = false;
  bool operator==(const CodeBlockAttributes&) const = default;
};

// What clicking a link does.
enum class LinkAction : std::uint8_t {
  Open,                 // open in the system browser at once (trusted host)
  Warn,                 // "External Link Warning" first; arg: the host (empty: none to trust)
  Invite,               // open the invite; arg: the code
  Theme,                // open the theme import; arg: the theme id
  Route,                // navigate inside the client; arg: the path
  ChannelAccessDenied,  // "Channel Access Denied"
  SecretLink,           // "Secret Link Found!"
  DeveloperSettings,    // the settings dialog on its developer options page
  None,                 // link-styled text only
};

struct LinkAttributes {
  std::string href;
  LinkAction action = LinkAction::None;
  std::string argument;
  bool operator==(const LinkAttributes&) const = default;
};

struct JumpLinkAttributes {
  std::string href;
  std::string path;
  std::string label;
  // The guild, or the private channel, the link leads into; absent when neither has a name.
  std::optional<std::string> placeName;
  std::optional<std::string> placeIcon;  // image address
  std::optional<std::string> placeKind;  // private channels: "dm", "group", "notes"
  // Channel links of guild channels.
  std::optional<std::string> channelName;
  std::optional<std::string> channelKind;
  bool message = false;
  bool inert = false;
  bool operator==(const JumpLinkAttributes&) const = default;
};

struct MentionAttributes {
  std::string kind;  // "user", "role", "channel", "everyone", "here", "command"
  std::optional<std::string> id;
  std::optional<std::uint32_t> color;  // 0xRRGGBB
  std::optional<std::string> channelKind;
  std::optional<std::string> path;
  std::optional<std::string> dialog;
  bool operator==(const MentionAttributes&) const = default;
};

struct EmojiAttributes {
  // Unicode emoji: the characters.
  std::optional<std::string> characters;
  // Custom emoji.
  std::optional<std::string> id;
  std::optional<std::string> src;
  std::optional<std::string> bigSrc;
  bool animated = false;
  std::optional<std::string> guildName;
  bool operator==(const EmojiAttributes&) const = default;
};

struct TimestampAttributes {
  std::string tooltip;
  std::string relative;
  std::string tense;  // "past", "today", "future"
  bool live = false;
  bool operator==(const TimestampAttributes&) const = default;
};

using RenderAttributes =
    std::variant<std::monostate, SpoilerAttributes, HeadingAttributes, AlertAttributes,
                 ListAttributes, CodeBlockAttributes, LinkAttributes, JumpLinkAttributes,
                 MentionAttributes, EmojiAttributes, TimestampAttributes>;

// One node of the render tree. `text` is the text of Text, the content of code, the label of a
// mention, the name of an emoji and the formatted time; `children` hold the content of
// formatting nodes, headings, quotes, alerts, spoilers and a link's label.
struct RenderNode {
  RenderKind kind = RenderKind::Text;
  std::string text;
  std::vector<RenderNode> children;
  RenderAttributes attributes;

  static RenderNode makeText(std::string text);
  static RenderNode makeParent(RenderKind kind, std::vector<RenderNode> children);

  template <typename T>
  const T& as() const {
    return std::get<T>(attributes);
  }
  template <typename T>
  T& as() {
    return std::get<T>(attributes);
  }

  bool operator==(const RenderNode&) const = default;

  boost::json::value toJson() const;
};

std::string_view renderKindName(RenderKind kind);
std::string_view linkActionName(LinkAction action);

// The rendered content of one text.
struct RenderedContent {
  std::vector<RenderNode> nodes;
  bool jumbo = false;
  bool clamp = false;
  bool inert = false;
  // Drawing failed; `nodes` is empty and the page shows this text.
  std::optional<std::string> error;
  // A relative timestamp is shown: re-render every second while the window has focus.
  bool live = false;
  // Normalised address → spoiler group key, for embeds of spoilered links.
  std::vector<std::pair<std::string, std::string>> spoilerGroups;

  // The group key of the spoilers holding `url` (compared normalised), or empty: an embed of
  // that address is revealed with them.
  std::string spoilerGroupFor(std::string_view url) const;

  boost::json::value toJson() const;
};

}  // namespace nerix::markdown
