#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ApiExchange.hpp"

namespace nerix::instance {

// Files the instance serves for application updates, each optional.
struct UpdateFiles {
  // The release manifest served by the update endpoint; "{{origin}}" in it becomes the
  // instance's origin (so it can point at the package below). Without it the endpoint answers
  // 204, no update.
  std::optional<std::filesystem::path> manifest;
  // The update package, served at "/desktop/update-package".
  std::optional<std::filesystem::path> package;
  // The web client's "/version.json".
  std::optional<std::filesystem::path> versionJson;
};

// The update endpoint "/desktop/updates/{target}/{arch}/{current_version}", the package and
// "/version.json", served from the files as they are (a broken manifest is served broken, so that
// clients can be tested against it).
class UpdateRoutes {
 public:
  // Reads the files now; throws std::runtime_error naming a file that cannot be read.
  UpdateRoutes(const UpdateFiles& files, const std::string& origin);

  // The answer for an update path, or nullopt for any other path.
  [[nodiscard]] std::optional<ApiResponse> handle(const ApiRequest& request) const;

 private:
  std::optional<std::string> manifest_;
  std::optional<std::string> package_;
  std::optional<std::string> versionJson_;
};

}  // namespace nerix::instance
