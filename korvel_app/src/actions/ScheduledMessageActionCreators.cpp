/*
 * Scheduled-message actions run against the service and keep `ScheduledMessagesStore` in step with
 * the answers. Scheduling borrows the ordinary send path from `MessageActionCreators`: it
 * normalises the content, builds the reply reference and claims the composer's uploads under a
 * nonce. That nonce later either releases the uploads on success or restores them on failure.
 * Updating rebuilds the body from the stored payload so that the schedule keeps its original
 * attachments and reply. Every operation catches the failure, logs it, and rethrows the same
 * exception to the caller.
 */
#include "actions/ScheduledMessageActionCreators.hpp"

#include <exception>

#include "Endpoints.hpp"
#include "actions/ActionFailures.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/JsonReader.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/ScheduledMessagesStore.hpp"
#include "stores/ToastStore.hpp"
#include "utils/TypingUtils.hpp"

namespace nerix {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;

ScheduledMessageActionCreators::ScheduledMessageActionCreators(
    HttpClient& http, MessageActionCreators& messages,
    MessageActionCreators::ComposerState composer, TypingUtils& typing,
    ScheduledMessagesStore& store, ToastStore& toasts, Logger logger)
    : http_(http),
      messages_(messages),
      composer_(composer),
      typing_(typing),
      store_(store),
      toasts_(toasts),
      logger_(std::move(logger)) {}

// The store is told that a fetch started before the request goes out. On any failure, such as an
// HTTP error or an answer that is not a list, it is marked failed before the rethrow.
asio::awaitable<void> ScheduledMessageActionCreators::fetchScheduledMessages() {
  store_.fetchStart();
  // The failure is kept so that logging and the store update happen outside the handler. It is
  // then rethrown unchanged.
  std::exception_ptr failure;
  try {
    const auto response = co_await http_.get(std::string(Endpoints::USER_SCHEDULED_MESSAGES));
    const auto* list = response.json.if_array();
    if (!list) throw JsonTypeError("Scheduled messages: not a list");
    std::vector<ScheduledMessageRecordPtr> messages;
    for (const auto& item : *list) {
      // A single entry that cannot be read is skipped with a warning rather than failing the whole
      // list.
      try {
        messages.push_back(
            std::make_shared<const ScheduledMessageRecord>(ScheduledMessageRecord::fromJson(item)));
      } catch (const JsonTypeError& error) {
        logger_.warn("Left out a scheduled message:", error.what());
      }
    }
    store_.fetchSuccess(std::move(messages));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  logger_.error("Failed to fetch scheduled messages:", failure);
  store_.fetchError();
  std::rethrow_exception(failure);
}

asio::awaitable<ScheduledMessageRecordPtr> ScheduledMessageActionCreators::scheduleMessage(
    Snowflake channelId, std::string content, When when) {
  // The content is normalised exactly as for an immediate send, which also yields the message
  // flags.
  auto normalised = MessageActionCreators::normaliseContent(std::move(content));
  MessageActionCreators::SendRequest request;
  // The nonce ties any claimed uploads to this request. `removeMessageUpload` and
  // `restoreFailedMessage` later find them by it.
  request.nonce = messages_.makeNonce();
  request.content = normalised.content;
  request.flags = normalised.flags;
  // With a reply open, the message carries the reply reference. `replied_user` decides whether the
  // replied-to author is mentioned.
  if (const auto reply = messages_.composerReply(channelId)) {
    request.messageReference = MessageActionCreators::replyReference(channelId, *reply);
    request.allowedMentions = object{{"replied_user", reply->mention}};
  }
  std::vector<ComposerAttachment> attachments;
  // Uploads are claimed only when the textarea has some. Claiming takes them out of the composer
  // under the nonce, which is why a failure must bring them back.
  if (!composer_.uploads.getTextareaAttachments(channelId).empty()) {
    attachments = composer_.uploads.claimAttachmentsForMessage(
        channelId, request.nonce, std::nullopt,
        CloudUpload::Metadata{request.content, request.messageReference, request.allowedMentions,
                              request.flags});
    request.hasAttachments = true;
  }
  // The body is the ordinary message body with the schedule time and zone added.
  auto body = MessageActionCreators::createMessageBody(request, attachments);
  body["scheduled_local_at"] = when.localAt;
  body["timezone"] = when.timezone;
  const auto route = Endpoints::CHANNEL_MESSAGE_SCHEDULE(channelId.toString());
  std::exception_ptr failure;
  try {
    HttpResponse response;
    // Kept out of a conditional expression: GCC 12 miscompiles co_await inside one.
    if (attachments.empty()) {
      response = co_await http_.post(route, HttpBody(value(std::move(body))));
    } else {
      response =
          co_await http_.request(messages_.messageForm(route, body, attachments, request.nonce));
    }
    auto scheduled = std::make_shared<const ScheduledMessageRecord>(
        ScheduledMessageRecord::fromJson(response.json));
    // The composer is emptied only after the service accepted the schedule: draft, typing state,
    // reply and the claimed upload entry.
    store_.upsert(scheduled);
    composer_.drafts.deleteDraft(channelId);
    typing_.clear(channelId);
    composer_.replies.stopReply(channelId);
    if (request.hasAttachments) composer_.uploads.removeMessageUpload(request.nonce);
    toasts_.show(std::string("Scheduled message for ")
                     .append(ScheduledMessageRecord::whenText(when.localAt, when.timezone)));
    co_return scheduled;
  } catch (...) {
    failure = std::current_exception();
  }
  logger_.error("Failed to schedule a message in", channelId.toString(), failure);
  // Nothing leaves the composer: the files come back, the text and reply stayed.
  if (request.hasAttachments) messages_.restoreFailedMessage(channelId, request.nonce);
  // A 429 gets the rate-limit dialog, and any other failure gets the send-failure dialog. Both are
  // shown before the rethrow.
  if (const auto* http = httpErrorOf(failure); http && http->status() == 429) {
    messages_.showRateLimited(failure, false);
  } else {
    messages_.showSendFailure(channelId, failure);
  }
  std::rethrow_exception(failure);
}

asio::awaitable<ScheduledMessageRecordPtr> ScheduledMessageActionCreators::updateScheduledMessage(
    const ScheduledMessageRecord& message, std::string content, When when) {
  // The request resends what the message was scheduled with, taken from its stored payload,
  // alongside the new content and time.
  const auto& stored = message.payload();
  object body{{"content", std::move(content)}};
  if (const auto* files = stored.if_contains("attachments"); files && files->is_array()) {
    boost::json::array kept;
    for (const auto& file : files->get_array()) {
      const auto* entry = file.if_object();
      // Entries that are not objects are dropped. Each kept attachment carries only the listed
      // keys and a title.
      if (!entry) continue;
      object attachment;
      for (const auto* key : {"id", "filename", "description", "flags"}) {
        if (const auto* field = entry->if_contains(key)) attachment[key] = *field;
      }
      const auto* title = entry->if_contains("title");
      // A missing title falls back to the filename.
      attachment["title"] = title ? *title : attachment["filename"];
      kept.push_back(std::move(attachment));
    }
    body["attachments"] = std::move(kept);
  }
  const auto* reference = stored.if_contains("message_reference");
  // Stored mention settings are kept as they are. Without them, a stored reply reference gets
  // `replied_user` true.
  if (const auto* mentions = stored.if_contains("allowed_mentions")) {
    body["allowed_mentions"] = *mentions;
  } else if (reference && reference->is_object()) {
    body["allowed_mentions"] = object{{"replied_user", true}};
  }
  for (const auto* key : {"message_reference", "flags", "favorite_meme_id", "sticker_ids", "tts"}) {
    if (const auto* field = stored.if_contains(key)) body[key] = *field;
  }
  body["scheduled_local_at"] = when.localAt;
  body["timezone"] = when.timezone;
  std::exception_ptr failure;
  try {
    const auto response =
        co_await http_.patch(Endpoints::USER_SCHEDULED_MESSAGE(message.id().toString()),
                             HttpBody(value(std::move(body))));
    auto updated = std::make_shared<const ScheduledMessageRecord>(
        ScheduledMessageRecord::fromJson(response.json));
    store_.upsert(updated);
    toasts_.show(std::string("Updated scheduled message for ")
                     .append(ScheduledMessageRecord::whenText(when.localAt, when.timezone)));
    co_return updated;
  } catch (...) {
    failure = std::current_exception();
  }
  logger_.error("Failed to update scheduled message", message.id().toString(), failure);
  std::rethrow_exception(failure);
}

// The entry leaves the store only after the delete succeeds; a failure leaves the store untouched.
asio::awaitable<void> ScheduledMessageActionCreators::cancelScheduledMessage(Snowflake id) {
  std::exception_ptr failure;
  try {
    co_await http_.del(Endpoints::USER_SCHEDULED_MESSAGE(id.toString()));
    store_.remove(id);
    toasts_.show("Removed scheduled message");
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  logger_.error("Failed to remove scheduled message", id.toString(), failure);
  std::rethrow_exception(failure);
}

}  // namespace nerix
