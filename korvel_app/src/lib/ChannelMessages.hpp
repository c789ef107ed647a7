#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/JumpRequest.hpp"
#include "lib/MessageBuffer.hpp"
#include "lib/MessageIndex.hpp"
#include "records/MessageRecord.hpp"
#include "records/RecordContext.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The part of one channel's history the client holds: a contiguous window of messages that the
// message view shows, with a buffer of recently cut messages on either side. Immutable: every
// operation returns a new window (with `version` + 1), which the window cache then holds.
class ChannelMessages {
 public:
  // A window scrolled up keeps at most this many messages before it is cut back.
  static constexpr std::size_t TRUNCATE_THRESHOLD = 120;
  static constexpr std::size_t TRUNCATE_KEEP = 60;
  // What a window at the bottom is trimmed to with every new message.
  static constexpr std::size_t BOTTOM_KEEP = 60;
  static constexpr std::size_t PHONE_BOTTOM_KEEP = 30;

  // A finished page: `newMessages` newest first, as the service answers.
  struct LoadResult {
    std::vector<MessageRecordPtr> newMessages;
    bool isBefore = false;
    bool isAfter = false;
    std::optional<JumpRequest> jump;
    bool hasMoreBefore = false;
    bool hasMoreAfter = false;
  };

  explicit ChannelMessages(Snowflake channelId);

  // The trim size for a user agent: phone-class devices ("Mobi" or "Android") keep fewer.
  static std::size_t bottomKeepFor(std::string_view userAgent);

  Snowflake channelId() const { return channelId_; }
  bool ready() const { return ready_; }
  bool loadingMore() const { return loadingMore_; }
  bool error() const { return error_; }
  bool hasMoreBefore() const { return hasMoreBefore_; }
  bool hasMoreAfter() const { return hasMoreAfter_; }
  bool jumped() const { return jumped_; }
  bool jumpedToPresent() const { return jumpedToPresent_; }
  std::optional<Snowflake> jumpTargetId() const { return jumpTargetId_; }
  int jumpTargetOffset() const { return jumpTargetOffset_; }
  std::int64_t jumpSequenceId() const { return jumpSequenceId_; }
  bool jumpFlash() const { return jumpFlash_; }
  const std::string& jumpType() const { return jumpType_; }
  std::optional<Snowflake> jumpReturnTargetId() const { return jumpReturnTargetId_; }
  std::optional<Snowflake> revealedMessageId() const { return revealedMessageId_; }
  std::int64_t version() const { return version_; }
  const MessageBuffer& beforeBuffer() const { return before_; }
  const MessageBuffer& afterBuffer() const { return after_; }

  // Reads. The window is oldest first.
  std::size_t length() const { return messageList_.size(); }
  const std::vector<MessageRecordPtr>& toArray() const { return messageList_; }
  MessageRecordPtr first() const;
  MessageRecordPtr last() const;
  MessageRecordPtr get(Snowflake id, bool includeBuffers = false) const;
  MessageRecordPtr getByIndex(std::size_t index) const;
  // The message after `id` in the window.
  MessageRecordPtr getAfter(Snowflake id) const;
  bool has(Snowflake id, bool includeBuffers = true) const;
  // -1 when the window doesn't hold it.
  std::ptrdiff_t indexOf(Snowflake id) const;
  // Before buffer, window, after buffer, oldest first.
  void forAll(const std::function<void(const MessageRecordPtr&)>& fn) const;
  MessageRecordPtr findOldest(const std::function<bool(const MessageRecord&)>& predicate) const;
  // After buffer, window, before buffer, newest first.
  MessageRecordPtr findNewest(const std::function<bool(const MessageRecord&)>& predicate) const;
  // The newest messages are at hand: in the after buffer up to the present, or in the window.
  bool hasPresent() const;
  // `id` is the window's first message and older ones wait in the before buffer.
  bool hasBeforeCached(Snowflake id) const;
  // `id` is the window's last message and newer ones wait in the after buffer.
  bool hasAfterCached(Snowflake id) const;

  // The record for a wire message: the held record of that id when the payload changes nothing
  // it shows (no later edit, same content, same embeds apart from their ids), else a new one.
  MessageRecordPtr recordFor(const boost::json::value& payload, const RecordContext& context) const;
  static bool canReuse(const MessageRecord& existing, const boost::json::value& payload);

