// The client core's work when the window shows a channel: opening a channel of 50 messages (the
// page read into records, the window filled, the view model's rows and render trees built and
// serialised for the page), and live MESSAGE_CREATE events into the open channel.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "MarkdownCorpus.hpp"
#include "ReadyGenerator.hpp"
#include "components/ClientViews.hpp"
#include "components/ViewSink.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/ManualScheduler.hpp"
#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "stores/messages/MessageRecordContext.hpp"

namespace {

using namespace nerix;
namespace json = boost::json;

constexpr std::size_t PAGE = 50;
constexpr std::int64_t START_MS = 1'700'000'000'000;

// Serialises every update as the shell does before it crosses to the page.
class SerialisingSink final : public ViewSink {
 public:
  void publish(json::object update) override {
    bytes += json::serialize(update).size();
    ++updates;
  }
  std::size_t bytes = 0;
  std::size_t updates = 0;
};

// A client core after a READY of a mid-sized account, its views published to a sink, and chat
// messages (some with replies, attachments and reactions) written by members of its guilds.
struct World {
  World() {
    markdown::setEmojiProvider(markdown::UnicodeEmojis::makeProvider());
    const auto shape = ::bench::midSizedAccount();
    const auto ready = json::parse(::bench::generateReadyText(shape));
    std::optional<std::string> sessionId;
    DispatchContext context;
    context.lastReadySessionId = &sessionId;
    core->dispatcher().dispatch("READY", ready, context);

    for (const auto& channel : core->channels().channels()) {
      if (channel->guildId() && channel->isGuildText()) channels.push_back(channel);
    }
    for (const auto& user : core->users().getUsers()) {
      authors.push_back(json::object{{"id", user->id().toString()},
                                     {"username", user->username()},
                                     {"discriminator", "0"},
                                     {"avatar", "0123456789abcdef0123456789abcdef"}});
      if (authors.size() == 12) break;
    }
    corpus = ::nerix::bench::generateChatCorpus(2000);
  }
  ~World() { markdown::setEmojiProvider(nullptr); }

