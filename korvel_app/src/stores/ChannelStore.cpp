/*
 * Owns every known channel record by id and builds sorted views from them: guild lists, a category
 * tree, private channels and a DM list by recent activity. Records are immutable, so every change
 * builds a new ChannelRecord, often by merging a partial JSON object with withUpdates, and store()
 * keeps ChannelDisplayNameStore in step before inserting. Building from JSON goes through the
 * UserStore's record context, and users_.flushChanges() follows so that users added while reading
 * are announced. A deletion can be optimistic, with a backup kept until it is confirmed or rolled
 * back. When the channel being viewed goes away, the client is sent to another route.
 */
#include "stores/ChannelStore.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <unordered_set>

#include "constants/ChannelTypes.hpp"
#include "records/RecordReader.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace {
// Ascending Snowflake order, so map iteration order never shows in results.
std::vector<ChannelRecordPtr> sortedById(std::vector<ChannelRecordPtr> channels) {
  std::sort(channels.begin(), channels.end(),
            [](const ChannelRecordPtr& a, const ChannelRecordPtr& b) { return a->id() < b->id(); });
  return channels;
}
}  // namespace

ChannelStore::ChannelStore(UserStore& users, ChannelDisplayNameStore& displayNames,
                           Navigator& navigator)
    : users_(users), displayNames_(displayNames), navigator_(navigator) {}

std::vector<ChannelRecordPtr> ChannelStore::channels() const {
  std::vector<ChannelRecordPtr> all;
  all.reserve(channelsById_.size());
  for (const auto& [id, channel] : channelsById_) all.push_back(channel);
  return sortedById(std::move(all));
}

ChannelRecordPtr ChannelStore::getChannel(Snowflake id) const {
  const auto found = channelsById_.find(id);
  return found == channelsById_.end() ? nullptr : found->second;
}

std::vector<ChannelRecordPtr> ChannelStore::getGuildChannels(Snowflake guildId) const {
  std::vector<ChannelRecordPtr> channels;
  for (const auto& [id, channel] : channelsById_) {
    if (channel->guildId() == guildId) channels.push_back(channel);
  }
  // Sorted by position, with ties broken by the id as text: with equal positions, id 10 comes
  // before 9 because "10" < "9".
  std::sort(channels.begin(), channels.end(),
            [](const ChannelRecordPtr& a, const ChannelRecordPtr& b) {
              if (a->position() != b->position()) return a->position() < b->position();
              return a->id().toString() < b->id().toString();
            });
  return channels;
}

// Each top-level channel is followed by its children at depth 1. A channel stays at depth 0 when
// it has no parent or its parent is not a category of this guild, and categories themselves are
// never nested. Example: category C (position 0) with text channel T, plus a loose channel L,
// gives [C 0, T 1, L 0].
std::vector<ChannelStore::TreeEntry> ChannelStore::getGuildChannelTree(Snowflake guildId) const {
  const auto sorted = getGuildChannels(guildId);
  std::unordered_map<Snowflake, std::vector<ChannelRecordPtr>> children;
  std::unordered_set<Snowflake> categories;
  for (const auto& channel : sorted) {
    if (channel->type() == ChannelTypes::GUILD_CATEGORY) categories.insert(channel->id());
  }
  std::vector<ChannelRecordPtr> top;
  for (const auto& channel : sorted) {
    const auto parent = channel->parentId();
    if (parent && categories.contains(*parent) && channel->type() != ChannelTypes::GUILD_CATEGORY) {
      children[*parent].push_back(channel);
    } else {
      top.push_back(channel);
    }
  }
  std::vector<TreeEntry> tree;
  tree.reserve(sorted.size());
  for (const auto& channel : top) {
    tree.push_back({channel, 0});
    for (const auto& child : children[channel->id()]) tree.push_back({child, 1});
  }
  return tree;
}

