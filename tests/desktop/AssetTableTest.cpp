/*
 * Tests the embedded asset tables, the perfect hash that indexes them, and the local origin that
 * serves them. Lookups must match a path byte for byte. The hash must give each of a client-sized
 * set of keys its own slot. Serving must pick the content type and security policy, fall back to
 * the index page for client routes, and answer 404 for a missing asset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/AssetTable.hpp"
#include "shell/LocalOrigin.hpp"
#include "shell/PerfectHash.hpp"

namespace nerix::desktop {
namespace {

TEST(AssetTable, FindsEveryEntryByItsExactPathOnly) {
  const auto& table = AssetTable::client();
  ASSERT_GT(table.size(), 0u);
  for (const auto& entry : table.entries()) {
    EXPECT_TRUE(entry.path.starts_with("/")) << entry.path;
    // locate must return the address of the very entry held in entries(), not a copy.
    EXPECT_EQ(table.locate(entry.path), &entry);
    const auto bytes = table.find(entry.path);
    ASSERT_TRUE(bytes) << entry.path;
    // find yields the decompressed bytes, so their length must equal the recorded uncompressed
    // size.
    EXPECT_EQ(bytes->size(), entry.uncompressedSize);
  }
  const auto index = table.find("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<title>Nerix</title>"), std::string::npos);
  // No normalisation happens: a missing leading slash, other letter case, a trailing or doubled
  // slash, a prefix, the root, the empty path and a "..", which a browser would resolve to
  // /index.html, must all miss.
  for (const auto* missing : {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "", "/",
                              "/index.htm", "/src/../index.html"}) {
    EXPECT_FALSE(table.find(missing)) << missing;
  }
}

TEST(AssetTable, TheIndexPageHasNoInlineScriptToAllow) {
  // The page's only script is its bundle, so the policy allows no inline script at all.
  EXPECT_TRUE(AssetTable::client().scriptHashes().empty());
  const auto index = AssetTable::client().find("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find(R"(<script src="/app.js" defer></script>)"), std::string::npos);
}

TEST(AssetTable, HoldsTheIconSet) {
  for (const auto* path :
       {"/32x32.png", "/128x128.png", "/128x128@2x.png", "/icon.ico", "/icon.icns"}) {
    const auto bytes = AssetTable::icons().find(path);
    ASSERT_TRUE(bytes) << path;
    if (std::string_view(path).ends_with(".png")) {
      // Every PNG file starts with one signature byte followed by the letters "PNG".
      EXPECT_EQ(bytes->substr(1, 3), "PNG");
    }
  }
}

TEST(PerfectHash, PlacesTwoHundredThirtyEightPathsInDistinctSlots) {
  // The shape of a full client build: a few named files and content-addressed ones.
  std::vector<std::string> names = {"/index.html",    "/sw.js",      "/version.json",
                                    "/manifest.json", "/robots.txt", "/browserconfig.xml"};
  // Six named files plus 232 generated ones make 238; odd i ends in ".js" and even i in ".css", so
  // 116 of each.
  for (int i = 0; names.size() < 238; ++i) {
    char hex[17];
    // %016llx always writes 16 hex digits, which with the terminator fills the 17-byte buffer.
    std::snprintf(hex, sizeof hex, "%016llx", 0x9e3779b97f4a7c15ull * (i + 1));
    names.push_back(std::string("/assets/") + hex + (i % 2 ? ".js" : ".css"));
  }
  const std::vector<std::string_view> keys(names.begin(), names.end());
  const auto layout = buildPerfectHash(keys);
  std::vector<bool> seen(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto slot = perfectHashSlot(keys[i], layout.seeds, layout.slots);
    ASSERT_TRUE(slot) << keys[i];
    // The layout is expected to put key i in slot i, so a slot indexes the caller's own array.
    EXPECT_EQ(*slot, i);
    EXPECT_FALSE(seen[*slot]);
    seen[*slot] = true;
  }
  // A key outside the set lands on some slot or none; the caller's comparison refuses it.
  const auto other = perfectHashSlot("/assets/none.js", layout.seeds, layout.slots);
  if (other) {
    EXPECT_NE(keys[*other], "/assets/none.js");
  }
  // Duplicate keys cannot get distinct slots and are refused with invalid_argument.
  EXPECT_THROW(buildPerfectHash(std::vector<std::string_view>{"/a", "/a"}), std::invalid_argument);
}

TEST(LocalOrigin, ServesFilesClientRoutesAndNotFound) {
  const auto& table = AssetTable::client();
  const auto page = serveLocalAsset(table, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  // Scripts: the bundle of its own origin and nothing inline.
  const auto& policy = page.contentSecurityPolicy;
  const auto scripts = policy.find("script-src ");
  ASSERT_NE(scripts, std::string::npos);
  // Takes the directive up to its ';'. If the directive comes last, find returns npos and substr
  // keeps the rest of the policy.
  EXPECT_EQ(policy.substr(scripts, policy.find(';', scripts) - scripts), "script-src 'self'");
  // A client route gets the index page.
  const auto route = serveLocalAsset(table, "/channels/@me");
  EXPECT_EQ(route.status, 200);
  EXPECT_EQ(route.body, page.body);
  const auto script = serveLocalAsset(table, "/app.js");
  EXPECT_EQ(script.contentType, "text/javascript; charset=utf-8");
  // Only the HTML page carries a policy; a script response gets none.
  EXPECT_TRUE(script.contentSecurityPolicy.empty());
  EXPECT_EQ(serveLocalAsset(table, "/assets/missing.js").status, 404);
  EXPECT_EQ(contentTypeFor("/web/favicon-32x32.png"), "image/png");
  // The dot in the directory name is not taken as an extension, so an unknown type falls back to
  // octet-stream.
  EXPECT_EQ(contentTypeFor("/a.dir/file"), "application/octet-stream");
}

}  // namespace
}  // namespace nerix::desktop
