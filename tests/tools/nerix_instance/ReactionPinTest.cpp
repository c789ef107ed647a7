// Reactions and pins of the instance: who may do what, what message bodies say, and the events
// readers of the channel get.
#include <gtest/gtest.h>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;

// The emoji as an escaped path segment; shown() is expected to report its name back as the raw
// four bytes, not in this escaped form.
const std::string kThumbs = "%F0%9F%91%8D";

// SetUp fixes the channel and two messages before each test, so every test acts on the same seeded
// message; reactions() and shown() build their paths from the ids captured there.
class InstanceReactionPinTest : public InstanceTest {
 protected:
  void SetUp() override {
    general = channelId("Nerix Lounge", "general");
    // The page must hold at least two messages: index 0 becomes `message` (the one reacted to and
    // pinned), index 1 becomes `older` (the second pin in the paging test).
    const auto page = api(kAdaToken, "GET", "/channels/" + general + "/messages?limit=2").json();
    message = text(page.as_array()[0], "id");
    older = text(page.as_array()[1], "id");
    // Tokens are turned into user ids here because reaction paths and gateway events name users by
    // id.
    ada = userIdOf(kAdaToken);
    alan = userIdOf(kAlanToken);
  }
  // Callers append "/<emoji>/@me" or "/<emoji>/<user id>" for one reaction, "/<emoji>" for all of
  // one emoji, or a query string for the list of reactors.
  std::string reactions(const std::string& id) {
    return "/channels/" + general + "/messages/" + id + "/reactions";
  }
  // The reactions of the message as `token` reads it: emoji name to {count, me}.
  std::map<std::string, std::pair<std::int64_t, bool>> shown(const std::string& token) {
    // The message is fetched again with the reader's own token because `me` differs per reader
    // while `count` does not.
    const auto body = api(token, "GET", "/channels/" + general + "/messages/" + message).json();
    std::map<std::string, std::pair<std::int64_t, bool>> out;
    const auto list = member(body, "reactions");
    // When "reactions" is not an array, the result is an empty map rather than an error.
    if (!list.is_array()) return out;
    for (const auto& reaction : list.as_array()) {
      // The map is keyed by emoji name only, so two reactions sharing a name but not an id would
      // collapse into one entry, the later one winning.
      out[text(member(reaction, "emoji"), "name")] = {member(reaction, "count").as_int64(),
                                                      member(reaction, "me").as_bool()};
    }
    return out;
  }

  std::string general, message, older, ada, alan;
};

