/*
 * Serves the /channels routes: reading, changing and deleting channels, managing group DM
 * recipients, reading message history, and sending, editing and deleting messages. Each handler
 * first resolves the channel from the first path parameter through `access_.readableChannel`. It
 * checks guild permissions only when `guildOf` finds a guild, so DMs skip those checks. Changes go
 * through `ModelEditor`, while reads come straight from `InstanceModel`. The code after each
 * `failWith` or `failField` call assumes those calls do not return. The only state this class
 * keeps is `lastSend_`, which records when each member last posted in each channel, for slowmode.
 */
#include "ChannelRoutes.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <chrono>
#include <map>
#include <memory>

#include "ApiExchange.hpp"
#include "EntityBodies.hpp"
#include "ErrorBody.hpp"
#include "ImageSize.hpp"
#include "NewMessage.hpp"
#include "Permissions.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "UploadLimits.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

constexpr std::size_t kDefaultPageSize = 50;
constexpr std::size_t kMaxPageSize = 100;
constexpr std::size_t kMinBulkDelete = 2;
constexpr std::size_t kMaxBulkDelete = 100;

// Turns the query string into a page of history. `limit` defaults to 50 and must be between 1 and
// 100. It is read with the same parser as ids, so a negative or non-numeric value is rejected. At
// most one of `before`, `after` and `around` may be given. For example, `?limit=20&before=123`
// gives limit 20, anchor Before and cursor 123. When no cursor is given, the anchor and cursor
// keep the defaults of `MessagePage`.
MessagePage pageFromQuery(std::string_view query) {
  const auto params = parseQuery(query);
  if (!params) failWith(400, "BAD_REQUEST", "The query string is malformed");
  MessagePage page;
  page.limit = kDefaultPageSize;
  if (const auto limit = params->find("limit"); limit != params->end()) {
    const auto value = parseSnowflake(limit->second);
    if (!value || *value < 1 || *value > kMaxPageSize) {
      failField("limit", "NUMBER_TYPE_MAX", "Must be an integer from 1 to 100");
    }
    page.limit = static_cast<std::size_t>(*value);
  }
  int cursors = 0;
  // A cursor that fails to parse is rejected before the count is checked, so a bad snowflake is
  // reported even when two cursors were also given.
  for (const auto& [name, anchor] : {std::pair{"before", MessagePage::Anchor::Before},
                                     std::pair{"after", MessagePage::Anchor::After},
                                     std::pair{"around", MessagePage::Anchor::Around}}) {
    const auto found = params->find(std::string_view(name));
    if (found == params->end()) continue;
    const auto cursor = parseSnowflake(found->second);
    if (!cursor) failField(name, "SNOWFLAKE_TYPE", "Must be a snowflake");
    page.anchor = anchor;
    page.cursor = *cursor;
    ++cursors;
  }
  if (cursors > 1) {
    failWith(400, "INVALID_FORM_BODY", "Only one of before, after and around may be given");
  }
  return page;
}

}  // namespace

ChannelRoutes::ChannelRoutes(InstanceModel& model, ModelEditor& editor)
    : model_(model), editor_(editor), access_(model) {}

// Each entry binds a method pattern and path to a member handler. `*` marks a path parameter, and
// handlers read parameters by position: the channel is 0 and the message or user is 1.
void ChannelRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (ChannelRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  add("GET", "/channels/*", &ChannelRoutes::getChannel);
  add("PATCH", "/channels/*", &ChannelRoutes::updateChannel);
  add("DELETE", "/channels/*", &ChannelRoutes::deleteChannel);
  add("PUT", "/channels/*/recipients/*", &ChannelRoutes::addRecipient);
  add("DELETE", "/channels/*/recipients/*", &ChannelRoutes::removeRecipient);
  add("GET", "/channels/*/messages", &ChannelRoutes::messages);
  add("POST", "/channels/*/messages", &ChannelRoutes::createMessage);
  add("POST", "/channels/*/messages/bulk-delete", &ChannelRoutes::bulkDelete);
  add("GET", "/channels/*/messages/*", &ChannelRoutes::message);
  add("PATCH", "/channels/*/messages/*", &ChannelRoutes::editMessage);
  add("DELETE", "/channels/*/messages/*", &ChannelRoutes::deleteMessage);
  add("POST", "/channels/*/typing", &ChannelRoutes::typing);
}

