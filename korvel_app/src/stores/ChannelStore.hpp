#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/ChannelRecord.hpp"

namespace nerix {

class ChannelDisplayNameStore;
class UserStore;

// Every channel the user can see: guild channels and private conversations.
class ChannelStore {
 public:
  struct Hooks {
    // The client's current path, and a way to go elsewhere.
    std::function<std::string()> currentPath;
    std::function<void(const std::string&)> navigate;
  };

  ChannelStore(UserStore& users, ChannelDisplayNameStore& displayNames, Hooks hooks = {});

  // Sorted by id.
  std::vector<ChannelRecordPtr> channels() const;
  ChannelRecordPtr getChannel(Snowflake id) const;
  // By position (absent counts as 0), then by id as text.
  std::vector<ChannelRecordPtr> getGuildChannels(Snowflake guildId) const;
  std::vector<ChannelRecordPtr> getPrivateChannels() const;
  // DMs and group DMs, the most recently active first.
  std::vector<ChannelRecordPtr> dmChannels() const;
  std::size_t size() const { return channelsById_.size(); }

  // Stores a channel payload (or a record) as it is.
  ChannelRecordPtr setChannel(const boost::json::value& channel);
  void setChannel(ChannelRecordPtr channel);

  void removeChannelOptimistically(Snowflake id);
  void rollbackChannelDeletion(Snowflake id);
  void clearOptimisticallyRemovedChannel(Snowflake id);

  // A channel payload as READY lists it; a guild's channels take the guild's id.
  struct ListedChannel {
    const boost::json::value* payload = nullptr;
    std::optional<Snowflake> guildId;
  };

  // Replaces everything with `channels` plus the personal notes channel.
  void handleConnectionOpen(const std::vector<ListedChannel>& channels);
  void handleConnectionOpen(const boost::json::array& channels);
  // Stores every channel of a created guild.
  void handleGuildCreate(Snowflake guildId, const boost::json::array& channels);
  void handleGuildDelete(Snowflake guildId);
  void handleChannelCreate(const boost::json::value& channel);
  void handleChannelCreate(ChannelRecordPtr channel);
  // The payload merged into the known record, or the payload itself for a new channel.
  ChannelRecordPtr mergeChannelUpdate(const boost::json::value& channel);
  void handleChannelRecipientAdd(Snowflake channelId, const boost::json::value& user);
  void handleChannelRecipientRemove(Snowflake channelId, const boost::json::value& user);
  void handleChannelDelete(Snowflake channelId);
  void handleMessageCreate(Snowflake channelId, Snowflake messageId);
  void handleGuildRoleDelete(Snowflake guildId, Snowflake roleId);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }
  ChangeNotifier& changes() { return changes_; }

 private:
  void store(ChannelRecordPtr channel);
  ChannelRecordPtr build(const boost::json::value& channel);
  bool isCurrentRoute(const std::string& path) const;

  UserStore& users_;
  ChannelDisplayNameStore& displayNames_;
  Hooks hooks_;
  std::unordered_map<Snowflake, ChannelRecordPtr> channelsById_;
  std::unordered_map<Snowflake, ChannelRecordPtr> optimisticChannelBackups_;
  ChangeNotifier changes_;
};

}  // namespace nerix
