/*
 * Builds the view of the open channel: the header, the composer's state, the message rows with day
 * separators and author grouping, the progress of pending uploads, and the pinned panel. Each row
 * is cached by message id. It is rebuilt only when its record, grouping, highlight, local day,
 * environment counter or, for live rows, its clock tick changes. Stores that change how rows read
 * bump the environment counter through environmentChanged; the rest only invalidate. After a
 * snapshot, update sends only the rows that changed within the same channel, and snapshotTaken
 * schedules the next clock tick.
 */
#include "components/MessagesViewModel.hpp"

#include <unordered_map>

#include "ClientCore.hpp"
#include "actions/MessageActionCreators.hpp"
#include "actions/VoiceMessageActionCreators.hpp"
#include "components/RouteSelection.hpp"
#include "components/ViewText.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/MessageStates.hpp"
#include "constants/Permissions.hpp"
#include "lib/AttachmentFileInfo.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/markdown/MessageRenderer.hpp"
#include "lib/markdown/TimestampFormatter.hpp"
#include "records/MessageMentions.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/ChannelStickerStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/MessageEditStore.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/ScheduledMessagesStore.hpp"
#include "stores/SlowmodeStore.hpp"
#include "stores/StickerStore.hpp"
#include "stores/StoreRenderEnvironment.hpp"
#include "stores/TypingStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/EntityStoreSet.hpp"
#include "utils/NicknameUtils.hpp"

namespace nerix {

namespace {

// 24 × 60 × 60 × 1000 = 86,400,000 milliseconds.
constexpr std::int64_t DAY_MS = 24 * 60 * 60 * 1000;

// Keeps the low 24 bits as six lowercase hex digits; 3447003 becomes "#3498db". The buffer fits
// "#" plus six digits plus the terminator.
std::string colorHex(std::int32_t color) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06x", static_cast<unsigned>(color) & 0xffffffU);
  return buffer;
}

// Divides by 1024 until the value is below 1024 or the unit is GB. So 500 gives "500 bytes", 1536
// gives "1.50 KB", and anything past GB stays in GB.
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
  // Any type not listed, unknown ones included, shows as text.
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

// A file in the composer as its tile shows it.
boost::json::object composerAttachmentView(const ComposerAttachment& attachment) {
  // Kind precedence is embeddable image, then any video/ type, then the file info's icon kind for
  // everything else.
  const auto& file = *attachment.file;
  const auto type = AttachmentFileInfo::baseType(file.type());
  std::string kind = "file";
  if (AttachmentFileInfo::isEmbeddableImage(file.type(), file.name())) {
    kind = "image";
  } else if (type.starts_with("video/")) {
    kind = "video";
  } else {
    kind = std::string(AttachmentFileInfo::iconKind(file.type(), file.name()));
  }
  boost::json::object view{{"id", attachment.id},
                           {"filename", attachment.filename},
                           {"size", AttachmentFileInfo::formatFileSize(file.size())},
                           {"kind", kind},
                           {"spoiler", attachment.spoiler},
                           {"preview", attachment.previewURL.has_value()}};
  // The extension is sent only when it is non-empty and at most four characters long as
  // extension() returns it.
  if (const auto extension = AttachmentFileInfo::extension(attachment.filename);
      !extension.empty() && extension.size() <= 4) {
    view["extension"] = extension;
  }
  if (attachment.description) view["description"] = *attachment.description;
  return view;
}

// The progress card of a message still sending its files.
boost::json::object messageUploadView(const MessageUpload& upload) {
  // Total size is the sum of all file sizes. One file shows its own name, and three show
  // "Uploading 3 Files".
  std::uint64_t total = 0;
  for (const auto& attachment : upload.attachments) total += attachment.file->size();
  const auto count = upload.attachments.size();
  boost::json::object view{
      {"filename", count == 1 ? upload.attachments.front().filename
                              : "Uploading " + std::to_string(count) + " Files"},
      {"size", AttachmentFileInfo::formatFileSize(total)}};
  // The request's own progress once it moves; until then the mean of the files'.
  if (upload.sendingProgress) {
    view["progress"] = std::lround(*upload.sendingProgress);
  } else if (count > 0) {
    double sum = 0;
    for (const auto& attachment : upload.attachments) sum += attachment.uploadProgress;
    view["progress"] = std::lround(sum / static_cast<double>(count));
  }
  return view;
}

}  // namespace

