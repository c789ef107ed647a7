#include "MediaRoutes.hpp"

#include "ErrorBody.hpp"
#include "RequestBody.hpp"

namespace nerix::instance {
namespace {

constexpr std::string_view kAttachmentsPrefix = "/media/attachments/";

}  // namespace

std::optional<ApiResponse> MediaRoutes::handle(const ApiRequest& request) const {
  std::string_view path = request.path();
  if (!path.starts_with(kAttachmentsPrefix)) return std::nullopt;
  if (request.method != "GET" && request.method != "HEAD") {
    return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
  }
  path.remove_prefix(kAttachmentsPrefix.size());
  const auto slash = path.find('/');
  const auto channelId = parseSnowflake(path.substr(0, slash));
  const auto rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  const auto attachmentId = parseSnowflake(rest.substr(0, rest.find('/')));
  const Attachment* attachment =
      channelId && attachmentId ? model_.attachment(*channelId, *attachmentId) : nullptr;
  if (attachment == nullptr || !attachment->bytes) {
    return errorResponse(404, "NOT_FOUND", "404: Not Found");
  }
  ApiResponse response;
  response.body = *attachment->bytes;
  response.contentType = attachment->contentType;
  // Served as what it was sent as, never as something a browser guesses.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  return response;
}

}  // namespace nerix::instance
