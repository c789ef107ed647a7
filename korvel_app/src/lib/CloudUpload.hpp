#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/ComposerAttachment.hpp"
#include "lib/Logger.hpp"
#include "lib/MessageUpload.hpp"
#include "lib/TimerHandle.hpp"
#include "lib/UploadFile.hpp"

namespace nerix {

class Scheduler;

// The files of the client: what each channel's composer holds, and what each send with files
// carries under its nonce, with the request's progress spread over the files. A send that fails
// gives its files back to the composer; uploads whose send is long over are swept away.
class CloudUpload {
 public:
  static constexpr std::int64_t MESSAGE_UPLOAD_TTL_MS = 300000;
  static constexpr std::int64_t CLEANUP_INTERVAL_MS = 60000;

  // What a send carried besides its files.
  struct Metadata {
    std::string content;
    std::optional<boost::json::object> messageReference;
    std::optional<boost::json::object> allowedMentions;
    std::optional<std::int32_t> flags;
  };
  // Fields of a composer attachment to replace; absent ones stay.
  struct AttachmentChanges {
    std::optional<std::string> filename;
    // Present with nullopt: the description is removed.
    std::optional<std::optional<std::string>> description;
    std::optional<std::int32_t> flags;
    std::optional<bool> spoiler;
  };

  CloudUpload(Scheduler& scheduler, Logger logger);
  CloudUpload(const CloudUpload&) = delete;
  CloudUpload& operator=(const CloudUpload&) = delete;

  // Builds attachments for the files and appends them to the channel's composer.
  std::vector<ComposerAttachment> addFiles(Snowflake channelId, std::vector<UploadFilePtr> files);
  // Builds attachments without putting them in the composer.
  std::vector<ComposerAttachment> createAndStartUploads(Snowflake channelId,
                                                        std::vector<UploadFilePtr> files);
  void removeAttachment(Snowflake channelId, std::uint64_t id);
  // False when the channel's composer has no such attachment.
  bool updateAttachment(Snowflake channelId, std::uint64_t id, const AttachmentChanges& changes);
  // The same attachments in a new order, given by id; false (and nothing changes) unless `order`
  // names each of them exactly once.
  bool reorderAttachments(Snowflake channelId, const std::vector<std::uint64_t>& order);
  void clearTextarea(Snowflake channelId);
  const std::vector<ComposerAttachment>& getTextareaAttachments(Snowflake channelId) const;

  // Copies `attachments` (else the composer's, which then empties) into a new upload for the
  // nonce. Returns what was claimed; nothing is created for an empty list.
  std::vector<ComposerAttachment> claimAttachmentsForMessage(
      Snowflake channelId, Snowflake nonce,
      std::optional<std::vector<ComposerAttachment>> attachments, Metadata metadata);
  const MessageUpload* getMessageUpload(Snowflake nonce) const;
  void removeMessageUpload(Snowflake nonce);
  // The upload's files become the channel's composer again; the upload is dropped. Returns the
  // upload as it was, or nullopt when there is none.
  std::optional<MessageUpload> restoreAttachmentsToTextarea(Snowflake nonce);
  // The request's progress in percent, spread over the files laid end to end.
  void updateSendingProgress(Snowflake nonce, double percent);
  // Removes one attachment from its upload or composer; false when it is unknown.
  bool cancelUpload(std::uint64_t id);

  // The session ended: every composer's files and every upload go.
  void clear();

  // Every live attachment, in a composer or an upload.
  std::size_t liveAttachments() const { return index_.size(); }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  ComposerAttachment build(Snowflake channelId, const UploadFilePtr& file);
  void index(const std::vector<ComposerAttachment>& attachments, Snowflake channelId);
  void unindex(const std::vector<ComposerAttachment>& attachments);
  void armSweep();
  void sweep();

  Scheduler& scheduler_;
  Logger logger_;
  std::uint64_t nextId_ = 1;
  std::map<Snowflake, std::vector<ComposerAttachment>> composers_;
  std::map<Snowflake, MessageUpload> uploads_;
  // Live attachment id to the channel whose composer or upload holds it.
  std::map<std::uint64_t, Snowflake> index_;
  TimerHandle sweepTimer_;
  ChangeNotifier changes_;
};

}  // namespace nerix