  // Trimming: the surplus moves into the buffer on that side.
  ChannelMessages truncateTop(std::size_t keep) const;
  ChannelMessages truncateBottom(std::size_t keep) const;
  // After a load: nothing up to 120 messages; beyond, keep the 60 on the side that was loaded.
  ChannelMessages truncate(bool afterOlderLoad, bool afterNewerLoad) const;
  // `records` oldest first. A held message is replaced in place; others leave their buffer
  // and join the window at the start (`prepend`) or the end.
  ChannelMessages mergeInto(const std::vector<MessageRecordPtr>& records, bool prepend = false,
                            bool clearSideBuffer = false) const;
  // A new message from the service or a pending one of the user's. `keep` is the bottom trim.
  ChannelMessages receiveMessage(const MessageRecordPtr& message, bool atBottom = true,
                                 std::size_t keep = BOTTOM_KEEP) const;
  ChannelMessages loadStart(const std::optional<JumpRequest>& jump) const;
  ChannelMessages loadComplete(const LoadResult& result) const;
  ChannelMessages loadFromCache(bool older, std::size_t limit) const;
  // The newest `limit` messages of the window and the after buffer become the window; the rest
  // joins the before buffer.
  ChannelMessages jumpToPresent(std::size_t limit) const;
  ChannelMessages jumpToMessage(Snowflake id, bool flash = true,
                                std::optional<int> offset = std::nullopt,
                                std::optional<Snowflake> returnId = std::nullopt,
                                std::optional<std::string> jumpType = std::nullopt) const;
  // A window of exactly `records` (oldest first) with both buffers emptied; flags stay.
  ChannelMessages reset(const std::vector<MessageRecordPtr>& records) const;
  // Replaces the message `id`, in the window or a buffer, by `fn` of it; unchanged when absent.
  ChannelMessages update(Snowflake id,
                         const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn) const;
  // Removes messages from the window and the buffers; a removed revealed message passes the
  // reveal to the next message of the window.
  ChannelMessages remove(Snowflake id) const;
  ChannelMessages removeMany(const std::vector<Snowflake>& ids) const;
  ChannelMessages withReady(bool ready) const;
  ChannelMessages withLoadingMore(bool loading) const;
  ChannelMessages withError(bool error) const;
  ChannelMessages withRevealedMessageId(std::optional<Snowflake> id) const;
  ChannelMessages clearJumpTarget() const;
  // Empties both buffers.
  ChannelMessages clearBuffers() const;
  // Marks a reload from scratch: loading, not ready, no error.
  ChannelMessages startHydration() const;

 private:
  ChannelMessages next() const;
  void setWindow(std::vector<MessageRecordPtr> records);
  void truncateTopInPlace(std::size_t keep);
  void truncateBottomInPlace(std::size_t keep);
  void truncateInPlace(bool afterOlderLoad, bool afterNewerLoad);
  void mergeInPlace(const std::vector<MessageRecordPtr>& records, bool prepend,
                    bool clearSideBuffer);
  bool replaceInPlace(Snowflake id, const MessageRecordPtr& record);
  void removeInPlace(Snowflake id);

  Snowflake channelId_;
  std::vector<MessageRecordPtr> messageList_;
  MessageIndex messageIndex_;
  MessageBuffer before_{true};
  MessageBuffer after_{false};
  bool ready_ = false;
  bool loadingMore_ = false;
  bool error_ = false;
  bool hasMoreBefore_ = true;
  bool hasMoreAfter_ = false;
  bool jumped_ = false;
  bool jumpedToPresent_ = false;
  std::optional<Snowflake> jumpTargetId_;
  int jumpTargetOffset_ = 0;
  std::int64_t jumpSequenceId_ = 1;
  bool jumpFlash_ = true;
  std::string jumpType_;
  std::optional<Snowflake> jumpReturnTargetId_;
  std::optional<Snowflake> revealedMessageId_;
  std::int64_t version_ = 0;
};

using ChannelMessagesPtr = std::shared_ptr<const ChannelMessages>;

}  // namespace nerix
