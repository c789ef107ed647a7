/*
 * Sends, edits, deletes and forwards messages, and mirrors sends in the local message store. A
 * composer send makes a `SendRequest` with a fresh nonce, shows a pending message under that
 * nonce, remembers the request in `sent_`, and runs `handleSend` through `queue_`. `handleSend`
 * posts JSON, or a multipart form streamed from disk when files were claimed from the composer's
 * uploads. On success the request and its upload are forgotten. A cancelled upload ends quietly.
 * Any other failure marks the message failed, puts files and draft back in the composer and shows
 * a dialog. Edits share the queue and the 429 handling. Deletes of one message id share one
 * request.
 */
#include "actions/MessageActionCreators.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Endpoints.hpp"
#include "actions/ActionFailures.hpp"
#include "actions/UploadDialogs.hpp"
#include "actions/UploadLimits.hpp"
#include "constants/MessageStates.hpp"
#include "date_utils/IsoDateTime.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponseError.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/SnowflakeUtils.hpp"
#include "stores/ChannelStickerStore.hpp"
#include "stores/DialogStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/SlowmodeStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace asio = boost::asio;
using boost::json::array;
using boost::json::object;
using boost::json::value;

namespace {

// `normaliseContent` strips this prefix and sets `SUPPRESS_NOTIFICATIONS`: "@silent hi" is sent as
// "hi". "@silent" with no trailing space is kept as text.
constexpr std::string_view SILENT_PREFIX = "@silent ";

// A queued send with files whose upload was cancelled (or swept) before its turn: it ends
// quietly, the user having asked for it.
class MissingUploadError : public std::runtime_error {
 public:
  // `enqueueMessage` recognises this type and ends the send with only a log line, with no failure
  // state and no dialog.
  MissingUploadError() : std::runtime_error("No message upload found") {}
};

// A file of a send that can no longer be read as it was chosen (moved, deleted or changed).
class UnreadableFileError : public std::runtime_error {
 public:
  explicit UnreadableFileError(std::string fileName)
      : std::runtime_error("Cannot read " + fileName), fileName_(std::move(fileName)) {}
  const std::string& fileName() const { return fileName_; }

 private:
  std::string fileName_;
};

bool stillReadable(const ComposerAttachment& attachment) {
  std::error_code error;
  // The `error_code` overload does not throw: a missing file sets `error`, and this returns false.
  const auto size = std::filesystem::file_size(attachment.file->path(), error);
  // A size that differs from the one recorded when the file was chosen also counts as unreadable.
  return !error && size == attachment.file->size();
}

std::string plural(long count, std::string_view unit) {
  std::string text = std::to_string(count);
  text.append(" ").append(unit);
  // 1 gives "1 second", and 0 or 2 give "0 seconds" or "2 seconds".
  if (count != 1) text.push_back('s');
  return text;
}

}  // namespace

struct MessageActionCreators::PendingDelete {
  // `done` is set once `performDelete` finishes; `waiters` are then woken, and `error` holds its
  // exception for them.
  bool done = false;
  std::exception_ptr error;
  std::vector<std::function<void()>> waiters;
};

MessageActionCreators::MessageActionCreators(HttpClient& http, Scheduler& scheduler,
                                             MessageStore& messages, UserStore& users,
                                             DialogStore& dialogs, ComposerState composer,
                                             const UploadLimits& limits, CoroutineScope& scope,
                                             Logger logger)
    : http_(http),
      scheduler_(scheduler),
      messages_(messages),
      users_(users),
      dialogs_(dialogs),
      composer_(composer),
      limits_(limits),
      scope_(scope),
      logger_(logger),
      queue_(scheduler, logger.child("MessageQueue")) {}

Snowflake MessageActionCreators::makeNonce() {
  // The nonce is built from the current time in milliseconds.
  auto nonce = SnowflakeUtils::composeSnowflake(scheduler_.nowMs());
  // Two sends in one millisecond still get distinct nonces, in the order they were made.
  if (nonce <= lastNonce_) nonce = SnowflakeUtils::composeSnowflake(lastNonce_.timestamp() + 1);
  // A clock that stands still or goes back also takes the branch above, so each nonce is greater
  // than the one before.
  lastNonce_ = nonce;
  return nonce;
}

