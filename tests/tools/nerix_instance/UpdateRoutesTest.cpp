/*
 * Starts the instance with update manifest, package and version files and checks the update
 * routes. They should serve these files with the expected content types and caching header, put
 * the origin into the manifest, and reject other methods and path shapes. Without the files, the
 * routes should answer 204 or 404, and the instance should refuse to start when a given file can't
 * be read.
 */
#include <gtest/gtest.h>

#include "TemporaryDirectory.hpp"
#include "TestHttpClient.hpp"
#include "support/InstanceProcess.hpp"

namespace nerix::instance::test {
namespace {

using testing::InstanceProcess;

TEST(InstanceUpdateRoutesTest, ServesTheGivenFilesAndTheirDefaults) {
  const TemporaryDirectory directory;
  const auto manifest = directory.write(
      "manifest.json", R"({"version":"1.1.0","url":"{{origin}}/desktop/update-package"})");
  // The length 11 is given explicitly because the bytes contain a null after "ELF"; without it the
  // string would stop at that null.
  const std::string bytes(
      "\x7f"
      "ELF\0package",
      11);
  const auto package = directory.write("package", bytes);
  const auto version = directory.write("version.json", R"({"sha":"abc","buildNumber":7})");
  const InstanceProcess instance({"--update-manifest", manifest.string(), "--update-package",
                                  package.string(), "--version-json", version.string()});
  TestHttpClient client(instance.port());

  const auto offered = client.get("/desktop/updates/linux/x86_64/1.0.5");
  ASSERT_EQ(offered.status, 200u);
  EXPECT_EQ(offered.headers.at("content-type"), "application/json");
  // The manifest's {{origin}} placeholder comes back replaced by the instance's origin.
  EXPECT_EQ(offered.body,
            R"({"version":"1.1.0","url":")" + instance.origin() + R"(/desktop/update-package"})");
  const auto fetched = client.get("/desktop/update-package");
  ASSERT_EQ(fetched.status, 200u);
  EXPECT_EQ(fetched.headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(fetched.body, bytes);
  const auto deployed = client.get("/version.json");
  ASSERT_EQ(deployed.status, 200u);
  EXPECT_EQ(deployed.headers.at("cache-control"), "no-store");
  EXPECT_EQ(deployed.body, R"({"sha":"abc","buildNumber":7})");

  // A wrong method gives 405; a path with one segment too few or too many gives 404.
  EXPECT_EQ(client.request("POST", "/desktop/updates/linux/x86_64/1.0.5").status, 405u);
  EXPECT_EQ(client.get("/desktop/updates/linux/x86_64").status, 404u);
  EXPECT_EQ(client.get("/desktop/updates/linux/x86_64/1.0.5/extra").status, 404u);
}

TEST(InstanceUpdateRoutesTest, WithoutFilesThereIsNoUpdateAndNothingToFetch) {
  const InstanceProcess instance;
  TestHttpClient client(instance.port());
  const auto none = client.get("/desktop/updates/windows/x86_64/1.0.5");
  EXPECT_EQ(none.status, 204u);
  EXPECT_TRUE(none.body.empty());
  EXPECT_EQ(client.get("/desktop/update-package").status, 404u);
  EXPECT_EQ(client.get("/version.json").status, 404u);
}

TEST(InstanceUpdateRoutesTest, AnUnreadableFileStopsTheStart) {
  const TemporaryDirectory directory;
  for (const char* option : {"--update-manifest", "--update-package", "--version-json"}) {
    const auto missing = (directory.path() / "missing-file").string();
    // An unreadable file gives exit status 1 with an error naming the file; the option with no
    // value is a usage error, with status 2.
    const auto exit = InstanceProcess::runToExit({"--port", "0", option, missing});
    EXPECT_EQ(exit.status, 1) << option;
    EXPECT_NE(exit.errors.find("missing-file"), std::string::npos) << exit.errors;
    const auto bare = InstanceProcess::runToExit({option});
    EXPECT_EQ(bare.status, 2) << option;
  }
}

}  // namespace
}  // namespace nerix::instance::test
