// 10 000 reaction events (adds and removes of 5 emojis by 50 users) over 20 messages of one
// channel, through the client core's gateway dispatcher into the message store's window and the
// store of who reacted.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/ManualScheduler.hpp"
#include "records/MessageRecord.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace {

using namespace nerix;
namespace json = boost::json;

// Event e goes to message e % 20, emoji e % 5 and user 100 + (7e % 50). Because 5 divides 20 and
// 7e % 50 repeats every 50 events, the same message, emoji and user triple recurs every 100
// events.
constexpr std::uint64_t kMessages = 20;
constexpr std::uint64_t kUsers = 50;
constexpr std::uint64_t kEmojis = 5;
constexpr std::uint64_t kEvents = 10'000;
constexpr std::uint64_t kChannel = 1'000'000;
constexpr std::uint64_t kFirstMessage = 10'000'000;
constexpr std::uint64_t kFirstUser = 100;

// A text and a number, built by appending (GCC 12 at -O3 warns about "text" + std::string).
std::string numbered(std::string_view text, std::uint64_t number) {
  std::string out(text);
  out.append(std::to_string(number));
  return out;
}

json::object user(std::uint64_t id) {
  return json::object{
      {"id", std::to_string(id)}, {"username", numbered("user", id)}, {"discriminator", "0001"}};
}

// Every message is authored by the first user, the one who becomes the current user below.
json::object message(std::uint64_t id) {
  return json::object{{"id", std::to_string(id)},
                      {"channel_id", std::to_string(kChannel)},
                      {"author", user(kFirstUser)},
                      {"type", 0},
                      {"content", numbered("Something to react to: ", id)},
                      {"timestamp", "2024-01-01T00:00:00.000Z"}};
}

void BM_ReactionEventsThroughDispatch(benchmark::State& state) {
  boost::asio::io_context context;
  ManualScheduler scheduler;
  const auto storage = AppStorage::inMemory();
  ClientCore core(context, scheduler, *storage, nullptr, ClientCore::Options{});
  // The first user is the current user; the other 49 are added as user updates, so every reacting
  // user is known.
  core.users().handleConnectionOpen(json::value(user(kFirstUser)));
  for (std::uint64_t u = 1; u < kUsers; ++u)
    core.users().handleUserUpdate(json::value(user(kFirstUser + u)));
  // The channel's window holds the 20 messages, as a loaded page left it.
  ChannelMessages::LoadResult page;
  for (std::uint64_t m = 0; m < kMessages; ++m) {
    // m = 0 builds id 10,000,019 and m = 19 builds 10,000,000, so the page lists the newest
    // message first.
    page.newMessages.push_back(std::make_shared<const MessageRecord>(MessageRecord::fromJson(
        json::value(message(kFirstMessage + kMessages - 1 - m)), core.users().recordContext())));
  }
  core.messages().getMessages(Snowflake(kChannel));
  core.messages().handleLoadMessagesSuccess(Snowflake(kChannel), page);
  // Stops with an error if the oldest message, the one read again after timing, did not land in
  // the window.
  if (!core.messages().getMessage(Snowflake(kChannel), Snowflake(kFirstMessage))) {
    state.SkipWithError("the window does not hold the messages");
    return;
  }
  // Mostly adds, every fourth a removal; parsed once, dispatched as the socket hands them over.
  struct Event {
    const char* name;
    json::value payload;
  };
  std::vector<Event> events;
  events.reserve(kEvents);
  for (std::uint64_t e = 0; e < kEvents; ++e) {
    const auto emoji = numbered("e", e % kEmojis);
    json::object payload{{"channel_id", std::to_string(kChannel)},
                         {"message_id", std::to_string(kFirstMessage + e % kMessages)},
                         {"user_id", std::to_string(kFirstUser + (e * 7) % kUsers)},
                         {"emoji", json::object{{"id", nullptr}, {"name", emoji}}}};
    // Every fourth event, where e % 4 == 3 (events 3, 7, 11, ...), is a removal.
    events.push_back({e % 4 == 3 ? "MESSAGE_REACTION_REMOVE" : "MESSAGE_REACTION_ADD",
                      json::value(std::move(payload))});
  }
  // One dispatch context serves every event of every iteration.
  DispatchContext dispatch;
  for (auto _ : state) {
    // The stores are not reset between iterations, so each iteration replays the same adds and
    // removals onto the state the previous one left.
    for (const auto& event : events)
      core.dispatcher().dispatch(event.name, event.payload, dispatch);
    benchmark::DoNotOptimize(core.messageReactions().size());
  }
  const auto shown = core.messages().getMessage(Snowflake(kChannel), Snowflake(kFirstMessage));
  // Reported once after timing: how many reactions the first message shows, or 0 if the message is
  // gone.
  state.counters["reactions_on_first_message"] =
      static_cast<double>(shown ? shown->reactions().size() : 0);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents));
}
BENCHMARK(BM_ReactionEventsThroughDispatch)->Unit(benchmark::kMillisecond);

}  // namespace