MessageActionCreators::NormalisedContent MessageActionCreators::normaliseContent(
    std::string content, bool favoriteMeme) {
  NormalisedContent out;
  if (content.starts_with(SILENT_PREFIX)) {
    content.erase(0, SILENT_PREFIX.size());
    out.flags |= SUPPRESS_NOTIFICATIONS;
  }
  if (favoriteMeme) out.flags |= COMPACT_ATTACHMENTS;
  out.content = std::move(content);
  return out;
}

object MessageActionCreators::createMessageBody(
    const SendRequest& request, const std::vector<ComposerAttachment>& attachments) {
  object body;
  if (!request.content.empty()) body["content"] = request.content;
  // A zero nonce is left out of the body.
  if (request.nonce.value() != 0) body["nonce"] = request.nonce.toString();
  // Only what differs from the default (a reply mentions its author) is written; a reply always
  // carries it.
  const object defaultMentions{{"replied_user", true}};
  // A reply with {"replied_user": false} writes those mentions. A reply without `allowedMentions`
  // writes the default. A non-reply whose mentions equal the default writes nothing.
  if (request.allowedMentions &&
      (request.messageReference || *request.allowedMentions != defaultMentions)) {
    body["allowed_mentions"] = *request.allowedMentions;
  } else if (request.messageReference) {
    body["allowed_mentions"] = defaultMentions;
  }
  if (request.messageReference) body["message_reference"] = *request.messageReference;
  if (request.flags) body["flags"] = *request.flags;
  if (request.favoriteMemeId) body["favorite_meme_id"] = *request.favoriteMemeId;
  if (!request.stickers.empty()) {
    array ids;
    for (const auto& sticker : request.stickers) ids.push_back(value(sticker->id().toString()));
    body["sticker_ids"] = std::move(ids);
  }
  if (request.tts) body["tts"] = true;
  // A favorite meme is sent without the attachment list.
  if (!attachments.empty() && !request.favoriteMemeId) {
    array entries;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      const auto& attachment = attachments[i];
      // The id is the index as a string, which matches the "files[i]" field that `messageForm`
      // gives the same file.
      object entry{{"id", std::to_string(i)},
                   {"filename", attachment.filename},
                   {"title", attachment.filename}};
      if (attachment.description) entry["description"] = *attachment.description;
      entry["flags"] = attachment.flags;
      // The duration is rounded up, so 3.2 seconds is sent as 4.
      if (attachment.duration) entry["duration"] = std::ceil(*attachment.duration);
      if (attachment.waveform) entry["waveform"] = *attachment.waveform;
      entries.push_back(std::move(entry));
    }
    body["attachments"] = std::move(entries);
  }
  return body;
}

object MessageActionCreators::uploadingPlaceholder(
    const std::vector<ComposerAttachment>& attachments) {
  std::uint64_t total = 0;
  for (const auto& attachment : attachments) total += attachment.file->size();
  const bool single = attachments.size() == 1;
  object placeholder{
      {"id", "uploading"},
      {"filename", single ? attachments.front().filename
                          : "Uploading " + std::to_string(attachments.size()) + " Files"},
      {"size", total},
      {"url", ""},
      {"proxy_url", ""},
      {"content_type", single && attachments.front().isVoiceMessage
                           ? attachments.front().file->type()
                           : std::string("application/octet-stream")},
      {"flags", UPLOADING_PLACEHOLDER}};
  if (single) {
    placeholder["title"] = attachments.front().isVoiceMessage ? std::string("Voice Message")
                                                              : attachments.front().filename;
  }
  return placeholder;
}

std::string MessageActionCreators::durationText(double seconds) {
  // Negative values count as zero, and the rest round up. 59.1 becomes 60 ("1 minute"), and 125
  // becomes "2 minutes and 5 seconds".
  const auto total = static_cast<long>(std::ceil(std::max(0.0, seconds)));
  if (total < 60) return plural(total, "second");
  const long minutes = total / 60;
  const long rest = total % 60;
  std::string text = plural(minutes, "minute");
  if (rest > 0) text.append(" and ").append(plural(rest, "second"));
  return text;
}

// Sends.

