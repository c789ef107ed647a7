/*
 * Exercises the message routes of a running instance against the seeded #general channel. SetUp
 * reads the whole channel once and maps each message's "#N" number to its id, so cases can name
 * messages by number and have ids put into their queries. read wraps a GET that must answer 200,
 * and numbers reduces a served page to its "#N" numbers in the order served. The tests cover the
 * default page, before/after/around slices, rejected queries, creation, replies, malformed bodies,
 * refused channels and slowmode.
 */
#include <gtest/gtest.h>

#include <map>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

// The seed's #general holds 60 messages whose contents start "#1: " (oldest) to "#60: ".
class InstanceMessagesTest : public InstanceTest {
 protected:
  void SetUp() override {
    general = channelId("Nerix Lounge", "general");
    // A limit of 100 is above the 60 seeded messages, so one page holds the whole channel.
    const auto all = read("?limit=100");
    for (const auto& message : all.as_array()) {
      const std::string content = text(message, "content");
      // substr(1) drops the leading '#', and stoi stops at the ':', so "#12: ..." gives the key
      // 12.
      idByNumber[std::stoi(content.substr(1))] = text(message, "id");
    }
    // The map keys are unique, so a size of 60 also shows that no number was repeated or skipped.
    ASSERT_EQ(idByNumber.size(), 60u);
  }

  // A non-200 answer is recorded as a failure along with the query and body, but the body is still
  // parsed and returned, so the calling test goes on.
  boost::json::value read(const std::string& query) {
    const auto result = client.get(messagesPath() + query, kAdaToken);
    EXPECT_EQ(result.status, 200u) << query << ' ' << result.body;
    return result.json();
  }

  // The "#N" numbers of a page, in the order served.
  std::vector<int> numbers(const boost::json::value& page) {
    std::vector<int> result;
    for (const auto& message : page.as_array()) {
      // Parses the number the same way SetUp does, so the values can be compared with idByNumber
      // keys.
      result.push_back(std::stoi(text(message, "content").substr(1)));
    }
    return result;
  }

  // Built from general, so it is only usable after SetUp has filled that field.
  std::string messagesPath() const { return "/api/v1/channels/" + general + "/messages"; }

  std::string general;
  // Ordered by message number, from 1 to 60; at() on an unknown number throws.
  std::map<int, std::string> idByNumber;
};

// With no query the page holds 50 messages, newest first, so it runs from #60 down to #11 (60 - 50
// + 1).
TEST_F(InstanceMessagesTest, LatestPageIsNewestFirstWithFiftyByDefault) {
  const auto page = read("");
  const auto served = numbers(page);
  ASSERT_EQ(served.size(), 50u);
  EXPECT_EQ(served.front(), 60);
  EXPECT_EQ(served.back(), 11);
  const auto& first = page.as_array().front();
  EXPECT_EQ(text(first, "channel_id"), general);
  EXPECT_FALSE(text(first, "guild_id").empty());
  EXPECT_FALSE(text(member(first, "author"), "username").empty());
  EXPECT_FALSE(text(first, "timestamp").empty());
  // A message that was never edited carries a null edited_timestamp, not a missing or empty one.
  EXPECT_TRUE(member(first, "edited_timestamp").is_null());
  EXPECT_TRUE(member(first, "attachments").is_array());
}

// One pagination case: a query template and the numbers it must serve, newest first.
struct PageCase {
  std::string query;  // "{N}" stands for the id of message #N
  std::vector<int> expected;
};

// after is served newest first as well, but it takes the messages nearest above the anchor:
// after={10}&limit=3 gives 13, 12, 11, not 60, 59, 58. around={10}&limit=5 centres on #10 with two
// messages on each side. Near the newest end, around={59}&limit=6 fills the page downwards. Near
// the oldest end, around={1}&limit=4 returns only three messages.
TEST_F(InstanceMessagesTest, PaginationServesTheRequestedSlice) {
  const std::vector<PageCase> cases{
      {"?limit=3", {60, 59, 58}},
      {"?before={10}&limit=3", {9, 8, 7}},
      {"?before={2}", {1}},
      {"?after={10}&limit=3", {13, 12, 11}},
      {"?after={58}", {60, 59}},
      {"?after={60}", {}},
      {"?around={10}&limit=5", {12, 11, 10, 9, 8}},
      {"?around={59}&limit=6", {60, 59, 58, 57, 56, 55}},
      {"?around={1}&limit=4", {3, 2, 1}},
  };
  for (const auto& page : cases) {
    std::string query = page.query;
    // Only the first "{N}" is replaced. For "?before={10}&limit=3", open is 8 and close is 11, so
    // substr(9, 2) is "10". The four characters "{10}" are then replaced by the id of message #10.
    const auto open = query.find('{');
    if (open != std::string::npos) {
      const auto close = query.find('}', open);
      const int number = std::stoi(query.substr(open + 1, close - open - 1));
      query.replace(open, close - open + 1, idByNumber.at(number));
    }
    EXPECT_EQ(numbers(read(query)), page.expected) << page.query;
  }
}

