// The write path of messages against a real local instance on virtual time: the one queue with
// its rate limits, failures and retries, shared deletes, the dialogs and local messages, and what
// a session's end drops.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "actions/LoginFlow.hpp"
#include "actions/MessageActionCreators.hpp"
#include "constants/MessageStates.hpp"
#include "korvel_app/messages/MessageWriteFixture.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/HttpClient.hpp"
#include "stores/DialogStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"

namespace nerix {
namespace {

namespace json = boost::json;
using Actions = MessageActionCreators;

using testing::GENERAL;
using testing::MESSAGES_PATH;
using testing::MessageWriteTest;
using testing::RANDOM;

struct RateLimitCase {
  const char* name;
  const char* fault;  // the 429 answer
  std::int64_t retryMs;
  const char* dialogText;
};

class RateLimitedSend : public MessageWriteTest,
                        public ::testing::WithParamInterface<RateLimitCase> {};

// A 429 keeps the send at the head of the queue: it goes again after `retry_after` (100 ms when
// that is 0 or absent), before the send queued after it, and the user is told to wait.
TEST_P(RateLimitedSend, IsRetriedAtTheHeadOfTheQueueAfterItsWait) {
  const auto& c = GetParam();
  addFault(c.fault);
  std::optional<std::optional<json::value>> first;
  std::optional<std::optional<json::value>> second;
  startSend(GENERAL, "first in line", first);
  startSend(GENERAL, "second in line", second);
  run([&] { return !core->dialogs().dialogs().empty(); });
  ASSERT_EQ(dialogTitles(), std::vector<std::string>{"You're sending messages too quickly"});
  EXPECT_EQ(core->dialogs().dialogs().front().text, c.dialogText);
  EXPECT_EQ(shownWithContent("first in line")->state(), MessageStates::SENDING);

  // Nothing goes out before the wait is over: only a timer could send it.
  scheduler.advanceBy(c.retryMs - 1);
  for (int i = 0; i < 20; ++i) context.poll();
  EXPECT_EQ(messagePosts(), std::vector<std::string>{"fault"});

  scheduler.advanceBy(1);
  run([&] { return first && second; });
  ASSERT_TRUE(first->has_value());
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ(messagePosts(), (std::vector<std::string>{"fault", "sent", "sent"}));
  EXPECT_EQ(channelContents(GENERAL, 2),
            (std::vector<std::string>{"first in line", "second in line"}));
}

const RateLimitCase RATE_LIMITS[] = {
    {"RetryAfterTwoAndAHalfSeconds",
     R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "rate_limit",
         "retry_after": 2.5, "times": 1})",
     2500, "You're being rate limited. Please wait 3 seconds before trying again."},
    {"RetryAfterZero",
     R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "rate_limit",
         "retry_after": 0, "times": 1})",
     100, "You're being rate limited. Please wait 0 seconds before trying again."},
    {"NoRetryAfter",
     R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "respond",
         "status": 429, "body": {"code": "RATE_LIMITED", "message": "Slow down"}, "times": 1})",
     // The REST client itself holds the route for 5 s when a 429 names no wait.
     5000, "You're being rate limited. Please wait 0 seconds before trying again."},
};
INSTANTIATE_TEST_SUITE_P(Table, RateLimitedSend, ::testing::ValuesIn(RATE_LIMITS),
                         [](const auto& c) { return std::string(c.param.name); });

// A text send that fails stays in the list, marked failed, with the dialog; retrying sends it
// again in the same place, and the service's copy replaces it once.
TEST_F(MessageWriteTest, AFailedSendStaysFailedAndItsRetryTakesItsPlace) {
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "status",
               "status": 500, "times": 1})");
  const auto sent = await(core->messageActions().sendMessage(GENERAL, "try me twice"));
  EXPECT_FALSE(sent.has_value());
  const auto failed = shownWithContent("try me twice");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state(), MessageStates::FAILED);
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Your message didn't go through"});

  const auto retried = await(core->messageActions().retryMessage(GENERAL, failed->id()));
  ASSERT_TRUE(retried.has_value());
  run([&] {
    const auto shown = shownWithContent("try me twice");
    return shown && shown->state() == MessageStates::SENT;
  });
  const auto window = core->messages().getCachedMessages(GENERAL);
  EXPECT_EQ(std::count_if(window->toArray().begin(), window->toArray().end(),
                          [](const auto& m) { return m->content() == "try me twice"; }),
            1);
  EXPECT_EQ(channelContents(GENERAL, 1), std::vector<std::string>{"try me twice"});
}

