/*
 * Builds the compact text form of parsed nodes that table tests compare against, plus small string
 * helpers. dumpNode turns one node into that form and recurses through dump for children, list
 * items and link labels. parseDump and inlineDump run a parser and dump its result. expectCases
 * checks each table row through one of them.
 */
#include "MarkdownTestUtils.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "markdown_parser/InlineParser.hpp"
#include "markdown_parser/Parser.hpp"
#include "markdown_parser/TextUtils.hpp"

namespace nerix::markdown::testing {

namespace {

std::string dumpNode(const Node& node) {
  const auto& a = node.attributes();
  // Writes a container node as its name followed by its dumped children in brackets, for example
  // Quote["q"].
  const auto parent = [&](std::string_view name) {
    return concat({name, "[", dump(node.children), "]"});
  };
  switch (node.type) {
    case NodeType::Text:
      // Text goes through textDump, so it shows with JSON quotes and escapes.
      return textDump(node.content);
    case NodeType::Spoiler:
      return parent(node.isBlock ? "SpoilerBlock" : "Spoiler");
    case NodeType::Heading:
      return parent(concat({"H", std::to_string(node.level)}));
    case NodeType::Blockquote:
      return parent("Quote");
    case NodeType::Alert:
      return parent(concat({"Alert:", alertTypeName(node.alertType)}));
    case NodeType::List: {
      std::string out = node.ordered ? "OL[" : "UL[";
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (i > 0) out += ", ";
        // The ordinal and colon appear only for items that carry one, giving OL[3:["a"]] but
        // UL[["a"]].
        if (a.items[i].ordinal) out += concat({std::to_string(*a.items[i].ordinal), ":"});
        out += concat({"[", dump(a.items[i].children), "]"});
      }
      out += "]";
      return out;
    }
    case NodeType::CodeBlock:
      // An absent language dumps as Code<>.
      return concat({"Code<", a.language.value_or(""), ">", textDump(node.content)});
    case NodeType::InlineCode:
      // Inline code content is written raw, without quotes or escapes.
      return concat({"`", node.content, "`"});
    case NodeType::Link: {
      // Escaped links get a "!", and the bracketed label appears only when the link has text
      // nodes.
      std::string out = concat({node.escaped ? "Link!(" : "Link(", a.url, ")"});
      if (!a.text.empty()) out += concat({"[", dump(a.text), "]"});
      return out;
    }
    case NodeType::Mention:
      switch (node.mentionKind) {
        case MentionKind::Everyone:
          return "@Everyone";
        case MentionKind::Here:
          return "@Here";
        case MentionKind::Command:
          // A missing group or subcommand leaves an empty segment, so "</a b:4>" dumps as
          // @Command:a//b:4.
          return concat({"@Command:", a.name, "/", a.subcommandGroup.value_or(""), "/",
                         a.subcommand.value_or(""), ":", a.id.value_or("")});
        case MentionKind::GuildNavigation:
          // The colon and id are written only when an id is present.
          return concat({"@Nav:", guildNavigationTypeName(node.navigationType), a.id ? ":" : "",
                         a.id.value_or("")});
        default:
          // All remaining kinds share one form, for example @User:1.
          return concat({"@", mentionKindName(node.mentionKind), ":", a.id.value_or("")});
      }
    case NodeType::Timestamp:
      return concat({"<t:", std::to_string(a.timestamp), ":", timestampStyleName(node.style), ">"});
    case NodeType::Emoji:
      if (node.emojiKind == EmojiKind::Custom) {
        return concat({node.animated ? "<a:" : "<:", a.name, ":", a.id.value_or(""), ">"});
      }
      // Standard emoji show their name and code points, for example :fire:(1f525).
      return concat({":", a.name, ":(", a.codepoints, ")"});
    default:
      // Other types, such as Strong, fall back to their type name with children.
      return parent(nodeTypeName(node.type));
  }
}

}  // namespace

// Sums the sizes first so the result is allocated only once.
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const auto piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (const auto piece : pieces) out.append(piece);
  return out;
}

std::string textDump(std::string_view content) {
  // Serializing a JSON string value adds the quotes and escapes, so the content x followed by a
  // newline dumps as "x\n".
  return boost::json::serialize(boost::json::value(boost::json::string_view(content)));
}

std::string dump(const std::vector<Node>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    // Nodes are joined by a comma and a space; an empty vector gives an empty string.
    if (!out.empty()) out += ", ";
    out += dumpNode(node);
  }
  return out;
}

std::string parseDump(std::string_view text, ParserFlags flags) {
  return dump(Parser(text, flags).parse());
}

std::string inlineDump(std::string_view text, ParserFlags flags) {
  // InlineParser::parse takes UTF-16, so the text is converted first.
  return dump(InlineParser::parse(TextUtils::fromUtf8(text), flags));
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

void expectCases(const std::vector<Case>& cases,
                 std::string (*parse)(std::string_view, ParserFlags)) {
  for (const auto& c : cases) {
    // EXPECT is used rather than ASSERT, so every row is checked and each failure names its input.
    EXPECT_EQ(parse(c.input, c.flags), c.expected) << "input: " << c.input;
  }
}

}  // namespace nerix::markdown::testing
