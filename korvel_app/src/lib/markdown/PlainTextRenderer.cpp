/*
 * Flattens parsed message text into one plain string: render parses the content with the given
 * flags, renderNodes settles the guild, appendAll walks the nodes in order and appends each
 * through append, and tidy cleans the finished string once. A State built per call is shared by
 * every recursive append: it holds the options, the guild used for name and role lookups, and the
 * user's settings, fetched only when the first timestamp is reached. Any std::exception from
 * parsing or drawing is logged, and the raw content is returned instead.
 */
#include "lib/markdown/PlainTextRenderer.hpp"

#include <cctype>
#include <exception>
#include <optional>

#include "lib/markdown/AttributeId.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown {

namespace {

// Casts to unsigned char before std::toupper, since a negative char (any byte of a multibyte UTF-8
// sequence) is undefined input; in the default C locale such bytes pass through unchanged.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Every line of `text` prefixed with "> ".
std::string quoted(std::string_view text) {
  // Starting with "> " quotes the first line, and every '\n' is followed by a new "> ": "a\nb"
  // becomes "> a\n> b". A trailing newline leaves a bare "> " at the end.
  std::string out = "> ";
  for (const char c : text) {
    out.push_back(c);
    if (c == '\n') out += "> ";
  }
  return out;
}

// The node kinds after which appendAll inserts a line break when another sibling follows.
bool isBlock(NodeType type) {
  return type == NodeType::Heading || type == NodeType::Subtext || type == NodeType::Blockquote ||
         type == NodeType::Alert || type == NodeType::List || type == NodeType::CodeBlock;
}

// The name printed after "#" for a guild navigation mention; the return after the switch covers a
// value outside the enumerators.
std::string_view navigationName(GuildNavigationType type) {
  switch (type) {
    case GuildNavigationType::Customize:
      return "customize";
    case GuildNavigationType::Browse:
      return "browse";
    case GuildNavigationType::Guide:
      return "guide";
    case GuildNavigationType::LinkedRoles:
      return "linked-roles";
  }
  return "customize";
}

}  // namespace

// Lives for one renderNodes call. `options` is a reference, so the caller's options must outlive
// the render. `guildId` starts from the options and may be filled from the channel. `settings`
// stays empty until a timestamp needs it, then serves the rest of the tree.
struct PlainTextRenderer::State {
  const PlainTextOptions& options;
  std::optional<Snowflake> guildId;
  std::optional<RenderSettings> settings;
};

PlainTextRenderer::PlainTextRenderer(const RenderEnvironment& environment, const Clock& clock,
                                     const TimestampFormatter& timestamps, Logger logger)
    : environment_(environment),
      clock_(clock),
      timestamps_(timestamps),
      logger_(std::move(logger)) {}

// Only std::exception is caught; anything else thrown by the parser or the drawing propagates to
// the caller.
std::string PlainTextRenderer::render(std::string_view content, ParserFlags flags,
                                      const PlainTextOptions& options) const {
  try {
    return renderNodes(Parser(content, flags).parse(), options);
  } catch (const std::exception& error) {
    logger_.warn("Error rendering plain text:", error);
    return std::string(content);
  }
}

std::string PlainTextRenderer::renderNodes(const std::vector<Node>& nodes,
                                           const PlainTextOptions& options) const {
  // A guild given in the options wins; the channel is looked up only when it is absent. Without
  // either, role mentions print "unknown-role", because role lookup needs a guild.
  State state{options, options.guildId, std::nullopt};
  if (!state.guildId && options.channelId) {
    if (const auto channel = environment_.channel(*options.channelId)) {
      state.guildId = channel->guildId;
    }
  }
  std::string out;
  appendAll(nodes, state, out);
  // Tidied once over the whole output, so collapsing also works across node boundaries.
  return tidy(out);
}

void PlainTextRenderer::appendAll(const std::vector<Node>& nodes, State& state,
                                  std::string& out) const {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    append(nodes[i], state, out);
    // Blocks carry no line break of their own: what follows a block starts on a new line.
    if (i + 1 < nodes.size() && isBlock(nodes[i].type) && !out.ends_with('\n')) out += "\n";
  }
}

