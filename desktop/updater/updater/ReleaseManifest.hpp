#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "updater/SemanticVersion.hpp"
#include "updater/UpdaterSettings.hpp"

namespace nerix::updater {

// The update endpoint's answer: the offered version, its notes and date, and where to fetch the
// package with its minisign signature.
struct ReleaseManifest {
  std::string version;
  SemanticVersion semanticVersion;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::string url;
  std::string signature;
  boost::json::value rawJson;

  // Reads the manifest. The download is taken from "platforms" when present, under the key
  // "{target}-{arch}-{bundle_type}" and then "{target}-{arch}"; otherwise from the direct "url"
  // and "signature". Throws UpdateError (Manifest) naming the member that is wrong.
  static ReleaseManifest parse(std::string_view body, const UpdaterSettings& settings);
};

}  // namespace nerix::updater
