/*
 * Checks how update endpoints are filled and how release manifests are read for a Linux x86_64
 * executable running 1.0.5. fillEndpoint replaces the {{...}} placeholders, also when their braces
 * are percent-encoded in either case, and escapes the values it inserts. ReleaseManifest::parse
 * takes either a top-level url and signature or an entry of "platforms", and reports each
 * malformed manifest as an UpdateError of kind Manifest whose message names the field or rule
 * broken.
 */
#include <gtest/gtest.h>

#include "updater/ReleaseManifest.hpp"
#include "updater/UpdateEndpoint.hpp"
#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

UpdaterSettings linuxSettings() {
  UpdaterSettings settings;
  settings.currentVersion = "1.0.5";
  settings.target = "linux";
  settings.arch = "x86_64";
  settings.bundleType = "executable";
  return settings;
}

TEST(UpdateEndpointTest, FillsPlainAndPercentEncodedPlaceholders) {
  auto settings = linuxSettings();
  EXPECT_EQ(
      fillEndpoint("https://nerix.app/desktop/updates/{{target}}/{{arch}}/{{current_version}}",
                   settings),
      "https://nerix.app/desktop/updates/linux/x86_64/1.0.5");
  EXPECT_EQ(fillEndpoint("https://nerix.app/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/"
                         "%7B%7Bcurrent_version%7D%7D?kind=%7B%7Bbundle_type%7D%7D",
                         settings),
            "https://nerix.app/u/linux/x86_64/1.0.5?kind=executable");
  // A value cannot add path segments.
  settings.currentVersion = "../1";
  // The slash in the value is percent-encoded, so "../1" stays inside one path segment as
  // "..%2F1".
  EXPECT_EQ(fillEndpoint("https://h/{{current_version}}", settings), "https://h/..%2F1");
}

TEST(ReleaseManifestTest, ReadsTheDirectForm) {
  const auto manifest = ReleaseManifest::parse(
      R"({"version":"1.1.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
          "url":"https://cdn/x","signature":"c2ln"})",
      linuxSettings());
  EXPECT_EQ(manifest.version, "1.1.0");
  EXPECT_EQ(manifest.notes, "Fixes");
  EXPECT_EQ(manifest.pubDate, "2026-12-01T10:00:00Z");
  EXPECT_EQ(manifest.url, "https://cdn/x");
  EXPECT_EQ(manifest.signature, "c2ln");
  // rawJson keeps the whole parsed document as an object.
  EXPECT_TRUE(manifest.rawJson.is_object());
}

TEST(ReleaseManifestTest, PrefersThePackageFormKeyOfPlatforms) {
  const auto body = R"({"version":"2.0.0","platforms":{
      "windows-x86_64":{"url":"https://cdn/w","signature":"w"},
      "linux-x86_64":{"url":"https://cdn/l","signature":"l"},
      "linux-x86_64-executable":{"url":"https://cdn/le","signature":"le"}}})";
  // With bundle type executable, the "linux-x86_64-executable" entry wins over "linux-x86_64".
  EXPECT_EQ(ReleaseManifest::parse(body, linuxSettings()).url, "https://cdn/le");
  auto windows = linuxSettings();
  windows.target = "windows";
  windows.bundleType = "msi";
  // No "windows-x86_64-msi" entry exists, so the target-arch key is used; notes is absent because
  // this manifest has none.
  EXPECT_EQ(ReleaseManifest::parse(body, windows).url, "https://cdn/w");
  EXPECT_FALSE(ReleaseManifest::parse(body, windows).notes);
}

TEST(ReleaseManifestTest, RefusesBrokenManifestsNamingWhatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "not JSON"},
      {"[1]", "not a JSON object"},
      {R"({"url":"https://x","signature":"s"})", "\"version\""},
      {R"({"version":"one","url":"https://x","signature":"s"})", "not a semantic version"},
      {R"({"version":"1.1.0","signature":"s"})", "\"url\""},
      {R"({"version":"1.1.0","url":"https://x"})", "\"signature\""},
      {R"({"version":"1.1.0","url":"file:///etc/passwd","signature":"s"})", "http or https"},
      {R"({"version":"1.1.0","notes":5,"url":"https://x","signature":"s"})", "\"notes\""},
      {R"({"version":"1.1.0","platforms":{"windows-x86_64":{}}})", "no entry for linux-x86_64"},
      {R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://x"}}})", "\"signature\""},
  };
  // Every case must throw; ADD_FAILURE records one that parses, and an exception other than
  // UpdateError escapes and fails the test.
  for (const auto& [body, expected] : cases) {
    try {
      ReleaseManifest::parse(body, linuxSettings());
      ADD_FAILURE() << body;
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), UpdateError::Kind::Manifest);
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos)
          << body << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace nerix::updater
