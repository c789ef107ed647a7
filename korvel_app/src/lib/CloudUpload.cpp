/*
 * Tracks the files a user attaches before sending, first in a list per channel's composer and
 * then, once a message is sent, in a `MessageUpload` per nonce that holds the claimed attachments
 * and their progress. `index_` maps each attachment id held in either place to its channel, and
 * `cancelUpload` checks it first. Attachments move from the composer to an upload in
 * `claimAttachmentsForMessage` and back in `restoreAttachmentsToTextarea`. A change to a list or
 * an upload calls `changes_.notifyChanged()`. A scheduled sweep drops completed uploads that are
 * past their age limit and re-arms itself while uploads remain.
 */
#include "lib/CloudUpload.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "lib/AttachmentFileInfo.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

namespace {

// This is returned by reference when a channel has no composer list, so it has to outlive every
// caller.
const std::vector<ComposerAttachment> NONE;

bool hasPreview(const UploadFile& file) {
  const auto type = AttachmentFileInfo::baseType(file.type());
  return AttachmentFileInfo::isEmbeddableImage(file.type(), file.name()) ||
         type.starts_with("video/") || type.starts_with("audio/");
}

}  // namespace

CloudUpload::CloudUpload(Scheduler& scheduler, Logger logger)
    : scheduler_(scheduler), logger_(std::move(logger)) {}

// Ids come from a per-instance counter, so each built attachment gets a new id even for the same
// file. A name that starts with the spoiler prefix sets both the flag bit and `spoiler`.
ComposerAttachment CloudUpload::build(Snowflake channelId, const UploadFilePtr& file) {
  ComposerAttachment attachment;
  attachment.id = nextId_++;
  attachment.channelId = channelId;
  attachment.file = file;
  attachment.filename = file->name();
  if (file->name().starts_with(AttachmentFileInfo::SPOILER_PREFIX)) {
    attachment.flags |= AttachmentFileInfo::IS_SPOILER;
    attachment.spoiler = true;
  }
  // The size is read only for embeddable images. A failed read leaves width and height as they
  // were built and is logged, not treated as fatal.
  if (AttachmentFileInfo::isEmbeddableImage(file->type(), file->name())) {
    if (const auto size = AttachmentFileInfo::readImageSize(file->path())) {
      attachment.width = size->width;
      attachment.height = size->height;
    } else {
      logger_.warn("Error getting file data:", "the image header of", file->name(),
                   "cannot be read");
    }
  }
  // The window keeps the preview itself, by attachment id: the marker says one exists.
  if (hasPreview(*file)) attachment.previewURL = "preview:" + std::to_string(attachment.id);
  return attachment;
}

void CloudUpload::index(const std::vector<ComposerAttachment>& attachments, Snowflake channelId) {
  for (const auto& attachment : attachments) index_.insert_or_assign(attachment.id, channelId);
}

void CloudUpload::unindex(const std::vector<ComposerAttachment>& attachments) {
  for (const auto& attachment : attachments) index_.erase(attachment.id);
}

std::vector<ComposerAttachment> CloudUpload::createAndStartUploads(
    Snowflake channelId, std::vector<UploadFilePtr> files) {
  // Null file pointers are skipped, so the result can be shorter than `files`.
  std::vector<ComposerAttachment> built;
  built.reserve(files.size());
  for (const auto& file : files) {
    if (file) built.push_back(build(channelId, file));
  }
  index(built, channelId);
  return built;
}

std::vector<ComposerAttachment> CloudUpload::addFiles(Snowflake channelId,
                                                      std::vector<UploadFilePtr> files) {
  auto built = createAndStartUploads(channelId, std::move(files));
  // When nothing was built, no composer entry is created and no change is announced.
  if (built.empty()) return built;
  auto& list = composers_[channelId];
  list.insert(list.end(), built.begin(), built.end());
  changes_.notifyChanged();
  return built;
}

void CloudUpload::removeAttachment(Snowflake channelId, std::uint64_t id) {
  const auto found = composers_.find(channelId);
  if (found == composers_.end()) return;
  auto& list = found->second;
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.id == id; });
  if (it == list.end()) return;
  index_.erase(id);
  list.erase(it);
  // An emptied list is removed, so a channel found in `composers_` always has at least one
  // attachment.
  if (list.empty()) composers_.erase(found);
  changes_.notifyChanged();
}

bool CloudUpload::updateAttachment(Snowflake channelId, std::uint64_t id,
                                   const AttachmentChanges& changes) {
  const auto found = composers_.find(channelId);
  if (found == composers_.end()) return false;
  auto& list = found->second;
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.id == id; });
  if (it == list.end()) return false;
  // Only the fields present in `changes` are applied. Setting `spoiler` does not touch `flags`,
  // and setting `flags` does not touch `spoiler`.
  if (changes.filename) it->filename = *changes.filename;
  if (changes.description) it->description = *changes.description;
  if (changes.flags) it->flags = *changes.flags;
  if (changes.spoiler) it->spoiler = *changes.spoiler;
  changes_.notifyChanged();
  return true;
}

