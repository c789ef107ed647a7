// The whole update path inside the (headless) shell: the client core's UpdaterStore reaches the
// shell's updater service over the native bridge, which fetches from a real nerix-instance,
// verifies the package with the key of a real minisign tool, installs it over a program file in
// a temporary directory and restarts.
#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include "desktop/ShellFixture.hpp"
#include "desktop_updater/MinisignTool.hpp"
#include "desktop_updater/UpdateServer.hpp"
#include "lib/HttpClient.hpp"
#include "lib/ManualScheduler.hpp"
#include "shell/CoreBridge.hpp"
#include "stores/NativeShellUpdater.hpp"
#include "stores/UpdaterStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "updater/BackgroundUpdateCheck.hpp"
#include "updater/LinuxInstaller.hpp"
#include "updater/UpdateService.hpp"

namespace nerix::desktop::testing {
namespace {

using nerix::testing::MinisignTool;
using nerix::testing::UpdateServer;

class UpdatesInShell : public ShellFixture {
 protected:
  // Starts an instance offering 1.1.0 (with `instanceArgs`), the shell with its updater service
  // and the client core's store inside it.
  void startAll(std::vector<std::string> instanceArgs = {}) {
    release.package = package();
    release.signature = key.sign(release.package);
    server = std::make_unique<UpdateServer>(&release, "", std::move(instanceArgs));
    MinisignTool::write(programPath, "old program");

    const auto settings =
        updater::platformUpdaterSettings({server->endpoint()}, key.publicKeySetting(), "1.0.5");
    updates = std::make_shared<updater::UpdateService>(
        std::make_shared<const updater::Updater>(settings),
        std::make_shared<updater::LinuxInstaller>(programPath));
    shell.setUpdateService(updates);
    startShell();

    bridge = CoreBridge::create(shell);
    NativeUtils::Environment environment;
    environment.bridge = bridge;
    native.emplace(io.get_executor(), std::move(environment));
    store.emplace(io.get_executor(), scheduler, http,
                  std::make_shared<NativeShellUpdater>(*native, bridge, io.get_executor()),
                  UpdaterStore::Page(), [this] { ++reloads; });
    watch = store->subscribe([this] {
      const auto& progress = store->updateInfo().native.downloadProgress;
      if (progress) progressSeen.push_back(*progress);
      if (store->nativeDownloadInProgress()) sawDownloading = true;
    });
  }

  static std::string package() {
    std::string bytes = "#!new program 1.1.0\n";
    for (int i = 0; bytes.size() < 400'000; ++i) bytes += std::to_string(i * 104729) + "\n";
    return bytes;
  }

  // Runs the shell's loop and the core's until `done` holds. Work reaches the core's loop from
  // the task pool without passing the shell's, so both are polled in turn.
  template <typename Done>
  void pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
      platform.loop().runPending();
      io.restart();
      if (io.poll() == 0) io.run_one_for(std::chrono::milliseconds(5));
    }
  }

  void apply() {
    nerix::testing::Started<int> run(io, [](UpdaterStore& s) -> boost::asio::awaitable<int> {
      co_await s.applyUpdate();
      co_return 0;
    }(*store));
    pump([&] { return run.done(); });
    run.get();
  }

  MinisignTool key;
  UpdateServer::Release release;
  std::unique_ptr<UpdateServer> server;
  nerix::testing::TempDirectory programDir;
  nerix::testing::TempDirectory faultsDir;
  std::filesystem::path programPath = programDir.path() / "nerix";
  std::shared_ptr<updater::UpdateService> updates;

