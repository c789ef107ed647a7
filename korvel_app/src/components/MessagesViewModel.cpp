#include "components/MessagesViewModel.hpp"

#include <unordered_map>

#include "ClientCore.hpp"
#include "components/RouteSelection.hpp"
#include "components/ViewText.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/MessageStates.hpp"
#include "constants/Permissions.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "lib/markdown/TimestampFormatter.hpp"
#include "records/MessageMentions.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/StoreRenderEnvironment.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "utils/NicknameUtils.hpp"

namespace nerix {

namespace {

constexpr std::int64_t DAY_MS = 24 * 60 * 60 * 1000;

std::string colorHex(std::int32_t color) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06x", static_cast<unsigned>(color) & 0xffffffU);
  return buffer;
}

std::string sizeText(std::int64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.2f %s", value, units[unit]);
  return buffer;
}

// The kind of channel the header shows its icon for.
std::string_view headerChannelKind(int type) {
  switch (type) {
    case ChannelTypes::GUILD_VOICE:
      return "voice";
    case ChannelTypes::DM:
    case ChannelTypes::DM_PERSONAL_NOTES:
      return "dm";
    case ChannelTypes::GROUP_DM:
      return "group";
    default:
      return "text";
  }
}

}  // namespace

MessagesViewModel::MessagesViewModel(ClientCore& core, ViewSink& sink)
    : ViewModel("messages", core.scheduler(), sink), core_(core) {
  const auto changed = [this] { invalidate(); };
  messages_ = core.messages().subscribe(changed);
  navigation_ = core.subscribeToNavigation(changed);
  permissions_ = core.entities().permissions.subscribe(changed);
  members_ = core.members().subscribe(changed);
  users_ = core.users().subscribe(changed);
  channels_ = core.channels().subscribe(changed);
  references_ = core.messageReferences().subscribe(changed);
  settings_ = core.userSettings().subscribe(changed);
}

std::optional<Snowflake> MessagesViewModel::currentChannelId() const {
  const auto selection = RouteSelection::of(core_.navigation());
  return selection.channelId;
}

boost::json::object MessagesViewModel::authorOf(const ChannelRecord& channel,
                                                const UserRecordPtr& user) const {
  const auto guildId = channel.guildId();
  const auto member = guildId ? core_.members().getMember(*guildId, user->id()) : nullptr;
  const auto relationship = core_.relationships().getRelationship(user->id());
  const auto name = NicknameUtils::getName(*user, relationship.get(), member.get(), &channel);
  boost::json::object author{{"id", user->id().toString()},
                             {"name", name},
                             {"initials", ViewText::initials(name)},
                             {"avatarColor", ViewText::colorIndex(user->id())}};
  if (user->avatar()) {
    author["avatar"] = ViewText::mediaUrl(core_.runtimeConfig().config().mediaEndpoint, "avatars",
                                          user->id(), *user->avatar(), 80);
  }
  // The name takes the colour of the member's highest coloured role.
  if (member && guildId) {
    if (const auto guild = core_.guilds().getGuild(*guildId)) {
      GuildRoleRecordPtr best;
      for (const auto roleId : member->roles()) {
        const auto role = guild->getRole(roleId);
        if (!role || role->color() == 0) continue;
        if (!best || role->position() > best->position() ||
            (role->position() == best->position() &&
             guild->roleOrder(role->id()) > guild->roleOrder(best->id()))) {
          best = role;
        }
      }
      if (best) author["color"] = colorHex(best->color());
    }
  }
  return author;
}

