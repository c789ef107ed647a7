#pragma once

#include <cstdint>

namespace nerix {

class RuntimeConfigStore;
class UserStore;

// The current user's file limits as the instance sets them, and whether the instance is
// self-hosted (its dialogs then say who sets them).
class UploadLimits {
 public:
  UploadLimits(const UserStore& users, const RuntimeConfigStore& config);

  int maxAttachments() const;
  std::uint64_t maxFileSize() const;
  bool selfHosted() const;
  // The longest voice message, in seconds.
  int maxVoiceMessageSeconds() const;

 private:
  const UserStore& users_;
  const RuntimeConfigStore& config_;
};

}  // namespace nerix
