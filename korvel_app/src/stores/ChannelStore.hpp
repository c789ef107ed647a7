#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/Navigator.hpp"
#include "records/ChannelRecord.hpp"

namespace nerix {

class ChannelDisplayNameStore;
class UserStore;

// Every channel the user can see: guild channels and private conversations.
class ChannelStore {
 public:
  // `navigator` leaves a channel the user looked at when it goes.
  ChannelStore(UserStore& users, ChannelDisplayNameStore& displayNames, Navigator& navigator);

  // Sorted by id.
  std::vector<ChannelRecordPtr> channels() const;
  ChannelRecordPtr getChannel(Snowflake id) const;
  // By position (absent counts as 0), then by id as text.
  std::vector<ChannelRecordPtr> getGuildChannels(Snowflake guildId) const;
  // A guild's channels as a list shows them: top-level channels and categories in guild order,
  // each category followed by its channels (depth 1).
  struct TreeEntry {
    ChannelRecordPtr channel;
    int depth = 0;
  };
  std::vector<TreeEntry> getGuildChannelTree(Snowflake guildId) const;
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

  // Replaces everything with `channels` plus the personal notes channel.
  void handleConnectionOpen(const boost::json::array& channels);
  // The same for READY's channels, read completely (their recipients are already in the user
  // store).
  void handleConnectionOpen(std::vector<ChannelRecordPtr> channels);
  // Stores every channel of a created guild.
  void handleGuildCreate(Snowflake guildId, const boost::json::array& channels);
  void handleGuildCreate(std::vector<ChannelRecordPtr> channels);
  void handleGuildDelete(Snowflake guildId);
  void handleChannelCreate(const boost::json::value& channel);
  void handleChannelCreate(ChannelRecordPtr channel);
  // The payload merged into the known record, or the payload itself for a new channel.
  ChannelRecordPtr mergeChannelUpdate(const boost::json::value& channel);
  // The same, building with `context` (whose user cache takes the recipients) and storing
  // nothing; throws JsonTypeError.
  ChannelRecordPtr mergeChannelUpdate(const boost::json::value& channel,
                                      const RecordContext& context) const;
  void handleChannelRecipientAdd(Snowflake channelId, const boost::json::value& user);
  void handleChannelRecipientRemove(Snowflake channelId, const boost::json::value& user);
  void handleChannelDelete(Snowflake channelId);
  void handleMessageCreate(Snowflake channelId, Snowflake messageId);
  void handleGuildRoleDelete(Snowflake guildId, Snowflake roleId);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void store(ChannelRecordPtr channel);
  ChannelRecordPtr build(const boost::json::value& channel);
  bool isCurrentRoute(const std::string& path) const;

  UserStore& users_;
  ChannelDisplayNameStore& displayNames_;
  Navigator& navigator_;
  std::unordered_map<Snowflake, ChannelRecordPtr> channelsById_;
  std::unordered_map<Snowflake, ChannelRecordPtr> optimisticChannelBackups_;
  ChangeNotifier changes_;
};

}  // namespace nerix