// Each query must be refused with 400 and a non-empty error code. The cases are a limit of 0 or
// 101, a limit or before that is not a number, before and after together, and a malformed
// percent-escape.
TEST_F(InstanceMessagesTest, InvalidPaginationIsRejected) {
  for (const std::string query : {"?limit=0", "?limit=101", "?limit=ten", "?before=yesterday",
                                  "?before=1&after=2", "?around=%zz"}) {
    const auto result = client.get(messagesPath() + query, kAdaToken);
    EXPECT_EQ(result.status, 400u) << query;
    EXPECT_FALSE(text(result.json(), "code").empty()) << query;
  }
}

TEST_F(InstanceMessagesTest, CreatedMessageIsEchoedAndBecomesTheNewest) {
  const auto created =
      client.postJson(messagesPath(), R"({"content":"Hello **world**","nonce":"4242"})", kAdaToken);
  ASSERT_EQ(created.status, 200u) << created.body;
  const auto message = created.json();
  EXPECT_EQ(text(message, "content"), "Hello **world**");
  EXPECT_EQ(text(message, "nonce"), "4242");
  EXPECT_EQ(text(message, "channel_id"), general);
  EXPECT_EQ(text(member(message, "author"), "username"), "ada");
  // Ids are decimal strings, so they are compared as numbers; a string comparison would misorder
  // ids of different lengths.
  EXPECT_GT(std::stoull(text(message, "id")), std::stoull(idByNumber.at(60)));

  // The new message must also head the latest page, not only be echoed back.
  const auto newest = read("?limit=1").as_array();
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(text(newest.front(), "id"), text(message, "id"));
  const auto fetched = client.get(messagesPath() + "/" + text(message, "id"), kAdaToken);
  EXPECT_EQ(text(fetched.json(), "content"), "Hello **world**");
}

// A reply carries its reference and the answered message, and still names it after that message
// was deleted (as null).
TEST_F(InstanceMessagesTest, AReplyCarriesTheAnsweredMessage) {
  // Replies to the newest seeded message; type 0 in message_reference is the reply kind, while
  // type 1 is refused in BadBodies.
  const auto parentId = idByNumber.at(60);
  const auto created = client.postJson(
      messagesPath(),
      R"({"content":"Quite so","message_reference":{"message_id":")" + parentId + R"(","type":0}})",
      kAdaToken);
  ASSERT_EQ(created.status, 200u) << created.body;
  const auto reply = created.json();
  // A reply is served with message type 19.
  EXPECT_EQ(reply.at("type"), 19);
  EXPECT_EQ(text(member(reply, "message_reference"), "message_id"), parentId);
  EXPECT_EQ(text(member(reply, "referenced_message"), "id"), parentId);

  // Deletes the parent after the reply exists; the refetch below then shows a null
  // referenced_message while message_reference keeps the parent's id.
  ASSERT_EQ(
      client.request("DELETE", messagesPath() + "/" + parentId, "", {{"Authorization", kAdaToken}})
          .status,
      204u);
  const auto fetched = client.get(messagesPath() + "/" + text(reply, "id"), kAdaToken).json();
  EXPECT_TRUE(fetched.at("referenced_message").is_null());
  EXPECT_EQ(text(member(fetched, "message_reference"), "message_id"), parentId);
}

// One malformed send: name labels the failure, and code is the expected error code.
struct BadBody {
  const char* name;
  std::string body;
  std::string contentType;
  const char* code;
  const char* fieldPath;  // first field error expected, or null
};