void PlainTextRenderer::append(const Node& node, State& state, std::string& out) const {
  const bool markup = state.options.preserveMarkdown;
  // Echoes the marker on both sides only under preserveMarkdown: Strong around "hi" gives "**hi**"
  // with markup and "hi" without.
  const auto wrapped = [&](std::string_view marker) {
    if (markup) out += marker;
    appendAll(node.children, state, out);
    if (markup) out += marker;
  };
  const auto& attributes = node.attributes();
  switch (node.type) {
    case NodeType::Text:
      out += node.content;
      return;
    case NodeType::Strong:
      wrapped("**");
      return;
    case NodeType::Emphasis:
      wrapped("*");
      return;
    case NodeType::Underline:
      wrapped("__");
      return;
    case NodeType::Strikethrough:
      wrapped("~~");
      return;
    case NodeType::Spoiler:
      wrapped("||");
      return;
    case NodeType::Heading:
      // One '#' per level, then a space: level 2 gives "## title".
      if (markup) out += std::string(node.level, '#') + " ";
      appendAll(node.children, state, out);
      return;
    case NodeType::Subtext:
    case NodeType::Sequence:
      appendAll(node.children, state, out);
      return;
    case NodeType::Blockquote: {
      // Drawn into its own string first, so quoted can prefix every line, including lines added by
      // nested lists or blocks.
      std::string inner;
      appendAll(node.children, state, inner);
      out += markup ? quoted(inner) : inner;
      return;
    }
    case NodeType::Alert:
      // Appended piece by piece: GCC 12 misreports `"…" + std::string` at -O3 (-Wrestrict).
      out.append("[").append(upperAscii(alertTypeName(node.alertType))).append("] ");
      // The bracketed, upper-cased type name is written with or without markup, so an alert stays
      // recognisable as plain text.
      appendAll(node.children, state, out);
      return;
    case NodeType::List: {
      const auto& items = attributes.items;
      // Numbering starts at the first item's ordinal (1 when it has none) and counts up, whatever
      // ordinals the later items carry: first ordinal 3 with three items gives "3. ", "4. ", "5.
      // ". Items are joined by "\n", with none before the first.
      const std::int64_t first =
          node.ordered && !items.empty() ? items.front().ordinal.value_or(1) : 1;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += "\n";
        if (node.ordered) {
          out += std::to_string(first + static_cast<std::int64_t>(i)) + ". ";
        } else {
          out += "• ";
        }
        appendAll(items[i].children, state, out);
      }
      return;
    }
    case NodeType::CodeBlock:
      if (markup) {
        // The fence, language and newline are added here, but none before the closing fence, so
        // the content's own last line break decides whether the closing fence gets a line of its
        // own.
        out += "```" + attributes.language.value_or("") + "\n" + node.content + "```";
      } else {
        out += node.content;
      }
      return;
    case NodeType::InlineCode:
      out += markup ? "`" + node.content + "`" : node.content;
      return;
    case NodeType::Link: {
      // A link without label nodes prints its address; otherwise the label is drawn from the text
      // nodes, with the address shown only under markup as "[label](url)".
      if (attributes.text.empty()) {
        out += attributes.url;
        return;
      }
      std::string label;
      appendAll(attributes.text, state, label);
      out += markup ? "[" + label + "](" + attributes.url + ")" : label;
      return;
    }
    case NodeType::Mention: {
      // When the id does not convert, no lookup is made and the fallbacks below apply.
      const auto id = attributeId(attributes.id);
      switch (node.mentionKind) {
        case MentionKind::User: {
          const auto name = id ? environment_.userName(*id, state.guildId, state.options.channelId)
                               : std::nullopt;
          // An unknown user falls back to the raw id text, or to "@" alone when the mention has no
          // id.
          out += "@" + (name ? *name : attributes.id.value_or(""));
          return;
        }
        case MentionKind::Role: {
          const auto role =
              id && state.guildId ? environment_.role(*state.guildId, *id) : std::nullopt;
          out += "@" + (role ? role->name : std::string("unknown-role"));
          return;
        }
        case MentionKind::Channel: {
          const auto channel = id ? environment_.channel(*id) : std::nullopt;
          // Only text, DM, group DM and personal-notes channels show their name; voice, category,
          // link and other kinds print "unknown-channel", like an unknown id.
          const bool named =
              channel && (channel->kind == ChannelKind::Text || channel->kind == ChannelKind::DM ||
                          channel->kind == ChannelKind::GroupDM ||
                          channel->kind == ChannelKind::PersonalNotes);
          out += "#" + (named ? channel->name : std::string("unknown-channel"));
          return;
        }
        case MentionKind::Everyone:
          out += "@everyone";
          return;
        case MentionKind::Here:
          out += "@here";
          return;
        case MentionKind::Command:
          // A command becomes "/name group sub", with each missing part left out along with its
          // space.
          out += "/" + attributes.name;
          if (attributes.subcommandGroup) out += " " + *attributes.subcommandGroup;
          if (attributes.subcommand) out += " " + *attributes.subcommand;
          return;
        case MentionKind::GuildNavigation:
          out.append("#").append(navigationName(node.navigationType));
          // Only linked-roles navigation carries its id, as "#linked-roles:id".
          if (node.navigationType == GuildNavigationType::LinkedRoles && attributes.id) {
            out += ":" + *attributes.id;
          }
          return;
      }
      // Reached only for a mention kind outside the enumerators handled above.
      out += "@unknown-mention";
      return;
    }
    case NodeType::Timestamp: {
      // Fetched on the first timestamp and reused for every later one in the same render.
      if (!state.settings) state.settings = environment_.settings();
      // The current time is passed so relative styles are measured from now; only the formatted
      // text is used.
      out += timestamps_
                 .format(attributes.timestamp, node.style, state.settings->locale,
                         state.settings->timeFormat, clock_.nowMs())
                 .text;
      return;
    }
    case NodeType::Emoji:
      // Standard emoji print their raw characters; custom emoji print ":name:" only with
      // includeEmojiNames, otherwise nothing.
      if (node.emojiKind == EmojiKind::Standard) {
        out += attributes.raw;
      } else if (state.options.includeEmojiNames) {
        out += ":" + attributes.name + ":";
      }
      return;
  }
}

std::string PlainTextRenderer::tidy(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    // A blank is dropped when the last kept character is already a space, so "a \t b" becomes "a
    // b"; a lone tab becomes one space.
    if (blank && !spaced.empty() && spaced.back() == ' ') continue;
    spaced.push_back(blank ? ' ' : c);
  }
  std::string out;
  out.reserve(spaced.size());
  std::size_t breaks = 0;
  for (const char c : spaced) {
    // Counts consecutive newlines and drops the third onward: "a\n\n\n\nb" becomes "a\n\nb". Any
    // other character resets the count, so "\n \n\n" is kept whole.
    breaks = c == '\n' ? breaks + 1 : 0;
    if (breaks <= 2) out.push_back(c);
  }
  // Trimmed on the decoded text and encoded back, so trimming works on whole characters rather
  // than bytes.
  const auto wide = TextUtils::fromUtf8(out);
  return TextUtils::toUtf8(TextUtils::trim(wide));
}

}  // namespace nerix::markdown
