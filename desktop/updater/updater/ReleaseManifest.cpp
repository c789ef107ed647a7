#include "updater/ReleaseManifest.hpp"

#include <boost/json/parse.hpp>

#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

[[noreturn]] void refuseManifest(const std::string& why) {
  throw UpdateError(UpdateError::Kind::Manifest, "Invalid release manifest: " + why);
}

// An absent or null member gives nullopt; any value that is there but is not text is refused.
std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) refuseManifest("\"" + std::string(key) + "\" is not a text");
  return std::string(value->as_string());
}

// `where` goes in front of the message, so a member missing inside a platform entry names that
// entry. A value that is there but is not text counts as missing.
std::string requiredText(const boost::json::object& object, std::string_view key,
                         const std::string& where) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string())
    refuseManifest(where + "\"" + std::string(key) + "\" is missing");
  return std::string(value->as_string());
}

}  // namespace

ReleaseManifest ReleaseManifest::parse(std::string_view body, const UpdaterSettings& settings) {
  boost::system::error_code error;
  auto json = boost::json::parse(body, error);
  if (error) refuseManifest("the body is not JSON (" + error.message() + ")");
  if (!json.is_object()) refuseManifest("the body is not a JSON object");
  const auto& object = json.as_object();

  ReleaseManifest manifest;
  manifest.version = requiredText(object, "version", "");
  const auto parsed = SemanticVersion::parse(manifest.version);
  if (!parsed) refuseManifest("\"version\" is not a semantic version: " + manifest.version);
  manifest.semanticVersion = *parsed;
  manifest.notes = optionalText(object, "notes");
  manifest.pubDate = optionalText(object, "pub_date");

  // A null "platforms" counts as absent, so the top-level url and signature are used.
  if (const auto* platforms = object.if_contains("platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object()) refuseManifest("\"platforms\" is not an object");
    const auto base = settings.target + "-" + settings.arch;
    const boost::json::value* entry = nullptr;
    // The most specific key wins. With target linux, arch x86_64 and bundle type executable,
    // "linux-x86_64-executable" is tried before "linux-x86_64".
    for (const auto& key : {base + "-" + settings.bundleType, base}) {
      if ((entry = platforms->as_object().if_contains(key))) break;
    }
    if (!entry) refuseManifest("\"platforms\" has no entry for " + base);
    if (!entry->is_object())
      refuseManifest("the \"platforms\" entry for " + base + " is not an object");
    const auto where = "the \"platforms\" entry for " + base + ": ";
    manifest.url = requiredText(entry->as_object(), "url", where);
    manifest.signature = requiredText(entry->as_object(), "signature", where);
  } else {
    manifest.url = requiredText(object, "url", "");
    manifest.signature = requiredText(object, "signature", "");
  }
  if (!manifest.url.starts_with("https://") && !manifest.url.starts_with("http://")) {
    refuseManifest("the package address is not an http or https URL");
  }
  // This move comes last because `object` refers into `json` and must not be read after it.
  manifest.rawJson = std::move(json);
  return manifest;
}

}  // namespace nerix::updater