const Guild* ChannelRoutes::guildOf(const Channel& channel) const {
  return channel.guildId ? model_.guild(*channel.guildId) : nullptr;
}

// An id that does not parse is reported as the same 404 as an id that does not exist in this
// channel. Messages are looked up within `channel.id`, so an id from another channel is also a
// 404.
const Message& ChannelRoutes::existingMessage(const ApiCall& call, const Channel& channel) const {
  const auto id = parseSnowflake(call.params.at(1));
  const Message* found = id ? model_.message(channel.id, *id) : nullptr;
  if (found == nullptr) failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  return *found;
}

ApiResponse ChannelRoutes::getChannel(const ApiCall& call) {
  return jsonResponse(200, channelPayload(model_, access_.readableChannel(call, 0)));
}

ApiResponse ChannelRoutes::updateChannel(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  // The body is parsed before permissions are checked, so a malformed body is reported ahead of a
  // missing permission. In a DM no permission is checked at all.
  const ChannelPatch patch = channelPatchFrom(jsonBody(call.request));
  if (const Guild* guild = guildOf(channel)) {
    access_.require(call, *guild, permission::kManageChannels, &channel);
    // Changing who may do what in the channel also needs the right to manage roles.
    if (patch.overwrites) access_.require(call, *guild, permission::kManageRoles, &channel);
  }
  return jsonResponse(200, editor_.updateChannel(channel.id, patch));
}

ApiResponse ChannelRoutes::deleteChannel(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  if (const Guild* guild = guildOf(channel)) {
    access_.require(call, *guild, permission::kManageChannels, &channel);
    return jsonResponse(200, editor_.deleteChannel(channel.id));
  }
  // Deleting a DM or group DM does not remove it for everyone; the caller only leaves it.
  return jsonResponse(200, editor_.leavePrivateChannel(channel.id, call.user->id));
}

ApiResponse ChannelRoutes::addRecipient(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  // No permission or ownership check is made here beyond being able to read the channel.
  editor_.addRecipient(channel.id, access_.userParam(call, 1));
  return noContent();
}

ApiResponse ChannelRoutes::removeRecipient(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Snowflake target = access_.userParam(call, 1);
  // Anyone may leave; only the owner removes others.
  if (target != call.user->id && channel.ownerId != call.user->id) {
    failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  }
  editor_.removeRecipient(channel.id, target);
  return noContent();
}

ApiResponse ChannelRoutes::messages(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const MessagePage page = pageFromQuery(call.request.query());
  json::array list;
  // Without READ_MESSAGE_HISTORY a member sees the channel but none of its past.
  const Guild* guild = guildOf(channel);
  // This check applies only to guild channels. In a DM the whole page is returned.
  if (guild != nullptr &&
      (model_.permissionsIn(call.user->id, channel) & permission::kReadMessageHistory) == 0) {
    return jsonResponse(200, list);
  }
  for (const Message* message : model_.messages(channel.id, page)) {
    list.push_back(messagePayload(model_, *message, call.user->id));
  }
  return jsonResponse(200, list);
}

