/*
 * Turns a message-create request into a NewMessage and rejects any body or form that does not
 * follow the rules with an API error. readMessageForm accepts either a plain JSON body or a
 * multipart form, and then yields one JSON object plus the file parts. attachmentsOf matches those
 * files to the body's "attachments" entries, and stickersOf checks "sticker_ids" against the
 * model. readNewMessage runs these steps in order and reads the scalar fields and the reply
 * reference between them. As a result, a faulty attachment is reported before a faulty content,
 * flags or reference field.
 */
#include "NewMessage.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <map>
#include <memory>

#include "ErrorBody.hpp"
#include "ImageSize.hpp"
#include "MultipartBody.hpp"
#include "RequestBody.hpp"
#include "UploadLimits.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

constexpr std::size_t kMaxNonceLength = 64;
constexpr std::size_t kMaxStickers = 3;

// A message-create request: its JSON body, and its files when it came as a multipart form.
struct MessageForm {
  json::object body;
  std::vector<FormPart> files;
};

MessageForm readMessageForm(const ApiRequest& request) {
  const auto boundary = multipartBoundary(request.header("content-type"));
  // With no multipart boundary the whole request body is read as JSON, and the form carries no
  // files.
  if (!boundary) return MessageForm{jsonBody(request), {}};
  auto parts = parseMultipart(request.body, *boundary);
  // For a multipart request, the "payload_json" part becomes the body, and only parts named
  // "files[...]" that carry a filename are kept as files.
  if (!parts) failWith(400, "BAD_REQUEST", "Malformed multipart body");
  MessageForm form;
  bool payload = false;
  for (auto& part : *parts) {
    if (part.name == "payload_json") {
      ApiRequest json;
      // The part is wrapped in a request with a JSON Content-Type so that it goes through the same
      // jsonBody reading as a plain JSON body.
      json.headers.emplace_back("Content-Type", "application/json");
      json.body = std::move(part.data);
      // If the form repeats "payload_json", the last such part is the one that counts.
      form.body = jsonBody(json);
      payload = true;
    } else if (part.name.starts_with("files[") && part.filename) {
      form.files.push_back(std::move(part));
    }
  }
  // A multipart request without "payload_json" is rejected even when it carries files.
  if (!payload) failField("payload_json", "BASE_TYPE_REQUIRED", "This field is required");
  return form;
}

// The files of the form, matched to the body's attachment entries by index ("0" is files[0]).
std::vector<Attachment> attachmentsOf(const MessageForm& form) {
  // The limit applies to the file parts sent, before any of them are matched to entries.
  if (form.files.size() > kMaxAttachments) {
    failWith(400, "TOO_MANY_ATTACHMENTS", "Too many attachments");
  }
  std::map<std::string, const FormPart*> byField;
  // When two parts share a field name, the later part replaces the earlier one in this lookup.
  for (const auto& file : form.files) byField[file.name] = &file;
  const json::array* entries = nullptr;
  // A null "attachments" value is treated the same as an absent one.
  if (const auto* value = form.body.if_contains("attachments"); value && !value->is_null()) {
    entries = value->if_array();
    if (entries == nullptr) failField("attachments", "BASE_TYPE_ARRAY", "Must be an array");
  }
  std::vector<Attachment> attachments;
  // Builds one Attachment from a file part. The part's filename and content type are the defaults,
  // and the entry, when one is given, can rename the file and adds a description, flags, duration
  // and waveform.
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
        // Negative flags are clamped to 0 instead of being rejected.
        attachment.flags = static_cast<std::uint64_t>(std::max<std::int64_t>(0, flags->as_int64()));
      }
      if (const auto* duration = entry->if_contains("duration");
          duration && duration->is_number()) {
        attachment.durationSecs = duration->to_number<double>();
      }
      attachment.waveform = optionalString(*entry, "waveform");
    }
    // Only a file whose content type starts with "image/" is measured. The content type comes from
    // the form part, because the entry cannot change it.
    if (attachment.contentType.starts_with("image/")) attachment.size = imageSize(file.data);
    // The file's bytes are copied into shared, immutable storage so that the attachment can
    // outlive the form.
    attachment.bytes = std::make_shared<const std::string>(file.data);
    attachments.push_back(std::move(attachment));
  };
  // Without an attachments array, every kept file is added in form order, using only its part
  // metadata.
  if (entries == nullptr) {
    for (const auto& file : form.files) add(file, nullptr);
    return attachments;
  }
  // With an array, only the files the entries name are added, in entry order, so files no entry
  // names are left out. For example, {"id":"0"} picks the part "files[0]".
  for (const auto& value : *entries) {
    const auto* entry = value.if_object();
    const auto id = entry ? optionalString(*entry, "id") : std::nullopt;
    // A non-object entry, or one without a string "id", gets the same ATTACHMENT_NOT_FOUND error
    // as an id that has no file.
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
  // An absent or null "sticker_ids" means no stickers.
  if (value == nullptr || value->is_null()) return ids;
  const auto* list = value->if_array();
  if (list == nullptr) failField("sticker_ids", "BASE_TYPE_ARRAY", "Must be an array");
  if (list->size() > kMaxStickers) {
    failField("sticker_ids", "BASE_TYPE_MAX_LENGTH", "Must be 3 or fewer in length");
  }
  for (const auto& item : *list) {
    // A non-string item, or one that does not parse as a snowflake, is reported as an unknown
    // sticker, the same as a sticker the model lacks.
    const auto id = item.is_string() ? parseSnowflake(item.get_string()) : std::nullopt;
    const auto [guild, sticker] = id ? model.sticker(*id) : std::pair{nullptr, nullptr};
    // A sticker is usable only when the sender is a member of the guild that owns it.
    if (sticker == nullptr || !model.isMember(sender.id, *guild)) {
      failWith(400, "UNKNOWN_STICKER", "Unknown sticker");
    }
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace

NewMessage readNewMessage(const InstanceModel& model, const ApiRequest& request,
                          const Channel& channel, const User& sender) {
  const MessageForm form = readMessageForm(request);
  NewMessage message;
  // Attachments are read first, so an attachment error takes precedence over errors in the other
  // fields.
  message.attachments = attachmentsOf(form);
  const json::object& body = form.body;
  // A missing content field becomes the empty string.
  std::string content = optionalString(body, "content").value_or("");
  std::optional<std::string> nonce = optionalString(body, "nonce");
  std::uint64_t flags = 0;
  // A null "flags" leaves the flags at 0. A value that is not an int64, or is negative, is
  // rejected.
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
    // A reference must be an object whose "type" is absent, null or 0.
    if (reference == nullptr || (type && !type->is_null() && *type != 0)) {
      failField("message_reference", "BASE_TYPE_INVALID", "Only replies are supported");
    }
    const auto messageId = optionalString(*reference, "message_id");
    const auto channelId = optionalString(*reference, "channel_id");
    replyTo = messageId ? parseSnowflake(*messageId) : std::nullopt;
    // The message_id must parse as a snowflake. A channel_id, when given, must parse to this
    // channel's id, while an omitted channel_id is accepted.
    if (!replyTo || (channelId && parseSnowflake(*channelId) != channel.id)) {
      failField("message_reference", "UNKNOWN_MESSAGE", "Unknown message");
    }
  }
  message.content = std::move(content);
  message.nonce = std::move(nonce);
  message.flags = flags;
  message.replyTo = replyTo;
  message.stickerIds = stickersOf(model, body, sender);
  // The full JSON body is kept as well, for fields that are not copied out above.
  message.body = form.body;
  return message;
}

}  // namespace nerix::instance