object MessageActionCreators::pendingMessage(Snowflake channelId, const UserRecord& author,
                                             const SendRequest& request, int type) const {
  // The pending message's id is the nonce, so later store calls such as `handleMessageDelete` and
  // `handleSendFailed` find it by nonce.
  object pending{{"id", request.nonce.toString()},
                 {"channel_id", channelId.toString()},
                 {"author", author.toJSON()},
                 {"type", type},
                 {"flags", request.flags.value_or(0)},
                 {"pinned", false},
                 {"mention_everyone", false},
                 {"content", request.content},
                 {"timestamp", formatIsoDateTime(scheduler_.nowMs())},
                 {"mentions", array{}},
                 {"state", MessageStates::SENDING},
                 {"nonce", request.nonce.toString()},
                 {"attachments", array{}}};
  if (!request.stickers.empty()) {
    array items;
    for (const auto& sticker : request.stickers) items.push_back(sticker->item());
    pending["stickers"] = std::move(items);
  }
  return pending;
}

void MessageActionCreators::recordSend(Snowflake channelId) {
  // Clears the sticker waiting in the composer and starts the channel's slowmode countdown.
  composer_.stickers.clearPendingStickerOnMessageSend(channelId);
  composer_.slowmode.recordMessageSend(channelId);
}

asio::awaitable<std::optional<value>> MessageActionCreators::sendStickers(
    Snowflake channelId, std::vector<StickerRecordPtr> stickers) {
  const auto me = users_.getCurrentUser();
  // Without a current user or a sticker, nothing is shown or sent.
  if (!me || stickers.empty()) co_return std::nullopt;
  SendRequest request;
  request.nonce = makeNonce();
  request.stickers = std::move(stickers);
  createOptimisticMessage(channelId, pendingMessage(channelId, *me, request, 0));
  recordSend(channelId);
  co_return co_await enqueueMessage(channelId, std::move(request));
}

asio::awaitable<std::optional<value>> MessageActionCreators::sendAttachments(
    Snowflake channelId, std::vector<ComposerAttachment> attachments, std::int32_t flags) {
  const auto me = users_.getCurrentUser();
  if (!me || attachments.empty()) co_return std::nullopt;
  recordSend(channelId);
  SendRequest request;
  request.nonce = makeNonce();
  request.flags = flags;
  // The files move into a message upload keyed by the nonce, which `handleSend` looks up when the
  // send's turn comes.
  const auto claimed = composer_.uploads.claimAttachmentsForMessage(
      channelId, request.nonce, std::move(attachments),
      CloudUpload::Metadata{"", std::nullopt, std::nullopt, request.flags});
  request.hasAttachments = true;
  auto pending = pendingMessage(channelId, *me, request, 0);
  // The pending message shows one placeholder for all the files.
  pending["attachments"] = array{uploadingPlaceholder(claimed)};
  createOptimisticMessage(channelId, std::move(pending));
  co_return co_await enqueueMessage(channelId, std::move(request));
}

std::optional<MessageActionCreators::Reply> MessageActionCreators::composerReply(
    Snowflake channelId) const {
  const auto replying = composer_.replies.getReplyingMessage(channelId);
  if (!replying) return std::nullopt;
  Reply reply{replying->messageId, std::nullopt, replying->mentioning};
  // The reply's guild id is only known when the parent message is in the store.
  if (const auto parent = messages_.getMessage(channelId, replying->messageId)) {
    reply.guildId = parent->guildId();
  }
  return reply;
}

object MessageActionCreators::replyReference(Snowflake channelId, const Reply& reply) {
  object reference{{"channel_id", channelId.toString()},
                   {"message_id", reply.messageId.toString()},
                   {"type", 0}};
  if (reply.guildId) reference["guild_id"] = reply.guildId->toString();
  return reference;
}

asio::awaitable<std::optional<value>> MessageActionCreators::sendMessage(Snowflake channelId,
                                                                         std::string content) {
  const auto me = users_.getCurrentUser();
  if (!me) co_return std::nullopt;
  // The reply is read before `stopReply` clears it two lines below.
  const auto reply = composerReply(channelId);
  composer_.drafts.deleteDraft(channelId);
  composer_.replies.stopReply(channelId);
  auto normalised = normaliseContent(std::move(content));
  SendRequest request;
  request.nonce = makeNonce();
  request.content = normalised.content;
  request.flags = normalised.flags;
  // A sticker chosen while text or files waited goes with them.
  if (auto sticker = composer_.stickers.getPendingSticker(channelId)) {
    request.stickers.push_back(std::move(sticker));
  }
  recordSend(channelId);
  object pending = pendingMessage(channelId, *me, request, reply ? REPLY : 0);
  if (reply) {
    auto reference = replyReference(channelId, *reply);
    request.messageReference = reference;
    // Whether the replied-to author is mentioned follows the composer's choice.
    request.allowedMentions = object{{"replied_user", reply->mention}};
    // The request keeps `guild_id`, but the pending local copy does not.
    reference.erase("guild_id");
    pending["message_reference"] = std::move(reference);
    if (const auto parent = messages_.getMessage(channelId, reply->messageId)) {
      pending["referenced_message"] = parent->toJSON();
      // With a mention on, the pending copy lists the parent's author, as the sent message will.
      if (reply->mention) pending["mentions"] = array{parent->author()->toJSON()};
    }
  }
  // Text-area files go with the text. The metadata stored with them (content, reference, mentions,
  // flags) is what `restoreFailedMessage` reads back on failure.
  if (!composer_.uploads.getTextareaAttachments(channelId).empty()) {
    const auto claimed = composer_.uploads.claimAttachmentsForMessage(
        channelId, request.nonce, std::nullopt,
        CloudUpload::Metadata{request.content, request.messageReference, request.allowedMentions,
                              request.flags});
    request.hasAttachments = true;
    pending["attachments"] = array{uploadingPlaceholder(claimed)};
  }
  createOptimisticMessage(channelId, std::move(pending));
  co_return co_await enqueueMessage(channelId, std::move(request));
}

