// 5000 MESSAGE_CREATE events spread over 500 channels, through the channel message windows.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <vector>

#include "constants/ChannelTypes.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/HttpClient.hpp"
#include "lib/InstanceDomain.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/Navigator.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GuildMemberRequests.hpp"

namespace {

using namespace nerix;

// Events go to channels round-robin (event e goes to channel e % 500), so each channel receives 10
// of the 5000 events per iteration.
constexpr std::uint64_t kChannels = 500;
constexpr std::uint64_t kEvents = 5000;
// Channel ids (1,000,000 to 1,000,499) and message ids (from 10,000,000 up) sit in separate
// ranges, so the two never collide.
constexpr std::uint64_t kFirstChannel = 1'000'000;
constexpr std::uint64_t kFirstMessage = 10'000'000;

// The author cycles through seven users, 100 to 106, by id % 7; for id 10,000,003 that is
// 10,000,003 % 7 = 6, so user 106.
boost::json::object messagePayload(std::uint64_t id, std::uint64_t channel) {
  const auto author = 100 + id % 7;
  return boost::json::object{
      {"id", std::to_string(id)},
      {"channel_id", std::to_string(channel)},
      {"author", boost::json::object{{"id", std::to_string(author)},
                                     {"username", "user" + std::to_string(author)},
                                     {"discriminator", "0001"}}},
      {"type", 0},
      {"content", "A message of ordinary length, with a few words in it: " + std::to_string(id)},
      {"timestamp", "2024-01-01T00:00:00.000Z"},
      {"mentions", boost::json::array()},
      {"embeds", boost::json::array()},
      {"attachments", boost::json::array()}};
}

// Every channel's window at the bottom, 60 messages each, as a user who looked at them left it.
void BM_ReceiveIntoWindows(benchmark::State& state) {
  // The record context handed to every fromJson call below; only its instance id is filled in.
  RecordContext context;
  context.instanceId = "nerix.test";
  std::vector<ChannelMessages> windows;
  std::uint64_t nextId = kFirstMessage;
  // Each channel takes 60 consecutive ids: channel 0 gets 10,000,000 to 10,000,059 and channel 1
  // starts at 10,000,060. After all 500 channels nextId is 10,030,000, so every event below is
  // newer than any loaded message.
  for (std::uint64_t c = 0; c < kChannels; ++c) {
    ChannelMessages::LoadResult page;
    for (int i = 0; i < 60; ++i) {
      page.newMessages.push_back(std::make_shared<const MessageRecord>(
          MessageRecord::fromJson(messagePayload(nextId++, kFirstChannel + c), context)));
    }
    // loadComplete returns the filled window, and that result is what gets stored; the fresh
    // ChannelMessages for the channel id is only its starting point.
    windows.push_back(ChannelMessages(Snowflake(kFirstChannel + c)).loadComplete(page));
  }
  std::vector<MessageRecordPtr> events;
  // Records are built before timing, so the loop measures receiveMessage and not the JSON
  // conversion.
  for (std::uint64_t e = 0; e < kEvents; ++e) {
    events.push_back(std::make_shared<const MessageRecord>(
        MessageRecord::fromJson(messagePayload(nextId++, kFirstChannel + e % kChannels), context)));
  }
  for (auto _ : state) {
    // Copying the prepared windows gives every iteration the same 60-message starting state;
    // receiving straight into windows would let each iteration build on the last. The copy itself
    // is part of the timed work.
    auto current = windows;
    for (std::uint64_t e = 0; e < kEvents; ++e) {
      auto& window = current[e % kChannels];
      // receiveMessage returns a new window that replaces the old one in the copy, so the next
      // event for this channel, 500 events later, sees it.
      window = window.receiveMessage(events[e], true, ChannelMessages::BOTTOM_KEEP);
    }
    // Keeps the copied windows observable so the work done on them cannot be dropped.
    benchmark::DoNotOptimize(current.data());
  }
  // Items per iteration are the 5000 events, so the reported rate is events per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents));
}
BENCHMARK(BM_ReceiveIntoWindows)->Unit(benchmark::kMillisecond);

// Nowhere to go and nobody to ask: the benchmark measures the stores alone.
class StillNavigator final : public nerix::Navigator {
 public:
  std::string currentPath() const override { return "/channels/@me"; }
  void navigate(std::string) override {}
};
class NoMemberRequests final : public nerix::GuildMemberRequests {
 public:
  void requestGuildMembers(const nerix::GuildMemberRequest&) override {}
};
// One instance domain object, shared by the UserStore and the GuildStore built below.
const nerix::FixedInstanceDomain LOCAL_INSTANCE("localhost");
// A message store whose channels are all at the bottom and connected, with nothing else around.
class BenchMessageEnvironment final : public nerix::MessageStore::Environment {
 public:
  // No channel is current or selected, every channel reports being at the bottom, the connection
  // is up, and each notification hook ignores its call.
  std::optional<nerix::Snowflake> currentChannelId() const override { return std::nullopt; }
  std::optional<std::string> selectedGuildId() const override { return std::nullopt; }
  std::optional<nerix::Snowflake> selectedChannelId(nerix::Snowflake) const override {
    return std::nullopt;
  }
  bool isConnected() const override { return true; }
  bool isAtBottom(nerix::Snowflake) const override { return true; }
  void clearScrollPosition(nerix::Snowflake) override {}
  void storeBottomScrollPosition(nerix::Snowflake) override {}
  bool isBehindNsfwGate(const nerix::ChannelRecord&) const override { return false; }
  std::optional<nerix::Snowflake> readStateLastMessageId(nerix::Snowflake) const override {
    return std::nullopt;
  }
  void messagesLoaded(const nerix::MessageStore::LoadedPage&) override {}
  void ensureMembersLoaded(nerix::Snowflake, const std::vector<nerix::Snowflake>&) override {}
  void removeRouteMessageId(nerix::Snowflake) override {}
  void clearStickyUnread(nerix::Snowflake) override {}
};

// The store's MESSAGE_CREATE handler with wire payloads: 50 of the 500 channels have a window
// (the cache's bound); every event also moves its channel's last message id.
void BM_MessageCreateThroughStore(benchmark::State& state) {
  // The loop is never run here, so nothing posted to its executor executes during the benchmark.
  boost::asio::io_context loop;
  ManualScheduler scheduler{0};
  HttpTransport transport{loop, {}};
  HttpClient http{scheduler, transport};
  StillNavigator navigator;
  NoMemberRequests memberRequests;
  BenchMessageEnvironment environment;
  // Each store takes references to stores declared above it, so this order must hold; as locals
  // they are destroyed in reverse order, dependents first.
  UserStore users{LOCAL_INSTANCE};
  RelationshipStore relationships{users};
  GuildMemberStore members{users, scheduler, memberRequests};
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuild};
  ChannelStore channels{users, names, navigator};
  GuildStore guilds{LOCAL_INSTANCE, navigator};
  // The current user (id 1) is set before recordContext is read in the loading step below.
  users.handleConnectionOpen(boost::json::object{{"id", "1"}, {"username", "me"}});
  MessageStore store(users, channels, guilds, relationships, http, loop.get_executor(),
                     environment);
  // All 500 channels are registered as DMs, so the handler finds each event's channel.
  for (std::uint64_t c = 0; c < kChannels; ++c) {
    channels.setChannel(
        boost::json::object{{"id", std::to_string(kFirstChannel + c)}, {"type", ChannelTypes::DM}});
  }
  std::uint64_t nextId = kFirstMessage;
  // Only the last MAX_CHANNELS_IN_MEMORY channels get a loaded window; with that bound at 50, c
  // runs from 450 to 499.
  for (std::uint64_t c = kChannels - ChannelMessagesCache::MAX_CHANNELS_IN_MEMORY; c < kChannels;
       ++c) {
    ChannelMessages::LoadResult page;
    const auto context = users.recordContext();
    for (int i = 0; i < 60; ++i) {
      page.newMessages.push_back(std::make_shared<const MessageRecord>(
          MessageRecord::fromJson(messagePayload(nextId++, kFirstChannel + c), context)));
    }
    store.handleLoadMessagesSuccess(Snowflake(kFirstChannel + c), page);
  }
  // Events stay as JSON values, so, unlike the window benchmark, each handleIncomingMessage call
  // also converts its payload.
  std::vector<boost::json::value> events;
  for (std::uint64_t e = 0; e < kEvents; ++e) {
    events.emplace_back(messagePayload(nextId++, kFirstChannel + e % kChannels));
  }
  // The store is not reset between iterations, so each iteration after the first replays message
  // ids the store has already received.
  for (auto _ : state) {
    for (std::uint64_t e = 0; e < kEvents; ++e) {
      store.handleIncomingMessage(Snowflake(kFirstChannel + e % kChannels), events[e]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents));
}
BENCHMARK(BM_MessageCreateThroughStore)->Unit(benchmark::kMillisecond);

}  // namespace