std::vector<ChannelRecordPtr> ChannelStore::getPrivateChannels() const {
  std::vector<ChannelRecordPtr> channels;
  for (const auto& [id, channel] : channelsById_) {
    if (channel->isPrivate()) channels.push_back(channel);
  }
  return sortedById(std::move(channels));
}

std::vector<ChannelRecordPtr> ChannelStore::dmChannels() const {
  std::vector<ChannelRecordPtr> channels;
  for (const auto& [id, channel] : channelsById_) {
    if (channel->isDM() || channel->isGroupDM()) channels.push_back(channel);
  }
  // Channels with a last message come first, newest message time first, with the larger message id
  // breaking ties. Channels without one follow, newest creation first, then by descending id.
  std::sort(channels.begin(), channels.end(),
            [](const ChannelRecordPtr& a, const ChannelRecordPtr& b) {
              const auto lastA = a->lastMessageId();
              const auto lastB = b->lastMessageId();
              if (lastA && lastB) {
                if (lastA->timestamp() != lastB->timestamp()) {
                  return lastA->timestamp() > lastB->timestamp();
                }
                return *lastA > *lastB;
              }
              // When only one side has a last message, that side sorts first.
              if (lastA || lastB) return lastA.has_value();
              if (a->createdAt() != b->createdAt()) return a->createdAt() > b->createdAt();
              return a->id() > b->id();
            });
  return channels;
}

// The user store's changes from reading recipients are flushed right after the record is built.
ChannelRecordPtr ChannelStore::build(const boost::json::value& channel) {
  auto record = std::make_shared<const ChannelRecord>(
      ChannelRecord::fromJson(channel, users_.recordContext()));
  users_.flushChanges();
  return record;
}

void ChannelStore::store(ChannelRecordPtr channel) {
  const Snowflake id = channel->id();
  // The display name store is synced first, so its observers may be notified before this map holds
  // the new record.
  displayNames_.syncChannel(channel);
  channelsById_.insert_or_assign(id, std::move(channel));
}

// Returns the built record so the caller can use it without looking it up again.
ChannelRecordPtr ChannelStore::setChannel(const boost::json::value& channel) {
  auto record = build(channel);
  setChannel(record);
  return record;
}

void ChannelStore::setChannel(ChannelRecordPtr channel) {
  if (!channel) return;
  store(std::move(channel));
  changes_.notifyChanged();
}

void ChannelStore::removeChannelOptimistically(Snowflake id) {
  const auto found = channelsById_.find(id);
  if (found == channelsById_.end()) return;
  // try_emplace keeps the first backup if one is already stored for this id.
  optimisticChannelBackups_.try_emplace(id, found->second);
  channelsById_.erase(found);
  changes_.notifyChanged();
}

void ChannelStore::rollbackChannelDeletion(Snowflake id) {
  const auto backup = optimisticChannelBackups_.find(id);
  if (backup == optimisticChannelBackups_.end()) return;
  auto channel = backup->second;
  optimisticChannelBackups_.erase(backup);
  // Restored through setChannel, so the display name store is synced again and observers notified.
  setChannel(std::move(channel));
}

void ChannelStore::clearOptimisticallyRemovedChannel(Snowflake id) {
  optimisticChannelBackups_.erase(id);
}

// Every channel is read with one record context and the users are flushed once, before delegating
// to the record overload.
void ChannelStore::handleConnectionOpen(const boost::json::array& channels) {
  std::vector<ChannelRecordPtr> built;
  built.reserve(channels.size());
  const RecordContext context = users_.recordContext();
  for (const auto& payload : channels) {
    built.push_back(
        std::make_shared<const ChannelRecord>(ChannelRecord::fromJson(payload, context)));
  }
  // Recipients went into the user store as the channels were built; observers hear once.
  users_.flushChanges();
  handleConnectionOpen(std::move(built));
}