asio::awaitable<std::optional<value>> MessageActionCreators::enqueueMessage(Snowflake channelId,
                                                                            SendRequest request) {
  // The request is remembered before it is queued, so `retryMessage` can rebuild it exactly,
  // stickers and reference included.
  sent_.insert_or_assign(request.nonce, request);
  auto outcome =
      co_await queue_.run([this, channelId, &request]() { return handleSend(channelId, request); });
  if (outcome.error) {
    if (failureOf<MissingUploadError>(outcome.error)) {
      logger_.info("Send of", request.nonce.toString(), "ended: its upload was cancelled");
      sent_.erase(request.nonce);
    } else {
      handleSendError(channelId, request, outcome.error);
    }
    co_return std::nullopt;
  }
  sent_.erase(request.nonce);
  // The upload is dropped only after a success; after a failure `restoreFailedMessage` moves its
  // files back instead.
  if (request.hasAttachments) composer_.uploads.removeMessageUpload(request.nonce);
  co_return std::move(outcome.response);
}

asio::awaitable<MessageQueueOutcome> MessageActionCreators::handleSend(Snowflake channelId,
                                                                       const SendRequest& request) {
  const auto route = Endpoints::CHANNEL_MESSAGES(channelId.toString());
  if (!request.hasAttachments) {
    // Without files the body is plain JSON.
    co_return co_await attempt(http_.post(route, HttpBody(value(createMessageBody(request)))),
                               false);
  }
  // Files travel with their message upload; without one there is nothing to send them from.
  const auto* upload = composer_.uploads.getMessageUpload(request.nonce);
  // `cancelMessageUpload` removes the upload, so a send queued behind it ends here.
  if (!upload)
    co_return MessageQueueOutcome::failure(std::make_exception_ptr(MissingUploadError()));
  // Every file is checked before any bytes go out, so a send never fails partway through its
  // files.
  for (const auto& attachment : upload->attachments) {
    if (!stillReadable(attachment)) {
      co_return MessageQueueOutcome::failure(
          std::make_exception_ptr(UnreadableFileError(attachment.filename)));
    }
  }
  co_return co_await attempt(
      http_.request(messageForm(route, createMessageBody(request, upload->attachments),
                                upload->attachments, request.nonce)),
      false);
}

HttpRequestOptions MessageActionCreators::messageForm(
    std::string route, const object& body, const std::vector<ComposerAttachment>& attachments,
    Snowflake nonce) {
  HttpRequestOptions options;
  options.method = "POST";
  options.url = std::move(route);
  // The JSON body travels as the form's "payload_json" field, beside the file parts.
  options.fields = {{"payload_json", boost::json::serialize(body)}};
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const auto& attachment = attachments[i];
    FilePart part;
    part.fieldName = "files[" + std::to_string(i) + "]";
    part.fileName = attachment.filename;
    if (!attachment.file->type().empty()) part.contentType = attachment.file->type();
    // Read from disk while it is sent: a file at the size limit never sits in memory.
    part.disk = DiskFile{attachment.file->path(), attachment.file->size()};
    options.attachments.push_back(std::move(part));
  }
  // Large files take longer than a plain request may.
  options.timeout = 0;
  options.onRequestProgress = [this, nonce](const UploadProgress& progress) {
    // Skipping a zero total avoids dividing by zero. 512 of 2048 bytes loaded reports 25.
    if (progress.total > 0) {
      composer_.uploads.updateSendingProgress(
          nonce, static_cast<double>(progress.loaded) / static_cast<double>(progress.total) * 100);
    }
  };
  return options;
}