bool CloudUpload::reorderAttachments(Snowflake channelId, const std::vector<std::uint64_t>& order) {
  const auto found = composers_.find(channelId);
  // When the channel has no list, only an empty order matches.
  if (found == composers_.end()) return order.empty();
  auto& list = found->second;
  // `order` must be a permutation of the list's ids: the same count, no repeats and every id
  // present. For list ids [4, 7], order [7, 4] is accepted, [7, 7] fails the set check and [7, 9]
  // fails the lookup below. A failure leaves the list unchanged.
  if (order.size() != list.size() || std::set(order.begin(), order.end()).size() != order.size()) {
    return false;
  }
  std::vector<ComposerAttachment> reordered;
  reordered.reserve(list.size());
  for (const auto id : order) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.id == id; });
    if (it == list.end()) return false;
    reordered.push_back(*it);
  }
  list = std::move(reordered);
  changes_.notifyChanged();
  return true;
}

void CloudUpload::clearTextarea(Snowflake channelId) {
  const auto found = composers_.find(channelId);
  if (found == composers_.end()) return;
  unindex(found->second);
  composers_.erase(found);
  changes_.notifyChanged();
}

const std::vector<ComposerAttachment>& CloudUpload::getTextareaAttachments(
    Snowflake channelId) const {
  const auto found = composers_.find(channelId);
  return found == composers_.end() ? NONE : found->second;
}

std::vector<ComposerAttachment> CloudUpload::claimAttachmentsForMessage(
    Snowflake channelId, Snowflake nonce,
    std::optional<std::vector<ComposerAttachment>> attachments, Metadata metadata) {
  std::vector<ComposerAttachment> claimed;
  // Explicit attachments take priority and leave the composer list in place. Otherwise the whole
  // composer list is taken and removed.
  if (attachments) {
    claimed = std::move(*attachments);
  } else if (const auto found = composers_.find(channelId); found != composers_.end()) {
    claimed = std::move(found->second);
    composers_.erase(found);
  }
  // When nothing is claimed, no upload is recorded and no sweep is armed.
  if (claimed.empty()) return claimed;
  MessageUpload upload;
  upload.nonce = nonce;
  upload.channelId = channelId;
  upload.attachments = claimed;
  upload.content = std::move(metadata.content);
  upload.messageReference = std::move(metadata.messageReference);
  upload.allowedMentions = std::move(metadata.allowedMentions);
  upload.flags = metadata.flags;
  upload.createdAt = scheduler_.nowMs();
  // A repeated nonce replaces the earlier upload. Its attachments are unindexed first, so ids that
  // only it held don't stay in `index_`.
  if (const auto old = uploads_.find(nonce); old != uploads_.end())
    unindex(old->second.attachments);
  uploads_.insert_or_assign(nonce, std::move(upload));
  index(claimed, channelId);
  armSweep();
  changes_.notifyChanged();
  return claimed;
}

const MessageUpload* CloudUpload::getMessageUpload(Snowflake nonce) const {
  const auto found = uploads_.find(nonce);
  return found == uploads_.end() ? nullptr : &found->second;
}

void CloudUpload::removeMessageUpload(Snowflake nonce) {
  const auto found = uploads_.find(nonce);
  if (found == uploads_.end()) return;
  unindex(found->second.attachments);
  uploads_.erase(found);
  changes_.notifyChanged();
}

std::optional<MessageUpload> CloudUpload::restoreAttachmentsToTextarea(Snowflake nonce) {
  const auto found = uploads_.find(nonce);
  if (found == uploads_.end()) return std::nullopt;
  auto upload = std::move(found->second);
  uploads_.erase(found);
  // The copy goes back to the composer as pending with zero progress, while the returned upload
  // keeps the states it had.
  auto restored = upload.attachments;
  for (auto& attachment : restored) {
    attachment.status = std::string(ComposerAttachment::PENDING);
    attachment.uploadProgress = 0;
  }
  // A list already in the channel's composer is replaced, not merged, and its attachments leave
  // the index.
  if (const auto old = composers_.find(upload.channelId); old != composers_.end()) {
    unindex(old->second);
  }
  index(restored, upload.channelId);
  if (restored.empty()) {
    composers_.erase(upload.channelId);
  } else {
    composers_.insert_or_assign(upload.channelId, std::move(restored));
  }
  changes_.notifyChanged();
  return upload;
}

