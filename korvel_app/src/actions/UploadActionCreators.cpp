/*
 * Admits files to a channel's composer. checkFiles applies the instance limits and shows the
 * refusal dialog. beginFiles, appendFile and then finishFile or cancelFile stream files from the
 * window into lazily created staging. copies_ records each copy's channel, so copies still
 * arriving hold slots against the limit. finishInstant hands a finished batch straight to uploads
 * without the composer, and addLocalFiles reads sizes from disk and checks them as a drop.
 */
#include "actions/UploadActionCreators.hpp"

#include <algorithm>
#include <system_error>

#include "actions/UploadDialogs.hpp"
#include "actions/UploadLimits.hpp"
#include "lib/AttachmentFileInfo.hpp"
#include "lib/CloudUpload.hpp"

namespace nerix {

UploadActionCreators::UploadActionCreators(CloudUpload& uploads, DialogStore& dialogs,
                                           const UploadLimits& limits,
                                           std::filesystem::path stagingDirectory, Logger logger)
    : uploads_(uploads),
      dialogs_(dialogs),
      limits_(limits),
      stagingDirectory_(std::move(stagingDirectory)),
      logger_(std::move(logger)) {}

FileStaging& UploadActionCreators::staging() {
  if (!staging_) staging_.emplace(stagingDirectory_, logger_.child("FileStaging"));
  return *staging_;
}

bool UploadActionCreators::checkFiles(Snowflake channelId, const std::vector<std::uint64_t>& sizes,
                                      Source source) {
  // An empty list is refused without any dialog.
  if (sizes.empty()) return false;
  // Copies in flight for this channel are counted, so files still arriving occupy slots before
  // they reach the composer.
  const auto copying = static_cast<std::size_t>(
      std::count_if(copies_.begin(), copies_.end(),
                    [channelId](const auto& copy) { return copy.second == channelId; }));
  // Example: with a limit of 10, 7 composer attachments and 2 copies under way, adding 2 files
  // gives 11 > 10, and the dialog is shown. An instant upload counts only its own files.
  const auto queued =
      source == Source::Instant ? 0 : uploads_.getTextareaAttachments(channelId).size() + copying;
  const auto maxAttachments = limits_.maxAttachments();
  if (queued + sizes.size() > static_cast<std::size_t>(maxAttachments)) {
    UploadDialogs::showTooManyFiles(dialogs_, maxAttachments);
    return false;
  }
  if (source != Source::Picker) {
    const auto maxSize = limits_.maxFileSize();
    const auto oversized = static_cast<std::size_t>(std::count_if(
        sizes.begin(), sizes.end(), [maxSize](std::uint64_t size) { return size > maxSize; }));
    if (oversized > 0) {
      UploadDialogs::showFileTooLarge(dialogs_, maxSize, oversized, limits_.selfHosted());
      return false;
    }
  }
  return true;
}

std::optional<std::vector<std::uint64_t>> UploadActionCreators::beginFiles(
    Snowflake channelId, const std::vector<DeclaredFile>& files, Source source) {
  std::vector<std::uint64_t> sizes;
  for (const auto& file : files) sizes.push_back(file.size);
  if (!checkFiles(channelId, sizes, source)) return std::nullopt;
  std::vector<std::uint64_t> ids;
  for (const auto& file : files) {
    const auto id = staging().begin(file.name, file.type, file.size);
    // One failed start cancels every copy already begun in this batch, so the result is all or
    // nothing and no id lingers in copies_.
    if (!id) {
      for (const auto started : ids) cancelFile(started);
      return std::nullopt;
    }
    copies_.emplace(*id, channelId);
    ids.push_back(*id);
  }
  return ids;
}

bool UploadActionCreators::appendFile(std::uint64_t copyId, std::string_view bytes) {
  // Ids that were never begun, or were already finished or cancelled, are refused without touching
  // staging.
  if (!copies_.contains(copyId)) return false;
  if (staging().append(copyId, bytes)) return true;
  // After a failed append the id is no longer tracked, so later appends return false and finishing
  // returns nullopt.
  copies_.erase(copyId);
  return false;
}

std::optional<ComposerAttachment> UploadActionCreators::finishFile(std::uint64_t copyId) {
  const auto found = copies_.find(copyId);
  if (found == copies_.end()) return std::nullopt;
  const auto channelId = found->second;
  // The id is untracked before staging finishes, so it can never be finished twice, even when
  // staging fails.
  copies_.erase(found);
  auto file = staging().finish(copyId);
  if (!file) return std::nullopt;
  auto added = uploads_.addFiles(channelId, {std::move(file)});
  if (added.empty()) return std::nullopt;
  return added.front();
}

void UploadActionCreators::cancelFile(std::uint64_t copyId) {
  if (copies_.erase(copyId) > 0) staging().cancel(copyId);
}

std::optional<std::vector<ComposerAttachment>> UploadActionCreators::finishInstant(
    Snowflake channelId, const std::vector<std::uint64_t>& copyIds) {
  std::vector<UploadFilePtr> files;
  // An empty id list is never complete.
  bool complete = !copyIds.empty();
  for (const auto id : copyIds) {
    const auto found = copies_.find(id);
    // A copy that belongs to another channel makes the batch incomplete. The loop goes on anyway,
    // so every listed copy of this channel is still taken out of tracking and finished.
    if (found == copies_.end() || found->second != channelId) {
      complete = false;
      continue;
    }
    copies_.erase(found);
    auto file = staging().finish(id);
    if (!file) complete = false;
    files.push_back(std::move(file));
  }
  if (!complete) return std::nullopt;  // the finished copies go with `files`
  return uploads_.createAndStartUploads(channelId, std::move(files));
}

std::optional<std::vector<ComposerAttachment>> UploadActionCreators::addLocalFiles(
    Snowflake channelId, const std::vector<std::filesystem::path>& paths) {
  std::vector<UploadFilePtr> files;
  std::vector<std::uint64_t> sizes;
  for (const auto& path : paths) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing file fails file_size; directories and other non-regular paths fail the second
    // test. One unreadable path refuses the whole list.
    if (error || !std::filesystem::is_regular_file(path, error)) {
      logger_.warn("Cannot read", path.string());
      return std::nullopt;
    }
    const auto name = path.filename().string();
    files.push_back(UploadFile::onDisk(path, name, AttachmentFileInfo::typeForName(name), size));
    sizes.push_back(size);
  }
  // The limits are checked only after every path has been read, so nothing is added unless all the
  // files qualify.
  if (!checkFiles(channelId, sizes, Source::Drop)) return std::nullopt;
  return uploads_.addFiles(channelId, std::move(files));
}

}  // namespace nerix