ApiResponse ChannelRoutes::createMessage(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  // SEND_MESSAGES and ATTACH_FILES are required only when the channel type holds messages and
  // belongs to a guild. The send permission is checked before the body is read, so a caller
  // without it gets 403 even if the body is malformed.
  const Guild* sendingGuild = holdsMessages(channel.type) ? guildOf(channel) : nullptr;
  if (sendingGuild != nullptr) {
    access_.require(call, *sendingGuild, permission::kSendMessages, &channel);
  }
  NewMessage message = readNewMessage(model_, call.request, channel, *call.user);
  if (sendingGuild != nullptr && !message.attachments.empty()) {
    access_.require(call, *sendingGuild, permission::kAttachFiles, &channel);
  }
  // Slowmode: one message per `rate_limit_per_user` seconds, unless the member may skip it.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(model_.clock().now().time_since_epoch())
          .count();
  const auto sender = std::pair(channel.id, call.user->id);
  if (const Guild* guild = guildOf(channel);
      guild != nullptr && channel.rateLimitPerUser > 0 &&
      !access_.hasAny(
          call, *guild,
          permission::kManageMessages | permission::kManageChannels | permission::kBypassSlowmode,
          &channel)) {
    // Worked example: with a 5-second limit, the window is 5000 ms. If the last send was at 10000
    // ms and now is 12000 ms, 2000 ms have passed, which is less than 5000, so the refusal's
    // `retry_after` is 3.0 seconds.
    const auto window = static_cast<std::int64_t>(channel.rateLimitPerUser) * 1000;
    if (const auto last = lastSend_.find(sender);
        last != lastSend_.end() && now - last->second < window) {
      ApiResponse refusal = jsonResponse(
          400, json::object{
                   {"code", "SLOWMODE_RATE_LIMITED"},
                   {"message", "You are sending messages too quickly"},
                   {"retry_after", static_cast<double>(window - (now - last->second)) / 1000.0}});
      throw ApiFailure{std::move(refusal)};
    }
  }
  auto created = editor_.postMessage(channel.id, call.user->id, std::move(message.content),
                                     std::move(message.nonce), message.flags, message.replyTo,
                                     std::move(message.attachments), std::move(message.stickerIds));
  // The time is recorded only after `postMessage` returns, so a send that fails does not start a
  // slowmode window. It is also recorded in DMs and for members who may skip slowmode, because the
  // guild check above applies only to reading the window.
  lastSend_[sender] = now;
  return jsonResponse(200, created);
}

ApiResponse ChannelRoutes::message(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  if (const Guild* guild = guildOf(channel)) {
    access_.require(call, *guild, permission::kReadMessageHistory, &channel);
  }
  return jsonResponse(200, messagePayload(model_, existingMessage(call, channel), call.user->id));
}

ApiResponse ChannelRoutes::editMessage(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = existingMessage(call, channel);
  if (message.authorId != call.user->id) {
    failWith(403, "CANNOT_EDIT_OTHER_USER_MESSAGE", "Cannot edit a message of another user");
  }
  // If `content` is missing from the body, the message's content is replaced with an empty string.
  const json::object body = jsonBody(call.request);
  return jsonResponse(200, editor_.editMessage(channel.id, message.id,
                                               optionalString(body, "content").value_or("")));
}

ApiResponse ChannelRoutes::deleteMessage(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = existingMessage(call, channel);
  // Authors may always delete their own messages. For someone else's message, a DM gives 403 and a
  // guild requires MANAGE_MESSAGES.
  if (message.authorId != call.user->id) {
    const Guild* guild = guildOf(channel);
    if (guild == nullptr) failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
    access_.require(call, *guild, permission::kManageMessages, &channel);
  }
  editor_.deleteMessage(channel.id, message.id);
  return noContent();
}

ApiResponse ChannelRoutes::bulkDelete(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Guild* guild = guildOf(channel);
  if (guild == nullptr) {
    failWith(400, "CANNOT_EXECUTE_ON_DM", "Cannot execute action on a DM channel");
  }
  access_.require(call, *guild, permission::kManageMessages, &channel);
  // The guild and permission checks come before the body is read. The id count is then checked
  // against the bounds of 2 and 100.
  const std::vector<Snowflake> ids = idList(jsonBody(call.request), "messages");
  if (ids.size() < kMinBulkDelete || ids.size() > kMaxBulkDelete) {
    failField("messages", "BASE_TYPE_ARRAY_LENGTH", "Must list from 2 to 100 message ids");
  }
  editor_.deleteMessages(channel.id, ids);
  return noContent();
}

ApiResponse ChannelRoutes::typing(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  if (const Guild* guild = guildOf(channel)) {
    access_.require(call, *guild, permission::kSendMessages, &channel);
  }
  editor_.typing(channel.id, call.user->id);
  return noContent();
}

}  // namespace nerix::instance