double MessageActionCreators::showRateLimited(const std::exception_ptr& error, bool edit) {
  const auto* http = httpErrorOf(error);
  // With no Retry-After the wait is 0, and the dialog says "0 seconds".
  const auto seconds = http ? http->retryAfter().value_or(0) : 0.0;
  dialogs_.show(
      edit ? "You're editing messages too quickly" : "You're sending messages too quickly",
      "You're being rate limited. Please wait " + durationText(seconds) + " before trying again.",
      "Retry");
  return seconds;
}

asio::awaitable<MessageQueueOutcome> MessageActionCreators::attempt(
    asio::awaitable<HttpResponse> request, bool edit) {
  std::exception_ptr failure;
  try {
    auto response = co_await std::move(request);
    co_return MessageQueueOutcome::success(std::move(response.json));
  } catch (...) {
    failure = std::current_exception();
  }
  // Only a 429 becomes a retry; any other failure ends the queued run with its error.
  if (const auto* http = httpErrorOf(failure); http && http->status() == 429) {
    co_return rateLimited(failure, edit);
  }
  co_return MessageQueueOutcome::failure(failure);
}

MessageQueueOutcome MessageActionCreators::rateLimited(const std::exception_ptr& error, bool edit) {
  const auto seconds = showRateLimited(error, edit);
  if (seconds > 0) {
    // Seconds become milliseconds, so 1.5 gives 1500.
    return MessageQueueOutcome::retryAfter(static_cast<std::int64_t>(std::llround(seconds * 1000)));
  }
  // No known wait is passed on as `nullopt`, leaving the delay to the queue.
  return MessageQueueOutcome::retryAfter(std::nullopt);
}

void MessageActionCreators::handleSendError(Snowflake channelId, const SendRequest& request,
                                            const std::exception_ptr& error) {
  logger_.warn("Failed to send a message in", channelId.toString(), error);
  // The message is marked failed first. For a send with files, `restoreFailedMessage` then removes
  // it from the list once the files and draft are back in the composer.
  sendError(channelId, request.nonce);
  if (request.hasAttachments) restoreFailedMessage(channelId, request.nonce);
  showSendFailure(channelId, error);
}

void MessageActionCreators::showSendFailure(Snowflake channelId, const std::exception_ptr& error) {
  const auto* http = httpErrorOf(error);
  const auto code = http ? http->code() : std::nullopt;
  // Comparing an empty optional with a string is false, so a failure without a code goes on to the
  // later checks.
  if (code == "CANNOT_SEND_MESSAGES_TO_USER") {
    sendLocalSystemMessage(channelId,
                           "Your message could not be delivered. This is usually because you don't "
                           "share a community with the recipient or the recipient is only "
                           "accepting direct messages from friends.");
    return;
  }
  if (code == "UNCLAIMED_ACCOUNT_CANNOT_SEND_DIRECT_MESSAGES") {
    sendLocalSystemMessage(channelId,
                           "Your message could not be delivered. You need to claim your account to "
                           "send direct messages.");
    return;
  }
  if (code == "UNCLAIMED_ACCOUNT_CANNOT_SEND_MESSAGES") {
    sendLocalSystemMessage(channelId,
                           "Your message could not be delivered. You need to claim your account to "
                           "send messages.");
    return;
  }
  if (http && http->status() == 400 && code == "SLOWMODE_RATE_LIMITED") {
    // The wait rounds up, so 4.2 gives 5. The stamp is then set to 5000 ms ago, and the countdown
    // shows that amount as left.
    const auto wait = std::ceil(http->retryAfter().value_or(0));
    // The countdown starts from what the service says is left.
    composer_.slowmode.updateSlowmodeTimestamp(
        channelId, scheduler_.nowMs() - static_cast<std::int64_t>(wait) * 1000);
    dialogs_.show("Slowmode Active",
                  "This channel has slowmode enabled. You need to wait " + durationText(wait) +
                      " before sending another message.",
                  "Okay");
  } else if (isFeatureDisabled(http)) {
    showFeatureDisabled(dialogs_);
  } else if (code == "FILE_SIZE_TOO_LARGE") {
    UploadDialogs::showFileTooLarge(dialogs_, limits_.maxFileSize(), std::nullopt,
                                    limits_.selfHosted());
  } else if (const auto* unreadable = failureOf<UnreadableFileError>(error)) {
    dialogs_.show("Your message didn't go through",
                  unreadable->fileName() +
                      " can no longer be read. It may have been moved, changed or deleted.",
                  "Okay");
  } else if (code == "EXPLICIT_CONTENT_CANNOT_BE_SENT") {
    dialogs_.show("NSFW content not allowed",
                  "This channel is not marked as NSFW. Explicit content can only be sent in NSFW "
                  "channels. Ask a moderator to mark this channel as NSFW if appropriate.",
                  "Understood");
  } else {
    dialogs_.show("Your message didn't go through",
                  "We hit a snag. Try sending your message again.", "Okay");
  }
}

