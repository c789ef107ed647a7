#pragma once

#include <cstdint>
#include <optional>

namespace nerix {

class DialogStore;

// The dialogs that refuse files: too many at once, or too large.
namespace UploadDialogs {

void showTooManyFiles(DialogStore& dialogs, int maxAttachments);
// `oversized` is how many files are too large, when known.
void showFileTooLarge(DialogStore& dialogs, std::uint64_t maxFileSize,
                      std::optional<std::size_t> oversized, bool selfHosted);

}  // namespace UploadDialogs

}  // namespace nerix
