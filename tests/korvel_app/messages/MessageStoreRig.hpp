/*
 * Builds a MessageStore from real entity stores, an HTTP client and one io_context, plus a
 * MessageEnvironment that answers the store's questions from plain fields and records what the
 * store tells it. A test sets fields such as connected or readStateLast, drives the store, then
 * reads the recorded vectors and the notification count. Member order matters: the loop, scheduler
 * and transport come before the client and stores built on them, and the store is made in the
 * constructor once everything it takes exists. The reference members alias the environment's
 * fields, so tests write rig.connected rather than rig.environment.connected.
 */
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
#include "support/StoreDoubles.hpp"

namespace nerix::test {

// The message store's surroundings with every answer a test sets.
class MessageEnvironment final : public MessageStore::Environment {
 public:
  std::optional<Snowflake> currentChannelId() const override { return current; }
  std::optional<std::string> selectedGuildId() const override { return selectedGuild; }
  // Ignores its argument and gives every caller the same answer.
  std::optional<Snowflake> selectedChannelId(Snowflake) const override { return selectedChannel; }
  bool isConnected() const override { return connected; }
  // One answer for every channel, like readStateLastMessageId below.
  bool isAtBottom(Snowflake) const override { return atBottom; }
  void clearScrollPosition(Snowflake id) override { clearedScroll.push_back(id); }
  void storeBottomScrollPosition(Snowflake id) override { forcedBottom.push_back(id); }
  bool isBehindNsfwGate(const ChannelRecord&) const override { return nsfwGated; }
  std::optional<Snowflake> readStateLastMessageId(Snowflake) const override {
    return readStateLast;
  }
  // Each call appends a copy of the page, so a test can count loads and inspect them.
  void messagesLoaded(const MessageStore::LoadedPage& page) override {
    loadedPages.push_back(page);
  }
  void ensureMembersLoaded(Snowflake guild, const std::vector<Snowflake>& ids) override {
    memberRequests.emplace_back(guild, ids);
  }
  void removeRouteMessageId(Snowflake id) override { routeMessageIdsRemoved.push_back(id); }
  void clearStickyUnread(Snowflake id) override { stickyUnreadCleared.push_back(id); }

  // connected and atBottom start true, so a fresh rig acts as online with every channel at the
  // bottom; MessageStoreTest relies on this when a select trims a window.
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
  std::vector<Snowflake> routeMessageIdsRemoved;
  std::vector<Snowflake> stickyUnreadCleared;
};

// A message store with the entity stores it reads, a REST client and hooks a test steers.
struct MessageStoreRig {
  // MessageStoreTest keeps the default base URL; the network test passes its instance's /api.
  explicit MessageStoreRig(std::string baseUrl = "http://127.0.0.1:9/api") {
    http.setBaseUrl(std::move(baseUrl), 1);
    MessageStore::Options options;
    // Virtual time moves freely in these tests: a request never times out on it.
    options.requestTimeoutMs = 0;
    store = std::make_unique<MessageStore>(users, channels, guilds, relationships, http,
                                           context.get_executor(), environment, options);
    // Counts every change the store announces; the subscription is kept in the rig next to the
    // store.
    subscription = store->subscribe([this] { ++notifications; });
  }

  // Declared first: pending work on the loop goes last.
  boost::asio::io_context context;
  ManualScheduler scheduler{0};
  // The store's transport shares the loop that tests pump with runUntil or poll.
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  testing::RecordingNavigator navigator;
  testing::RecordingMemberRequests guildMemberRequests;
  UserStore users{testing::localInstance()};
  RelationshipStore relationships{users};
  GuildMemberStore members{users, scheduler, guildMemberRequests};
  SelectedGuildStore selectedGuildStore;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuildStore};
  ChannelStore channels{users, names, navigator};
  GuildStore guilds{testing::localInstance(), navigator};
  // What the store reads and tells, as the tests steer and observe it.
  MessageEnvironment environment;
  // Declared after environment, so each reference binds to a constructed field.
  std::optional<Snowflake>& current = environment.current;
  bool& connected = environment.connected;
  bool& atBottom = environment.atBottom;
  std::optional<Snowflake>& readStateLast = environment.readStateLast;
  std::optional<std::string>& selectedGuild = environment.selectedGuild;
  std::optional<Snowflake>& selectedChannel = environment.selectedChannel;
  bool& nsfwGated = environment.nsfwGated;
  std::vector<Snowflake>& clearedScroll = environment.clearedScroll;
  std::vector<Snowflake>& forcedBottom = environment.forcedBottom;
  std::vector<MessageStore::LoadedPage>& loadedPages = environment.loadedPages;
  std::vector<std::pair<Snowflake, std::vector<Snowflake>>>& memberRequests =
      environment.memberRequests;
  // Declared after everything it is built from, so it is destroyed before them.
  std::unique_ptr<MessageStore> store;
  ChangeNotifier::Subscription subscription;
  int notifications = 0;
};

}  // namespace nerix::test