void MessageActionCreators::restoreFailedMessage(Snowflake channelId, Snowflake nonce) {
  const auto upload = composer_.uploads.restoreAttachmentsToTextarea(nonce);
  // With no upload to restore, the failed message stays in the list and in `sent_`.
  if (!upload) return;
  // A file that can no longer be read would fail the next send too.
  for (const auto& attachment : composer_.uploads.getTextareaAttachments(channelId)) {
    if (!stillReadable(attachment)) composer_.uploads.removeAttachment(channelId, attachment.id);
  }
  if (!upload->content.empty()) composer_.drafts.createDraft(channelId, upload->content);
  if (upload->messageReference) {
    const auto* messageId = upload->messageReference->if_contains("message_id");
    const auto parent = messageId && messageId->is_string()
                            ? Snowflake::parse(messageId->get_string())
                            : std::nullopt;
    // The mention defaults to on when the stored mentions are absent or do not hold a boolean
    // `replied_user`.
    bool mention = true;
    if (upload->allowedMentions) {
      if (const auto* replied = upload->allowedMentions->if_contains("replied_user");
          replied && replied->is_bool()) {
        mention = replied->get_bool();
      }
    }
    // The reply only comes back when the stored message id parses.
    if (parent) composer_.replies.startReply(channelId, *parent, mention);
  }
  sent_.erase(nonce);
  // The failed message leaves the list, because its text, files and reply are back in the
  // composer.
  deleteOptimisticMessage(channelId, nonce);
}

void MessageActionCreators::cancelMessageUpload(Snowflake channelId, Snowflake nonce) {
  if (const auto* upload = composer_.uploads.getMessageUpload(nonce)) {
    // The ids are copied out first, so the loop does not walk `upload->attachments` while
    // `cancelUpload` runs.
    std::vector<std::uint64_t> ids;
    for (const auto& attachment : upload->attachments) ids.push_back(attachment.id);
    for (const auto id : ids) composer_.uploads.cancelUpload(id);
  }
  // A send still waiting in the queue then finds no upload and ends quietly with
  // `MissingUploadError`.
  composer_.uploads.removeMessageUpload(nonce);
  deleteLocalMessage(channelId, nonce);
}

asio::awaitable<std::optional<value>> MessageActionCreators::retryMessage(Snowflake channelId,
                                                                          Snowflake messageId) {
  const auto message = messages_.getMessage(channelId, messageId);
  // A retry needs the message's nonce, and that nonce must parse as a snowflake.
  if (!message || !message->nonce()) co_return std::nullopt;
  const auto nonce = Snowflake::parse(*message->nonce());
  if (!nonce) co_return std::nullopt;
  SendRequest request;
  // A remembered request is resent as it was. Otherwise the request is rebuilt from the message's
  // text and flags alone.
  if (const auto found = sent_.find(*nonce); found != sent_.end()) {
    request = found->second;
  } else {
    request.nonce = *nonce;
    request.content = message->content();
    request.flags = message->flags();
  }
  // Files go with the retry only while their message upload still exists.
  request.hasAttachments = composer_.uploads.getMessageUpload(*nonce) != nullptr;
  retryOptimisticMessage(channelId, messageId);
  // The copy goes back as it was sent: same id, so it takes the failed one's place.
  auto copy = message->toJSON();
  copy["state"] = MessageStates::SENDING;
  // Fields from an earlier state of the message are dropped from the copy.
  copy.erase("edited_timestamp");
  copy.erase("reactions");
  createOptimisticMessage(channelId, std::move(copy));
  co_return co_await enqueueMessage(channelId, std::move(request));
}

