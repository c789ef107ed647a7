#pragma once

#include <optional>

#include "ApiExchange.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// The media endpoint: the bytes of message attachments at
// /media/attachments/{channel}/{attachment}/{name}, open to anyone with the address as a content
// network's would be.
class MediaRoutes {
 public:
  explicit MediaRoutes(const InstanceModel& model) : model_(model) {}

  // The answer for a media path; nullopt for every other path.
  [[nodiscard]] std::optional<ApiResponse> handle(const ApiRequest& request) const;

 private:
  const InstanceModel& model_;
};

}  // namespace nerix::instance
