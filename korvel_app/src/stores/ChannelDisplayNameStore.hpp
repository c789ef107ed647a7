#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/ChangeNotifier.hpp"
#include "records/ChannelRecord.hpp"

namespace nerix {

class GuildMemberStore;
class RelationshipStore;
class SelectedGuildStore;
class UserStore;

// Names of group DMs that have none of their own, computed from their members' names and kept
// current as channels and users change.
class ChannelDisplayNameStore {
 public:
  // Renders "{resolvedName}'s Group" in the user's language; nullopt when the catalog lacks it.
  using GroupNameTranslator = std::function<std::optional<std::string>(std::string_view name)>;

  // A DM is named after its recipient as the user knows them: a friend's nickname, a member's nick
  // in the selected guild.
  ChannelDisplayNameStore(const UserStore& users, const RelationshipStore& relationships,
                          const GuildMemberStore& members, const SelectedGuildStore& selectedGuild);

  void setI18n(GroupNameTranslator translator);
  // The computed name of an unnamed group DM; nullopt for every other channel.
  std::optional<std::string> getDisplayName(Snowflake channelId) const;
  // Takes a stored channel: an unnamed group DM gets its name, anything else is forgotten.
  void syncChannel(const ChannelRecordPtr& channel);
  void removeChannel(Snowflake channelId);
  // Recomputes every name; called when users' names may have changed.
  void recomputeAll();
  void clear();

  // The name shown for any channel.
  std::string channelName(const ChannelRecord& channel) const;

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  std::string compute(const ChannelRecord& channel) const;
  std::string nameOf(const ChannelRecord& channel, Snowflake userId, bool& known) const;

  const UserStore& users_;
  const RelationshipStore& relationships_;
  const GuildMemberStore& members_;
  const SelectedGuildStore& selectedGuild_;
  GroupNameTranslator translator_;
  std::unordered_map<Snowflake, ChannelRecordPtr> channelSnapshots_;
  std::unordered_map<Snowflake, std::string> displayNames_;
  ChangeNotifier changes_;
};

}  // namespace nerix
