/*
 * Drives the whole update path through UpdateService against a real instance process serving a
 * manifest and package, with signatures made by the real minisign tool and installation by
 * LinuxInstaller over a file in a temporary directory. check returns the offer as JSON with an
 * update handle ("rid"); download takes that handle, reports Started, Progress and Finished events
 * and returns a bytes handle; install needs both handles. Each test builds its own server, program
 * file and service, so no state carries over between tests.
 */
#include <gtest/gtest.h>

#include "desktop_updater/MinisignTool.hpp"
#include "desktop_updater/UpdateServer.hpp"
#include "support/TempDirectory.hpp"
#include "updater/LinuxInstaller.hpp"
#include "updater/UpdateError.hpp"
#include "updater/UpdateService.hpp"

namespace nerix::updater {
namespace {

using testing::MinisignTool;
using testing::UpdateServer;

// Target linux and arch x86_64 match the "linux-x86_64" platforms entry UpdateServer writes, and
// 1.0.5 is the version offers are compared with.
UpdaterSettings settingsFor(const UpdateServer& server, const MinisignTool& key) {
  UpdaterSettings settings;
  settings.endpoints = {server.endpoint()};
  settings.publicKey = key.publicKeySetting();
  settings.currentVersion = "1.0.5";
  settings.target = "linux";
  settings.arch = "x86_64";
  settings.bundleType = "executable";
  return settings;
}

// The program as installed before the update, in a directory of its own.
struct InstalledProgram {
  InstalledProgram() { MinisignTool::write(path, "old program"); }
  std::string contents() const { return MinisignTool::read(path); }
  // Counts the directory's entries; 1 means the program file alone, with no temporary or leftover
  // file beside it.
  std::size_t filesBeside() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
  }
  testing::TempDirectory dir;
  // Declared after dir so that dir is constructed first and its path can be used here.
  std::filesystem::path path = dir.path() / "nerix";
};

struct Service {
  Service(const UpdaterSettings& settings, const InstalledProgram& program)
      : service(std::make_shared<const Updater>(settings),
                std::make_shared<LinuxInstaller>(program.path)) {}
  UpdateService service;
};

class UpdatePathTest : public ::testing::Test {
 protected:
  MinisignTool key;
  // Large enough to arrive in several pieces.
  std::string package = [] {
    std::string bytes = "#!new program 1.1.0\n";
    for (int i = 0; bytes.size() < 600'000; ++i) bytes += std::to_string(i * 7919) + "\n";
    return bytes;
  }();
};

TEST_F(UpdatePathTest, OfferedDownloadedWithProgressVerifiedAndInstalled) {
  const UpdateServer::Release release{"1.1.0", package, key.sign(package), ""};
  const UpdateServer server(&release);
  const InstalledProgram program;
  Service updates(settingsFor(server, key), program);

  const auto offered = updates.service.check();
  ASSERT_TRUE(offered.is_object());
  const auto& update = offered.as_object();
  EXPECT_EQ(update.at("currentVersion"), "1.0.5");
  EXPECT_EQ(update.at("version"), "1.1.0");
  EXPECT_EQ(update.at("date"), "2026-12-01T10:00:00Z");
  EXPECT_EQ(update.at("body"), "Faster start");
  EXPECT_EQ(update.at("rawJson").at("version"), "1.1.0");

  std::vector<boost::json::object> events;
  const auto bytesRid =
      updates.service.download(update.at("rid").to_number<std::uint64_t>(),
                               [&](const boost::json::object& event) { events.push_back(event); });
  ASSERT_GE(events.size(), 4u);  // Started, at least two pieces, Finished
  EXPECT_EQ(events.front().at("event"), "Started");
  EXPECT_EQ(events.front().at("data").at("contentLength").to_number<std::uint64_t>(),
            package.size());
  std::uint64_t received = 0;
  // Every event between the first and the last must be Progress, and their chunk lengths must add
  // up to exactly the package size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event"), "Progress");
    received += events[i].at("data").at("chunkLength").to_number<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(events.back(), (boost::json::object{{"event", "Finished"}}));
  EXPECT_EQ(program.contents(), "old program");  // nothing is installed before install

  // Only the latest download is kept.
  const auto rid = update.at("rid").to_number<std::uint64_t>();
  // A second download of the same update returns a new bytes handle and makes bytesRid stale, so
  // installing with it is a Handle error and leaves the program as it was.
  const auto latest = updates.service.download(rid, nullptr);
  try {
    updates.service.install(rid, bytesRid);
    ADD_FAILURE() << "an older download was installed";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.kind(), UpdateError::Kind::Handle);
  }
  EXPECT_EQ(program.contents(), "old program");
  updates.service.install(rid, latest);
  EXPECT_EQ(program.contents(), package);
  // Installing replaced the file in place, leaving no second file in the directory.
  EXPECT_EQ(program.filesBeside(), 1u);
  // The downloaded bytes are gone once installed.
  EXPECT_THROW(updates.service.install(rid, latest), UpdateError);
}

TEST_F(UpdatePathTest, LegacySignaturesInstallThroughDownloadAndInstall) {
  // Passing true signs with minisign's -l option, the legacy non-prehashed form.
  const UpdateServer::Release release{"1.1.0", package, key.sign(package, true), ""};
  const UpdateServer server(&release);
  const InstalledProgram program;
  Service updates(settingsFor(server, key), program);
  const auto offered = updates.service.check();
  ASSERT_TRUE(offered.is_object());
  int messages = 0;
  updates.service.downloadAndInstall(offered.at("rid").to_number<std::uint64_t>(),
                                     [&](const boost::json::object&) { ++messages; });
  // At least Started, one Progress and Finished reach the callback.
  EXPECT_GE(messages, 3);
  EXPECT_EQ(program.contents(), package);
}

TEST_F(UpdatePathTest, BadSignaturesAreRefusedAndTheProgramIsUntouched) {
  const MinisignTool otherKey;
  const auto signature = key.sign(package);
  auto tampered = package;
  // Flips one bit of a byte well inside the package, so the size stays the same and only the
  // signature check can tell.
  tampered[5000] ^= 0x20;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    const MinisignTool* trusted;
    std::string expected;
  };
  // Each case serves one package and signature, trusts one key, and names words the Signature
  // error must contain.
  const std::vector<Case> cases = {
      {"tampered package", tampered, signature, &key, "does not match its contents"},
      {"wrong key", package, otherKey.sign(package), &key, "signed with another key"},
      {"truncated signature", package, signature.substr(0, signature.size() / 2), &key,
       "incomplete"},
      {"missing signature", package, "", &key, "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateServer::Release release{"1.1.0", c.served, c.signature, ""};
    const UpdateServer server(&release);
    const InstalledProgram program;
    Service updates(settingsFor(server, *c.trusted), program);
    const auto offered = updates.service.check();
    ASSERT_TRUE(offered.is_object());
    const auto rid = offered.at("rid").to_number<std::uint64_t>();
    // Both download and downloadAndInstall must refuse, the second showing that verification comes
    // before anything is written.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (attempt == 0) {
          updates.service.download(rid, nullptr);
        } else {
          updates.service.downloadAndInstall(rid, nullptr);
        }
        ADD_FAILURE() << "accepted";
      } catch (const UpdateError& error) {
        EXPECT_EQ(error.kind(), UpdateError::Kind::Signature);
        EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
      }
    }
    EXPECT_EQ(program.contents(), "old program");
    EXPECT_EQ(program.filesBeside(), 1u);
  }
}

