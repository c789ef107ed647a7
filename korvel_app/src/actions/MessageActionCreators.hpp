#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/MessageQueue.hpp"
#include "lib/ComposerAttachment.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/HttpRequestOptions.hpp"
#include "lib/Logger.hpp"
#include "records/StickerRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStickerStore;
class CloudUpload;
class DialogStore;
class DraftStore;
class HttpClient;
struct HttpResponse;
class MessageRecord;
class MessageReplyStore;
class MessageStore;
class Scheduler;
class SlowmodeStore;
class UploadLimits;
class UserRecord;
class UserStore;

// The write path of messages: sends and edits through the one message queue, deletes shared per
// message, pending copies that the service's own copy replaces, local messages only this client
// shows, and the dialogs that tell the user what went wrong.
class MessageActionCreators {
 public:
  // Message flags the write path sets.
  static constexpr std::int32_t SUPPRESS_EMBEDS = 4;
  static constexpr std::int32_t SUPPRESS_NOTIFICATIONS = 4096;
  static constexpr std::int32_t VOICE_MESSAGE = 8192;
  static constexpr std::int32_t COMPACT_ATTACHMENTS = 131072;
  // The attachment flag of the placeholder a pending message with files shows; never sent.
  static constexpr std::int32_t UPLOADING_PLACEHOLDER = 4096;
  // The type of a reply, and of a message only this client shows.
  static constexpr int REPLY = 19;
  static constexpr int CLIENT_SYSTEM = 99;

  // One message to create.
  struct SendRequest {
    Snowflake nonce;
    std::string content;
    // The message upload of `nonce` holds files to send with it.
    bool hasAttachments = false;
    std::optional<boost::json::object> allowedMentions;
    // {"channel_id", "message_id", "type" (0 reply, 1 forward), "guild_id"?}
    std::optional<boost::json::object> messageReference;
    std::optional<std::int32_t> flags;
    std::optional<std::string> favoriteMemeId;
    // Sent by id; the pending copy shows them.
    std::vector<StickerRecordPtr> stickers;
    bool tts = false;
  };
  // A reply the composer sends with a message.
  struct Reply {
    Snowflake messageId;
    std::optional<Snowflake> guildId;
    bool mention = true;
  };

  // The composer's per-channel state a send reads and ends: the draft, the reply, the slowmode
  // time, the files, the pending sticker.
  struct ComposerState {
    DraftStore& drafts;
    SlowmodeStore& slowmode;
    MessageReplyStore& replies;
    CloudUpload& uploads;
    ChannelStickerStore& stickers;
  };

  MessageActionCreators(HttpClient& http, Scheduler& scheduler, MessageStore& messages,
                        UserStore& users, DialogStore& dialogs, ComposerState composer,
                        const UploadLimits& limits, CoroutineScope& scope, Logger logger);
  MessageActionCreators(const MessageActionCreators&) = delete;
  MessageActionCreators& operator=(const MessageActionCreators&) = delete;

  // A nonce of now; never equal to or below the one before, even in the same millisecond.
  Snowflake makeNonce();
  // "@silent " at the start becomes the flag; a favourite meme makes the attachments compact.
  struct NormalisedContent {
    std::string content;
    std::int32_t flags = 0;
  };
  static NormalisedContent normaliseContent(std::string content, bool favoriteMeme = false);
  // The create-message body of a request, field by field under its condition, with an entry per
  // file when files go with it.
  static boost::json::object createMessageBody(
      const SendRequest& request, const std::vector<ComposerAttachment>& attachments = {});
  // The one attachment a pending message with files shows while they are sent.
  static boost::json::object uploadingPlaceholder(
      const std::vector<ComposerAttachment>& attachments);
  // The reply the channel's composer is writing, if any.
  std::optional<Reply> composerReply(Snowflake channelId) const;
  // The `message_reference` of a reply.
  static boost::json::object replyReference(Snowflake channelId, const Reply& reply);
  // "2 seconds", "1 minute and 5 seconds": how long a wait reads in a dialog.
  static std::string durationText(double seconds);

