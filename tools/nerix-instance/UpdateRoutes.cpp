/*
 * Serves update files that are read into memory once, at construction: the manifest with
 * "{{origin}}" replaced by the instance's origin, the update package and version.json. handle
 * claims only the update endpoint shape and the two fixed paths. It answers 405 for other methods
 * on them and returns nullopt for every other path, leaving it to other routes.
 */
#include "UpdateRoutes.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ErrorBody.hpp"

namespace nerix::instance {
namespace {

constexpr std::string_view kUpdatesPrefix = "/desktop/updates/";
constexpr std::string_view kPackagePath = "/desktop/update-package";
constexpr std::string_view kVersionPath = "/version.json";

std::optional<std::string> readFile(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  // An absent path is not an error and gives nullopt; a named file that cannot be opened throws,
  // which stops construction.
  if (!in) throw std::runtime_error(path->string() + ": cannot be read");
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// "{target}/{arch}/{current_version}": three non-empty segments.
bool isUpdateEndpoint(std::string_view rest) {
  // Counts slash-separated segments and rejects any empty one: "win/x64/1.0" is accepted,
  // "win/x64/" has an empty last segment and "a/b/c/d" has four.
  int segments = 0;
  std::size_t start = 0;
  while (true) {
    const auto slash = rest.find('/', start);
    const auto segment =
        rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty()) return false;
    ++segments;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments == 3;
}

}  // namespace

UpdateRoutes::UpdateRoutes(const UpdateFiles& files, const std::string& origin)
    : manifest_(readFile(files.manifest)),
      package_(readFile(files.package)),
      versionJson_(readFile(files.versionJson)) {
  if (manifest_) {
    const std::string placeholder = "{{origin}}";
    for (auto at = manifest_->find(placeholder); at != std::string::npos;
         at = manifest_->find(placeholder, at + origin.size())) {
      manifest_->replace(at, placeholder.size(), origin);
    }
  }
}

std::optional<ApiResponse> UpdateRoutes::handle(const ApiRequest& request) const {
  const std::string_view path = request.path();
  const bool endpoint =
      path.starts_with(kUpdatesPrefix) && isUpdateEndpoint(path.substr(kUpdatesPrefix.size()));
  if (!endpoint && path != kPackagePath && path != kVersionPath) return std::nullopt;
  if (request.method != "GET")
    return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");

  ApiResponse response;
  if (endpoint) {
    // No manifest gives 204 (no update), whereas a missing package or version.json gives 404.
    if (!manifest_) return noContent();
    response.body = *manifest_;
    return response;
  }
  if (path == kPackagePath) {
    if (!package_) return errorResponse(404, "NOT_FOUND", "404: Not Found");
    response.body = *package_;
    response.contentType = "application/octet-stream";
    return response;
  }
  if (!versionJson_) return errorResponse(404, "NOT_FOUND", "404: Not Found");
  response.body = *versionJson_;
  // no-store makes clients fetch version.json afresh each time.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

}  // namespace nerix::instance