  boost::asio::io_context io;
  ManualScheduler scheduler;
  HttpTransport transport{io, {}};
  HttpClient http{scheduler, transport};
  std::shared_ptr<CoreBridge> bridge;
  std::optional<NativeUtils> native;
  std::optional<UpdaterStore> store;
  ChangeNotifier::Subscription watch;
  std::vector<double> progressSeen;
  bool sawDownloading = false;
  int reloads = 0;
};

TEST_F(UpdatesInShell, OfferedDownloadedWithProgressVerifiedInstalledAndRestarted) {
  startAll();
  pump([&] { return store->nativeUpdateReady(); });
  EXPECT_EQ(store->currentVersion(), "1.0.5");
  EXPECT_EQ(store->updateInfo().native.version, "1.1.0");
  EXPECT_EQ(store->updateType(), UpdateType::Native);
  EXPECT_EQ(store->updateButtonLabel(), "Click to install update (1.1.0)");
  // Progress went through values between 0 and 1 and ended at 1.
  ASSERT_FALSE(progressSeen.empty());
  EXPECT_TRUE(std::any_of(progressSeen.begin(), progressSeen.end(),
                          [](double p) { return p > 0 && p < 1; }));
  EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
  EXPECT_EQ(progressSeen.back(), 1.0);
  EXPECT_EQ(MinisignTool::read(programPath), "old program");  // nothing installed yet

  apply();
  EXPECT_EQ(MinisignTool::read(programPath), release.package);
  EXPECT_TRUE(shell.restartRequested());
  EXPECT_EQ(reloads, 0);
}

TEST_F(UpdatesInShell, TheBackgroundCheckAnnouncesTheUpdateToTheStore) {
  // The store's first check is answered with "no update"; the shell's later look finds it.
  release.version = "1.2.0";
  const auto faults = faultsDir.path() / "faults.json";
  MinisignTool::write(faults, R"({"method": "GET", "path": "/desktop/updates/**",)"
                              R"( "kind": "respond", "status": 204, "times": 1})");
  startAll({"--faults", faults.string()});
  pump([&] { return store->lastCheckedAt().has_value() && !store->checkInProgress(); });
  EXPECT_FALSE(store->hasUpdate());
  pump([&] { return shell.events().listenerCount("desktop:update-available") == 1; });

  // The shell's check, with no delay, on the shell's task pool.
  const auto emit = [this](const std::string& event, const boost::json::value& payload) {
    shell.events().emit(event, payload);
  };
  const auto check =
      std::make_shared<updater::BackgroundUpdateCheck>(updates, emit, std::chrono::milliseconds(0));
  check->start([this](std::function<void()> work) { pool.post(std::move(work)); });
  pump([&] { return store->updateInfo().native.available; });
  EXPECT_EQ(store->updateInfo().native.version, "1.2.0");
  // The event forces a check, which downloads the update.
  pump([&] { return store->nativeUpdateReady(); });
  check->cancel();
  EXPECT_FALSE(updates->backgroundCheck(emit));  // once per run
  EXPECT_EQ(MinisignTool::read(programPath), "old program");
}

TEST_F(UpdatesInShell, ADownloadCutHalfWayLeavesTheUpdateAvailableAndALaterCheckFetchesItAgain) {
  const auto faults = faultsDir.path() / "faults.json";
  MinisignTool::write(faults, R"({"method": "GET", "path": "/desktop/update-package",)"
                              R"( "kind": "close_mid_body", "times": 1})");
  startAll({"--faults", faults.string()});
  pump([&] { return sawDownloading && !store->nativeDownloadInProgress(); });
  EXPECT_TRUE(store->updateInfo().native.available);
  EXPECT_FALSE(store->updateInfo().native.downloaded);
  EXPECT_FALSE(store->updateInfo().native.downloadProgress);
  EXPECT_FALSE(store->updateType());
  EXPECT_EQ(MinisignTool::read(programPath), "old program");

  store->handleOnline();  // a forced check downloads again
  pump([&] { return store->nativeUpdateReady(); });
  apply();
  EXPECT_EQ(MinisignTool::read(programPath), release.package);
  EXPECT_TRUE(shell.restartRequested());
}

TEST_F(UpdatesInShell, TheUpdaterOperationsFollowTheAccessRulesAndCheckTheirArguments) {
  startAll();
  // The service's web origin, with any path, may check; another origin may not.
  const auto allowed = call("plugin:updater|check", {}, "https://nerix.app/channels/@me?x=1");
  ASSERT_TRUE(allowed.ok) << allowed.value;
  EXPECT_EQ(allowed.value.at("version"), "1.1.0");
  const auto refused = call("plugin:updater|check", {}, "https://evil.example/");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(boost::json::serialize(refused.value).find("not allowed"), std::string::npos);

  const std::vector<std::pair<std::string, boost::json::object>> bad = {
      {"plugin:updater|download", {}},
      {"plugin:updater|download_and_install", {{"rid", "one"}}},
      {"plugin:updater|install", {{"updateRid", 1}}},
  };
  for (const auto& [command, args] : bad) {
    const auto answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_NE(boost::json::serialize(answer.value).find("invalid arguments"), std::string::npos)
        << answer.value;
  }
  // Unknown handles are refused by the service.
  const auto unknown = call("plugin:updater|install", {{"updateRid", 99}, {"bytesRid", 98}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(boost::json::serialize(unknown.value).find("No update with handle 99"),
            std::string::npos);
  EXPECT_EQ(MinisignTool::read(programPath), "old program");
  // The store's own download ends before the core's loop goes.
  pump([&] { return store->nativeUpdateReady(); });
}

TEST_F(ShellFixture, WithoutAnUpdaterServiceTheOperationsAreRefused) {
  startShell();
  const auto answer = call("plugin:updater|check");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "updates are not available in this build");
}

}  // namespace
}  // namespace nerix::desktop::testing