asio::awaitable<void> MessageActionCreators::forwardMessage(std::vector<Snowflake> channelIds,
                                                            object reference,
                                                            std::optional<std::string> comment) {
  // `operator[]` inserts null for a missing key, so a reference without these keys forwards nulls.
  object forwarded{{"message_id", reference["message_id"]},
                   {"channel_id", reference["channel_id"]},
                   {"type", 1}};
  if (const auto* guild = reference.if_contains("guild_id");
      guild && guild->is_string() && !guild->get_string().empty()) {
    forwarded["guild_id"] = *guild;
  }
  try {
    for (const auto channelId : channelIds) {
      SendRequest forward;
      forward.nonce = makeNonce();
      forward.messageReference = forwarded;
      forward.flags = 1;
      // Forwards go one channel at a time, each waiting for its own queued send. A failed one is
      // handled inside `enqueueMessage`, which returns `nullopt`, and the loop goes on.
      co_await enqueueMessage(channelId, std::move(forward));
      // The comment follows its forward in each channel.
      if (comment) {
        SendRequest note;
        note.nonce = makeNonce();
        note.content = *comment;
        co_await enqueueMessage(channelId, std::move(note));
      }
    }
  } catch (...) {
    logger_.error("Failed to forward message:", std::current_exception());
    throw;
  }
}

// Edits.

asio::awaitable<std::optional<value>> MessageActionCreators::enqueueEdit(
    Snowflake channelId, Snowflake messageId, std::optional<std::string> content,
    std::optional<std::int32_t> flags) {
  // `content` and `flags` are captured by reference; they live in this frame until the run
  // completes.
  auto outcome = co_await queue_.run([this, channelId, messageId, &content, &flags]() {
    return handleEdit(channelId, messageId, content, flags);
  });
  if (outcome.error) {
    logger_.warn("Failed to edit message", messageId.toString(), outcome.error);
    const auto* http = httpErrorOf(outcome.error);
    if (isFeatureDisabled(http)) {
      showFeatureDisabled(dialogs_);
    } else {
      dialogs_.show("Your message didn't update", "We hit a snag. Try editing your message again.",
                    "Okay");
    }
    co_return std::nullopt;
  }
  co_return std::move(outcome.response);
}

asio::awaitable<MessageQueueOutcome> MessageActionCreators::handleEdit(
    Snowflake channelId, Snowflake messageId, const std::optional<std::string>& content,
    const std::optional<std::int32_t>& flags) {
  object body;
  // Absent fields are left out, so the PATCH changes only what was given.
  if (content) body["content"] = *content;
  if (flags) body["flags"] = *flags;
  co_return co_await attempt(
      http_.patch(Endpoints::CHANNEL_MESSAGE(channelId.toString(), messageId.toString()),
                  HttpBody(value(std::move(body)))),
      true);
}

asio::awaitable<value> MessageActionCreators::toggleSuppressEmbeds(Snowflake channelId,
                                                                   Snowflake messageId,
                                                                   std::int32_t currentFlags) {
  // XOR flips the bit: a message with embeds suppressed gets them back, and one without has them
  // suppressed.
  const object body{{"flags", currentFlags ^ SUPPRESS_EMBEDS}};
  auto response =
      co_await http_.patch(Endpoints::CHANNEL_MESSAGE(channelId.toString(), messageId.toString()),
                           HttpBody(value(body)));
  co_return std::move(response.json);
}

asio::awaitable<void> MessageActionCreators::deleteAttachment(Snowflake channelId,
                                                              Snowflake messageId,
                                                              Snowflake attachmentId) {
  co_await http_.del(Endpoints::CHANNEL_MESSAGE_ATTACHMENT(
      channelId.toString(), messageId.toString(), attachmentId.toString()));
}

// Deletes.

asio::awaitable<void> MessageActionCreators::deleteMessage(Snowflake channelId,
                                                           Snowflake messageId) {
  if (const auto found = deletes_.find(messageId); found != deletes_.end()) {
    // The same delete is on its way: its outcome is this one's.
    const auto pending = found->second;
    if (!pending->done) {
      // The handler is stored until the first delete finishes, and the wake-up posts it to its own
      // executor.
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
          [pending](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            // The handler can only be moved, and the `shared_ptr` lets the copyable
            // `std::function` hold it.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            pending->waiters.push_back(
                [shared, executor] { asio::post(executor, std::move(*shared)); });
          },
          asio::use_awaitable);
    }
    // Joined callers rethrow the first call's exception, so each caller sees the same result.
    if (pending->error) std::rethrow_exception(pending->error);
    co_return;
  }
  const auto pending = std::make_shared<PendingDelete>();
  // The entry is registered before awaiting, so a second call made during the request finds it.
  deletes_.emplace(messageId, pending);
  try {
    co_await performDelete(channelId, messageId);
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
  // The entry is erased before waking the waiters, so a later call starts a fresh request.
  deletes_.erase(messageId);
  for (auto& wake : pending->waiters) wake();
  if (pending->error) std::rethrow_exception(pending->error);
}

