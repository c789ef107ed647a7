/*
 * Builds a real update URL by putting the percent-encoded setting in place of each placeholder of
 * an endpoint template, whether the braces are written plainly or percent-encoded.
 */
#include "updater/UpdateEndpoint.hpp"

#include <array>
#include <utility>

#include "lib/UrlEncoding.hpp"

namespace nerix::updater {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search starts again after the inserted text, so a value is never scanned a second time and
  // the loop always ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string fillEndpoint(std::string_view endpointTemplate, const UpdaterSettings& settings) {
  const std::array<std::pair<std::string_view, std::string>, 4> values{{
      {"target", encodePathSegment(settings.target)},
      {"arch", encodePathSegment(settings.arch)},
      {"current_version", encodePathSegment(settings.currentVersion)},
      {"bundle_type", encodePathSegment(settings.bundleType)},
  }};
  std::string url(endpointTemplate);
  for (const auto& [name, value] : values) {
    const std::string plain = "{{" + std::string(name) + "}}";
    replaceAll(url, plain, value);
    // Each placeholder has four encoded spellings, one for each case of hex digits in the opening
    // and the closing braces, such as "%7b%7barch%7D%7D".
    for (const auto* open : {"%7B%7B", "%7b%7b"}) {
      for (const auto* close : {"%7D%7D", "%7d%7d"}) {
        replaceAll(url, std::string(open) + std::string(name) + close, value);
      }
    }
  }
  return url;
}

}  // namespace nerix::updater
