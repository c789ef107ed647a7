/*
 * Builds the sidebar's JSON view. When the route names a guild id that parses, the view is that
 * guild's channel tree; otherwise it is the home list of direct-message conversations. The
 * constructor subscribes to the guild, channel, permission, user, relationship, pinned-DM and
 * navigation stores, and each change calls invalidate(). The subscription members keep these
 * registrations alive for the view model's lifetime. snapshot() keeps no cached rows and rebuilds
 * the whole object from the stores on each call.
 */
#include "components/SidebarViewModel.hpp"

#include "ClientCore.hpp"
#include "components/RouteSelection.hpp"
#include "components/ViewText.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/Permissions.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/UserPinnedDMStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/EntityStoreSet.hpp"

namespace nerix {

namespace {

// The kind of channel a sidebar row shows its icon for.
std::string_view rowChannelKind(int type) {
  // Every type other than voice or link, including unknown ones, is shown with the text icon.
  switch (type) {
    case ChannelTypes::GUILD_VOICE:
      return "voice";
    case ChannelTypes::GUILD_LINK:
      return "link";
    default:
      return "text";
  }
}

}  // namespace

SidebarViewModel::SidebarViewModel(ClientCore& core, ViewSink& sink)
    : ViewModel("sidebar", core.scheduler(), sink), core_(core) {
  // One callback serves every subscription. It captures this, and the subscriptions are members,
  // so they go away together with the object.
  const auto changed = [this] { invalidate(); };
  guilds_ = core.guilds().subscribe(changed);
  channels_ = core.channels().subscribe(changed);
  permissions_ = core.entities().permissions.subscribe(changed);
  users_ = core.users().subscribe(changed);
  relationships_ = core.relationships().subscribe(changed);
  pins_ = core.pinnedDMs().subscribe(changed);
  navigation_ = core.subscribeToNavigation(changed);
}

boost::json::object SidebarViewModel::snapshot() const {
  const auto selection = RouteSelection::of(core_.navigation());
  if (!selection.isHome()) {
    // A guild part that is neither absent nor "@me" and does not parse as a Snowflake falls
    // through to the home sidebar.
    if (const auto guildId = Snowflake::parse(*selection.guildId)) {
      return guildSidebar(*guildId, selection.channelId);
    }
  }
  return homeSidebar(selection.channelId);
}

boost::json::object SidebarViewModel::guildSidebar(Snowflake guildId,
                                                   std::optional<Snowflake> selected) const {
  // The guild may be missing from the store; the title is then an empty string.
  const auto guild = core_.guilds().getGuild(guildId);
  const auto& permissions = core_.entities().permissions;
  boost::json::array entries;
  // The pruning below depends on tree order, with each category directly followed by its channels
  // at depth 1.
  for (const auto& [channel, depth] : core_.channels().getGuildChannelTree(guildId)) {
    const auto id = channel->id().toString();
    const auto name = channel->name().value_or("");
    // Every category is added here whatever its children are; the second pass removes the empty
    // ones.
    if (channel->type() == ChannelTypes::GUILD_CATEGORY) {
      entries.push_back(boost::json::object{{"kind", "category"}, {"id", id}, {"name", name}});
      continue;
    }
    // Channels the user cannot see are left out.
    if (!permissions.can(Permissions::VIEW_CHANNEL, *channel)) continue;
    entries.push_back(boost::json::object{{"kind", "channel"},
                                          {"id", id},
                                          {"name", name},
                                          {"type", rowChannelKind(channel->type())},
                                          {"depth", depth},
                                          {"selected", selected == channel->id()},
                                          {"path", "/channels/" + guildId.toString() + "/" + id}});
  }
  // A category none of whose channels can be seen goes too.
  boost::json::array visible;
  // A category is kept only when the very next entry is a visible channel at depth 1. For example,
  // in [category A, category B, channel x at depth 1], A is dropped because a category follows it,
  // and B is kept. A category at the end of the list is always dropped.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i].as_object();
    if (entry.at("kind") == "category") {
      const bool hasChannel = i + 1 < entries.size() &&
                              entries[i + 1].as_object().at("kind") == "channel" &&
                              entries[i + 1].as_object().at("depth") == 1;
      if (!hasChannel) continue;
    }
    visible.push_back(entries[i]);
  }
  return boost::json::object{{"kind", "guild"},
                             {"guildId", guildId.toString()},
                             {"title", guild ? guild->name() : std::string()},
                             {"entries", std::move(visible)}};
}

boost::json::object SidebarViewModel::homeSidebar(std::optional<Snowflake> selected) const {
  // The media endpoint is the base for the conversation avatar URLs built below.
  const auto& media = core_.runtimeConfig().config().mediaEndpoint;
  // stable_sort keeps the incoming order among unpinned conversations, which the comment below
  // relies on for "most recent first".
  auto conversations = core_.channels().dmChannels();
  // Pinned conversations first, in their order; the rest stay most recent first.
  std::stable_sort(conversations.begin(), conversations.end(),
                   [this](const ChannelRecordPtr& a, const ChannelRecordPtr& b) {
                     const auto pinA = core_.pinnedDMs().getPinIndex(a->id());
                     const auto pinB = core_.pinnedDMs().getPinIndex(b->id());
                     // Two pinned entries compare by pin index, so index 0 comes before index 2. A
                     // pinned entry goes before an unpinned one. Two unpinned entries compare
                     // false both ways, so their order is kept.
                     if (pinA && pinB) return *pinA < *pinB;
                     return pinA.has_value() && !pinB.has_value();
                   });
  boost::json::array entries;
  for (const auto& channel : conversations) {
    const auto id = channel->id().toString();
    const auto name = core_.channelNames().channelName(*channel);
    boost::json::object entry{{"kind", "conversation"},
                              {"id", id},
                              {"name", name},
                              {"type", channel->isGroupDM() ? "group" : "dm"},
                              {"initials", ViewText::initials(name)},
                              {"color", ViewText::colorIndex(channel->id())},
                              {"pinned", core_.pinnedDMs().isPinned(channel->id())},
                              {"selected", selected == channel->id()},
                              {"path", "/channels/@me/" + id}};
    // Only one-to-one DMs look up a recipient; group DMs keep the colour derived from the channel
    // id.
    if (const auto recipient = channel->isDM() ? channel->getRecipientId() : std::nullopt) {
      // An avatar is added only when the user is in the store and has an avatar hash, asked for at
      // size 64.
      if (const auto user = core_.users().getUser(*recipient); user && user->avatar()) {
        entry["avatar"] = ViewText::mediaUrl(media, "avatars", user->id(), *user->avatar(), 64);
      }
      // The recipient's id replaces the channel id as the colour source for one-to-one DMs.
      entry["color"] = ViewText::colorIndex(*recipient);
    }
    entries.push_back(std::move(entry));
  }
  return boost::json::object{
      {"kind", "home"}, {"title", "Direct Messages"}, {"entries", std::move(entries)}};
}

}  // namespace nerix
