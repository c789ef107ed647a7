/*
 * Checks how a channel's message history is paged, using the seeded chat channel, whose message
 * contents carry their number. SetUp reads the whole history once to map each number to its id.
 * The test cases then write anchors as {N} placeholders, which expand() turns into real ids.
 * served() reduces each page to a compact list of numbers, so a whole page is compared as one
 * short string.
 */
#include <gtest/gtest.h>

#include <map>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

// Retro Computing's #chat holds 150 messages "Chat #1: …" (oldest) to "Chat #150: …", one a
// minute; pages are cut at both ends of that history.
class InstanceHistoryTest : public InstanceTest {
 protected:
  void SetUp() override {
    // Two reads cover all 150 messages: the newest 100 (150..51), then the 100 before #51. The
    // second query takes its id from the first page, so the order of the list matters, and at(51)
    // throws if #51 was not served.
    chat = channelIdAs(kAdaToken, "Retro Computing", "chat");
    for (const std::string query : {"?limit=100", "?limit=100&before="}) {
      std::string target = query;
      if (target.ends_with('=')) target += idByNumber.at(51);
      const auto page = read(target);
      for (const auto& message : page.as_array()) {
        idByNumber[number(message)] = text(message, "id");
      }
    }
    // The map keys by number, so overlapping pages count once and a missing message shows up as a
    // size below 150.
    ASSERT_EQ(idByNumber.size(), 150u);
  }

  static int number(const boost::json::value& message) {
    const std::string content = text(message, "content");
    // Parses the digits after the "Chat #" prefix; stoi stops at the colon, so "Chat #42: …" gives
    // 42. stoi throws on content with no number there.
    return std::stoi(content.substr(std::string("Chat #").size()));
  }

  boost::json::value read(const std::string& query) {
    const auto result = api(kAdaToken, "GET", "/channels/" + chat + "/messages" + query);
    EXPECT_EQ(result.status, 200u) << query << ' ' << result.body;
    return result.json();
  }

  // The numbers served, as a compact text: "150..51" for a run, single numbers joined by ",".
  std::string served(const std::string& query) {
    std::vector<int> numbers;
    const auto page = read(query);
    for (const auto& message : page.as_array()) numbers.push_back(number(message));
    std::string out;
    // Pages come newest first, so a run is a stretch where each number is one less than the one
    // before. For example, [150, 149, 148] gives "150..148" and [151, 149] gives "151,149"; an
    // empty page gives "".
    for (std::size_t i = 0; i < numbers.size();) {
      std::size_t j = i;
      while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] - 1) ++j;
      if (!out.empty()) out += ",";
      out += std::to_string(numbers[i]);
      if (j > i) out += ".." + std::to_string(numbers[j]);
      i = j + 1;
    }
    return out;
  }

  // "{N}" in a query stands for the id of message #N, "{N+1}" for that id plus one (an id that
  // names no message, just after #N).
  std::string expand(std::string query) {
    // Only the first placeholder is replaced. For "{75+1}" the "+1" is stripped, #75 is looked up,
    // and its id is read as an unsigned integer and increased by one, which assumes numeric ids.
    const auto open = query.find('{');
    if (open == std::string::npos) return query;
    const auto close = query.find('}', open);
    std::string inside = query.substr(open + 1, close - open - 1);
    const bool plusOne = inside.ends_with("+1");
    if (plusOne) inside.resize(inside.size() - 2);
    std::string id = idByNumber.at(std::stoi(inside));
    if (plusOne) id = std::to_string(std::stoull(id) + 1);
    return query.replace(open, close - open + 1, id);
  }

  std::string chat;
  std::map<int, std::string> idByNumber;
};

TEST_F(InstanceHistoryTest, PagesAreCutAtBothEndsOfTheHistory) {
  // A page without a limit holds 50. around= keeps the anchor and splits the rest, so limit 100
  // around #75 gives 49 older and 50 newer (26..125). At the newest end the window fills with
  // older messages (150..51), but around #1 yields only 51..1.
  const struct {
    std::string query;
    std::string expected;
  } cases[] = {
      {"", "150..101"},
      {"?limit=1", "150"},
      {"?limit=100", "150..51"},
      {"?before={51}&limit=100", "50..1"},
      {"?before={101}&limit=100", "100..1"},
      {"?before={2}&limit=1", "1"},
      {"?before={1}", ""},
      {"?before={150}&limit=1", "149"},
      {"?after={1}&limit=100", "101..2"},
      {"?after={50}&limit=100", "150..51"},
      {"?after={149}", "150"},
      {"?after={150}", ""},
      {"?after={75}&limit=1", "76"},
      {"?around={75}&limit=1", "75"},
      {"?around={75}&limit=2", "76..75"},
      {"?around={75}&limit=100", "125..26"},
      {"?around={150}&limit=100", "150..51"},
      {"?around={1}&limit=100", "51..1"},
      {"?around={1}&limit=1", "1"},
      {"?around={75+1}&limit=4", "77..74"},
      {"?before={75+1}&limit=2", "75..74"},
      {"?after={75+1}&limit=2", "77..76"},
      {"?before=1", ""},
      {"?after=1&limit=3", "3..1"},
  };
  // Raw ids work too: since 1 lies below every message id, before=1 is empty and after=1 starts at
  // the oldest message.
  for (const auto& page : cases) {
    EXPECT_EQ(served(expand(page.query)), page.expected) << page.query;
  }
}

TEST_F(InstanceHistoryTest, NewMessagesExtendThePages) {
  // The content follows the seed's "Chat #N:" form so that number() reads the new message like the
  // seeded ones.
  const auto created = api(kLinusToken, "POST", "/channels/" + chat + "/messages",
                           R"({"content":"Chat #151: still here"})");
  ASSERT_EQ(created.status, 200u) << created.body;
  idByNumber[151] = text(created.json(), "id");
  EXPECT_EQ(served("?limit=2"), "151..150");
  EXPECT_EQ(served(expand("?after={149}")), "151..150");
  EXPECT_EQ(served(expand("?around={151}&limit=3")), "151..149");
  // Deleted messages leave the pages.
  ASSERT_EQ(
      api(kLinusToken, "DELETE", "/channels/" + chat + "/messages/" + idByNumber.at(150)).status,
      204u);
  // With #150 deleted, the two newest are 151 and 149, which no longer form a run.
  EXPECT_EQ(served("?limit=2"), "151,149");
}

}  // namespace
}  // namespace nerix::instance::test
