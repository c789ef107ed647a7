/*
 * Computes and caches names for group DMs that have no name of their own, so views can show
 * something better than a blank title. syncChannel keeps a snapshot of each such channel together
 * with its computed name, recomputeAll reruns the computation over every snapshot, and channelName
 * reads that cache when naming any kind of channel. Names come from the channel's own nicks first,
 * then from the UserStore's display names. A translator must be set through setI18n before any
 * name is computed, since compute throws without one. Observers hear only when a cached name is
 * added, changed or removed.
 */
#include "stores/ChannelDisplayNameStore.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "stores/GuildMemberStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "utils/NicknameUtils.hpp"

namespace nerix {

namespace {
constexpr std::string_view UNNAMED_GROUP = "Unnamed Group";

// A missing name counts as blank, as does text made only of the six ASCII whitespace characters.
bool isBlank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Strips those same six characters from both ends: "  Team \n" gives "Team", and an all-blank
// string gives an empty one.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

// Only group DMs with a blank name get a computed name; syncChannel uses this to choose between
// storing the channel and forgetting it.
bool needsComputedName(const ChannelRecord& channel) {
  return channel.isGroupDM() && isBlank(channel.name());
}
}  // namespace

ChannelDisplayNameStore::ChannelDisplayNameStore(const UserStore& users,
                                                 const RelationshipStore& relationships,
                                                 const GuildMemberStore& members,
                                                 const SelectedGuildStore& selectedGuild)
    : users_(users),
      relationships_(relationships),
      members_(members),
      selectedGuild_(selectedGuild) {}

// The "'s Group" form depends on the translator, so every held name is redone when it changes.
void ChannelDisplayNameStore::setI18n(GroupNameTranslator translator) {
  translator_ = std::move(translator);
  recomputeAll();
}

std::optional<std::string> ChannelDisplayNameStore::getDisplayName(Snowflake channelId) const {
  const auto found = displayNames_.find(channelId);
  if (found == displayNames_.end()) return std::nullopt;
  return found->second;
}

void ChannelDisplayNameStore::syncChannel(const ChannelRecordPtr& channel) {
  if (!channel) return;
  if (!needsComputedName(*channel)) {
    removeChannel(channel->id());
    return;
  }
  // The name is computed before the snapshot is stored, so a throw from compute (no translator
  // yet) leaves both maps untouched.
  std::string name = compute(*channel);
  channelSnapshots_.insert_or_assign(channel->id(), channel);
  const auto found = displayNames_.find(channel->id());
  // The snapshot is still refreshed, but an unchanged name sends no notification.
  if (found != displayNames_.end() && found->second == name) return;
  displayNames_.insert_or_assign(channel->id(), std::move(name));
  changes_.notifyChanged();
}

void ChannelDisplayNameStore::removeChannel(Snowflake channelId) {
  channelSnapshots_.erase(channelId);
  if (displayNames_.erase(channelId) > 0) changes_.notifyChanged();
}

void ChannelDisplayNameStore::recomputeAll() {
  bool changed = false;
  for (const auto& [id, channel] : channelSnapshots_) {
    std::string name = compute(*channel);
    // Every snapshot id already has a name, because syncChannel stores both together; the slot is
    // only overwritten when the text differs.
    auto& slot = displayNames_[id];
    if (slot != name) {
      slot = std::move(name);
      changed = true;
    }
  }
  if (changed) changes_.notifyChanged();
}

void ChannelDisplayNameStore::clear() {
  const bool hadNames = !displayNames_.empty();
  channelSnapshots_.clear();
  displayNames_.clear();
  if (hadNames) changes_.notifyChanged();
}

// The channel's nick for the user wins; otherwise the user's display name from the user store;
// when neither exists, `known` is false and the result is empty.
std::string ChannelDisplayNameStore::nameOf(const ChannelRecord& channel, Snowflake userId,
                                            bool& known) const {
  if (const std::string* nick = channel.getNick(userId)) {
    known = true;
    return *nick;
  }
  const auto user = users_.getUser(userId);
  known = user != nullptr;
  return user ? user->displayName() : std::string();
}

// Cases by the recipients other than the current user: none gives "<own name>'s Group" (translated
// if possible), one gives that person's name, two to four give their names joined by ", ", and
// more than four give "Unnamed Group". Without a known current user, every recipient counts as
// another.
std::string ChannelDisplayNameStore::compute(const ChannelRecord& channel) const {
  if (!translator_) throw std::logic_error("ChannelDisplayNameStore: i18n not initialized");
  const auto me = users_.currentUserId();
  std::vector<Snowflake> others;
  for (const Snowflake id : channel.recipientIds()) {
    if (!me || id != *me) others.push_back(id);
  }
  bool known = false;
  if (others.empty()) {
    if (!me) return std::string(UNNAMED_GROUP);
    const std::string mine = nameOf(channel, *me, known);
    if (!known || mine.empty()) return std::string(UNNAMED_GROUP);
    if (auto translated = translator_(mine)) return *translated;
    return mine + "'s Group";
  }
  if (others.size() == 1) {
    std::string name = nameOf(channel, others.front(), known);
    return known ? name : std::string(UNNAMED_GROUP);
  }
  if (others.size() > 4) return std::string(UNNAMED_GROUP);
  // A fixed order (ids as text, descending) so the name doesn't change with recipient order.
  std::vector<std::string> ids;
  for (const Snowflake id : others) ids.push_back(id.toString());
  std::sort(ids.begin(), ids.end(), std::greater<>());
  std::string joined;
  for (const auto& text : ids) {
    // Unknown members are skipped, so with ids 9 and 10 (ordered "9", "10" as text) and 10 unknown
    // the name is just 9's; all unknown gives "Unnamed Group".
    std::string name = nameOf(channel, *Snowflake::parse(text), known);
    if (!known) continue;
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined.empty() ? std::string(UNNAMED_GROUP) : joined;
}

// Personal notes and DMs get fixed or nickname-based names; group DMs use their own trimmed name,
// then the cached computed one; any other channel uses its name as given.
std::string ChannelDisplayNameStore::channelName(const ChannelRecord& channel) const {
  if (channel.isPersonalNotes()) return "Personal Notes";
  if (channel.isDM()) {
    const auto recipient = channel.getRecipientId();
    const auto user = recipient ? users_.getUser(*recipient) : nullptr;
    if (!user) return "Unknown User";
    const auto relationship = relationships_.getRelationship(user->id());
    const auto guildId = selectedGuild_.selectedGuildId();
    // A member is looked up only when a guild is selected; otherwise NicknameUtils gets a null
    // member.
    const auto member = guildId ? members_.getMember(*guildId, user->id()) : nullptr;
    return NicknameUtils::getName(*user, relationship.get(), member.get(), &channel);
  }
  if (channel.isGroupDM()) {
    if (!isBlank(channel.name())) return trimmed(*channel.name());
    if (auto computed = getDisplayName(channel.id())) return *computed;
    return std::string(UNNAMED_GROUP);
  }
  // Only an empty name counts as missing here; unlike group DMs, whitespace is neither treated as
  // blank nor trimmed.
  return channel.name() && !channel.name()->empty() ? *channel.name()
                                                    : std::string("Unknown Channel");
}

}  // namespace nerix
