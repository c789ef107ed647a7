/*
 * Tests MessageRecord from end to end: parsing full and minimal payloads, caching of authors,
 * derived flags and states, generated embed ids, reaction edits, partial updates and rejected
 * payloads. Every record is built through the fixture's message helper, so the shared
 * RecordContext and MapUserCache record which users parsing wrote. Each with* method is checked to
 * return a new record and leave the base unchanged. Most tests start from kMessage and compare
 * with equals, and round trips go through toJSON.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "constants/MessageTypes.hpp"
#include "korvel_app/records/ExpectRejected.hpp"
#include "korvel_app/records/MapUserCache.hpp"
#include "lib/NerixError.hpp"
#include "records/MessageRecord.hpp"

namespace nerix {
namespace {

// Fills every member the tests read. The flags value 4100 is 4096 + 4, the two bits that the
// type-and-flags table below maps to silent and suppressEmbeds. The thumbs reaction starts at
// count 2 with me, and the custom party emoji (id 55) starts at count 1 without me.
const char* const kMessage = R"({
  "id": "600", "channel_id": "300", "guild_id": "100",
  "author": {"id": "8", "username": "trin"}, "type": 19, "flags": 4100, "pinned": true,
  "mention_everyone": false, "content": "look <@7>", "timestamp": "2024-01-01T00:00:00Z",
  "edited_timestamp": "2024-01-01T00:01:00Z",
  "mentions": [{"id": "7", "username": "neo"}], "mention_roles": ["201"],
  "mention_channels": [{"id": "301"}],
  "embeds": [{"type": "rich", "title": "A"}, {"type": "rich", "title": "B"}],
  "attachments": [{"id": "1", "filename": "a.png"}],
  "stickers": [{"id": "2", "name": "wave", "animated": false}],
  "reactions": [{"emoji": {"id": null, "name": "👍"}, "count": 2, "me": true},
                {"emoji": {"id": "55", "name": "party"}, "count": 1}],
  "message_reference": {"message_id": "599", "channel_id": "300", "guild_id": "100", "type": 0},
  "referenced_message": {"id": "599", "channel_id": "300",
                         "author": {"id": "9", "username": "morph"}, "content": "first",
                         "timestamp": "2023-12-31T00:00:00Z"},
  "call": {"participants": ["7", "8"], "ended_timestamp": null},
  "nonce": "123", "loggingName": "reply"
})";

class MessageRecordTest : public ::testing::Test {
 protected:
  MessageRecordTest() {
    context.instanceId = "nerix.test";
    context.currentUserId = Snowflake(7);
    context.users = &users;
    // Author 66 is the only blocked id, and the blocked-author case checks it.
    context.isBlocked = [](Snowflake id) { return id == Snowflake(66); };
  }
  // skipCaching defaults to false, so unless a test asks otherwise, parsing writes the author and
  // mentioned users into users.
  MessageRecord message(const char* json, bool skipCaching = false) {
    return MessageRecord::fromJson(boost::json::parse(json), context, skipCaching);
  }

  MapUserCache users;
  RecordContext context;
};

TEST_F(MessageRecordTest, BuildsFromFullAndMinimalPayloads) {
  const auto full = message(kMessage);
  EXPECT_EQ(full.id(), Snowflake(600));
  EXPECT_EQ(full.author()->username(), "trin");
  // Timestamps are milliseconds since the epoch: 2024-01-01T00:00:00Z is 1704067200000, and the
  // edit one minute later adds 60000 to give 1704067260000.
  EXPECT_EQ(full.timestamp(), 1704067200000);
  EXPECT_EQ(full.editedTimestamp(), 1704067260000);
  ASSERT_EQ(full.mentions().size(), 1u);
  EXPECT_EQ(full.mentionRoles(), std::vector<Snowflake>{Snowflake(201)});
  EXPECT_EQ(full.attachments().size(), 1u);
  EXPECT_EQ(full.stickerItems().size(), 1u);
  ASSERT_EQ(full.reactions().size(), 2u);
  EXPECT_EQ(full.messageReference()->messageId, Snowflake(599));
  ASSERT_NE(full.referencedMessage(), nullptr);
  EXPECT_EQ(full.referencedMessage()->content(), "first");
  ASSERT_TRUE(full.call());
  EXPECT_EQ(full.call()->participants.size(), 2u);
  // A payload with no state member comes out as SENT.
  EXPECT_EQ(full.state(), "SENT");
  EXPECT_EQ(full.nonce(), "123");
  EXPECT_EQ(full.loggingName(), "reply");
  // The author and the mentioned user were cached; the referenced message's author was not.
  EXPECT_EQ(users.getUser(Snowflake(8)), full.author());
  EXPECT_NE(users.getUser(Snowflake(7)), nullptr);
  EXPECT_EQ(users.getUser(Snowflake(9)), nullptr);
  // Serializing with toJSON and parsing again must rebuild an equal record.
  EXPECT_TRUE(MessageRecord::fromJson(full.toJSON(), context).equals(full));

  const auto minimal =
      message(R"({"id": "601", "channel_id": "300", "author": {"id": "8", "username": "trin"}})");
  // Missing optional members become empty optionals, empty lists or null pointers, never parse
  // errors.
  EXPECT_FALSE(minimal.guildId());
  EXPECT_TRUE(minimal.mentions().empty());
  EXPECT_TRUE(minimal.embeds().empty());
  EXPECT_TRUE(minimal.reactions().empty());
  EXPECT_FALSE(minimal.messageReference());
  EXPECT_EQ(minimal.referencedMessage(), nullptr);
  EXPECT_EQ(minimal.messageSnapshots(), nullptr);
  EXPECT_FALSE(minimal.call());
  EXPECT_FALSE(minimal.blocked());
  EXPECT_TRUE(MessageRecord::fromJson(minimal.toJSON(), context).equals(minimal));
}

TEST_F(MessageRecordTest, ChoosesTheAuthorRecord) {
  const auto webhook = message(R"({"id": "1", "channel_id": "2", "webhook_id": "3",
      "author": {"id": "3", "username": "hook"}})");
  EXPECT_EQ(webhook.author()->username(), "hook");
  EXPECT_EQ(users.getUser(Snowflake(3)), nullptr);  // webhook authors are never cached

  // With skipCaching set, neither the author nor the mentioned user is written, so the cache stays
  // empty.
  const auto skipped = message(R"({"id": "1", "channel_id": "2",
      "author": {"id": "4", "username": "quiet"}, "mentions": [{"id": "5", "username": "m"}]})",
                               true);
  EXPECT_EQ(skipped.author()->username(), "quiet");
  EXPECT_EQ(users.size(), 0u);

  const auto blocked = message(R"({"id": "1", "channel_id": "2",
      "author": {"id": "66", "username": "agent"}})");
  // blocked comes from context.isBlocked applied to the author id, here 66.
  EXPECT_TRUE(blocked.blocked());
}

TEST_F(MessageRecordTest, DerivesTypeFlagsAndState) {
  struct Case {
    const char* extra;
    bool user, clientSystem, suppressEmbeds, silent, sending, sent, failed, editing;
  };
  // In this table, types 0, 19 and 99 are user messages and 7 and 3 are not, and only 99 is also a
  // client system message. Flag 4 sets suppressEmbeds, 4096 sets silent, and 4100 sets both.
  // Without a state member, a record counts as sent.
  const Case cases[] = {
      {R"("type": 0)", true, false, false, false, false, true, false, false},
      {R"("type": 19, "flags": 4, "state": "SENDING")", true, false, true, false, true, false,
       false, false},
      {R"("type": 99, "flags": 4096, "state": "FAILED")", true, true, false, true, false, false,
       true, false},
      {R"("type": 7, "flags": 4100, "state": "EDITING")", false, false, true, true, false, false,
       false, true},
      {R"("type": 3)", false, false, false, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    const auto json =
        std::string(R"({"id":"1","channel_id":"2","author":{"id":"8","username":"t"},)") + c.extra +
        "}";
    SCOPED_TRACE(json);
    const auto record = message(json.c_str());
    EXPECT_EQ(record.isUserMessage(), c.user);
    // In every case here, isSystemMessage is the negation of isUserMessage.
    EXPECT_EQ(record.isSystemMessage(), !c.user);
    EXPECT_EQ(record.isClientSystemMessage(), c.clientSystem);
    EXPECT_EQ(record.suppressEmbeds(), c.suppressEmbeds);
    EXPECT_EQ(record.suppressNotifications(), c.silent);
    EXPECT_EQ(record.isSilent(), c.silent);
    EXPECT_EQ(record.isSending(), c.sending);
    EXPECT_EQ(record.isSent(), c.sent);
    EXPECT_EQ(record.hasFailed(), c.failed);
    EXPECT_EQ(record.isEditing(), c.editing);
  }
  const auto full = message(kMessage);
  EXPECT_TRUE(full.isAuthor(Snowflake(8)));
  // kMessage's author is 8, so asking about user 7 gives false.
  EXPECT_FALSE(full.isCurrentUserAuthor(Snowflake(7)));
  // 4100 contains the 4096 bit.
  EXPECT_TRUE(full.hasFlag(4096));
  // A custom emoji is found by its id even under another name, a unicode emoji by its name, and a
  // name-only lookup of party misses the id-55 reaction.
  EXPECT_EQ(full.getReaction(ReactionEmoji{std::nullopt, "👍", false})->count, 2);
  EXPECT_EQ(full.getReaction(ReactionEmoji{Snowflake(55), "renamed", false})->count, 1);
  EXPECT_EQ(full.getReaction(ReactionEmoji{std::nullopt, "party", false}), nullptr);
  // Two nulls mean no change, one null means a change, and a record compared with itself means
  // none.
  EXPECT_FALSE(MessageRecord::hasRenderChanges(nullptr, nullptr));
  EXPECT_TRUE(MessageRecord::hasRenderChanges(&full, nullptr));
  EXPECT_FALSE(MessageRecord::hasRenderChanges(&full, &full));
}

// Embeds receive generated ids that start with embed_ and depend on their content. The same
// content in another message gets the same id, different content gets a different one, and ids
// sent in an update are not treated as a change.
TEST_F(MessageRecordTest, EqualEmbedsShareIds) {
  const auto a = message(kMessage);
  const auto b = message(R"({"id": "700", "channel_id": "300",
      "author": {"id": "8", "username": "trin"},
      "embeds": [{"type": "rich", "title": "B"}, {"type": "rich", "title": "C"}]})");
  // a's second embed has the same content as b's first, {rich, B}, so the two share an id.
  const auto idA = a.embeds().at(1).at("id");
  EXPECT_EQ(b.embeds().at(0).at("id"), idA);
  EXPECT_NE(b.embeds().at(1).at("id"), idA);
  EXPECT_NE(a.embeds().at(0).at("id"), idA);
  EXPECT_EQ(std::string_view(idA.as_string()).substr(0, 6), "embed_");
  // An embed that changes only its id is the same embed.
  const auto updated = a.withUpdates(
      boost::json::parse(
          R"({"embeds": [{"type": "rich", "title": "A", "id": "x"}, {"id": "y", "type": "rich", "title": "B"}]})"),
      context);
  EXPECT_TRUE(updated.equals(a));
}

TEST_F(MessageRecordTest, AddsAndRemovesReactions) {
  // kMessage has thumbs at count 2 with me, and party at count 1 without me.
  const auto base = message(kMessage);
  const ReactionEmoji thumbs{std::nullopt, "👍", false};
  const ReactionEmoji party{Snowflake(55), "party", false};
  const ReactionEmoji fresh{std::nullopt, "🎉", false};
  struct Case {
    const char* name;
    ReactionEmoji emoji;
    bool add, isMe;
    std::optional<std::int64_t> count;  // nullopt: the reaction is gone
    std::optional<bool> me;
  };
  // Adding mine when me is already set leaves the count unchanged, while another user's reaction
  // adds one. Removing mine lowers the count and clears me. A reaction whose count reaches zero is
  // dropped.
  const Case cases[] = {
      {"add mine again", thumbs, true, true, 2, true},
      {"add another's", thumbs, true, false, 3, true},
      {"remove mine", thumbs, false, true, 1, std::nullopt},
      {"remove another's", thumbs, false, false, 1, true},
      // I never reacted with party: removing mine changes nothing and keeps it at 1.
      {"remove mine I never made", party, false, true, 1, std::nullopt},
      {"remove the last", party, false, false, std::nullopt, std::nullopt},
      {"add mine to another's", party, true, true, 2, true},
      {"add new mine", fresh, true, true, 1, true},
      {"add new other", fresh, true, false, 1, std::nullopt},
      {"remove unknown", fresh, false, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto next = base.withReaction(c.emoji, c.add, c.isMe);
    const auto* reaction = next.getReaction(c.emoji);
    if (!c.count) {
      EXPECT_EQ(reaction, nullptr);
      continue;
    }
    ASSERT_NE(reaction, nullptr);
    EXPECT_EQ(reaction->count, *c.count);
    EXPECT_EQ(reaction->me, c.me);
  }
  // A {count 1, me} reaction goes away when I remove mine.
  const auto single = base.withReaction(fresh, true, true).withReaction(fresh, false, true);
  EXPECT_EQ(single.getReaction(fresh), nullptr);
  // Removing a reaction that does not exist gives a record equal to the base.
  EXPECT_TRUE(base.withReaction(fresh, false, true).equals(base));
  // withoutReactionEmoji drops the whole thumbs entry whatever its count, while base itself keeps
  // both reactions.
  EXPECT_EQ(base.withoutReactionEmoji(thumbs).reactions().size(), 1u);
  EXPECT_EQ(base.reactions().size(), 2u);
}

TEST_F(MessageRecordTest, UpdatesKeepIdentityAndFollowMemberRules) {
  const auto base = message(kMessage);
  struct Case {
    const char* partial;
    std::function<void(const MessageRecord&)> check;
  };
  // The id, channel_id and timestamp members in a partial are ignored, so the first case equals
  // base. Null on the mention members clears them, but null on content, edited_timestamp or pinned
  // keeps the old values. An empty attachments list replaces the old list.
  const Case cases[] = {
      {R"({"id": "1", "channel_id": "2", "timestamp": "2030-01-01T00:00:00Z"})",
       [&](const auto& m) { EXPECT_TRUE(m.equals(base)); }},
      {R"({"mention_everyone": null, "mentions": null, "mention_roles": null})",
       [](const auto& m) {
         EXPECT_FALSE(m.mentionEveryone());
         EXPECT_TRUE(m.mentions().empty());
         EXPECT_TRUE(m.mentionRoles().empty());
       }},
      {R"({"mention_everyone": true})", [](const auto& m) { EXPECT_TRUE(m.mentionEveryone()); }},
      {R"({"content": null, "edited_timestamp": null, "pinned": null})",
       [](const auto& m) {
         EXPECT_EQ(m.content(), "look <@7>");
         EXPECT_TRUE(m.editedTimestamp());
         EXPECT_TRUE(m.pinned());
       }},
      {R"({"content": "edited", "state": "EDITING", "attachments": []})",
       [](const auto& m) {
         EXPECT_EQ(m.content(), "edited");
         EXPECT_TRUE(m.isEditing());
         EXPECT_TRUE(m.attachments().empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partial);
    c.check(base.withUpdates(boost::json::parse(c.partial), context));
  }
  // Updates never write users into the cache.
  const auto before = users.puts();
  base.withUpdates(boost::json::parse(R"({"mentions": [{"id": "77", "username": "new"}],
      "author": {"id": "78", "username": "other"}})"),
                   context);
  // The put counter, not the cache size, shows that withUpdates wrote nothing, not even users that
  // are new.
  EXPECT_EQ(users.puts(), before);
}

TEST_F(MessageRecordTest, RejectsMalformedPayloadsNamingTheMember) {
  struct Case {
    const char* json;
    const char* member;
  };
  // Each payload pairs with the member its failure concerns: the required members id, channel_id
  // and author, an unknown state, a non-object embed, a reaction without emoji and an unparsable
  // timestamp. The last case is reported as channel_id because the nested referenced message lacks
  // that member.
  const Case cases[] = {
      {R"({"channel_id": "2", "author": {"id": "8", "username": "t"}})", "id"},
      {R"({"id": "1", "author": {"id": "8", "username": "t"}})", "channel_id"},
      {R"({"id": "1", "channel_id": "2"})", "author"},
      {R"({"id": "1", "channel_id": "2", "author": {"id": "8", "username": "t"}, "state": "LOST"})",
       "state"},
      {R"({"id": "1", "channel_id": "2", "author": {"id": "8", "username": "t"}, "embeds": [1]})",
       "embeds"},
      {R"({"id": "1", "channel_id": "2", "author": {"id": "8", "username": "t"},
           "reactions": [{"count": 1}]})",
       "emoji"},
      {R"({"id": "1", "channel_id": "2", "author": {"id": "8", "username": "t"},
           "timestamp": "noon"})",
       "timestamp"},
      {R"({"id": "1", "channel_id": "2", "author": {"id": "8", "username": "t"},
           "referenced_message": {"id": "0"}})",
       "channel_id"},
  };
  testing::expectRejected(cases, [&](const char* json) { message(json); });
}

}  // namespace
}  // namespace nerix
