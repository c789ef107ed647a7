/*
 * Serves media by path: sticker pictures drawn as SVG badges from the model's sticker record, and
 * attachment bytes looked up by channel and attachment id. handle claims only the two prefixes,
 * checks the method, parses the ids out of the path, and returns either a 404 error or a response
 * built by mediaResponse with the content type and caching headers.
 */
#include "MediaRoutes.hpp"

#include <array>

#include "ErrorBody.hpp"
#include "RequestBody.hpp"

namespace nerix::instance {
namespace {

constexpr std::string_view kAttachmentsPrefix = "/media/attachments/";
constexpr std::string_view kStickersPrefix = "/media/stickers/";

// Text safe inside an SVG text element.
std::string escapedText(std::string_view text) {
  // Each input character is looked at once, so the entities written here are not escaped again:
  // "A&B<" becomes "A&amp;B&lt;".
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A sticker's picture: the instance holds no artwork, so each sticker is drawn as a badge with
// its name, in a colour of its own.
std::string stickerPicture(const Sticker& sticker) {
  static constexpr std::array<std::string_view, 6> kColours{"#5865f2", "#57f287", "#fee75c",
                                                            "#eb459e", "#ed4245", "#3ba55c"};
  // The colour follows the id, so a sticker keeps its colour across requests: id 13 gives 13 % 6 =
  // 1, the second entry.
  const std::string_view colour = kColours[sticker.id % kColours.size()];
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">)";
  svg.append(R"(<rect x="8" y="8" width="144" height="144" rx="36" fill=")")
      .append(colour)
      .append(R"("/><circle cx="58" cy="62" r="10" fill="#fff"/><circle cx="102" cy="62" r="10" )")
      .append(R"(fill="#fff"/><path d="M50 96q30 28 60 0" stroke="#fff" stroke-width="8" )")
      .append(R"(fill="none" stroke-linecap="round"/><text x="80" y="140" font-size="16" )")
      .append(R"(font-family="sans-serif" text-anchor="middle" fill="#fff">)")
      .append(escapedText(sticker.name))
      .append("</text></svg>");
  return svg;
}

ApiResponse mediaResponse(std::string body, std::string contentType) {
  ApiResponse response;
  response.body = std::move(body);
  response.contentType = std::move(contentType);
  // Served as what it is, never as something a browser guesses.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // The bytes at a media address do not change, so clients and shared caches may keep them without
  // asking again.
  response.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  return response;
}

}  // namespace

std::optional<ApiResponse> MediaRoutes::handle(const ApiRequest& request) const {
  std::string_view path = request.path();
  const bool sticker = path.starts_with(kStickersPrefix);
  // Any other path gets nullopt rather than an error, leaving it to the caller's other routes.
  if (!sticker && !path.starts_with(kAttachmentsPrefix)) return std::nullopt;
  if (request.method != "GET" && request.method != "HEAD") {
    return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
  }
  if (sticker) {
    path.remove_prefix(kStickersPrefix.size());
    // The id is the text before the first dot: "/media/stickers/42.png" gives "42"; without a dot,
    // npos makes substr keep the whole rest.
    const auto dot = path.find('.');
    const auto id = parseSnowflake(path.substr(0, dot));
    const auto found = id ? model_.sticker(*id).second : nullptr;
    if (found == nullptr) return errorResponse(404, "NOT_FOUND", "404: Not Found");
    return mediaResponse(stickerPicture(*found), "image/svg+xml");
  }
  path.remove_prefix(kAttachmentsPrefix.size());
  // For "/media/attachments/10/20/photo.png" the channel is "10", rest is "20/photo.png" and the
  // attachment id is "20"; the trailing name is not checked. Without a slash, rest is empty and
  // the attachment id fails to parse.
  const auto slash = path.find('/');
  const auto channelId = parseSnowflake(path.substr(0, slash));
  const auto rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  const auto attachmentId = parseSnowflake(rest.substr(0, rest.find('/')));
  const Attachment* attachment =
      channelId && attachmentId ? model_.attachment(*channelId, *attachmentId) : nullptr;
  // An attachment whose bytes are not held answers 404, just like an unknown one.
  if (attachment == nullptr || !attachment->bytes) {
    return errorResponse(404, "NOT_FOUND", "404: Not Found");
  }
  return mediaResponse(*attachment->bytes, attachment->contentType);
}

}  // namespace nerix::instance