TEST_F(UpdatePathTest, OnlyAGreaterVersionIsOfferedAnd204OffersNothing) {
  // Compared with 1.0.5, its own pre-release 1.0.5-rc.1 ranks below it and is not offered, while
  // 1.1.0-beta.1 ranks above and is.
  const std::vector<std::pair<std::string, bool>> versions = {
      {"1.0.4", false}, {"1.0.5", false},       {"1.0.5-rc.1", false},
      {"1.0.6", true},  {"1.1.0-beta.1", true}, {"2.0.0", true},
  };
  const InstalledProgram program;
  // The one program file is shared across iterations, which works because check never installs.
  for (const auto& [version, offered] : versions) {
    const UpdateServer::Release release{version, package, key.sign(package), ""};
    const UpdateServer server(&release);
    Service updates(settingsFor(server, key), program);
    EXPECT_EQ(updates.service.check().is_object(), offered) << version;
  }
  // Without a release the server answers 204, and check returns JSON null.
  const UpdateServer none(nullptr);
  Service updates(settingsFor(none, key), program);
  EXPECT_TRUE(updates.service.check().is_null());
  EXPECT_EQ(program.contents(), "old program");
}

TEST_F(UpdatePathTest, FailingEndpointsAreErrorsAndTheNextEndpointIsTried) {
  // The manifest's version is a number instead of a string, so parsing fails with a Manifest
  // error.
  const UpdateServer::Release broken{"", "", "", "{\"version\": 5}"};
  const UpdateServer brokenServer(&broken);
  const UpdateServer::Release good{"1.1.0", package, key.sign(package), ""};
  const UpdateServer goodServer(&good);
  const InstalledProgram program;

  auto settings = settingsFor(brokenServer, key);
  try {
    Updater(settings).check();
    ADD_FAILURE() << "accepted";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.kind(), UpdateError::Kind::Manifest);
  }
  // With the good server as second endpoint the check succeeds, so a failing endpoint does not end
  // the check.
  settings.endpoints.push_back(goodServer.endpoint());
  EXPECT_TRUE(Updater(settings).check());
  // Nobody listening at all.
  settings.endpoints = {
      "http://127.0.0.1:1/desktop/updates/{{target}}/{{arch}}/{{current_version}}"};
  try {
    Updater(settings).check();
    ADD_FAILURE() << "accepted";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.kind(), UpdateError::Kind::Network);
  }
  // Without a public key nothing is offered.
  settings = settingsFor(goodServer, key);
  // The server and signature are good, yet an empty public key fails as a Settings error.
  settings.publicKey.clear();
  try {
    Updater(settings).check();
    ADD_FAILURE() << "accepted";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.kind(), UpdateError::Kind::Settings);
  }
}

TEST_F(UpdatePathTest, TheBackgroundCheckAnnouncesOnceAndStaysSilentOnFailure) {
  const UpdateServer::Release release{"1.2.0", package, key.sign(package), ""};
  const UpdateServer server(&release);
  const InstalledProgram program;
  Service updates(settingsFor(server, key), program);
  std::vector<std::pair<std::string, boost::json::value>> emitted;
  const auto emit = [&](const std::string& event, const boost::json::value& payload) {
    emitted.emplace_back(event, payload);
  };
  // Only the first background check announces; the second returns false and emits nothing.
  EXPECT_TRUE(updates.service.backgroundCheck(emit));
  EXPECT_FALSE(updates.service.backgroundCheck(emit));
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].first, "desktop:update-available");
  EXPECT_EQ(emitted[0].second, "1.2.0");

  auto unreachable = settingsFor(server, key);
  unreachable.endpoints = {"http://127.0.0.1:1/u"};
  // A separate service whose only endpoint refuses connections: the failure returns false and
  // emits no event.
  Service failing(unreachable, program);
  EXPECT_FALSE(failing.service.backgroundCheck(emit));
  EXPECT_EQ(emitted.size(), 1u);
}

}  // namespace
}  // namespace nerix::updater
