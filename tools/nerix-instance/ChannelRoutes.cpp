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
#include "MultipartBody.hpp"
#include "Permissions.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "UploadLimits.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

constexpr std::size_t kMaxNonceLength = 64;
constexpr std::size_t kMaxStickers = 3;
constexpr std::size_t kDefaultPageSize = 50;
constexpr std::size_t kMaxPageSize = 100;
constexpr std::size_t kMinBulkDelete = 2;
constexpr std::size_t kMaxBulkDelete = 100;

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
  return jsonResponse(200, editor_.leavePrivateChannel(channel.id, call.user->id));
}

ApiResponse ChannelRoutes::addRecipient(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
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
  if (guild != nullptr &&
      (model_.permissionsIn(call.user->id, channel) & permission::kReadMessageHistory) == 0) {
    return jsonResponse(200, list);
  }
  for (const Message* message : model_.messages(channel.id, page)) {
    list.push_back(messagePayload(model_, *message, call.user->id));
  }
  return jsonResponse(200, list);
}

namespace {

// A message-create request: its JSON body, and its files when it came as a multipart form.
struct MessageForm {
  json::object body;
  std::vector<FormPart> files;
};

MessageForm readMessageForm(const ApiRequest& request) {
  const auto boundary = multipartBoundary(request.header("content-type"));
  if (!boundary) return MessageForm{jsonBody(request), {}};
  auto parts = parseMultipart(request.body, *boundary);
  if (!parts) failWith(400, "BAD_REQUEST", "Malformed multipart body");
  MessageForm form;
  bool payload = false;
  for (auto& part : *parts) {
    if (part.name == "payload_json") {
      ApiRequest json;
      json.headers.emplace_back("Content-Type", "application/json");
      json.body = std::move(part.data);
      form.body = jsonBody(json);
      payload = true;
    } else if (part.name.starts_with("files[") && part.filename) {
      form.files.push_back(std::move(part));
    }
  }
  if (!payload) failField("payload_json", "BASE_TYPE_REQUIRED", "This field is required");
  return form;
}

// The files of the form, matched to the body's attachment entries by index ("0" is files[0]).
std::vector<Attachment> attachmentsOf(const MessageForm& form) {
  if (form.files.size() > kMaxAttachments) {
    failWith(400, "TOO_MANY_ATTACHMENTS", "Too many attachments");
  }
  std::map<std::string, const FormPart*> byField;
  for (const auto& file : form.files) byField[file.name] = &file;
  const json::array* entries = nullptr;
  if (const auto* value = form.body.if_contains("attachments"); value && !value->is_null()) {
    entries = value->if_array();
    if (entries == nullptr) failField("attachments", "BASE_TYPE_ARRAY", "Must be an array");
  }
  std::vector<Attachment> attachments;
  const auto add = [&](const FormPart& file, const json::object* entry) {
    if (file.data.size() > kMaxAttachmentBytes) {
      failWith(400, "FILE_SIZE_TOO_LARGE", "File is too large");
    }
    Attachment attachment;
    attachment.filename = *file.filename;
    attachment.contentType =
        file.contentType.empty() ? "application/octet-stream" : file.contentType;
    if (entry != nullptr) {
      if (auto name = optionalString(*entry, "filename"); name && !name->empty()) {
        attachment.filename = std::move(*name);
      }
      attachment.description = optionalString(*entry, "description");
      if (const auto* flags = entry->if_contains("flags"); flags && flags->is_int64()) {
        attachment.flags = static_cast<std::uint64_t>(std::max<std::int64_t>(0, flags->as_int64()));
      }
      if (const auto* duration = entry->if_contains("duration");
          duration && duration->is_number()) {
        attachment.durationSecs = duration->to_number<double>();
      }
      attachment.waveform = optionalString(*entry, "waveform");
    }
    if (attachment.contentType.starts_with("image/")) attachment.size = imageSize(file.data);
    attachment.bytes = std::make_shared<const std::string>(file.data);
    attachments.push_back(std::move(attachment));
  };
  if (entries == nullptr) {
    for (const auto& file : form.files) add(file, nullptr);
    return attachments;
  }
  for (const auto& value : *entries) {
    const auto* entry = value.if_object();
    const auto id = entry ? optionalString(*entry, "id") : std::nullopt;
    const auto found = id ? byField.find("files[" + *id + "]") : byField.end();
    if (found == byField.end()) {
      failField("attachments", "ATTACHMENT_NOT_FOUND", "Unknown attachment file");
    }
    add(*found->second, entry);
  }
  return attachments;
}

// The stickers a message sends: at most three, each of a guild the sender is a member of.
std::vector<Snowflake> stickersOf(const InstanceModel& model, const json::object& body,
                                  const User& sender) {
  std::vector<Snowflake> ids;
  const auto* value = body.if_contains("sticker_ids");
  if (value == nullptr || value->is_null()) return ids;
  const auto* list = value->if_array();
  if (list == nullptr) failField("sticker_ids", "BASE_TYPE_ARRAY", "Must be an array");
  if (list->size() > kMaxStickers) {
    failField("sticker_ids", "BASE_TYPE_MAX_LENGTH", "Must be 3 or fewer in length");
  }
  for (const auto& item : *list) {
    const auto id = item.is_string() ? parseSnowflake(item.get_string()) : std::nullopt;
    const auto [guild, sticker] = id ? model.sticker(*id) : std::pair{nullptr, nullptr};
    if (sticker == nullptr || !model.isMember(sender.id, *guild)) {
      failWith(400, "UNKNOWN_STICKER", "Unknown sticker");
    }
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace

ApiResponse ChannelRoutes::createMessage(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const MessageForm form = readMessageForm(call.request);
  if (const Guild* guild = guildOf(channel); guild != nullptr && holdsMessages(channel.type)) {
    access_.require(call, *guild, permission::kSendMessages, &channel);
    if (!form.files.empty()) access_.require(call, *guild, permission::kAttachFiles, &channel);
  }
  std::vector<Attachment> attachments = attachmentsOf(form);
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
  const json::object& body = form.body;
  std::string content = optionalString(body, "content").value_or("");
  std::optional<std::string> nonce = optionalString(body, "nonce");
  std::uint64_t flags = 0;
  if (const auto* value = body.if_contains("flags"); value != nullptr && !value->is_null()) {
    const auto* number = value->if_int64();
    if (number == nullptr || *number < 0) {
      failField("flags", "BASE_TYPE_INTEGER", "Must be a non-negative integer");
    }
    flags = static_cast<std::uint64_t>(*number);
  }
  if (nonce && nonce->size() > kMaxNonceLength) {
    failField("nonce", "BASE_TYPE_MAX_LENGTH", "Must be 64 or fewer in length");
  }
  // A reply names a message of this channel; forwards are not kept here.
  std::optional<Snowflake> replyTo;
  if (const auto* value = body.if_contains("message_reference"); value && !value->is_null()) {
    const auto* reference = value->if_object();
    const auto* type = reference ? reference->if_contains("type") : nullptr;
    if (reference == nullptr || (type && !type->is_null() && *type != 0)) {
      failField("message_reference", "BASE_TYPE_INVALID", "Only replies are supported");
    }
    const auto messageId = optionalString(*reference, "message_id");
    const auto channelId = optionalString(*reference, "channel_id");
    replyTo = messageId ? parseSnowflake(*messageId) : std::nullopt;
    if (!replyTo || (channelId && parseSnowflake(*channelId) != channel.id)) {
      failField("message_reference", "UNKNOWN_MESSAGE", "Unknown message");
    }
  }
  auto created =
      editor_.postMessage(channel.id, call.user->id, std::move(content), std::move(nonce), flags,
                          replyTo, std::move(attachments), stickersOf(model_, body, *call.user));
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
  const json::object body = jsonBody(call.request);
  return jsonResponse(200, editor_.editMessage(channel.id, message.id,
                                               optionalString(body, "content").value_or("")));
}

ApiResponse ChannelRoutes::deleteMessage(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = existingMessage(call, channel);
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
