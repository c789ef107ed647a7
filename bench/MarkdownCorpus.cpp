/*
 * Generates deterministic chat text for the markdown benchmarks. A seeded Mersenne Twister drives
 * a Generator that picks each message's shape from its index and fills it with words from a fixed
 * list, some wrapped in markup. It also builds hostile inputs from a table of named recipes, so
 * the names can be listed without building the large texts. With the same seed and standard
 * library, the corpus is the same every run.
 */
#include "MarkdownCorpus.hpp"

#include <array>
#include <random>
#include <string_view>

namespace nerix::bench {

namespace {

constexpr std::array<std::string_view, 48> WORDS = {
    "the",     "a",      "to",    "and",   "is",      "it",      "that",   "lol",
    "you",     "this",   "for",   "on",    "with",    "what",    "just",   "game",
    "server",  "build",  "later", "works", "tonight", "anyone",  "update", "patch",
    "really",  "think",  "maybe", "yeah",  "nice",    "broken",  "fixed",  "deploy",
    "meeting", "coffee", "ping",  "voice", "channel", "message", "thanks", "weekend",
    "cool",    "idea",   "test",  "when",  "now",     "here",    "there",  "ok"};

// Entries are either raw UTF-8 byte sequences or colon and angle-bracket forms. below() picks one
// uniformly when a message gets an emoji.
constexpr std::array<std::string_view, 10> EMOJI = {"\xf0\x9f\x98\x82",
                                                    "\xf0\x9f\x91\x8d",
                                                    "\xe2\x9d\xa4\xef\xb8\x8f",
                                                    ":fire:",
                                                    ":tada:",
                                                    ":thumbsup::skin-tone-3:",
                                                    "\xf0\x9f\x98\xad",
                                                    "<:pepe:123456789012345678>",
                                                    "\xf0\x9f\x91\x80",
                                                    ":joy:"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  // The kind of message comes from its index so that the shares are exact: every 100th is at
  // the length limit, every 20th has a code block, every 10th a mention or emoji.
  std::string message(std::size_t index) {
    // Checks run in order: index 0, 100 and 200 take the length limit, and 1, 21 and 41 get a code
    // block. 2, 12 and 22 get a decoration, since an index with remainder 2 mod 10 is never 0 mod
    // 100 or 1 mod 20.
    if (index % 100 == 0) return sentenceOfLength(2000);
    if (index % 20 == 1) {
      return sentenceOfLength(40) + "\n```cpp\n" + codeLines() + "```\n" + sentenceOfLength(20);
    }
    // About 100 units for the plain part on average; decorations and long messages add the rest.
    std::exponential_distribution<double> length(1.0 / 90.0);
    // A draw of 37.6 truncates to 37, so that message's plain part is 47 characters.
    std::string text = sentenceOfLength(10 + static_cast<std::size_t>(length(random_)));
    if (index % 10 == 2) {
      // Picks 0 to 3: 0 prefixes a user mention, 1 appends a channel mention, and 2 or 3 append an
      // emoji. Emoji therefore make up about half of the decorated messages.
      const auto pick = below(4);
      if (pick == 0) text.insert(0, "<@" + snowflake() + "> ");
      if (pick == 1) text += " <#" + snowflake() + ">";
      if (pick >= 2) {
        text += ' ';
        text += EMOJI[below(EMOJI.size())];
      }
    }
    return text;
  }

 private:
  double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }
  std::size_t below(std::size_t n) {
    // Requires n of at least 1, since n - 1 wraps around for 0.
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::string snowflake() {
    // Draws from 2^50 to 2^60 inclusive, giving ids of 16 to 19 digits.
    return std::to_string(
        std::uniform_int_distribution<std::uint64_t>(1ull << 50, 1ull << 60)(random_));
  }

  std::string word() {
    // One roll picks the decoration by cumulative thresholds: 2% bold, 1.5% italic, 1% code, 0.5%
    // each for link, spoiler and snake_case prefix, and 94% plain. The roll is drawn before the
    // word, and this order of draws fixes the text for a seed.
    const double roll = uniform();
    std::string w(WORDS[below(WORDS.size())]);
    if (roll < 0.02) return "**" + w + "**";
    if (roll < 0.035) return "*" + w + "*";
    if (roll < 0.045) return "`" + w + "`";
    if (roll < 0.05) return "https://example.com/" + w + "?id=" + std::to_string(below(1000));
    if (roll < 0.055) return "||" + w + "||";
    if (roll < 0.06) return "snake_case_" + w;
    return w;
  }

  // Joins words with a space, or a newline 5% of the time, until the text reaches `length`. It
  // then truncates to exactly `length`, which can cut a word or its markup short. A length of 0
  // returns empty.
  std::string sentenceOfLength(std::size_t length) {
    std::string text;
    while (text.size() < length) {
      if (!text.empty()) text += uniform() < 0.05 ? "\n" : " ";
      text += word();
    }
    text.resize(length);
    return text;
  }

  std::string codeLines() {
    std::string code;
    // Between 2 and 7 lines, numbered from x0.
    const auto lines = 2 + below(6);
    for (std::size_t i = 0; i < lines; ++i) code += "  auto x" + std::to_string(i) + " = f(y);\n";
    return code;
  }

  std::mt19937 random_;
};

}  // namespace

// Messages come from one generator in index order, so with the same seed the first n messages of a
// longer corpus equal a corpus of n.
std::vector<std::string> generateChatCorpus(std::size_t count, std::uint32_t seed) {
  Generator generator(seed);
  std::vector<std::string> corpus;
  corpus.reserve(count);
  for (std::size_t i = 0; i < count; ++i) corpus.push_back(generator.message(i));
  return corpus;
}

namespace {

// Reserves the full length first; "*a" repeated 2000 times reserves 4000 bytes.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A name and a plain function pointer: captureless lambdas convert to one. The table is therefore
// a constant array, and no text exists until make() is called.
struct Recipe {
  const char* name;
  std::string (*make)();
};

// Thirteen recipes. The two line-based ones each build 10,000 lines of 4097 bytes, about 41 MB
// apiece.
const std::array<Recipe, 13> RECIPES = {{
    {"StarA", [] { return repeat("*a", 2000); }},
    {"OpenBrackets", [] { return repeat("[", 4000); }},
    {"UnclosedSpoiler", [] { return "||" + repeat("a|", 2000); }},
    {"UnclosedEscapedSpoilers", [] { return repeat("||\\|", 1000); }},
    {"NestedStrong2000", [] { return repeat("**", 2000) + "a" + repeat("**", 2000); }},
    {"NestedQuote2000", [] { return repeat("> ", 2000) + "a"; }},
    {"QuoteRest400k", [] { return ">>> " + std::string(400000, 'q'); }},
    {"Lines10000x4096", [] { return repeat(std::string(4096, 'l') + "\n", 10000); }},
    {"Brackets4000", [] { return repeat("[a](", 1000); }},
    {"AngleBrackets", [] { return repeat("<", 4000); }},
    {"MentionOpeners", [] { return repeat("<@", 2000) + ">"; }},
    {"AddressLabels", [] { return repeat("[https://a.co](https://", 200) + " )"; }},
    {"BracketBeforeLines",
     [] {
       std::string text = "[";
       text += repeat(std::string(4096, 'l') + "\n", 10000);
       return text;
     }},
}};

}  // namespace

// Calls every recipe, building all thirteen texts at once, including the two of about 41 MB.
std::vector<HostileInput> hostileInputs() {
  std::vector<HostileInput> inputs;
  for (const auto& recipe : RECIPES) inputs.push_back({recipe.name, recipe.make()});
  return inputs;
}

// Names only, in table order, so index i here matches index i of hostileInputs().
std::vector<std::string> hostileInputNames() {
  std::vector<std::string> names;
  for (const auto& recipe : RECIPES) names.emplace_back(recipe.name);
  return names;
}

}  // namespace nerix::bench