boost::json::object MessagesViewModel::messageRow(const ChannelRecord& channel,
                                                  const MessageRecord& message,
                                                  bool groupStart) const {
  const auto& timestamps = core_.timestamps();
  const auto settings = core_.renderEnvironment().settings();
  const auto nowMs = core_.scheduler().nowMs();
  const auto ms = message.timestamp();
  const auto clock = timestamps.formatStyle(ms, markdown::TimestampStyle::ShortTime,
                                            settings.locale, settings.timeFormat);
  std::string time;
  if (timestamps.tense(ms, nowMs) == "today") {
    time = "Today at " + clock;
  } else if (timestamps.tense(ms + DAY_MS, nowMs) == "today") {
    time = "Yesterday at " + clock;
  } else {
    time = timestamps.formatStyle(ms, markdown::TimestampStyle::ShortDateShortTime, settings.locale,
                                  settings.timeFormat);
  }
  markdown::RenderOptions options;
  options.context = markdown::RenderContext::STANDARD_WITH_JUMBO;
  options.channelId = channel.id();
  options.messageId = message.id();
  options.guildId = message.guildId() ? message.guildId() : channel.guildId();
  options.disableAnimatedEmoji = !settings.animateEmoji;
  boost::json::object row{
      {"kind", "message"},
      {"id", message.id().toString()},
      {"groupStart", groupStart},
      {"author", authorOf(channel, message.author())},
      {"time", groupStart ? time : clock},
      {"timeTitle", timestamps.fullDate(ms, settings.locale, settings.timeFormat)},
      {"content", core_.messageRenderer().render(message.content(), options).toJson()},
      {"state", message.state()}};
  if (message.editedTimestamp()) row["edited"] = true;
  if (message.isSystemMessage()) row["system"] = true;
  MentionLookup lookup;
  lookup.currentUserId = core_.users().currentUserId().value_or(Snowflake());
  lookup.channel = [this](Snowflake id) { return core_.channels().getChannel(id); };
  lookup.guild = [this](Snowflake id) { return core_.guilds().getGuild(id); };
  lookup.member = [this](Snowflake guild, Snowflake user) {
    return core_.members().getMember(guild, user);
  };
  if (isMentioned(message, lookup)) row["mentioned"] = true;
  if (const auto& reference = message.messageReference(); reference && reference->messageId) {
    boost::json::object reply;
    auto parent = message.referencedMessage();
    const auto referenceChannel = reference->channelId.value_or(channel.id());
    if (!parent)
      parent = core_.messageReferences().getMessage(referenceChannel, *reference->messageId);
    if (parent) {
      reply["state"] = "LOADED";
      reply["id"] = parent->id().toString();
      const auto parentAuthor = authorOf(channel, parent->author());
      reply["author"] = parentAuthor.at("name");
      if (const auto* color = parentAuthor.if_contains("color")) reply["authorColor"] = *color;
      markdown::RenderOptions replyOptions;
      replyOptions.context = markdown::RenderContext::RESTRICTED_INLINE_REPLY;
      replyOptions.channelId = referenceChannel;
      replyOptions.messageId = parent->id();
      replyOptions.guildId = options.guildId;
      replyOptions.disableInteractions = true;
      reply["content"] = core_.messageRenderer().render(parent->content(), replyOptions).toJson();
    } else {
      const auto state = core_.messageReferences()
                             .getMessageReference(referenceChannel, *reference->messageId)
                             .state;
      reply["state"] = state == MessageReferenceStore::State::DELETED ? "DELETED" : "NOT_LOADED";
    }
    row["reply"] = std::move(reply);
  }
  boost::json::array attachments;
  for (const auto& value : message.attachments()) {
    const auto* attachment = value.if_object();
    if (!attachment) continue;
    const auto text = [&](std::string_view key) {
      const auto* member = attachment->if_contains(key);
      return member && member->is_string() ? std::string(member->get_string()) : std::string();
    };
    const auto* size = attachment->if_contains("size");
    const auto contentType = text("content_type");
    boost::json::object item{
        {"id", text("id")},
        {"filename", text("filename")},
        {"url", text("url")},
        {"size", sizeText(size && size->is_number() ? size->to_number<std::int64_t>() : 0)},
        {"image", contentType.starts_with("image/")}};
    for (const auto* key : {"width", "height"}) {
      if (const auto* dimension = attachment->if_contains(key);
          dimension && dimension->is_number()) {
        item[key] = dimension->to_number<std::int64_t>();
      }
    }
    attachments.push_back(std::move(item));
  }
  if (!attachments.empty()) row["attachments"] = std::move(attachments);
  boost::json::array reactions;
  for (const auto& reaction : message.reactions()) {
    boost::json::object emoji{{"name", reaction.emoji.name}};
    if (reaction.emoji.id) {
      emoji["id"] = reaction.emoji.id->toString();
      std::string url = core_.runtimeConfig().config().mediaEndpoint;
      url.append("/emojis/").append(reaction.emoji.id->toString()).append(".webp?size=32");
      emoji["url"] = std::move(url);
    }
    reactions.push_back(boost::json::object{{"emoji", std::move(emoji)},
                                            {"count", reaction.count},
                                            {"me", reaction.me.value_or(false)}});
  }
  if (!reactions.empty()) row["reactions"] = std::move(reactions);
  return row;
}

