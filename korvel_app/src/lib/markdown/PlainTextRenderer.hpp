#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/Clock.hpp"
#include "lib/Logger.hpp"
#include "lib/markdown/RenderContext.hpp"
#include "lib/markdown/RenderEnvironment.hpp"
#include "lib/markdown/TimestampFormatter.hpp"
#include "markdown_parser/Node.hpp"
#include "markdown_parser/ParserFlags.hpp"

namespace nerix::markdown {

// Flattens message text into plain text for notifications, previews and copying: mentions as
// names, emoji as characters or names, timestamps formatted, and, with `preserveMarkdown`, the
// markup that formatting was written with.
class PlainTextRenderer {
 public:
  PlainTextRenderer(const RenderEnvironment& environment, const Clock& clock,
                    const TimestampFormatter& timestamps,
                    Logger logger = Logger("MarkdownRenderer"));

  // On any failure the raw content.
  std::string render(std::string_view content, ParserFlags flags,
                     const PlainTextOptions& options) const;
  std::string renderNodes(const std::vector<Node>& nodes, const PlainTextOptions& options) const;

  // Runs of spaces and tabs become one space, three or more line breaks two; trimmed.
  static std::string tidy(std::string_view text);

 private:
  struct State;

  void append(const Node& node, State& state, std::string& out) const;
  void appendAll(const std::vector<Node>& nodes, State& state, std::string& out) const;

  const RenderEnvironment& environment_;
  const Clock& clock_;
  const TimestampFormatter& timestamps_;
  Logger logger_;
};

}  // namespace nerix::markdown