  // The composer's send of text and files, replying to the message the channel's composer
  // replies to: normalised, shown at once as a pending copy, then queued; the draft, the reply
  // and the composer's files end and the slowmode time is recorded. The created message, or null
  // when it failed (the failure shown to the user; a send with files goes back to the composer).
  boost::asio::awaitable<std::optional<boost::json::value>> sendMessage(Snowflake channelId,
                                                                        std::string content);
  // Stickers sent at once as a message of their own, without text and without touching the
  // composer's text or files. The created message, or null when it failed.
  boost::asio::awaitable<std::optional<boost::json::value>> sendStickers(
      Snowflake channelId, std::vector<StickerRecordPtr> stickers);
  // Files dropped for instant upload: sent at once as a message of their own, without text and
  // without touching the composer. The created message, or null when it failed.
  boost::asio::awaitable<std::optional<boost::json::value>> sendAttachments(
      Snowflake channelId, std::vector<ComposerAttachment> attachments, std::int32_t flags = 0);
  // Queues a send; the created message's body, or null on any failure. Never throws.
  boost::asio::awaitable<std::optional<boost::json::value>> enqueueMessage(Snowflake channelId,
                                                                           SendRequest request);
  // Queues an edit; the edited message's body, or null on any failure. Never throws.
  boost::asio::awaitable<std::optional<boost::json::value>> enqueueEdit(
      Snowflake channelId, Snowflake messageId, std::optional<std::string> content,
      std::optional<std::int32_t> flags = std::nullopt);
  // Deletes on the service; deletes of one message at the same time share one request. Throws
  // after showing the dialog; a message the service no longer has counts as deleted.
  boost::asio::awaitable<void> deleteMessage(Snowflake channelId, Snowflake messageId);
  // Asks first ("Delete Message"), then deletes.
  void confirmDeleteMessage(const MessageRecord& message);
  // Sends a failed message again in its place, with what it was sent with.
  boost::asio::awaitable<std::optional<boost::json::value>> retryMessage(Snowflake channelId,
                                                                         Snowflake messageId);
  // Forwards a message to each channel in turn, each followed by the comment when there is one.
  boost::asio::awaitable<void> forwardMessage(std::vector<Snowflake> channelIds,
                                              boost::json::object reference,
                                              std::optional<std::string> comment);
  // "Cancel upload" of a pending message with files: its files, its upload and the message go;
  // the queued send then ends quietly.
  void cancelMessageUpload(Snowflake channelId, Snowflake nonce);
  // Flips the message's embed suppression on the service; throws on failure.
  boost::asio::awaitable<boost::json::value> toggleSuppressEmbeds(Snowflake channelId,
                                                                  Snowflake messageId,
                                                                  std::int32_t currentFlags);
  // Deletes one attachment of a message on the service; throws on failure.
  boost::asio::awaitable<void> deleteAttachment(Snowflake channelId, Snowflake messageId,
                                                Snowflake attachmentId);

  // Local changes of the message list.
  void createOptimisticMessage(Snowflake channelId, boost::json::object message);
  void deleteOptimisticMessage(Snowflake channelId, Snowflake nonce);
  void deleteLocalMessage(Snowflake channelId, Snowflake messageId);
  void sendError(Snowflake channelId, Snowflake nonce);
  void retryOptimisticMessage(Snowflake channelId, Snowflake messageId);
  // A message from "Nerixbot" that only this client shows.
  void sendLocalSystemMessage(Snowflake channelId, std::string content);

  // What the user is told when a send failed: a dialog, or a local message in the channel.
  void showSendFailure(Snowflake channelId, const std::exception_ptr& error);
  // The rate-limit dialog of a send (or an edit); the wait in seconds the service asked for.
  double showRateLimited(const std::exception_ptr& error, bool edit);
  // A failed send with files: text, reply and files go back to the composer.
  void restoreFailedMessage(Snowflake channelId, Snowflake nonce);
  // A create-message body with its files as a multipart form read from disk while it is sent,
  // reporting its progress as the upload of `nonce`.
  HttpRequestOptions messageForm(std::string route, const boost::json::object& body,
                                 const std::vector<ComposerAttachment>& attachments,
                                 Snowflake nonce);

  // The session ended or the account changed: queued sends and edits are dropped.
  void clear();
  std::size_t queued() const { return queue_.size(); }

 private:
  // The pending copy of a send, shown until the service's copy replaces it.
  boost::json::object pendingMessage(Snowflake channelId, const UserRecord& author,
                                     const SendRequest& request, int type) const;
  boost::asio::awaitable<MessageQueueOutcome> handleSend(Snowflake channelId,
                                                         const SendRequest& request);
  boost::asio::awaitable<MessageQueueOutcome> handleEdit(Snowflake channelId, Snowflake messageId,
                                                         const std::optional<std::string>& content,
                                                         const std::optional<std::int32_t>& flags);
  // One request of a send or an edit: its answer, a failure, or a retry after a rate limit.
  boost::asio::awaitable<MessageQueueOutcome> attempt(boost::asio::awaitable<HttpResponse> request,
                                                      bool edit);
  MessageQueueOutcome rateLimited(const std::exception_ptr& error, bool edit);
  void handleSendError(Snowflake channelId, const SendRequest& request,
                       const std::exception_ptr& error);
  // Every send: the channel's pending sticker went with it, and slowmode counts from now.
  void recordSend(Snowflake channelId);
  boost::asio::awaitable<void> performDelete(Snowflake channelId, Snowflake messageId);

  HttpClient& http_;
  Scheduler& scheduler_;
  MessageStore& messages_;
  UserStore& users_;
  DialogStore& dialogs_;
  ComposerState composer_;
  const UploadLimits& limits_;
  CoroutineScope& scope_;
  Logger logger_;
  MessageQueue queue_;
  Snowflake lastNonce_;
  // What each pending send went out with, so that a failed one can go again as it was.
  std::map<Snowflake, SendRequest> sent_;
  // Deletes in flight, by message: the later callers wait for the first one's outcome.
  struct PendingDelete;
  std::map<Snowflake, std::shared_ptr<PendingDelete>> deletes_;
};

}  // namespace nerix