boost::json::object MessagesViewModel::snapshot() const {
  boost::json::object view;
  boost::json::array order;
  boost::json::array rows;
  const auto channelId = currentChannelId();
  const auto channel = channelId ? core_.channels().getChannel(*channelId) : nullptr;
  if (!channel) {
    view["hasMoreBefore"] = false;
    view["hasMoreAfter"] = false;
    view["loading"] = false;
    view["ready"] = false;
    view["order"] = std::move(order);
    view["rows"] = std::move(rows);
    return view;
  }
  view["channelId"] = channel->id().toString();
  boost::json::object header{{"title", core_.channelNames().channelName(*channel)},
                             {"type", headerChannelKind(channel->type())}};
  if (channel->topic() && !channel->topic()->empty()) header["topic"] = *channel->topic();
  view["header"] = std::move(header);
  const bool canSend = channel->isPrivate() ||
                       core_.entities().permissions.can(Permissions::SEND_MESSAGES, *channel);
  std::string placeholder = "You do not have permission to send messages in this channel.";
  if (canSend) {
    if (channel->isDM()) {
      placeholder = "Message @" + core_.channelNames().channelName(*channel);
    } else if (channel->isGroupDM()) {
      placeholder = "Message " + core_.channelNames().channelName(*channel);
    } else {
      placeholder = "Message #" + channel->name().value_or("channel");
    }
  }
  view["composer"] = boost::json::object{{"enabled", canSend}, {"placeholder", placeholder}};
  const auto window = core_.messages().getCachedMessages(channel->id());
  view["hasMoreBefore"] = window && window->hasMoreBefore();
  view["hasMoreAfter"] = window && window->hasMoreAfter();
  view["loading"] = window && window->loadingMore();
  view["ready"] = window && window->ready();
  if (window && window->jumpTargetId()) view["jumpTarget"] = window->jumpTargetId()->toString();
  if (window) {
    MessageRecordPtr previous;
    std::optional<std::int64_t> previousDay;
    const auto& timestamps = core_.timestamps();
    const auto settings = core_.renderEnvironment().settings();
    for (const auto& message : window->toArray()) {
      const auto day = timestamps.localDay(message->timestamp());
      if (previousDay != day) {
        const auto id = "day-" + std::to_string(day);
        order.push_back(boost::json::string(id));
        rows.push_back(boost::json::object{
            {"kind", "separator"},
            {"id", id},
            {"label",
             timestamps.formatStyle(message->timestamp(), markdown::TimestampStyle::LongDate,
                                    settings.locale, settings.timeFormat)}});
        previous = nullptr;
      }
      previousDay = day;
      const bool groupStart = !previous || previous->author()->id() != message->author()->id() ||
                              message->timestamp() - previous->timestamp() > GROUP_WINDOW_MS ||
                              message->messageReference().has_value() || message->isSystemMessage();
      order.push_back(boost::json::string(message->id().toString()));
      auto row = messageRow(*channel, *message, groupStart);
      if (window->jumpTargetId() == message->id()) row["highlighted"] = true;
      rows.push_back(std::move(row));
      previous = message;
    }
  }
  view["order"] = std::move(order);
  view["rows"] = std::move(rows);
  return view;
}

boost::json::object MessagesViewModel::update(const boost::json::object* previous,
                                              const boost::json::object& current) const {
  boost::json::object out = current;
  const auto* previousChannel = previous ? previous->if_contains("channelId") : nullptr;
  const auto* currentChannel = current.if_contains("channelId");
  const bool sameChannel =
      previous && previousChannel && currentChannel && *previousChannel == *currentChannel;
  if (!sameChannel) {
    out["reset"] = true;
    return out;
  }
  // Only the rows that are new or changed, and the ids of the rows gone.
  std::unordered_map<std::string_view, const boost::json::value*> before;
  for (const auto& row : previous->at("rows").as_array()) {
    before.emplace(row.as_object().at("id").as_string(), &row);
  }
  boost::json::array changed;
  for (const auto& row : current.at("rows").as_array()) {
    const auto found = before.find(row.as_object().at("id").as_string());
    if (found == before.end() || *found->second != row) changed.push_back(row);
    if (found != before.end()) before.erase(found);
  }
  boost::json::array removed;
  for (const auto& [id, row] : before) removed.push_back(boost::json::string(id));
  out["rows"] = std::move(changed);
  if (!removed.empty()) out["removed"] = std::move(removed);
  return out;
}

}  // namespace nerix
