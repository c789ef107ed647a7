/*
 * Composes the text of the two upload refusal dialogs and shows each through the dialog store with
 * a single "Understood" button and no cancel.
 */
#include "actions/UploadDialogs.hpp"

#include <string>

#include "lib/AttachmentFileInfo.hpp"
#include "stores/DialogStore.hpp"

namespace nerix::UploadDialogs {

void showTooManyFiles(DialogStore& dialogs, int maxAttachments) {
  std::string body = "You can only upload ";
  // Example: a limit of 1 reads "You can only upload 1 file at a time…", and a limit of 5 reads "5
  // files".
  if (maxAttachments == 1) {
    body.append("1 file");
  } else {
    body.append(std::to_string(maxAttachments)).append(" files");
  }
  body.append(" at a time. Try again with fewer files.");
  dialogs.show("Whoa, this is heavy", body, "Understood");
}

void showFileTooLarge(DialogStore& dialogs, std::uint64_t maxFileSize,
                      std::optional<std::size_t> oversized, bool selfHosted) {
  const auto limit = AttachmentFileInfo::formatFileSize(maxFileSize);
  std::string body;
  // Three wordings: exactly one file too large, a known count other than one (an engaged count of
  // zero also lands here), and an unknown count.
  if (oversized == 1) {
    body.append("The file you're trying to upload exceeds the maximum size limit of ")
        .append(limit)
        .append(".");
  } else if (oversized) {
    body.append("Some files you're trying to upload exceed the maximum size limit of ")
        .append(limit)
        .append(" per file.");
  } else {
    body.append("One or more files you're trying to upload exceed the maximum size limit of ")
        .append(limit)
        .append(" per file.");
  }
  // On self-hosted instances the body also names the administrator as the source of the limit.
  if (selfHosted) body.append(" This limit is configured by your instance administrator.");
  dialogs.show("File size too large", body, "Understood");
}

}  // namespace nerix::UploadDialogs
