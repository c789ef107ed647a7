#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/Clock.hpp"
#include "lib/Logger.hpp"
#include "lib/markdown/LinkRules.hpp"
#include "lib/markdown/RenderContext.hpp"
#include "lib/markdown/RenderEnvironment.hpp"
#include "lib/markdown/RenderNode.hpp"
#include "lib/markdown/TimestampFormatter.hpp"
#include "markdown_parser/Node.hpp"

namespace nerix::markdown {

// Turns message text into the render tree: parsed with the context's rules, then every node
// drawn as the client shows it (mentions resolved to names and colours, emoji to images or
// characters, links decided, timestamps formatted, spoilers grouped).
class MessageRenderer {
 public:
  MessageRenderer(const RenderEnvironment& environment, const Clock& clock,
                  const TimestampFormatter& timestamps, Logger logger = Logger("MarkdownRenderer"));

  // A parse failure shows the raw content as text; a drawing failure gives `error`.
  RenderedContent render(std::string_view content, const RenderOptions& options) const;
  // The nodes of `content` under the context's rules; throws what the parser throws.
  std::vector<Node> parse(std::string_view content, RenderContext context) const;
  RenderedContent renderNodes(const std::vector<Node>& nodes, const RenderOptions& options) const;

  // What a click on `url` does, decided again when the page acts on it.
  LinkDecision decideLink(std::string_view url, const RenderOptions& options) const;

  // Content that is one link and nothing else (its image embed may stand for it).
  static bool isSingleLink(const std::vector<Node>& nodes);
  // 1 to 6 emoji and nothing but white space at the top level.
  static bool hasJumboEmojiOnly(const std::vector<Node>& nodes);
  // A heading's anchor: lower-case, runs of anything but a–z and 0–9 become "-", trimmed of "-".
  static std::string headingAnchor(std::string_view text);

 private:
  struct State;

  void renderInto(const Node& node, State& state, std::vector<RenderNode>& out) const;
  void renderChildren(const std::vector<Node>& nodes, State& state,
                      std::vector<RenderNode>& out) const;
  RenderNode renderMention(const Node& node, State& state) const;
  RenderNode renderEmoji(const Node& node, State& state) const;
  void renderLink(const Node& node, State& state, std::vector<RenderNode>& out) const;
  RenderNode renderTimestamp(const Node& node, State& state) const;

  const RenderEnvironment& environment_;
  const Clock& clock_;
  const TimestampFormatter& timestamps_;
  Logger logger_;
};

}  // namespace nerix::markdown
