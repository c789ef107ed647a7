// Parents of replies fetched from a real local instance over loopback after a page loads.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "MessageStoreRig.hpp"
#include "constants/ChannelTypes.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"

namespace nerix {
namespace {

using State = MessageReferenceStore::State;

// Seeded #general of Nerix Lounge (60 messages, "#1: …" to "#60: …").
const Snowflake kGeneral(1224327907246080000ULL);
const Snowflake kLounge(1224327403929600000ULL);
const Snowflake kUnknownChannel(777);

class NoGate final : public MessageReferenceStore::Environment {
 public:
  bool isBehindNsfwGate(const ChannelRecord&) const override { return false; }
};

class MessageReferenceNetTest : public ::testing::Test {
 protected:
  MessageReferenceNetTest() : rig(instance.origin() + "/api") {
    rig.http.setAuthTokenProvider([] { return std::optional<std::string>(testing::ADA_TOKEN); });
    controlClient.setBaseUrl(instance.origin() + "/api", 1);
    rig.channels.setChannel(boost::json::object{{"id", kGeneral.toString()},
                                                {"type", ChannelTypes::GUILD_TEXT},
                                                {"guild_id", kLounge.toString()}});
    const auto page = control("GET", "/channels/" + kGeneral.toString() + "/messages?limit=100");
    for (const auto& message : page.as_array()) {
      history.insert(history.begin(), *Snowflake::parse(message.at("id").as_string()));
    }
  }

  boost::json::value control(const std::string& method, const std::string& path,
                             std::optional<boost::json::value> body = std::nullopt) {
    HttpRequestOptions options;
    options.method = method;
    options.url = path.starts_with("/_control") ? instance.origin() + path : path;
    options.timeout = 0;
    if (body) options.body = *body;
    if (!path.starts_with("/_control")) {
      options.headers.emplace_back("Authorization", testing::ADA_TOKEN);
    }
    testing::Started<HttpResponse> started(rig.context, controlClient.request(std::move(options)));
    testing::runUntil(rig.context, nullptr, [&] { return started.done(); });
    return started.get().json;
  }
  // Reads of single messages the instance answered since the last clearing.
  std::vector<std::string> singleMessageReads() {
    std::vector<std::string> targets;
    const auto log = control("GET", "/_control/requests");
    for (const auto& entry : log.at("requests").as_array()) {
      const std::string target(entry.at("target").as_string());
      if (entry.at("method") == "GET" && target.find("/messages/") != std::string::npos) {
        targets.push_back(target);
      }
    }
    return targets;
  }

  // A reply (not on the instance) in #general to `parent` of `channel`, without the parent.
  MessageRecordPtr reply(std::uint64_t id, Snowflake parent, Snowflake channel = kGeneral) {
    auto json = test::messageJson(id, 2, "reply", kGeneral.value());
    json["type"] = 19;
    json["message_reference"] =
        boost::json::object{{"message_id", parent.toString()}, {"channel_id", channel.toString()}};
    return std::make_shared<const MessageRecord>(
        MessageRecord::fromJson(json, rig.users.recordContext()));
  }
  void loadPage(std::vector<MessageRecordPtr> page) {
    references.handleMessagesFetchSuccess(kGeneral, page);
    // Real time only: the requests' time-outs must not fire on virtual time.
    testing::runUntil(rig.context, nullptr, [&] { return references.runningFetches() == 0; });
  }
  State state(Snowflake parent, Snowflake channel = kGeneral) {
    return references.getMessageReference(channel, parent).state;
  }

  testing::InstanceProcess instance;
  test::MessageStoreRig rig;
  HttpTransport controlTransport{rig.context, {}};
  HttpClient controlClient{rig.scheduler, controlTransport};
  NoGate environment;
  MessageReferenceStore references{
      *rig.store, rig.channels, rig.users, rig.http, rig.context.get_executor(), environment};
  std::vector<Snowflake> history;  // oldest first
};

TEST_F(MessageReferenceNetTest, MissingParentsAreFetchedOnceAndGoneOnesAreDeleted) {
  ASSERT_EQ(history.size(), 60u);
  const auto kept = history[5];
  const auto removed = history[6];
  control("POST", "/_control/model",
          boost::json::parse(R"({"action":"delete_message","channel_id":")" + kGeneral.toString() +
                             R"(","message_id":")" + removed.toString() + R"("})"));
  control("DELETE", "/_control/requests");

  loadPage({reply(9001, kept), reply(9002, kept), reply(9003, removed),
            reply(9004, Snowflake(42), kUnknownChannel)});

  const auto loaded = references.getMessageReference(kGeneral, kept);
  EXPECT_EQ(loaded.state, State::LOADED);
  ASSERT_TRUE(loaded.message);
  EXPECT_EQ(loaded.message->content().substr(0, 3), "#6:");
  EXPECT_EQ(references.referenceCount(kGeneral, kept), 2u);
  // The parent deleted before the page loaded answers 404: shown as deleted.
  EXPECT_EQ(state(removed), State::DELETED);
  // A channel the client does not know is not asked.
  EXPECT_EQ(state(Snowflake(42), kUnknownChannel), State::NOT_LOADED);
  // One request per parent, the two replies to the same parent sharing it.
  auto reads = singleMessageReads();
  std::sort(reads.begin(), reads.end());
  std::vector<std::string> expected{
      "/api/v1/channels/" + kGeneral.toString() + "/messages/" + kept.toString(),
      "/api/v1/channels/" + kGeneral.toString() + "/messages/" + removed.toString()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reads, expected);

  // Known now: a later page asks for neither again.
  control("DELETE", "/_control/requests");
  loadPage({reply(9005, kept), reply(9006, removed)});
  EXPECT_TRUE(singleMessageReads().empty());
}

TEST_F(MessageReferenceNetTest, AFailedFetchLeavesTheParentNotLoadedAndIsTriedAgain) {
  const auto parent = history[10];
  control("POST", "/_control/faults",
          boost::json::parse(R"({"method":"GET","path":"/api/v1/channels/*/messages/*",)"
                             R"("kind":"status","status":503,"times":1})"));
  control("DELETE", "/_control/requests");
  loadPage({reply(9101, parent)});
  EXPECT_EQ(state(parent), State::NOT_LOADED);
  EXPECT_EQ(singleMessageReads().size(), 1u);

  // The next page with a reply to it asks again, and this time it arrives.
  loadPage({reply(9102, parent)});
  EXPECT_EQ(state(parent), State::LOADED);
  EXPECT_EQ(singleMessageReads().size(), 2u);
}

}  // namespace
}  // namespace nerix