// Some refusals are told in the channel by a local message, without a dialog.
TEST_F(MessageWriteTest, ARecipientWhoCannotBeReachedIsToldInTheChannel) {
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "status",
               "status": 403, "code": "CANNOT_SEND_MESSAGES_TO_USER", "times": 1})");
  EXPECT_FALSE(await(core->messageActions().sendMessage(GENERAL, "hello?")).has_value());
  EXPECT_TRUE(core->dialogs().dialogs().empty());
  const auto window = core->messages().getCachedMessages(GENERAL);
  const auto& last = window->toArray().back();
  EXPECT_EQ(last->author()->username(), "Nerixbot");
  EXPECT_EQ(last->type(), Actions::CLIENT_SYSTEM);
  EXPECT_TRUE(last->content().starts_with("Your message could not be delivered."));
}

// Deletes of one message at the same time share one request; a message the service no longer
// has counts as deleted, without a dialog.
TEST_F(MessageWriteTest, DeletesOfOneMessageShareOneRequestAndAMissingOneIsNoFailure) {
  const auto sent = await(core->messageActions().sendMessage(GENERAL, "short-lived"));
  ASSERT_TRUE(sent.has_value());
  const auto id = *Snowflake::parse(sent->at("id").as_string());
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(context, core->messageActions().deleteMessage(GENERAL, id),
                          [&](std::exception_ptr error) { done += error ? 100 : 1; });
  }
  run([&] { return done == 2; });
  int deletes = 0;
  const auto log = control.get("/_control/requests").json();
  for (const auto& entry : log.at("requests").as_array()) {
    if (entry.at("method") == "DELETE") ++deletes;
  }
  EXPECT_EQ(deletes, 1);

  await(core->messageActions().deleteMessage(GENERAL, id));
  EXPECT_TRUE(core->dialogs().dialogs().empty());
}

// When the session ends, what waits in the queue is dropped: nothing goes out later.
TEST_F(MessageWriteTest, ClearingTheQueueDropsWaitingSendsAndCutsTheRetryShort) {
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "rate_limit",
               "retry_after": 10, "times": 1})");
  std::optional<std::optional<json::value>> first;
  std::optional<std::optional<json::value>> second;
  startSend(GENERAL, "never 1", first);
  startSend(GENERAL, "never 2", second);
  run([&] { return !core->dialogs().dialogs().empty(); });
  core->messageActions().clear();
  run([&] { return first && second; });
  EXPECT_FALSE(first->has_value());
  EXPECT_FALSE(second->has_value());
  scheduler.advanceBy(20'000);
  for (int i = 0; i < 20; ++i) context.poll();
  EXPECT_EQ(messagePosts(), std::vector<std::string>{"fault"});
}

TEST(MessageWriteBody, FieldsAreWrittenOnlyUnderTheirConditions) {
  Actions::SendRequest plain;
  plain.nonce = Snowflake(42);
  plain.content = "hi";
  plain.allowedMentions = json::object{{"replied_user", true}};
  EXPECT_EQ(json::serialize(Actions::createMessageBody(plain)), R"({"content":"hi","nonce":"42"})");

  auto reply = plain;
  reply.messageReference = json::object{{"channel_id", "1"}, {"message_id", "2"}, {"type", 0}};
  reply.flags = 0;
  const auto replyBody = Actions::createMessageBody(reply);
  EXPECT_EQ(replyBody.at("allowed_mentions"), (json::object{{"replied_user", true}}));
  EXPECT_EQ(replyBody.at("flags"), 0);

  auto quiet = plain;
  quiet.content.clear();
  quiet.allowedMentions = json::object{{"replied_user", false}};
  quiet.stickers = {std::make_shared<const StickerRecord>(
      StickerRecord::fromJson(json::object{{"id", "7"}, {"name", "wave"}}, Snowflake(1)))};
  quiet.tts = true;
  EXPECT_EQ(
      json::serialize(Actions::createMessageBody(quiet)),
      R"({"nonce":"42","allowed_mentions":{"replied_user":false},"sticker_ids":["7"],"tts":true})");
}

TEST(MessageWriteBody, SilentPrefixAndWaitWording) {
  const auto silent = Actions::normaliseContent("@silent hush");
  EXPECT_EQ(silent.content, "hush");
  EXPECT_EQ(silent.flags, Actions::SUPPRESS_NOTIFICATIONS);
  const auto loud = Actions::normaliseContent("@silenthush");
  EXPECT_EQ(loud.content, "@silenthush");
  EXPECT_EQ(loud.flags, 0);
  const std::pair<double, const char*> waits[] = {{1, "1 second"},
                                                  {2.5, "3 seconds"},
                                                  {60, "1 minute"},
                                                  {61, "1 minute and 1 second"},
                                                  {75, "1 minute and 15 seconds"},
                                                  {121, "2 minutes and 1 second"},
                                                  {150, "2 minutes and 30 seconds"},
                                                  {180, "3 minutes"}};
  for (const auto& [seconds, text] : waits) EXPECT_EQ(Actions::durationText(seconds), text);
}

}  // namespace
}  // namespace nerix