  // One message as the service sends it; every seventh replies to the one before, every
  // eleventh has an image, every thirteenth reactions.
  json::object message(std::size_t index, const ChannelRecord& channel) {
    const auto ms = START_MS + static_cast<std::int64_t>(index) * 45'000;
    const Snowflake id((static_cast<std::uint64_t>(ms - SNOWFLAKE_EPOCH) << 22) | (index & 0xfff));
    json::object payload{{"id", id.toString()},
                         {"channel_id", channel.id().toString()},
                         {"guild_id", channel.guildId()->toString()},
                         {"author", authors[(index / 3) % authors.size()]},
                         {"type", 0},
                         {"content", corpus[index % corpus.size()]},
                         {"timestamp", isoTime(ms)},
                         {"mentions", json::array()},
                         {"embeds", json::array()},
                         {"attachments", json::array()}};
    if (index % 7 == 6) {
      const Snowflake parent((static_cast<std::uint64_t>(ms - 45'000 - SNOWFLAKE_EPOCH) << 22) |
                             ((index - 1) & 0xfff));
      payload["type"] = 19;
      payload["message_reference"] =
          json::object{{"message_id", parent.toString()}, {"channel_id", channel.id().toString()}};
    }
    if (index % 11 == 10) {
      payload["attachments"] = json::array{json::object{{"id", id.toString()},
                                                        {"filename", "photo.png"},
                                                        {"size", 481'516},
                                                        {"url", "https://media.nerix.test/a.png"},
                                                        {"content_type", "image/png"},
                                                        {"width", 800},
                                                        {"height", 600}}};
    }
    if (index % 13 == 12) {
      payload["reactions"] = json::array{
          json::object{{"emoji", json::object{{"name", "\xF0\x9F\x91\x8D"}}}, {"count", 3}}};
    }
    return payload;
  }

  static std::string isoTime(std::int64_t ms) {
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return buffer;
  }

  // The page of a channel as the history request answers it: newest first.
  json::array pageOf(std::size_t first, const ChannelRecord& channel) {
    json::array page;
    for (std::size_t i = PAGE; i-- > 0;) page.push_back(message(first + i, channel));
    return page;
  }

  // What happens when the answer to the history request arrives: records built, the window
  // filled, and the views published at the end of the frame.
  void openChannel(const ChannelRecord& channel, const std::string& pageText) {
    core->navigation().navigateToGuild(channel.guildId()->toString(), channel.id());
    const auto page = json::parse(pageText);
    const auto window = core->messages().cache().getOrCreate(channel.id());
    const auto context = messageRecordContext(core->users(), core->relationships());
    ChannelMessages::LoadResult load;
    for (const auto& payload : page.as_array()) {
      load.newMessages.push_back(window->recordFor(payload, context));
    }
    load.hasMoreBefore = true;
    core->messages().handleLoadMessagesSuccess(channel.id(), load);
    views->flushAll();
  }

  boost::asio::io_context loop;
  ManualScheduler scheduler{START_MS + 100'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ClientCore> core =
      std::make_unique<ClientCore>(loop, scheduler, *storage, nullptr, ClientCore::Options{});
  SerialisingSink sink;
  std::unique_ptr<ClientViews> views = std::make_unique<ClientViews>(*core, sink);
  std::vector<ChannelRecordPtr> channels;
  std::vector<json::object> authors;
  std::vector<std::string> corpus;
};

World& world() {
  static World instance;
  return instance;
}

// Opening a channel the client has not shown yet: from the history page's text to the
// serialised update of the message list (and the header, sidebar and rail it changes).
void BM_OpenChannelOf50Messages(benchmark::State& state) {
  auto& w = world();
  std::vector<std::string> pages;
  for (std::size_t c = 0; c < w.channels.size(); ++c) {
    pages.push_back(json::serialize(w.pageOf(c * PAGE, *w.channels[c])));
  }
  std::size_t next = 0;
  const auto bytesBefore = w.sink.bytes;
  for (auto _ : state) {
    const auto& channel = *w.channels[next % w.channels.size()];
    if (next >= w.channels.size()) {
      // Seen before: forget its messages so that this is a first visit again.
      state.PauseTiming();
      w.core->messages().cache().clear(channel.id());
      state.ResumeTiming();
    }
    w.openChannel(channel, pages[next % w.channels.size()]);
    ++next;
  }
  state.counters["update_bytes"] =
      static_cast<double>(w.sink.bytes - bytesBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenChannelOf50Messages)->Unit(benchmark::kMillisecond);

// MESSAGE_CREATE into the open channel, one frame apart (the view publishes after each, the
// worst case for the view model); Arg 0 batches every event of a frame's worth of 16 instead.
void BM_MessageCreateIntoOpenChannel(benchmark::State& state) {
  auto& w = world();
  const auto& channel = *w.channels.front();
  w.core->messages().cache().clear(channel.id());
  w.openChannel(channel, json::serialize(w.pageOf(0, channel)));
  const bool framePerEvent = state.range(0) == 1;
  std::size_t index = PAGE;
  DispatchContext context;
  std::optional<std::string> sessionId;
  context.lastReadySessionId = &sessionId;
  for (auto _ : state) {
    // The frame's text as the gateway decoder hands it over.
    state.PauseTiming();
    const auto text = json::serialize(w.message(index++, channel));
    state.ResumeTiming();
    w.core->dispatcher().dispatch("MESSAGE_CREATE", json::parse(text), context);
    if (framePerEvent || index % 16 == 0) w.views->flushAll();
  }
  w.views->flushAll();
  const auto window = w.core->messages().getCachedMessages(channel.id());
  state.counters["window"] = static_cast<double>(window ? window->length() : 0);
}
BENCHMARK(BM_MessageCreateIntoOpenChannel)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