// A full reset: channels, backups and cached display names are dropped first. Reserving one extra
// slot makes room for the personal notes channel, which is added with the current user's id as its
// id when that user is known.
void ChannelStore::handleConnectionOpen(std::vector<ChannelRecordPtr> channels) {
  channelsById_.clear();
  optimisticChannelBackups_.clear();
  displayNames_.clear();
  channelsById_.reserve(channels.size() + 1);
  for (auto& channel : channels) store(std::move(channel));
  if (const auto me = users_.currentUserId()) {
    const RecordContext context = users_.recordContext();
    const boost::json::object notes{{"id", me->toString()},
                                    {"type", ChannelTypes::DM_PERSONAL_NOTES}};
    store(std::make_shared<const ChannelRecord>(ChannelRecord::fromJson(notes, context)));
  }
  changes_.notifyChanged();
}

// Channels are added without clearing what is held; the guild id is passed to fromJson so each
// record carries it.
void ChannelStore::handleGuildCreate(Snowflake guildId, const boost::json::array& channels) {
  const RecordContext context = users_.recordContext();
  for (const auto& payload : channels) {
    store(
        std::make_shared<const ChannelRecord>(ChannelRecord::fromJson(payload, context, guildId)));
  }
  users_.flushChanges();
  changes_.notifyChanged();
}

void ChannelStore::handleGuildCreate(std::vector<ChannelRecordPtr> channels) {
  for (auto& channel : channels) store(std::move(channel));
  changes_.notifyChanged();
}

void ChannelStore::handleGuildDelete(Snowflake guildId) {
  const auto removed = std::erase_if(
      channelsById_, [guildId](const auto& entry) { return entry.second->guildId() == guildId; });
  if (removed > 0) changes_.notifyChanged();
}

void ChannelStore::handleChannelCreate(const boost::json::value& channel) {
  setChannel(build(channel));
}

void ChannelStore::handleChannelCreate(ChannelRecordPtr channel) {
  setChannel(std::move(channel));
}

// Returns the merged record without storing it; the caller decides whether to pass it to
// setChannel.
ChannelRecordPtr ChannelStore::mergeChannelUpdate(const boost::json::value& channel) {
  auto merged = mergeChannelUpdate(channel, users_.recordContext());
  users_.flushChanges();
  return merged;
}

// A known channel has the payload merged into it; an unknown one is read whole from the payload.
ChannelRecordPtr ChannelStore::mergeChannelUpdate(const boost::json::value& channel,
                                                  const RecordContext& context) const {
  const RecordReader reader(channel, "Channel");
  const auto existing = getChannel(reader.requireSnowflake("id"));
  if (!existing)
    return std::make_shared<const ChannelRecord>(ChannelRecord::fromJson(channel, context));
  return std::make_shared<const ChannelRecord>(existing->withUpdates(channel, context));
}

void ChannelStore::handleChannelRecipientAdd(Snowflake channelId, const boost::json::value& user) {
  const auto channel = getChannel(channelId);
  if (!channel) return;
  boost::json::object partial;
  boost::json::array recipients;
  // The recipients list is rebuilt from users in the store, then the new user is appended;
  // recipients not found in the user store are left out of the rebuilt list.
  for (const Snowflake id : channel->recipientIds()) {
    if (const auto known = users_.getUser(id)) recipients.push_back(known->toJSON());
  }
  recipients.push_back(user);
  partial["recipients"] = std::move(recipients);
  setChannel(
      std::make_shared<const ChannelRecord>(channel->withUpdates(partial, users_.recordContext())));
  users_.flushChanges();
}

