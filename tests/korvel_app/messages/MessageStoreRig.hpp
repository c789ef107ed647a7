#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageJson.hpp"
#include "lib/HttpClient.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix::test {

// A message store with the entity stores it reads, a REST client and hooks a test steers.
struct MessageStoreRig {
  explicit MessageStoreRig(std::string baseUrl = "http://127.0.0.1:9/api") {
    http.setBaseUrl(std::move(baseUrl), 1);
    MessageStore::Hooks hooks;
    hooks.currentChannelId = [this] { return current; };
    hooks.isConnected = [this] { return connected; };
    hooks.isAtBottom = [this](Snowflake) { return atBottom; };
    hooks.clearScrollPosition = [this](Snowflake id) { clearedScroll.push_back(id); };
    hooks.storeBottomScrollPosition = [this](Snowflake id) { forcedBottom.push_back(id); };
    hooks.selectedGuildId = [this] { return selectedGuild; };
    hooks.selectedChannelId = [this](Snowflake) { return selectedChannel; };
    hooks.isBehindNsfwGate = [this](const ChannelRecord&) { return nsfwGated; };
    hooks.readStateLastMessageId = [this](Snowflake) { return readStateLast; };
    hooks.messagesLoaded = [this](const MessageStore::LoadedPage& page) {
      loadedPages.push_back(page);
    };
    hooks.ensureMembersLoaded = [this](Snowflake guild, const std::vector<Snowflake>& ids) {
      memberRequests.emplace_back(guild, ids);
    };
    // Virtual time moves freely in these tests: a request never times out on it.
    hooks.requestTimeoutMs = 0;
    store = std::make_unique<MessageStore>(users, channels, guilds, relationships, http,
                                           context.get_executor(), hooks);
    subscription = store->subscribe([this] { ++notifications; });
  }

  // Declared first: pending work on the loop goes last.
  boost::asio::io_context context;
  ManualScheduler scheduler{0};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  UserStore users;
  RelationshipStore relationships{users};
  GuildMemberStore members{users, scheduler};
  SelectedGuildStore selectedGuildStore;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuildStore};
  ChannelStore channels{users, names};
  GuildStore guilds;
  std::optional<Snowflake> current;
  bool connected = true;
  bool atBottom = true;
  std::optional<Snowflake> readStateLast;
  std::optional<std::string> selectedGuild;
  std::optional<Snowflake> selectedChannel;
  bool nsfwGated = false;
  std::vector<Snowflake> clearedScroll;
  std::vector<Snowflake> forcedBottom;
  std::vector<MessageStore::LoadedPage> loadedPages;
  std::vector<std::pair<Snowflake, std::vector<Snowflake>>> memberRequests;
  std::unique_ptr<MessageStore> store;
  ChangeNotifier::Subscription subscription;
  int notifications = 0;
};

}  // namespace nerix::test
