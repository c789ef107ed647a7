// Message content of a channel view rendered by the client core: 50 typical messages parsed,
// rendered into render trees over the stores a READY filled, and serialised as the JSON the
// message list sends.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "MarkdownCorpus.hpp"
#include "ReadyGenerator.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "markdown_parser/EmojiProvider.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace {

using namespace nerix;

constexpr std::size_t VIEW = 50;

// A client core whose stores hold a mid-sized account, and chat messages whose mentions name
// its users and channels.
struct World {
  World() {
    markdown::setEmojiProvider(markdown::UnicodeEmojis::makeProvider());
    const auto shape = ::bench::midSizedAccount();
    const auto ready = boost::json::parse(::bench::generateReadyText(shape));
    std::optional<std::string> sessionId;
    DispatchContext context;
    context.lastReadySessionId = &sessionId;
    core->dispatcher().dispatch("READY", ready, context);

    for (const auto& channel : core->channels().channels()) {
      if (channel->guildId() && channel->isGuildText()) {
        options.channelId = channel->id();
        options.guildId = channel->guildId();
        break;
      }
    }
    std::vector<std::string> userIds;
    for (const auto& user : core->users().getUsers()) {
      userIds.push_back(user->id().toString());
      if (userIds.size() == 64) break;
    }
    // Corpus messages (every 100th is at the length limit): mentions point at known entities.
    const std::regex user("<@[0-9]+>");
    const std::regex channel("<#[0-9]+>");
    for (const auto& text : nerix::bench::generateChatCorpus(1000)) {
      auto known =
          std::regex_replace(text, user, "<@" + userIds[messages.size() % userIds.size()] + ">");
      known = std::regex_replace(known, channel, "<#" + options.channelId->toString() + ">");
      messages.push_back(std::move(known));
    }
    options.context = markdown::RenderContext::STANDARD_WITH_JUMBO;
  }
  ~World() { markdown::setEmojiProvider(nullptr); }

  boost::asio::io_context loop;
  ManualScheduler scheduler;
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ClientCore> core =
      std::make_unique<ClientCore>(loop, scheduler, *storage, nullptr, ClientCore::Options{});
  markdown::RenderOptions options;
  std::vector<std::string> messages;
};

World& world() {
  static World instance;
  return instance;
}

std::size_t renderView(const World& w, std::size_t first) {
  boost::json::array view;
  view.reserve(VIEW);
  for (std::size_t i = 0; i < VIEW; ++i) {
    const auto& text = w.messages[(first + i) % w.messages.size()];
    view.push_back(w.core->messageRenderer().render(text, w.options).toJson());
  }
  return boost::json::serialize(view).size();
}

// The same 50 messages again (a view re-publishing): the parser's inline memo answers.
void BM_Render50MessagesAgain(benchmark::State& state) {
  auto& w = world();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = renderView(w, 1);
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Render50MessagesAgain)->Unit(benchmark::kMicrosecond);

// Each iteration 50 messages the renderer has not seen recently (scrolling through history),
// one of them at the length limit.
void BM_Render50NewMessages(benchmark::State& state) {
  auto& w = world();
  std::size_t first = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = renderView(w, first);
    first += VIEW;
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Render50NewMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