void ChannelStore::handleChannelRecipientRemove(Snowflake channelId,
                                                const boost::json::value& user) {
  const auto channel = getChannel(channelId);
  if (!channel) return;
  const Snowflake userId = RecordReader(user, "User").requireSnowflake("id");
  // When the current user is the one removed, the whole channel is dropped, and the client leaves
  // it if that channel is being viewed.
  if (users_.currentUserId() == userId) {
    channelsById_.erase(channelId);
    displayNames_.removeChannel(channelId);
    changes_.notifyChanged();
    if (isCurrentRoute("/channels/@me/" + channelId.toString())) {
      navigator_.navigate("/channels/@me");
    }
    return;
  }
  boost::json::array recipients;
  for (const Snowflake id : channel->recipientIds()) {
    if (id == userId) continue;
    const auto known = users_.getUser(id);
    // Recipients unknown to the user store are kept as objects holding only their id.
    recipients.push_back(known ? boost::json::value(known->toJSON())
                               : boost::json::value(boost::json::object{{"id", id.toString()}}));
  }
  boost::json::object partial;
  partial["recipients"] = std::move(recipients);
  setChannel(
      std::make_shared<const ChannelRecord>(channel->withUpdates(partial, users_.recordContext())));
}

// Matches the path itself or anything below it: "/channels/@me/5" matches "/channels/@me/5/123"
// but not "/channels/@me/55".
bool ChannelStore::isCurrentRoute(const std::string& path) const {
  const std::string current = navigator_.currentPath();
  return current == path || current.starts_with(path + "/");
}

void ChannelStore::handleChannelDelete(Snowflake channelId) {
  // The backup is dropped even when the channel is no longer held, which is the case after an
  // optimistic removal; this event confirms it.
  optimisticChannelBackups_.erase(channelId);
  const auto channel = getChannel(channelId);
  if (!channel) return;
  channelsById_.erase(channelId);
  displayNames_.removeChannel(channelId);
  changes_.notifyChanged();
  const std::string guildPart =
      channel->guildId() ? channel->guildId()->toString() : std::string("@me");
  if (!isCurrentRoute("/channels/" + guildPart + "/" + channelId.toString())) return;
  if (!channel->guildId()) {
    navigator_.navigate("/channels/@me");
    return;
  }
  // The deleted channel is already erased, so the first non-category channel in guild order is
  // another channel; with none left, the client goes to "/channels/@me".
  for (const auto& sibling : getGuildChannels(*channel->guildId())) {
    if (!sibling->isGuildCategory()) {
      navigator_.navigate("/channels/" + guildPart + "/" + sibling->id().toString());
      return;
    }
  }
  navigator_.navigate("/channels/@me");
}

void ChannelStore::handleMessageCreate(Snowflake channelId, Snowflake messageId) {
  const auto channel = getChannel(channelId);
  // A message already recorded as the last one causes no new record and no notification.
  if (!channel || channel->lastMessageId() == messageId) return;
  const boost::json::object partial{{"last_message_id", messageId.toString()}};
  setChannel(
      std::make_shared<const ChannelRecord>(channel->withUpdates(partial, users_.recordContext())));
}

void ChannelStore::handleGuildRoleDelete(Snowflake guildId, Snowflake roleId) {
  bool changed = false;
  const RecordContext context = users_.recordContext();
  // Only channels of this guild with an overwrite for the role are rebuilt, each without that
  // overwrite; observers hear once at the end.
  for (auto& [id, channel] : channelsById_) {
    if (channel->guildId() != guildId || !channel->getOverwrite(roleId)) continue;
    boost::json::array overwrites;
    for (const auto& overwrite : channel->permissionOverwrites()) {
      if (overwrite.id() != roleId) overwrites.push_back(overwrite.toJSON());
    }
    boost::json::object partial;
    partial["permission_overwrites"] = std::move(overwrites);
    channel = std::make_shared<const ChannelRecord>(channel->withUpdates(partial, context));
    changed = true;
  }
  if (changed) changes_.notifyChanged();
}

void ChannelStore::clear() {
  channelsById_.clear();
  optimisticChannelBackups_.clear();
  displayNames_.clear();
  // Notifies even when nothing was held.
  changes_.notifyChanged();
}

}  // namespace nerix
