/*
 * Turns message markdown into a tree of RenderNodes for display. render parses the content with
 * flags chosen by the render context, and if parsing throws it falls back to the raw text as one
 * text node. renderNodes walks the parsed nodes recursively through renderInto, threading a
 * per-call State. That State holds the options, the settings read once, the guild the message
 * belongs to, and values computed on first use: the manage-messages permission and the LinkRules.
 * The walk also records flags the result needs, namely whether emoji are drawn jumbo and whether
 * any timestamp is live. A throw while rendering drops all nodes and returns an error text
 * instead.
 */
#include "lib/markdown/MessageRenderer.hpp"

#include <cctype>
#include <exception>
#include <optional>

#include "lib/markdown/AttributeId.hpp"
#include "lib/markdown/SpoilerGroups.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"

namespace nerix::markdown {

namespace {

// Requested emoji image sizes. A message with more than MAX_JUMBO_EMOJI emoji is never drawn
// jumbo.
constexpr int EMOJI_SIZE = 96;
constexpr int JUMBO_EMOJI_SIZE = 240;
constexpr int MAX_JUMBO_EMOJI = 6;

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// White space in the sense of trimming (Unicode spaces included).
bool isBlank(std::string_view text) {
  // The text is widened so TextUtils::trim can strip Unicode spaces as well as ASCII ones.
  const auto wide = TextUtils::fromUtf8(text);
  return TextUtils::trim(wide).empty();
}

// Every run of white space (line breaks included) becomes one space.
std::string collapseWhiteSpace(std::string_view text) {
  // Only ASCII white space counts. E.g. "a \n\t b" gives "a b". Leading and trailing runs become
  // one space instead of being removed.
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (const char c : text) {
    if (isAsciiSpace(c)) {
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.push_back(c);
      inRun = false;
    }
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view alertKey(AlertType type) {
  switch (type) {
    case AlertType::Note:
      return "note";
    case AlertType::Tip:
      return "tip";
    case AlertType::Important:
      return "important";
    case AlertType::Warning:
      return "warning";
    case AlertType::Caution:
      return "caution";
  }
  return "note";
}

int digitCount(std::int64_t value) {
  // The sign is ignored: 0 gives 1, 105 gives 3, and -42 gives 2.
  if (value < 0) value = -value;
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The readable text of rendered nodes, for anchors.
void appendText(const std::vector<RenderNode>& nodes, std::string& out) {
  // This runs over rendered nodes, so mentions add their resolved text (e.g. "@name") and emoji
  // add nothing.
  for (const auto& node : nodes) {
    switch (node.kind) {
      case RenderKind::Text:
      case RenderKind::InlineCode:
      case RenderKind::Mention:
      case RenderKind::Timestamp:
        out += node.text;
        break;
      case RenderKind::Emoji:
        break;
      default:
        appendText(node.children, out);
        break;
    }
  }
}

// The kind a channel mention shows: a voice or link channel, or a text one for the rest.
std::string_view mentionedChannelKind(ChannelKind kind) {
  // Categories are never passed here, because renderMention handles them before this is called.
  switch (kind) {
    case ChannelKind::Voice:
      return "voice";
    case ChannelKind::Link:
      return "link";
    default:
      return "text";
  }
}

}  // namespace

// Lives for one renderNodes call and is changed during the walk. The options reference is valid
// only for that call. canManageMessages is filled on the first spoiler that needs it, and links on
// the first link.
struct MessageRenderer::State {
  const RenderOptions& options;
  RenderSettings settings;
  std::optional<Snowflake> guildId;
  bool jumbo = false;
  bool inlineReply = false;
  bool live = false;
  std::optional<bool> canManageMessages;
  std::optional<LinkRules> links;
};

// The environment, clock and timestamp formatter are kept by reference and must outlive the
// renderer.
MessageRenderer::MessageRenderer(const RenderEnvironment& environment, const Clock& clock,
                                 const TimestampFormatter& timestamps, Logger logger)
    : environment_(environment),
      clock_(clock),
      timestamps_(timestamps),
      logger_(std::move(logger)) {}

std::vector<Node> MessageRenderer::parse(std::string_view content, RenderContext context) const {
  return Parser(content, parserFlagsFor(context)).parse();
}

RenderedContent MessageRenderer::render(std::string_view content,
                                        const RenderOptions& options) const {
  std::vector<Node> nodes;
  try {
    nodes = parse(content, options.context);
  } catch (const std::exception& error) {
    logger_.error(
        "Error parsing markdown (" + std::string(renderContextName(options.context)) + "):", error);
    // The fallback keeps the clamp and inert flags of the normal path but has no jumbo or spoiler
    // groups.
    RenderedContent raw;
    raw.nodes.push_back(RenderNode::makeText(std::string(content)));
    raw.clamp = options.context == RenderContext::RESTRICTED_INLINE_REPLY;
    raw.inert = options.disableInteractions;
    return raw;
  }
  return renderNodes(nodes, options);
}

RenderedContent MessageRenderer::renderNodes(const std::vector<Node>& nodes,
                                             const RenderOptions& options) const {
  RenderedContent out;
  out.clamp = options.context == RenderContext::RESTRICTED_INLINE_REPLY;
  out.inert = options.disableInteractions;
  try {
    State state{
        options,     environment_.settings(), options.guildId, false, false, false, std::nullopt,
        std::nullopt};
    // The guild comes from the options or else from the channel's record. It stays empty when
    // neither is known, and role mentions then show as unknown.
    if (!state.guildId && options.channelId) {
      if (const auto channel = environment_.channel(*options.channelId)) {
        state.guildId = channel->guildId;
      }
    }
    // Inline replies collapse white space in text and get no heading anchors.
    state.inlineReply = out.clamp;
    // Jumbo is decided from the top-level nodes before rendering, so renderEmoji can already
    // choose the large size.
    state.jumbo = options.context == RenderContext::STANDARD_WITH_JUMBO &&
                  !state.settings.messageDisplayCompact && hasJumboEmojiOnly(nodes);
    renderChildren(nodes, state, out.nodes);
    out.jumbo = state.jumbo;
    out.live = state.live;
    // Spoiler groups need the finished tree, so they are assigned last.
    out.spoilerGroups = SpoilerGroups::assign(out.nodes);
  } catch (const std::exception& error) {
    logger_.error("Error rendering content:", error);
    // Partial output is dropped so nothing half-rendered is shown.
    out.nodes.clear();
    out.spoilerGroups.clear();
    out.error = "Error rendering content";
  }
  return out;
}

LinkDecision MessageRenderer::decideLink(std::string_view url, const RenderOptions& options) const {
  // A fresh LinkRules is built from the current settings on every call, unlike renderLink, which
  // reuses one per render.
  const auto settings = environment_.settings();
  return LinkRules(environment_, environment_.linkHosts(), settings.developerMode,
                   settings.trustedDomains)
      .decide(url, options);
}

bool MessageRenderer::isSingleLink(const std::vector<Node>& nodes) {
  return nodes.size() == 1 && nodes.front().type == NodeType::Link;
}

bool MessageRenderer::hasJumboEmojiOnly(const std::vector<Node>& nodes) {
  // Custom emoji nodes and text that matchEmojiName accepts count as emoji. Blank text is ignored,
  // and anything else stops the check. E.g. [emoji, " ", emoji] gives true; a seventh emoji gives
  // false; blanks alone give false because at least one emoji is needed.
  int emoji = 0;
  for (const auto& node : nodes) {
    if (node.type == NodeType::Emoji) {
      ++emoji;
    } else if (node.type == NodeType::Text && UnicodeEmojis::matchEmojiName(node.content)) {
      ++emoji;
    } else if (node.type != NodeType::Text || !isBlank(node.content)) {
      return false;
    }
    if (emoji > MAX_JUMBO_EMOJI) return false;
  }
  return emoji >= 1;
}

std::string MessageRenderer::headingAnchor(std::string_view text) {
  // Letters and digits are kept, and each run of other characters between them becomes one "-".
  // Leading and trailing runs vanish. E.g. "Hello, World!" gives "hello-world". Non-ASCII bytes
  // count as separators, so "Café" gives "caf".
  std::string out;
  bool dash = false;
  for (const char c : lowerAscii(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (dash && !out.empty()) out.push_back('-');
      dash = false;
      out.push_back(c);
    } else {
      dash = true;
    }
  }
  return out;
}

void MessageRenderer::renderChildren(const std::vector<Node>& nodes, State& state,
                                     std::vector<RenderNode>& out) const {
  for (const auto& node : nodes) renderInto(node, state, out);
}

void MessageRenderer::renderInto(const Node& node, State& state,
                                 std::vector<RenderNode>& out) const {
  switch (node.type) {
    case NodeType::Text:
      // Adjacent texts (a sequence's parts) read as one.
      if (!out.empty() && out.back().kind == RenderKind::Text) {
        // The appended piece is collapsed, and then the whole text is collapsed again, so "a "
        // followed by " b" becomes "a b" with one space.
        out.back().text += state.inlineReply ? collapseWhiteSpace(node.content) : node.content;
        if (state.inlineReply) out.back().text = collapseWhiteSpace(out.back().text);
      } else {
        out.push_back(RenderNode::makeText(state.inlineReply ? collapseWhiteSpace(node.content)
                                                             : node.content));
      }
      return;
    case NodeType::Strong:
    case NodeType::Emphasis:
    case NodeType::Underline:
    case NodeType::Strikethrough:
    case NodeType::Subtext:
    case NodeType::Blockquote: {
      // The default branch covers Blockquote.
      static constexpr auto kindOf = [](NodeType type) {
        switch (type) {
          case NodeType::Strong:
            return RenderKind::Strong;
          case NodeType::Emphasis:
            return RenderKind::Emphasis;
          case NodeType::Underline:
            return RenderKind::Underline;
          case NodeType::Strikethrough:
            return RenderKind::Strikethrough;
          case NodeType::Subtext:
            return RenderKind::Subtext;
          default:
            return RenderKind::Blockquote;
        }
      };
      RenderNode rendered = RenderNode::makeParent(kindOf(node.type), {});
      renderChildren(node.children, state, rendered.children);
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::Sequence:
      // Children go straight into `out`, so their texts merge with neighbouring text.
      renderChildren(node.children, state, out);
      return;
    case NodeType::Spoiler: {
      RenderNode rendered = RenderNode::makeParent(RenderKind::Spoiler, {});
      renderChildren(node.children, state, rendered.children);
      SpoilerAttributes spoiler;
      spoiler.block = node.isBlock;
      // Setting 0 opens every spoiler. Setting 2 opens them when the user can manage messages in
      // the channel; that is asked once per render and cached. In every other case `open` keeps
      // its default.
      const int setting = state.settings.renderSpoilers;
      if (setting == 0) {
        spoiler.open = true;
      } else if (setting == 2 && state.options.channelId) {
        if (!state.canManageMessages) {
          state.canManageMessages = environment_.canManageMessages(*state.options.channelId);
        }
        spoiler.open = *state.canManageMessages;
      }
      rendered.attributes = std::move(spoiler);
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::Heading: {
      RenderNode rendered = RenderNode::makeParent(RenderKind::Heading, {});
      renderChildren(node.children, state, rendered.children);
      HeadingAttributes heading;
      heading.level = node.level;
      // Only levels 1 to 3 outside inline replies get anchors. The text comes from the rendered
      // children, so resolved mention names take part.
      if (node.level <= 3 && !state.inlineReply) {
        std::string text;
        appendText(rendered.children, text);
        heading.anchor = headingAnchor(text);
      }
      rendered.attributes = std::move(heading);
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::Alert: {
      RenderNode rendered = RenderNode::makeParent(RenderKind::Alert, {});
      renderChildren(node.children, state, rendered.children);
      rendered.attributes = AlertAttributes{std::string(alertKey(node.alertType)),
                                            std::string(alertTypeName(node.alertType))};
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::List: {
      RenderNode rendered;
      rendered.kind = RenderKind::List;
      ListAttributes list;
      list.ordered = node.ordered;
      const auto& items = node.attributes().items;
      list.items.reserve(items.size());
      for (const auto& item : items) {
        std::vector<RenderNode> children;
        renderChildren(item.children, state, children);
        list.items.push_back(std::move(children));
      }
      // The start is the first item's ordinal or 1, and the width is the digit count of the last
      // number. E.g. start 8 with 5 items ends at 12, giving width 2.
      if (node.ordered && !items.empty()) {
        list.start = items.front().ordinal.value_or(1);
        list.width = digitCount(list.start + static_cast<std::int64_t>(items.size()) - 1);
      }
      rendered.attributes = std::move(list);
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::InlineCode: {
      RenderNode rendered;
      rendered.kind = RenderKind::InlineCode;
      // Inline code always has its white space collapsed, even outside inline replies.
      rendered.text = collapseWhiteSpace(node.content);
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::CodeBlock: {
      RenderNode rendered;
      rendered.kind = RenderKind::CodeBlock;
      rendered.text = node.content;
      CodeBlockAttributes code;
      code.language = node.attributes().language;
      if (code.language) {
        const auto language = lowerAscii(*code.language);
        // The language is matched without regard to case, so "LaTeX" also sets tex.
        code.tex = language == "latex" || language == "tex";
      }
      rendered.attributes = std::move(code);
      out.push_back(std::move(rendered));
      return;
    }
    case NodeType::Link:
      renderLink(node, state, out);
      return;
    case NodeType::Mention:
      // Navigation mentions are rebuilt as their literal markup, e.g. "<id:customize>" or
      // "<id:linked-roles:ID>". They go through renderInto as text so they merge with adjacent
      // text.
      if (node.mentionKind == MentionKind::GuildNavigation) {
        // Shown as written.
        std::string markup = "<id:";
        switch (node.navigationType) {
          case GuildNavigationType::Customize:
            markup += "customize";
            break;
          case GuildNavigationType::Browse:
            markup += "browse";
            break;
          case GuildNavigationType::Guide:
            markup += "guide";
            break;
          case GuildNavigationType::LinkedRoles:
            markup += "linked-roles";
            if (node.attributes().id) markup += ":" + *node.attributes().id;
            break;
        }
        markup += ">";
        renderInto(Node::makeText(std::move(markup)), state, out);
        return;
      }
      out.push_back(renderMention(node, state));
      return;
    case NodeType::Emoji:
      out.push_back(renderEmoji(node, state));
      return;
    case NodeType::Timestamp:
      out.push_back(renderTimestamp(node, state));
      return;
  }
  // Reached only for a type no case handles; nothing is added to the output.
  logger_.warn("No renderer found for node type: " + std::string(nodeTypeName(node.type)));
}

RenderNode MessageRenderer::renderMention(const Node& node, State& state) const {
  RenderNode rendered;
  rendered.kind = RenderKind::Mention;
  MentionAttributes mention;
  const auto& rawId = node.attributes().id;
  switch (node.mentionKind) {
    case MentionKind::User: {
      mention.kind = "user";
      const auto id = attributeId(rawId);
      const auto name =
          id ? environment_.userName(*id, state.guildId, state.options.channelId) : std::nullopt;
      // When the name cannot be resolved, the raw id is shown after "@" and no id attribute is
      // set.
      if (name) {
        rendered.text = "@" + *name;
        mention.id = id->toString();
      } else {
        rendered.text = "@" + rawId.value_or("");
      }
      break;
    }
    case MentionKind::Role: {
      mention.kind = "role";
      const auto id = attributeId(rawId);
      // The role of the message's own guild, whatever guild the user is looking at.
      const auto role = id && state.guildId ? environment_.role(*state.guildId, *id) : std::nullopt;
      if (role) {
        rendered.text = "@" + role->name;
        // A color of 0 leaves the mention's color unset.
        if (role->color != 0) mention.color = role->color;
      } else {
        rendered.text = "@Unknown Role";
      }
      break;
    }
    case MentionKind::Channel: {
      mention.kind = "channel";
      const auto id = attributeId(rawId);
      const auto channel = id ? environment_.channel(*id) : std::nullopt;
      // Only guild channel kinds are shown; private channels and unknown ids read
      // "unknown-channel".
      const bool shown =
          channel && (channel->kind == ChannelKind::Text || channel->kind == ChannelKind::Voice ||
                      channel->kind == ChannelKind::Link || channel->kind == ChannelKind::Category);
      if (!shown) {
        rendered.text = "unknown-channel";
        mention.channelKind = "text";
      } else if (channel->kind == ChannelKind::Category) {
        // Categories show "#name" but get no id or path.
        rendered.text = "#" + channel->name;
      } else {
        rendered.text = channel->name;
        mention.id = id->toString();
        mention.channelKind = std::string(mentionedChannelKind(channel->kind));
        // A voice channel the user cannot connect to opens the missingConnect dialog in place of a
        // path.
        if (channel->kind == ChannelKind::Voice && !channel->canConnect) {
          mention.dialog = "missingConnect";
        } else {
          mention.path = "/channels/" + (channel->guildId ? channel->guildId->toString() : "@me") +
                         "/" + id->toString();
        }
      }
      break;
    }
    case MentionKind::Everyone:
      mention.kind = "everyone";
      rendered.text = "@everyone";
      break;
    case MentionKind::Here:
      mention.kind = "here";
      rendered.text = "@here";
      break;
    case MentionKind::Command: {
      mention.kind = "command";
      const auto& attributes = node.attributes();
      rendered.text = "/" + attributes.name;
      if (attributes.subcommandGroup) rendered.text += " " + *attributes.subcommandGroup;
      if (attributes.subcommand) rendered.text += " " + *attributes.subcommand;
      break;
    }
    case MentionKind::GuildNavigation:
      break;
  }
  rendered.attributes = std::move(mention);
  return rendered;
}

RenderNode MessageRenderer::renderEmoji(const Node& node, State& state) const {
  RenderNode rendered;
  rendered.kind = RenderKind::Emoji;
  EmojiAttributes emoji;
  const auto& attributes = node.attributes();
  if (node.emojiKind == EmojiKind::Standard) {
    // Drawn from its characters by the system's colour emoji font.
    emoji.characters = attributes.raw;
    rendered.text = ":" + attributes.name + ":";
  } else {
    std::string name = attributes.name;
    bool animated = node.animated;
    const auto id = attributeId(attributes.id);
    if (id) {
      // A known emoji overrides the parsed name and animation flag.
      if (const auto known = environment_.customEmoji(*id)) {
        name = known->name;
        animated = known->animated;
        emoji.guildName = known->guildName;
      }
    }
    rendered.text = ":" + name + ":";
    emoji.id = attributes.id;
    if (id) {
      // Animation needs all three: an animated emoji, animation not disabled by the options, and
      // the animateEmoji setting. Without a parsable id, no image source is set.
      const bool animate =
          animated && !state.options.disableAnimatedEmoji && state.settings.animateEmoji;
      emoji.animated = animate;
      emoji.src =
          environment_.customEmojiUrl(*id, animate, state.jumbo ? JUMBO_EMOJI_SIZE : EMOJI_SIZE);
      // Outside jumbo, the small image comes with a large one at JUMBO_EMOJI_SIZE.
      if (!state.jumbo) emoji.bigSrc = environment_.customEmojiUrl(*id, animate, JUMBO_EMOJI_SIZE);
    }
  }
  rendered.attributes = std::move(emoji);
  return rendered;
}

void MessageRenderer::renderLink(const Node& node, State& state,
                                 std::vector<RenderNode>& out) const {
  const auto& attributes = node.attributes();
  // One LinkRules is built on the first link and reused for the rest of this render.
  if (!state.links) {
    state.links.emplace(environment_, environment_.linkHosts(), state.settings.developerMode,
                        state.settings.trustedDomains);
  }
  // The parse check only logs, because decide already turns an unparsable address into an inert
  // link.
  if (!LinkRules::isParsable(attributes.url)) logger_.warn("Invalid URL in link:", attributes.url);
  auto decision = state.links->decide(attributes.url, state.options);
  RenderNode rendered;
  // Jump links discard the link's own text.
  if (decision.jump) {
    rendered.kind = RenderKind::JumpLink;
    rendered.attributes = std::move(*decision.jump);
    out.push_back(std::move(rendered));
    return;
  }
  rendered.kind = RenderKind::Link;
  // A link without text shows its address.
  if (attributes.text.empty()) {
    rendered.children.push_back(RenderNode::makeText(attributes.url));
  } else {
    renderChildren(attributes.text, state, rendered.children);
  }
  rendered.attributes = std::move(decision.link);
  out.push_back(std::move(rendered));
}

RenderNode MessageRenderer::renderTimestamp(const Node& node, State& state) const {
  const auto& seconds = node.attributes().timestamp;
  const auto formatted = timestamps_.format(seconds, node.style, state.settings.locale,
                                            state.settings.timeFormat, clock_.nowMs());
  // An invalid timestamp becomes plain text with the formatter's text.
  if (!formatted.valid) return RenderNode::makeText(formatted.text);
  RenderNode rendered;
  rendered.kind = RenderKind::Timestamp;
  rendered.text = formatted.text;
  TimestampAttributes time;
  time.tooltip = formatted.tooltip;
  time.relative = formatted.relative;
  time.tense = formatted.tense;
  time.live = node.style == TimestampStyle::RelativeTime;
  // Any relative timestamp marks the whole result live.
  if (time.live) state.live = true;
  rendered.attributes = std::move(time);
  return rendered;
}

}  // namespace nerix::markdown
