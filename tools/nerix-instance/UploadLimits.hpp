#pragma once

#include <cstddef>
#include <cstdint>

namespace nerix::instance {

// What one message may carry: the service's defaults, which the discovery document leaves as
// they are.
inline constexpr std::size_t kMaxAttachments = 10;
inline constexpr std::uint64_t kMaxAttachmentBytes = 26214400;
// A message-create form: every file at its limit plus room for the payload and part headers.
inline constexpr std::uint64_t kMaxUploadBodyBytes =
    kMaxAttachments * kMaxAttachmentBytes + 1024 * 1024;

}  // namespace nerix::instance