asio::awaitable<void> MessageActionCreators::performDelete(Snowflake channelId,
                                                           Snowflake messageId) {
  std::exception_ptr failure;
  try {
    co_await http_.del(Endpoints::CHANNEL_MESSAGE(channelId.toString(), messageId.toString()));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  const auto* http = httpErrorOf(failure);
  if (http && http->status() == 404) {
    // Already gone: that is what the user wanted.
    logger_.debug("Message", messageId.toString(), "was already deleted");
    co_return;
  }
  logger_.warn("Failed to delete message", messageId.toString(), failure);
  if (http && http->status() == 429) {
    dialogs_.show("You're deleting messages too quickly",
                  "The problem with being faster than light is that you can only live in "
                  "darkness. Take a breather and try again.",
                  "Gotcha");
  } else if (isFeatureDisabled(http)) {
    showFeatureDisabled(dialogs_);
  } else {
    dialogs_.show("That message didn't delete", "We hit a snag. Try deleting that message again.",
                  "Okay");
  }
  // The failure is rethrown after its dialog, so `deleteMessage` hands it to the caller and to
  // every waiter.
  std::rethrow_exception(failure);
}

void MessageActionCreators::confirmDeleteMessage(const MessageRecord& message) {
  const auto channelId = message.channelId();
  const auto messageId = message.id();
  dialogs_.ask("Delete Message",
               "This will create a rift in the space-time continuum and cannot be undone.",
               "Delete", "Cancel", [this, channelId, messageId] {
                 // The dialog callback cannot await, so the delete runs as a spawned task in
                 // `scope_`.
                 scope_.spawn("delete message", deleteMessage(channelId, messageId));
               });
}

// Local changes.

void MessageActionCreators::createOptimisticMessage(Snowflake channelId, object message) {
  // Local messages take the same path as messages arriving from the service.
  messages_.handleIncomingMessage(channelId, value(std::move(message)));
}

void MessageActionCreators::deleteOptimisticMessage(Snowflake channelId, Snowflake nonce) {
  messages_.handleMessageDelete(channelId, nonce);
}

void MessageActionCreators::deleteLocalMessage(Snowflake channelId, Snowflake messageId) {
  // `sent_` is keyed by nonce, and `cancelMessageUpload` passes the nonce here as the message id.
  sent_.erase(messageId);
  messages_.handleMessageDelete(channelId, messageId);
}

void MessageActionCreators::sendError(Snowflake channelId, Snowflake nonce) {
  messages_.handleSendFailed(channelId, nonce);
}

void MessageActionCreators::retryOptimisticMessage(Snowflake channelId, Snowflake messageId) {
  messages_.handleSendRetry(channelId, messageId);
}

void MessageActionCreators::sendLocalSystemMessage(Snowflake channelId, std::string content) {
  // A fresh nonce serves as the id, so local system messages are unique and sort by time.
  const auto id = makeNonce().toString();
  createOptimisticMessage(channelId, object{{"id", id},
                                            {"nonce", id},
                                            {"channel_id", channelId.toString()},
                                            {"type", CLIENT_SYSTEM},
                                            {"state", MessageStates::SENT},
                                            {"flags", 0},
                                            {"attachments", array{}},
                                            {"mentions", array{}},
                                            {"content", std::move(content)},
                                            {"timestamp", formatIsoDateTime(scheduler_.nowMs())},
                                            {"author", object{{"id", "0"},
                                                              {"username", "Nerixbot"},
                                                              {"discriminator", "0000"},
                                                              {"global_name", nullptr},
                                                              {"avatar", nullptr},
                                                              {"bot", true},
                                                              {"system", true},
                                                              {"flags", 0}}}});
}

void MessageActionCreators::clear() {
  // Queued work and remembered requests are dropped together, so a later retry rebuilds its
  // request from the message.
  queue_.clear();
  sent_.clear();
}

}  // namespace nerix