// `changed` only invalidates the view. `environmentChanged` also bumps environment_, which makes
// every cached row stale; it is used for the stores whose data feeds names, colours, mentions,
// emoji and replies.
MessagesViewModel::MessagesViewModel(ClientCore& core, ViewSink& sink)
    : ViewModel("messages", core.scheduler(), sink), core_(core) {
  const auto changed = [this] { invalidate(); };
  const auto environmentChanged = [this] { this->environmentChanged(); };
  messages_ = core.messages().subscribe(changed);
  navigation_ = core.subscribeToNavigation([this] {
    // The pins panel belongs to the channel it was opened in.
    if (pinsShown_ && currentChannelId() != pinsShown_) pinsShown_.reset();
    invalidate();
  });
  permissions_ = core.entities().permissions.subscribe(changed);
  members_ = core.members().subscribe(environmentChanged);
  users_ = core.users().subscribe(environmentChanged);
  // Channels change with every message (its last message id); rows read only what the channel
  // store's version counts.
  channels_ = core.channels().subscribe([this] {
    if (core_.channels().version() != channelsVersion_) {
      channelsVersion_ = core_.channels().version();
      this->environmentChanged();
    } else {
      invalidate();
    }
  });
  references_ = core.messageReferences().subscribe(environmentChanged);
  settings_ = core.userSettings().subscribe(environmentChanged);
  guilds_ = core.guilds().subscribe(environmentChanged);
  emojis_ = core.emojis().subscribe(environmentChanged);
  relationships_ = core.relationships().subscribe(environmentChanged);
  config_ = core.runtimeConfig().subscribe(environmentChanged);
  replies_ = core.replies().subscribe(changed);
  edits_ = core.edits().subscribe(changed);
  uploads_ = core.cloudUpload().subscribe(changed);
  typing_ = core.typing().subscribe(changed);
  // Pins changes matter only while the panel is open.
  pins_ = core.channelPins().subscribe([this] {
    if (pinsShown_) invalidate();
  });
  slowmode_ = core.slowmode().subscribe(changed);
  pendingStickers_ = core.channelStickers().subscribe(changed);
  stickers_ = core.stickers().subscribe(changed);
  voice_ = core.voiceMessages().subscribe(changed);
  scheduled_ = core.scheduledMessages().subscribe(changed);
}

// Every cached row compares its stored environment against this counter, so one increment rebuilds
// them all on the next snapshot.
void MessagesViewModel::environmentChanged() {
  // Names, colours, mentions, emoji and replies may read differently now: rows are built again.
  ++environment_;
  invalidate();
}

// Reads the channel from the current route; it is empty when the route names no channel.
std::optional<Snowflake> MessagesViewModel::currentChannelId() const {
  const auto selection = RouteSelection::of(core_.navigation());
  return selection.channelId;
}

// The display name comes from NicknameUtils, using the guild member if there is one, the
// relationship and the channel. The avatar URL is added only when the user has an avatar.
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

// Setting the channel also makes the pins subscription start invalidating this view.
void MessagesViewModel::showPins(Snowflake channelId) {
  pinsShown_ = channelId;
  invalidate();
}

void MessagesViewModel::hidePins() {
  // Hiding a panel that is not shown does not invalidate the view.
  if (!pinsShown_) return;
  pinsShown_.reset();
  invalidate();
}

// The panel reports loading until the channel's pins are first fetched, and hasMore only after
// that fetch. An error adds a fixed message while keeping any items.
boost::json::object MessagesViewModel::pinsView(const ChannelRecord& channel) const {
  const auto& pins = core_.channelPins();
  const auto state = pins.getState(channel.id());
  const auto settings = core_.renderEnvironment().settings();
  boost::json::array items;
  for (const auto& pin : pins.getPins(channel.id())) {
    const auto& message = *pin.message;
    markdown::RenderOptions options;
    // Pins render without jumbo emoji, unlike message rows.
    options.context = markdown::RenderContext::STANDARD_WITHOUT_JUMBO;
    options.channelId = channel.id();
    options.messageId = message.id();
    options.guildId = message.guildId() ? message.guildId() : channel.guildId();
    options.disableAnimatedEmoji = !settings.animateEmoji;
    const auto ms = message.timestamp();
    boost::json::object item{
        {"id", message.id().toString()},
        {"author", authorOf(channel, message.author())},
        {"time", core_.timestamps().fullDate(ms, settings.locale, settings.timeFormat)},
        {"content", core_.messageRenderer().render(message.content(), options).toJson()}};
    // Files are named: a pinned picture without text still says what it is.
    boost::json::array files;
    // Only attachments that are objects with a string filename are listed.
    for (const auto& attachment : message.attachments()) {
      const auto* fields = attachment.if_object();
      const auto* name = fields ? fields->if_contains("filename") : nullptr;
      if (name && name->is_string()) files.push_back(*name);
    }
    if (!files.empty()) item["files"] = std::move(files);
    items.push_back(std::move(item));
  }
  boost::json::object view{{"items", std::move(items)},
                           {"loading", state.isLoading || !state.fetched},
                           {"hasMore", state.fetched && state.hasMore}};
  if (state.error) view["error"] = "The pinned messages could not be loaded.";
  return view;
}