// Content of 2001 characters is refused, and content that is only spaces and newlines counts as
// empty, just like absent content. A reply to an unknown id and a reply of type 1 both fail on
// message_reference.
TEST_F(InstanceMessagesTest, BadBodiesAnswerTheErrorBodyAndStoreNothing) {
  const std::vector<BadBody> cases{
      {"not JSON", "{content", "application/json", "BAD_REQUEST", nullptr},
      {"not an object", R"(["hi"])", "application/json", "BAD_REQUEST", nullptr},
      {"not declared as JSON", R"({"content":"hi"})", "text/plain", "BAD_REQUEST", nullptr},
      {"content of the wrong type", R"({"content":5})", "application/json", "INVALID_FORM_BODY",
       "content"},
      {"nonce of the wrong type", R"({"content":"hi","nonce":[]})", "application/json",
       "INVALID_FORM_BODY", "nonce"},
      {"too long", R"({"content":")" + std::string(2001, 'x') + R"("})", "application/json",
       "INVALID_FORM_BODY", "content"},
      {"empty", R"({"content":""})", "application/json", "CANNOT_SEND_EMPTY_MESSAGE", nullptr},
      {"blank", R"({"content":"  \n "})", "application/json", "CANNOT_SEND_EMPTY_MESSAGE", nullptr},
      {"no content", R"({"nonce":"1"})", "application/json", "CANNOT_SEND_EMPTY_MESSAGE", nullptr},
      {"reply to an unknown message",
       R"({"content":"hi","message_reference":{"message_id":"123"}})", "application/json",
       "INVALID_FORM_BODY", "message_reference"},
      {"a forward", R"({"content":"hi","message_reference":{"message_id":"123","type":1}})",
       "application/json", "INVALID_FORM_BODY", "message_reference"},
  };
  for (const auto& bad : cases) {
    // Uses request rather than postJson so that each case can set its own Content-Type, including
    // text/plain.
    const auto result =
        client.request("POST", messagesPath(), bad.body,
                       {{"Authorization", kAdaToken}, {"Content-Type", bad.contentType}});
    expectErrorBody(result, 400, bad.code, bad.fieldPath, bad.name);
  }
  // After every refusal the newest message is still #60, so no refused body was stored.
  EXPECT_EQ(numbers(read("?limit=1")), std::vector<int>{60});
}

// Each case expects a different refusal: a channel the kAlanToken user cannot reach (403), a
// channel id that does not exist (404), and a channel of the wrong kind (400).
TEST_F(InstanceMessagesTest, ChannelsOutsideTheUsersReachAreRefused) {
  const std::string announcements = channelId("Compiler Club", "announcements");
  const std::string lobby = channelId("Nerix Lounge", "Lobby");
  const struct {
    std::string channel;
    std::string token;
    unsigned status;
    const char* code;
  } cases[] = {
      {announcements, kAlanToken, 403, "MISSING_ACCESS"},
      {"42", kAdaToken, 404, "UNKNOWN_CHANNEL"},
      {lobby, kAdaToken, 400, "CANNOT_SEND_MESSAGES_IN_NON_TEXT_CHANNEL"},
  };
  for (const auto& refused : cases) {
    const auto result = client.postJson("/api/v1/channels/" + refused.channel + "/messages",
                                        R"({"content":"hi"})", refused.token);
    // The error code doubles as the failure label.
    expectErrorBody(result, refused.status, refused.code, nullptr, refused.code);
  }
}

// Slowmode holds a member to one message per window; who may manage messages is not held.
TEST_F(InstanceMessagesTest, SlowmodeRefusesASecondMessageWithinItsWindowUnlessBypassed) {
  const std::string hardware = channelId("Retro Computing", "hardware");  // 10 s slowmode
  const auto path = "/api/v1/channels/" + hardware + "/messages";
  ASSERT_EQ(client.postJson(path, R"({"content":"first"})", kKenToken).status, 200u);
  // Sent right after the first message, so it falls inside the window.
  const auto refused = client.postJson(path, R"({"content":"second"})", kKenToken);
  expectErrorBody(refused, 400, "SLOWMODE_RATE_LIMITED", nullptr, "SLOWMODE_RATE_LIMITED");
  // retry_after is in seconds; it must lie in (9, 10] because little time passes between the two
  // posts.
  const auto wait = refused.json().at("retry_after").to_number<double>();
  EXPECT_GT(wait, 9.0);
  EXPECT_LE(wait, 10.0);
  // Ada administers the guild: slowmode does not hold her.
  for (const auto* content : {R"({"content":"one"})", R"({"content":"two"})"}) {
    EXPECT_EQ(client.postJson(path, content, kAdaToken).status, 200u);
  }
}

}  // namespace
}  // namespace nerix::instance::test
