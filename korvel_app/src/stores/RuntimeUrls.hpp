#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stores/RuntimeConfig.hpp"

// Addresses built from the instance's endpoints.
namespace nerix::RuntimeUrls {

struct MediaParameters {
  std::optional<std::string> format;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<std::string> quality;
  std::optional<bool> animated;
};

// mediaEndpoint + "/" + path, with format, width, height, quality and animated, in that order.
std::string mediaUrl(const RuntimeConfig& config, std::string_view path,
                     const MediaParameters& parameters = {});
// A square picture (an emoji, a sticker) of `size` pixels, lossless, moving when animated.
std::string squareImageUrl(const RuntimeConfig& config, std::string_view path, int size,
                           bool animated);
// Removes the five media parameters from a URL again.
std::string stripMediaParameters(std::string_view url);
std::string staticAssetUrl(const RuntimeConfig& config, std::string_view path);
std::string webhookUrl(const RuntimeConfig& config, std::string_view webhookId,
                       std::string_view webhookToken);
std::string marketingUrl(const RuntimeConfig& config, std::string_view path);
std::string adminUrl(const RuntimeConfig& config, std::string_view path);
// Sets each present value as a query parameter. An absolute URL stays absolute; a path stays a
// path, with or without its leading slash as given.
std::string withQuery(std::string_view urlOrPath,
                      const std::vector<std::pair<std::string, std::optional<std::string>>>& query);

}  // namespace nerix::RuntimeUrls