// Builds one uncached row and sets *live when the renderer marks the content, or the inline reply,
// as live.
boost::json::object MessagesViewModel::messageRow(const ChannelRecord& channel,
                                                  const MessageRecord& message, bool groupStart,
                                                  bool* live) const {
  const auto& timestamps = core_.timestamps();
  const auto settings = core_.renderEnvironment().settings();
  const auto nowMs = core_.scheduler().nowMs();
  const auto ms = message.timestamp();
  const auto clock = timestamps.formatStyle(ms, markdown::TimestampStyle::ShortTime,
                                            settings.locale, settings.timeFormat);
  std::string time;
  // A message counts as yesterday when moving it forward by DAY_MS lands it today: one sent
  // yesterday at 15:00 becomes today at 15:00, so it gets "Yesterday at". Older messages get the
  // short date and time.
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
  // Only the first row of a group carries the full label; the others carry the bare clock time.
  boost::json::object row{
      {"kind", "message"},
      {"id", message.id().toString()},
      {"groupStart", groupStart},
      {"author", authorOf(channel, message.author())},
      {"time", groupStart ? time : clock},
      {"timeTitle", timestamps.fullDate(ms, settings.locale, settings.timeFormat)},
      {"state", message.state()}};
  const auto content = core_.messageRenderer().render(message.content(), options);
  row["content"] = content.toJson();
  *live = content.live;
  if (message.editedTimestamp()) row["edited"] = true;
  if (message.isSystemMessage()) row["system"] = true;
  MentionLookup lookup;
  // When signed out, the mention check runs with a default Snowflake as the user id.
  lookup.currentUserId = core_.users().currentUserId().value_or(Snowflake());
  lookup.channel = [this](Snowflake id) { return core_.channels().getChannel(id); };
  lookup.guild = [this](Snowflake id) { return core_.guilds().getGuild(id); };
  lookup.member = [this](Snowflake guild, Snowflake user) {
    return core_.members().getMember(guild, user);
  };
  if (isMentioned(message, lookup)) row["mentioned"] = true;
  // Only a reference with a message id shows a reply bar. The embedded referenced message is used
  // first, then the references store.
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
      // The reply shows only the parent author's name, plus its role colour when there is one.
      reply["author"] = parentAuthor.at("name");
      if (const auto* color = parentAuthor.if_contains("color")) reply["authorColor"] = *color;
      // The reply preview renders in the restricted inline context with interactions off, under
      // the parent's ids and the row's guild.
      markdown::RenderOptions replyOptions;
      replyOptions.context = markdown::RenderContext::RESTRICTED_INLINE_REPLY;
      replyOptions.channelId = referenceChannel;
      replyOptions.messageId = parent->id();
      replyOptions.guildId = options.guildId;
      replyOptions.disableInteractions = true;
      const auto replyContent = core_.messageRenderer().render(parent->content(), replyOptions);
      reply["content"] = replyContent.toJson();
      *live = *live || replyContent.live;
    } else {
      const auto state = core_.messageReferences()
                             .getMessageReference(referenceChannel, *reference->messageId)
                             .state;
      // Any unloaded state other than DELETED is reported as NOT_LOADED.
      reply["state"] = state == MessageReferenceStore::State::DELETED ? "DELETED" : "NOT_LOADED";
    }
    row["reply"] = std::move(reply);
  }
  boost::json::array attachments;
  for (const auto& value : message.attachments()) {
    const auto* attachment = value.if_object();
    if (!attachment) continue;
    // A pending message's files show as one progress card, from the upload of its nonce.
    if (const auto* flags = attachment->if_contains("flags");
        flags && flags->is_int64() &&
        (flags->get_int64() & MessageActionCreators::UPLOADING_PLACEHOLDER) != 0) {
      row["upload"] = message.id().toString();
      continue;
    }
    // A missing or non-string field reads as an empty string.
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
    // Width and height are copied only when they are numbers.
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
    // Only custom emoji have an id and get an image URL. Unicode emoji carry just their name.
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
  boost::json::array stickers;
  for (const auto& value : message.stickerItems()) {
    const auto* item = value.if_object();
    const auto* id = item ? item->if_contains("id") : nullptr;
    const auto stickerId =
        id && id->is_string() ? Snowflake::parse(id->get_string()) : std::nullopt;
    // A sticker without a parseable string id is skipped.
    if (!stickerId) continue;
    const auto* name = item->if_contains("name");
    const auto* animated = item->if_contains("animated");
    const bool moving = animated && animated->is_bool() && animated->get_bool();
    stickers.push_back(boost::json::object{
        {"id", stickerId->toString()},
        {"name", name && name->is_string() ? name->get_string() : boost::json::string()},
        {"url", StickerStore::imageUrl(core_.runtimeConfig().config(), *stickerId, moving,
                                       STICKER_SIZE)}});
  }
  if (!stickers.empty()) row["stickers"] = std::move(stickers);
  return row;
}

