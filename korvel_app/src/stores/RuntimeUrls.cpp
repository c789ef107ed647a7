/*
 * Builds instance URLs by joining a RuntimeConfig endpoint with a path and, for media, adding
 * query parameters through withQuery; stripMediaParameters removes those parameters again.
 */
#include "stores/RuntimeUrls.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace nerix::RuntimeUrls {
namespace {

constexpr std::string_view MEDIA_PARAMETERS[] = {"format", "width", "height", "quality",
                                                 "animated"};

// Adds exactly one slash between base and path, with no other normalisation.
std::string join(const std::string& base, std::string_view path) {
  return base + "/" + std::string(path);
}

}  // namespace

std::string withQuery(
    std::string_view urlOrPath,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& query) {
  // Input that is not a valid URI reference is returned unchanged, without the query.
  const auto parsed = boost::urls::parse_uri_reference(urlOrPath);
  if (!parsed) return std::string(urlOrPath);
  boost::urls::url url(*parsed);
  for (const auto& [name, value] : query) {
    // set replaces an existing parameter of the same name and appends a new one otherwise; absent
    // values are skipped.
    if (value) url.params().set(name, *value);
  }
  return std::string(url.buffer());
}

std::string mediaUrl(const RuntimeConfig& config, std::string_view path,
                     const MediaParameters& parameters) {
  std::vector<std::pair<std::string, std::optional<std::string>>> query;
  // format and quality are always listed, possibly empty, and withQuery then skips them; e.g.
  // squareImageUrl(config, "e/1.png", 64, true) gives mediaEndpoint +
  // "/e/1.png?width=64&height=64&quality=lossless&animated=true".
  query.emplace_back("format", parameters.format);
  if (parameters.width) query.emplace_back("width", std::to_string(*parameters.width));
  if (parameters.height) query.emplace_back("height", std::to_string(*parameters.height));
  query.emplace_back("quality", parameters.quality);
  if (parameters.animated) query.emplace_back("animated", *parameters.animated ? "true" : "false");
  return withQuery(join(config.mediaEndpoint, path), query);
}

std::string squareImageUrl(const RuntimeConfig& config, std::string_view path, int size,
                           bool animated) {
  MediaParameters parameters;
  parameters.width = size;
  parameters.height = size;
  parameters.quality = "lossless";
  parameters.animated = animated;
  return mediaUrl(config, path, parameters);
}

std::string stripMediaParameters(std::string_view text) {
  const auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) return std::string(text);
  boost::urls::url url(*parsed);
  for (const auto name : MEDIA_PARAMETERS) url.params().erase(name);
  // Drops the bare "?" when nothing is left: "a.png?width=64" becomes "a.png", while
  // "a.png?width=64&v=2" keeps "?v=2".
  if (url.params().empty()) url.remove_query();
  return std::string(url.buffer());
}

std::string staticAssetUrl(const RuntimeConfig& config, std::string_view path) {
  return join(config.staticCdnEndpoint, path);
}

std::string webhookUrl(const RuntimeConfig& config, std::string_view webhookId,
                       std::string_view webhookToken) {
  // The id and token are inserted as given, without percent-encoding.
  return config.apiPublicEndpoint + "/webhooks/" + std::string(webhookId) + "/" +
         std::string(webhookToken);
}

std::string marketingUrl(const RuntimeConfig& config, std::string_view path) {
  return join(config.marketingEndpoint, path);
}

std::string adminUrl(const RuntimeConfig& config, std::string_view path) {
  return join(config.adminEndpoint, path);
}

}  // namespace nerix::RuntimeUrls