// Adding needs ADD_REACTIONS only for a new emoji; others' reactions, an emoji's and all of them
// need MANAGE_MESSAGES; pins need PIN_MESSAGES (or MANAGE_MESSAGES); bad emoji and pages are 400.
TEST_F(InstanceReactionPinTest, EachChangeNeedsItsPermission) {
  // Ada reacts before the overwrite, so the emoji already exists when Alan later joins it without
  // ADD_REACTIONS.
  ASSERT_EQ(api(kAdaToken, "PUT", reactions(message) + "/" + kThumbs + "/@me").status, 204u);
  // @everyone of #general loses ADD_REACTIONS.
  const std::string lounge = guildId("Nerix Lounge");
  // The overwrite is keyed by the guild id, the @everyone entry of the comment above, and only
  // denies; the later cases show the moderator still removing others' reactions and pinning.
  model(json::object{
      {"action", "update_channel"},
      {"channel_id", general},
      {"permission_overwrites",
       json::array{json::object{{"id", lounge}, {"type", 0}, {"allow", "0"}, {"deny", "64"}}}}});
  // `token` is a reference to the shared token constants. A null `code` means only the status is
  // compared.
  struct Case {
    const char* label;
    const std::string& token;
    std::string method;
    std::string path;
    unsigned status;
    const char* code;
  };
  // The cases run in order and share state. Alan joins (count 1 → 2), and only then can the
  // moderator remove Alan's reaction (2 → 1); the moderator's pin also stays in place. "party%3Ax"
  // is a custom emoji whose id is not a number, "%F" is an escape cut short, and message "1" does
  // not exist.
  const Case cases[] = {
      {"a new emoji without ADD_REACTIONS", kAlanToken, "PUT", reactions(message) + "/new/@me", 403,
       "MISSING_PERMISSIONS"},
      {"joining an emoji already there", kAlanToken, "PUT",
       reactions(message) + "/" + kThumbs + "/@me", 204, nullptr},
      {"reacting as somebody else", kAlanToken, "PUT",
       reactions(message) + "/" + kThumbs + "/" + ada, 403, "MISSING_PERMISSIONS"},
      {"removing another's reaction", kAlanToken, "DELETE",
       reactions(message) + "/" + kThumbs + "/" + ada, 403, "MISSING_PERMISSIONS"},
      {"clearing an emoji", kAlanToken, "DELETE", reactions(message) + "/" + kThumbs, 403,
       "MISSING_PERMISSIONS"},
      {"clearing every reaction", kAlanToken, "DELETE", reactions(message), 403,
       "MISSING_PERMISSIONS"},
      {"a custom emoji with a bad id", kAlanToken, "PUT", reactions(message) + "/party%3Ax/@me",
       400, "UNKNOWN_EMOJI"},
      {"a broken escape", kAlanToken, "PUT", reactions(message) + "/%F/@me", 400, "UNKNOWN_EMOJI"},
      {"an unknown message", kAlanToken, "PUT", reactions("1") + "/" + kThumbs + "/@me", 404,
       "UNKNOWN_MESSAGE"},
      {"a moderator removes another's reaction", kGraceToken, "DELETE",
       reactions(message) + "/" + kThumbs + "/" + alan, 204, nullptr},
      {"pinning without PIN_MESSAGES", kAlanToken, "PUT",
       "/channels/" + general + "/pins/" + message, 403, "MISSING_PERMISSIONS"},
      {"a moderator pins", kGraceToken, "PUT", "/channels/" + general + "/pins/" + message, 204,
       nullptr},
      {"a page of no pins", kAlanToken, "GET", "/channels/" + general + "/messages/pins?limit=0",
       400, "INVALID_FORM_BODY"},
      {"a page before no time", kAlanToken, "GET",
       "/channels/" + general + "/messages/pins?before=yesterday", 400, "INVALID_FORM_BODY"},
  };
  // expectErrorBody checks the status and the error code together under the case label; success
  // cases compare only the status and print the body on failure.
  for (const auto& c : cases) {
    const auto result = api(c.token, c.method, c.path);
    if (c.code) {
      expectErrorBody(result, c.status, c.code, nullptr, c.label);
    } else {
      EXPECT_EQ(result.status, c.status) << c.label << ": " << result.body;
    }
  }
  // Each reader sees their own reactions as `me`.
  EXPECT_EQ(
      shown(kAdaToken),
      (std::map<std::string, std::pair<std::int64_t, bool>>{{"\xF0\x9F\x91\x8D", {1, true}}}));
  // Only Ada's reaction is left after the moderator removed Alan's, so the count is 1 for both
  // readers and `me` is true only for Ada.
  EXPECT_EQ(
      shown(kAlanToken),
      (std::map<std::string, std::pair<std::int64_t, bool>>{{"\xF0\x9F\x91\x8D", {1, false}}}));
}

// Who reacted is listed in user id order, `limit` at a time after `after`; pins come newest pin
// first, `limit` at a time before a time.
TEST_F(InstanceReactionPinTest, ListsPageByPage) {
  // Three users react, so a page of two leaves exactly one reactor for the next page.
  for (const auto* token : {&kAlanToken, &kAdaToken, &kGraceToken}) {
    ASSERT_EQ(api(*token, "PUT", reactions(message) + "/" + kThumbs + "/@me").status, 204u);
  }
  const auto first = api(kAdaToken, "GET", reactions(message) + "/" + kThumbs + "?limit=2").json();
  ASSERT_EQ(first.as_array().size(), 2u);
  const std::string second = text(first.as_array()[1], "id");
  // The two ids of the first page come back in ascending order, compared here as strings.
  EXPECT_LT(text(first.as_array()[0], "id"), second);
  // `after` excludes the given id itself: three reactors, two already read, one left.
  const auto rest =
      api(kAdaToken, "GET", reactions(message) + "/" + kThumbs + "?after=" + second).json();
  ASSERT_EQ(rest.as_array().size(), 1u);

  // `older` is pinned first and `message` second, so `message` holds the later pin and heads the
  // newest-first list.
  for (const auto& id : {older, message}) {
    ASSERT_EQ(api(kAdaToken, "PUT", "/channels/" + general + "/pins/" + id).status, 204u);
  }
  const auto pins = "/channels/" + general + "/messages/pins";
  // With limit=1 only `message` comes back, and has_more is true because `older` is still pinned.
  const auto newest = api(kAdaToken, "GET", pins + "?limit=1").json();
  ASSERT_EQ(member(newest, "items").as_array().size(), 1u);
  EXPECT_TRUE(member(newest, "has_more").as_bool());
  const auto pin = member(newest, "items").as_array()[0];
  EXPECT_EQ(text(member(pin, "message"), "id"), message);
  EXPECT_TRUE(member(member(pin, "message"), "pinned").as_bool());
  // The pinned_at string of the last item serves as the `before` cursor. The next page holds only
  // `older`, and has_more is false.
  const auto next = api(kAdaToken, "GET", pins + "?before=" + text(pin, "pinned_at")).json();
  ASSERT_EQ(member(next, "items").as_array().size(), 1u);
  EXPECT_EQ(text(member(member(next, "items").as_array()[0], "message"), "id"), older);
  EXPECT_FALSE(member(next, "has_more").as_bool());
  // A second pin of the same message changes nothing; an unpin takes it off the list.
  EXPECT_EQ(api(kAdaToken, "PUT", "/channels/" + general + "/pins/" + message).status, 204u);
  // The second pin above was a no-op, so the unpin takes the list from two pins to one.
  EXPECT_EQ(api(kAdaToken, "DELETE", "/channels/" + general + "/pins/" + message).status, 204u);
  EXPECT_EQ(member(api(kAdaToken, "GET", pins).json(), "items").as_array().size(), 1u);
}