// Returns the whole view of the current channel and also maintains the row cache, showsLiveRows_
// and slowmodeTicking_. snapshotTaken relies on these three afterwards.
boost::json::object MessagesViewModel::snapshot() const {
  boost::json::object view;
  boost::json::array order;
  boost::json::array rows;
  const auto channelId = currentChannelId();
  const auto channel = channelId ? core_.channels().getChannel(*channelId) : nullptr;
  // With no channel, the row cache is emptied and an empty view goes out without a channelId, so
  // the next update is a full reset.
  if (!channel) {
    rows_.clear();
    showsLiveRows_ = false;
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
  // Private channels always allow sending. Guild channels need SEND_MESSAGES.
  const bool canSend = channel->isPrivate() ||
                       core_.entities().permissions.can(Permissions::SEND_MESSAGES, *channel);
  // The permission text stays only when the user cannot send.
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
  // Files (and voice messages) go only where the user may attach them.
  const bool canAttach =
      canSend && (channel->isPrivate() ||
                  core_.entities().permissions.can(Permissions::ATTACH_FILES, *channel));
  boost::json::object composer{
      {"enabled", canSend}, {"placeholder", placeholder}, {"canAttach", canAttach}};
  // The page takes the draft when the channel opens; typing changes it without a new snapshot.
  if (auto draft = core_.drafts().getDraft(channel->id()); !draft.empty()) {
    composer["draft"] = std::move(draft);
  }
  // The reply bar appears only while the replied message is loaded in the message store.
  // Mentioning is offered except for the user's own messages and webhook messages.
  if (const auto reply = core_.replies().getReplyingMessage(channel->id())) {
    if (const auto parent = core_.messages().getMessage(channel->id(), reply->messageId)) {
      const bool own = parent->author()->id() == core_.users().currentUserId();
      composer["reply"] =
          boost::json::object{{"messageId", reply->messageId.toString()},
                              {"author", authorOf(*channel, parent->author()).at("name")},
                              {"mentioning", reply->mentioning},
                              {"canMention", !own && !parent->webhookId()}};
    }
  }
  // Who else is typing here (not the user, nobody they blocked), names coloured as in messages.
  boost::json::array typers;
  std::vector<std::string> typerNames;
  // Typing users without a loaded record are skipped as well.
  for (const auto userId : core_.typing().getTypingUsers(channel->id())) {
    if (userId == core_.users().currentUserId() || core_.relationships().isBlocked(userId)) {
      continue;
    }
    const auto user = core_.users().getUser(userId);
    if (!user) continue;
    auto author = authorOf(*channel, user);
    typerNames.emplace_back(author.at("name").as_string());
    boost::json::object typer{{"name", author.at("name")}};
    if (const auto* color = author.if_contains("color")) typer["color"] = *color;
    typers.push_back(std::move(typer));
  }
  if (!typers.empty()) {
    composer["typing"] = boost::json::object{{"text", TypingStore::typingText(typerNames)},
                                             {"users", std::move(typers)}};
  }
  // Slowmode: the time left before the next send, counting down each second.
  slowmodeTicking_ = false;
  // Shown only in guild channels with a per-user rate limit, and only while time is left or the
  // user can bypass it. A user who bypasses sees label 0 and an inactive state.
  if (channel->guildId() && channel->rateLimitPerUser() > 0) {
    const bool bypass = core_.entities().permissions.can(Permissions::BYPASS_SLOWMODE, *channel);
    const auto remaining =
        core_.slowmode().remainingMs(channel->id(), channel->rateLimitPerUser(), bypass);
    if (remaining > 0 || bypass) {
      composer["slowmode"] = boost::json::object{
          {"label", SlowmodeStore::label(bypass ? 0 : remaining)},
          {"active", remaining > 0 && !bypass},
          {"tooltip", bypass ? "Slowmode is enabled, but you are immune."
                             : "You are in slowmode. Please wait before sending another message."}};
      slowmodeTicking_ = remaining > 0 && !bypass;
    }
  }
  boost::json::array files;
  // The files attached in this channel's composer, one tile each.
  for (const auto& attachment : core_.cloudUpload().getTextareaAttachments(channel->id())) {
    files.push_back(composerAttachmentView(attachment));
  }
  if (!files.empty()) composer["attachments"] = std::move(files);
  // The sticker waiting for the next message, and the stickers the channel offers.
  const auto stickerView = [this](const StickerRecord& sticker) {
    return boost::json::object{
        {"id", sticker.id().toString()},
        {"name", sticker.name()},
        {"url", StickerStore::imageUrl(core_.runtimeConfig().config(), sticker.id(),
                                       sticker.animated(), STICKER_SIZE)}};
  };
  // Voice messages where a microphone exists; scheduling for staff accounts.
  if (canAttach && core_.canRecordVoice()) {
    composer["voice"] = boost::json::object{
        {"recording", core_.voiceMessages().recordingChannel() == channel->id()}};
  }
  // Staff accounts that can send get the list of their scheduled messages for this channel, even
  // when that list is empty.
  if (const auto me = core_.users().getCurrentUser(); canSend && me && me->isStaff()) {
    boost::json::array scheduled;
    for (const auto& message : core_.scheduledMessages().scheduledMessages()) {
      if (message->channelId() != channel->id()) continue;
      const auto* content = message->payload().if_contains("content");
      scheduled.push_back(boost::json::object{
          {"id", message->id().toString()},
          {"when", message->whenText()},
          {"content",
           content && content->is_string() ? content->get_string() : boost::json::string()}});
    }
    composer["scheduled"] = std::move(scheduled);
  }
  if (const auto pending = core_.channelStickers().getPendingSticker(channel->id())) {
    composer["sticker"] = stickerView(*pending);
  }
  // The choice of stickers is offered only where the user can send.
  if (canSend) {
    boost::json::array choices;
    for (const auto& sticker : core_.stickers().getUsableStickers(channel->guildId())) {
      choices.push_back(stickerView(*sticker));
    }
    if (!choices.empty()) composer["stickers"] = std::move(choices);
  }
  view["composer"] = std::move(composer);
  boost::json::object uploads;
  // Upload cards are keyed by message id and come only from SENDING messages whose nonce parses as
  // an id with an upload in progress.
  const auto window = core_.messages().getCachedMessages(channel->id());
  if (window) {
    for (const auto& message : window->toArray()) {
      if (message->state() != MessageStates::SENDING || !message->nonce()) continue;
      const auto nonce = Snowflake::parse(*message->nonce());
      const auto* upload = nonce ? core_.cloudUpload().getMessageUpload(*nonce) : nullptr;
      if (upload) uploads[message->id().toString()] = messageUploadView(*upload);
    }
  }
  if (!uploads.empty()) view["uploads"] = std::move(uploads);
  // The panel is included only when it was opened for this channel.
  if (pinsShown_ == channel->id()) view["pins"] = pinsView(*channel);
  view["hasMoreBefore"] = window && window->hasMoreBefore();
  view["hasMoreAfter"] = window && window->hasMoreAfter();
  view["loading"] = window && window->loadingMore();
  view["ready"] = window && window->ready();
  if (window && window->jumpTargetId()) view["jumpTarget"] = window->jumpTargetId()->toString();
  // The generation increments once per snapshot. Each row used below is stamped with it, and rows
  // not stamped are dropped at the end.
  showsLiveRows_ = false;
  ++generation_;
  if (window) {
    // The local day is part of the row's cache key, so rows rebuild at midnight and "Today at"
    // turns into "Yesterday at".
    const auto today = core_.timestamps().localDay(core_.scheduler().nowMs());
    const auto me = core_.users().currentUserId();
    MessageRecordPtr previous;
    std::optional<std::int64_t> previousDay;
    const auto& timestamps = core_.timestamps();
    const auto settings = core_.renderEnvironment().settings();
    for (const auto& message : window->toArray()) {
      const auto day = timestamps.localDay(message->timestamp());
      // A new local day inserts a separator with id "day-<day>" and clears `previous`, so the
      // first message after a separator always starts a group.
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
      // A new group starts on a different author, a gap greater than GROUP_WINDOW_MS, any reply,
      // or a system message.
      const bool groupStart = !previous || previous->author()->id() != message->author()->id() ||
                              message->timestamp() - previous->timestamp() > GROUP_WINDOW_MS ||
                              message->messageReference().has_value() || message->isSystemMessage();
      order.push_back(boost::json::string(message->id().toString()));
      // The cached row is copied here, so the own and editing fields added below never enter the
      // cache.
      auto row =
          cachedRow(*channel, message, groupStart, window->jumpTargetId() == message->id(), today);
      // The user's own sent messages can be edited and deleted; one is being edited in place.
      if (message->author()->id() == me && message->state() == MessageStates::SENT &&
          !message->isSystemMessage()) {
        row["own"] = true;
        if (core_.edits().isEditing(channel->id(), message->id())) {
          row["editing"] = *core_.edits().getEditingContent(channel->id());
        }
      }
      rows.push_back(std::move(row));
      previous = message;
    }
  }
  // Rows no longer shown are forgotten.
  std::erase_if(rows_, [&](const auto& entry) { return entry.second.generation != generation_; });
  view["order"] = std::move(order);
  view["rows"] = std::move(rows);
  return view;
}

// operator[] creates an empty entry for a new id, so that entry always fails the check and is
// built. The record is compared by pointer, so a record replaced in the store counts as changed.
// Live rows also go stale when nowMs / LIVE_TICK_MS moves to the next tick.
const boost::json::object& MessagesViewModel::cachedRow(const ChannelRecord& channel,
                                                        const MessageRecordPtr& message,
                                                        bool groupStart, bool highlighted,
                                                        std::int64_t today) const {
  const auto second = core_.scheduler().nowMs() / LIVE_TICK_MS;
  auto& entry = rows_[message->id()];
  const bool current = entry.message == message && entry.groupStart == groupStart &&
                       entry.highlighted == highlighted && entry.today == today &&
                       entry.environment == environment_ && (!entry.live || entry.second == second);
  if (!current) {
    bool live = false;
    auto row = messageRow(channel, *message, groupStart, &live);
    if (highlighted) row["highlighted"] = true;
    // The generation is set after the entry is built, so both reused and new rows are stamped.
    entry = CachedRow{message,      groupStart, highlighted, today,         second,
                      environment_, live,       0,           std::move(row)};
  }
  entry.generation = generation_;
  showsLiveRows_ = showsLiveRows_ || entry.live;
  return entry.row;
}

void MessagesViewModel::snapshotTaken() {
  // With no rows, no clock is kept.
  if (rows_.empty()) {
    clock_.cancel();
    return;
  }
  // Live rows or an active slowmode need the short tick; otherwise the slower clock tick keeps
  // time labels current. A pending timer with the same delay is left alone, so repeated snapshots
  // do not keep postponing it.
  const auto delay = showsLiveRows_ || slowmodeTicking_ ? LIVE_TICK_MS : CLOCK_TICK_MS;
  if (clock_.isPending() && delay == clockDelay_) return;
  clockDelay_ = delay;
  // The tick only invalidates the view. The snapshot that follows calls snapshotTaken again, which
  // schedules the next tick.
  clock_ = core_.scheduler().schedule(delay, [this] { invalidate(); });
}

boost::json::object MessagesViewModel::update(const boost::json::object* previous,
                                              const boost::json::object& current) const {
  // No previous view, or a different or missing channelId, sends the full current view with reset
  // set to true.
  const auto* previousChannel = previous ? previous->if_contains("channelId") : nullptr;
  const auto* currentChannel = current.if_contains("channelId");
  const bool sameChannel =
      previous && previousChannel && currentChannel && *previousChannel == *currentChannel;
  if (!sameChannel) {
    boost::json::object out = current;
    out["reset"] = true;
    return out;
  }
  // Everything but the rows as it stands; the rows follow as changes.
  boost::json::object out;
  for (const auto& member : current) {
    if (member.key() != "rows") out.emplace(member.key(), member.value());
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
