/*
 * Resolves the current user's upload limits from the runtime config. With a signed-in user, the
 * user record resolves each limit. Without one, the named limit is resolved with an empty context
 * and a local default. Each result, a double, is then clamped into the integer type returned.
 */
#include "actions/UploadLimits.hpp"

#include <algorithm>
#include <cmath>

#include "limits/LimitResolution.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace {

// These defaults apply only when no user is signed in: 26214400 bytes is 25 MiB, and 1200 seconds
// is 20 minutes.
constexpr double DEFAULT_MAX_ATTACHMENTS = 10;
constexpr double DEFAULT_MAX_FILE_SIZE = 26214400;
constexpr double DEFAULT_MAX_VOICE_SECONDS = 1200;

}  // namespace

UploadLimits::UploadLimits(const UserStore& users, const RuntimeConfigStore& config)
    : users_(users), config_(config) {}

int UploadLimits::maxAttachments() const {
  const auto& limits = config_.config().limits;
  const auto user = users_.getCurrentUser();
  const double value = user ? user->maxAttachmentsPerMessage(limits)
                            : resolveLimit(limits, "max_attachments_per_message",
                                           DEFAULT_MAX_ATTACHMENTS, LimitContext{});
  // A non-finite or negative value becomes 0, and a fraction is truncated, so 10.9 gives 10. A
  // result of 0 makes checkFiles refuse every non-empty batch.
  return std::isfinite(value) ? std::max(0, static_cast<int>(value)) : 0;
}

std::uint64_t UploadLimits::maxFileSize() const {
  const auto& limits = config_.config().limits;
  const auto user = users_.getCurrentUser();
  const double value = user ? user->maxAttachmentFileSize(limits)
                            : resolveLimit(limits, "max_attachment_file_size",
                                           DEFAULT_MAX_FILE_SIZE, LimitContext{});
  // A value that is not finite or not positive gives 0, and checkFiles then counts every file of
  // one byte or more as oversized.
  return std::isfinite(value) && value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

int UploadLimits::maxVoiceMessageSeconds() const {
  const auto& limits = config_.config().limits;
  const auto user = users_.getCurrentUser();
  const double value = user ? user->maxVoiceMessageDuration(limits)
                            : resolveLimit(limits, "max_voice_message_duration",
                                           DEFAULT_MAX_VOICE_SECONDS, LimitContext{});
  // Example: a value of 0.5 or NaN falls back to 1200, 90000 is capped at 86400 (one day), and
  // 45.7 gives 45.
  return std::isfinite(value) && value >= 1 ? static_cast<int>(std::min(value, 86400.0))
                                            : static_cast<int>(DEFAULT_MAX_VOICE_SECONDS);
}

bool UploadLimits::selfHosted() const {
  return config_.isSelfHosted();
}

}  // namespace nerix