// Readers of the channel hear of reactions and pins; the message update of a pin carries each
// reader's own `me`.
TEST_F(InstanceReactionPinTest, ReadersHearOfReactionsAndPins) {
  // Both sockets identify before any change so that each of them receives the events that follow.
  TestGatewayClient adaSocket(instance.port());
  TestGatewayClient alanSocket(instance.port());
  ASSERT_FALSE(adaSocket.identify(kAdaToken).is_null());
  ASSERT_FALSE(alanSocket.identify(kAlanToken).is_null());

  // "party%3A42" is the escaped name:id form of a custom emoji; the event reports id "42" and name
  // "party" separately, together with the reacting member.
  ASSERT_EQ(api(kAdaToken, "PUT", reactions(message) + "/party%3A42/@me").status, 204u);
  for (auto* socket : {&adaSocket, &alanSocket}) {
    const auto d = member(socket->waitFor(0, "MESSAGE_REACTION_ADD"), "d");
    EXPECT_EQ(text(d, "user_id"), ada);
    EXPECT_EQ(text(d, "message_id"), message);
    EXPECT_EQ(text(member(d, "emoji"), "id"), "42");
    EXPECT_EQ(text(member(d, "emoji"), "name"), "party");
    EXPECT_EQ(text(member(member(d, "member"), "user"), "id"), ada);
  }
  // The pin sends each socket its own MESSAGE_UPDATE. Ada's copy marks her reaction `me`; Alan's
  // copy does not.
  ASSERT_EQ(api(kAdaToken, "PUT", "/channels/" + general + "/pins/" + message).status, 204u);
  const auto forAda = member(adaSocket.waitFor(0, "MESSAGE_UPDATE"), "d");
  const auto forAlan = member(alanSocket.waitFor(0, "MESSAGE_UPDATE"), "d");
  EXPECT_TRUE(member(forAda, "pinned").as_bool());
  EXPECT_TRUE(member(member(forAda, "reactions").as_array()[0], "me").as_bool());
  EXPECT_FALSE(member(member(forAlan, "reactions").as_array()[0], "me").as_bool());
  // While a pin exists, last_pin_timestamp is a non-empty string.
  const auto pinsUpdate = member(alanSocket.waitFor(0, "CHANNEL_PINS_UPDATE"), "d");
  EXPECT_EQ(text(pinsUpdate, "channel_id"), general);
  EXPECT_FALSE(text(pinsUpdate, "last_pin_timestamp").empty());

  // Without a user segment, the DELETE clears the whole emoji and sends
  // MESSAGE_REACTION_REMOVE_EMOJI. Here Ada is allowed to do this, unlike Alan in the first test.
  ASSERT_EQ(api(kAdaToken, "DELETE", reactions(message) + "/party%3A42").status, 204u);
  EXPECT_EQ(
      text(member(member(alanSocket.waitFor(0, "MESSAGE_REACTION_REMOVE_EMOJI"), "d"), "emoji"),
           "id"),
      "42");
  // After the emoji removal no reactions are left, so a new one is added to give the clear-all
  // something to remove.
  ASSERT_EQ(api(kAdaToken, "PUT", reactions(message) + "/" + kThumbs + "/@me").status, 204u);
  ASSERT_EQ(api(kAdaToken, "DELETE", reactions(message)).status, 204u);
  EXPECT_EQ(text(member(alanSocket.waitFor(0, "MESSAGE_REACTION_REMOVE_ALL"), "d"), "message_id"),
            message);
  // Unpinning the only pin makes last_pin_timestamp null, not an empty string.
  ASSERT_EQ(api(kAdaToken, "DELETE", "/channels/" + general + "/pins/" + message).status, 204u);
  EXPECT_TRUE(
      member(member(alanSocket.waitFor(0, "CHANNEL_PINS_UPDATE"), "d"), "last_pin_timestamp")
          .is_null());
}

}  // namespace
}  // namespace nerix::instance::test