void CloudUpload::updateSendingProgress(Snowflake nonce, double percent) {
  const auto found = uploads_.find(nonce);
  if (found == uploads_.end()) return;
  auto& upload = found->second;
  // A non-finite percent counts as 0, and any other value is held to 0–100. The stage becomes
  // completed only at 100.
  percent = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
  upload.stage = std::string(percent >= 100 ? MessageUpload::COMPLETED : MessageUpload::UPLOADING);
  upload.sendingProgress = percent;

  auto& attachments = upload.attachments;
  double total = 0;
  for (const auto& attachment : attachments) {
    total += static_cast<double>(attachment.file ? attachment.file->size() : 0);
  }
  // With no bytes at all every file takes an equal share, so nothing divides by zero.
  const bool equalShares = total <= 0;
  // Each attachment owns a slice of 0–100 sized by its share of the bytes and reports how far
  // `percent` has gone through that slice. With files of 300 and 100 bytes the slices are 0–75 and
  // 75–100. At 50 the first shows 67 and the second 0. At 90 the first shows 100 and the second
  // (90 − 75) / 25 × 100 = 60.
  double start = 0;
  for (auto& attachment : attachments) {
    const double size = static_cast<double>(attachment.file ? attachment.file->size() : 0);
    const double share =
        equalShares ? 100.0 / static_cast<double>(attachments.size()) : size / total * 100.0;
    const double end = start + share;
    double progress;
    if (percent <= start) {
      progress = 0;
    } else if (percent >= end) {
      progress = 100;
    } else {
      progress = (percent - start) / share * 100.0;
    }
    // The last file ends exactly at 100 even when the shares add up a hair short of it.
    if (&attachment == &attachments.back() && percent >= 100) progress = 100;
    attachment.uploadProgress = static_cast<int>(std::lround(progress));
    // The two checks run in order, so a pending attachment that reaches 100 in one call passes
    // through uploading straight to sending.
    if (attachment.status == ComposerAttachment::PENDING && attachment.uploadProgress > 0) {
      attachment.status = std::string(ComposerAttachment::UPLOADING);
    }
    if (attachment.status == ComposerAttachment::UPLOADING && attachment.uploadProgress >= 100) {
      attachment.status = std::string(ComposerAttachment::SENDING);
    }
    start = end;
  }
  changes_.notifyChanged();
}

bool CloudUpload::cancelUpload(std::uint64_t id) {
  if (!index_.contains(id)) {
    logger_.warn("Cannot cancel upload: attachment " + std::to_string(id) + " not found");
    return false;
  }
  // The id is removed from the first upload that holds it and then from the first composer list
  // that holds it. The method still returns true when only the index knew the id.
  index_.erase(id);
  const auto matches = [id](const ComposerAttachment& a) { return a.id == id; };
  for (auto& [nonce, upload] : uploads_) {
    auto& list = upload.attachments;
    if (const auto it = std::find_if(list.begin(), list.end(), matches); it != list.end()) {
      list.erase(it);
      break;
    }
  }
  for (auto it = composers_.begin(); it != composers_.end(); ++it) {
    auto& list = it->second;
    if (const auto found = std::find_if(list.begin(), list.end(), matches); found != list.end()) {
      list.erase(found);
      // The loop ends right after the erase, so `it` is never advanced once it has been erased.
      if (list.empty()) composers_.erase(it);
      break;
    }
  }
  changes_.notifyChanged();
  return true;
}

void CloudUpload::clear() {
  composers_.clear();
  uploads_.clear();
  index_.clear();
  // The pending sweep is cancelled because no uploads are left for it.
  sweepTimer_.cancel();
  changes_.notifyChanged();
}

void CloudUpload::armSweep() {
  // A new timer is set only when none is pending and at least one upload exists.
  // `claimAttachmentsForMessage` and `sweep` both call this.
  if (sweepTimer_.isPending() || uploads_.empty()) return;
  sweepTimer_ = scheduler_.schedule(CLEANUP_INTERVAL_MS, [this] { sweep(); });
}

void CloudUpload::sweep() {
  const auto now = scheduler_.nowMs();
  bool changed = false;
  for (auto it = uploads_.begin(); it != uploads_.end();) {
    const auto& upload = it->second;
    // A send still waiting in the queue or still sending its bytes owns its upload, however
    // long that takes; only an upload whose request is over can be left behind.
    const bool stale =
        now - upload.createdAt > MESSAGE_UPLOAD_TTL_MS && upload.stage == MessageUpload::COMPLETED;
    if (!stale) {
      ++it;
      continue;
    }
    logger_.info("Cleaning up stale upload for nonce " + it->first.toString());
    unindex(upload.attachments);
    // `erase` returns the next iterator, so the loop carries on without touching the removed
    // entry.
    it = uploads_.erase(it);
    changed = true;
  }
  if (changed) changes_.notifyChanged();
  // The sweep is re-armed after each pass so that uploads still held keep getting checked. When
  // none are left, no timer is set.
  armSweep();
}

}  // namespace nerix
