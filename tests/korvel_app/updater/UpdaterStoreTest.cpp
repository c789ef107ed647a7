/*
 * Tests UpdaterStore against the scripted shell updater and a ManualScheduler. It covers the check
 * at start, download progress and failures, the update-available event, throttled, forced and
 * periodic checks, install fallback and running outside the shell. Virtual time moves only when a
 * test advances the scheduler, and settle runs all ready work. ClientCheckTest adds a real local
 * instance that serves a version.json, to check the web client's deployment.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "korvel_app/updater/FakeShellUpdater.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/UpdaterStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LogCapture.hpp"
#include "support/LoopRunner.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

using testing::FakeShellUpdater;
using testing::shellUpdate;

// A missing length is sent as an explicit JSON null, not left out.
boost::json::object started(std::optional<std::uint64_t> contentLength) {
  boost::json::object data;
  if (contentLength) {
    data["contentLength"] = *contentLength;
  } else {
    data["contentLength"] = nullptr;
  }
  return {{"event", "Started"}, {"data", data}};
}

boost::json::object piece(std::uint64_t length) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", length}}}};
}

class UpdaterStoreTest : public ::testing::Test {
 protected:
  void start(UpdaterStore::Page page = {}, bool native = true) {
    // Passing a null shell starts the store as if outside the shell. The reload callback only
    // counts reloads.
    store =
        std::make_unique<UpdaterStore>(io.get_executor(), scheduler, http, native ? shell : nullptr,
                                       std::move(page), [this] { ++reloads; });
    // Settling runs the desktop-info read and the first check, so tests can assert on them right
    // away.
    settle();
  }

  // Runs everything that is ready, without moving virtual time.
  void settle() {
    // Work due on the scheduler can post to the io context, and the other way round, so both are
    // drained until three passes in a row run nothing. restart is needed because poll leaves the
    // context stopped once it runs out of work.
    for (int quiet = 0; quiet < 3;) {
      io.restart();
      scheduler.runDue();
      quiet = io.poll() > 0 ? 0 : quiet + 1;
    }
  }

  // Starts inside the shell with an update offered, its download under way.
  void startDownloading() {
    shell->offered = shellUpdate(1, "1.1.0");
    start();
    ASSERT_TRUE(shell->downloading());
  }

  void finishDownload() {
    shell->finishDownload();
    settle();
    ASSERT_TRUE(store->nativeUpdateReady());
  }

  testing::LogCapture logs;
  boost::asio::io_context io;
  ManualScheduler scheduler;
  HttpTransport transport{io, {}};
  HttpClient http{scheduler, transport};
  std::shared_ptr<FakeShellUpdater> shell = std::make_shared<FakeShellUpdater>(io);
  int reloads = 0;
  std::unique_ptr<UpdaterStore> store;
};

TEST_F(UpdaterStoreTest, NoUpdateLeavesEverythingAsItWas) {
  start();
  EXPECT_EQ(shell->calls, (std::vector<std::string>{"get_desktop_info", "check"}));
  EXPECT_TRUE(store->isNative());
  EXPECT_EQ(store->currentVersion(), "1.0.5");
  EXPECT_EQ(store->channel(), "stable");
  EXPECT_FALSE(store->updateType());
  EXPECT_FALSE(store->hasUpdate());
  EXPECT_FALSE(store->updateInfo().native.available);
  EXPECT_FALSE(store->updateInfo().web.available);
  EXPECT_FALSE(store->pendingUpdate());
  EXPECT_EQ(store->state(), UpdaterStore::State::Idle);
  EXPECT_FALSE(store->displayVersion());
  EXPECT_FALSE(store->updateButtonLabel());
  // The first check was stamped with the current virtual time.
  EXPECT_EQ(store->lastCheckedAt(), scheduler.nowMs());
  EXPECT_TRUE(store->backgroundCheckStarted());
  // Applying nothing does nothing.
  testing::Started<bool> apply(io, [](UpdaterStore& s) -> boost::asio::awaitable<bool> {
    co_await s.applyUpdate();
    co_return true;
  }(*store));
  settle();
  EXPECT_TRUE(apply.done());
  EXPECT_EQ(shell->count("restart"), 0u);
  EXPECT_EQ(reloads, 0);
}

TEST_F(UpdaterStoreTest, ProgressWithoutContentLengthStaysNullUntilFinishedThenOne) {
  startDownloading();
  EXPECT_TRUE(store->nativeUpdatePending());
  EXPECT_TRUE(store->nativeUpdateDownloading());
  EXPECT_FALSE(store->updateType());  // available but not downloaded: nothing to apply yet
  EXPECT_FALSE(store->updateButtonLabel());
  EXPECT_EQ(store->state(), UpdaterStore::State::Available);
  shell->downloadEvents(started(std::nullopt));
  // With no content length, progress stays null through every piece and the Finished event. Only
  // the end of the download sets it to 1.0.
  EXPECT_FALSE(store->updateInfo().native.downloadProgress);
  shell->downloadEvents(piece(4096));
  shell->downloadEvents(piece(4096));
  EXPECT_FALSE(store->updateInfo().native.downloadProgress);
  shell->downloadEvents({{"event", "Finished"}});
  EXPECT_FALSE(store->updateInfo().native.downloadProgress);
  finishDownload();
  EXPECT_EQ(store->updateInfo().native.downloadProgress, 1.0);
  EXPECT_TRUE(store->updateInfo().native.downloaded);
  EXPECT_EQ(store->updateType(), UpdateType::Native);
  EXPECT_EQ(store->displayVersion(), "1.1.0");
  EXPECT_EQ(store->updateButtonLabel(), "Click to install update (1.1.0)");
}

TEST_F(UpdaterStoreTest, ProgressFollowsContentLengthAndStopsAtOne) {
  startDownloading();
  shell->downloadEvents(started(1000));
  EXPECT_EQ(store->updateInfo().native.downloadProgress, 0.0);
  shell->downloadEvents(piece(250));
  // 250 of 1000 gives 0.25. After another 900, 1150 exceeds 1000, and the value is capped at 1.0.
  EXPECT_EQ(store->updateInfo().native.downloadProgress, 0.25);
  shell->downloadEvents(piece(900));
  EXPECT_EQ(store->updateInfo().native.downloadProgress, 1.0);
  // A message without its member counts as 0.
  shell->downloadEvents({{"event", "Progress"}});
  EXPECT_EQ(store->updateInfo().native.downloadProgress, 1.0);
}

TEST_F(UpdaterStoreTest, AFailedDownloadReturnsToAvailable) {
  startDownloading();
  shell->downloadEvents(started(1000));
  shell->downloadEvents(piece(500));
  // The download throws once it is released, which the store logs once.
  shell->finishDownload(true);
  settle();
  EXPECT_TRUE(store->updateInfo().native.available);
  EXPECT_FALSE(store->updateInfo().native.downloaded);
  EXPECT_FALSE(store->updateInfo().native.downloadProgress);
  EXPECT_FALSE(store->nativeDownloadInProgress());
  EXPECT_FALSE(store->updateType());
  EXPECT_EQ(logs.countContaining("Failed to download native update:"), 1u);
}

TEST_F(UpdaterStoreTest, TheUpdateAvailableEventDuringADownloadIsIgnored) {
  startDownloading();
  const auto checks = shell->count("check");
  // While downloading, the event's version is ignored and it starts no check and no second
  // download.
  shell->updateAvailable(boost::json::value("9.9.9"));
  settle();
  EXPECT_EQ(store->updateInfo().native.version, "1.1.0");
  EXPECT_EQ(shell->count("check"), checks);
  EXPECT_EQ(shell->count("download"), 1u);
  // Once downloaded it is ignored as well.
  finishDownload();
  shell->updateAvailable(boost::json::value("9.9.9"));
  settle();
  EXPECT_EQ(store->updateInfo().native.version, "1.1.0");
  EXPECT_EQ(shell->count("check"), checks);
}

TEST_F(UpdaterStoreTest, TheUpdateAvailableEventMarksTheUpdateAndForcesACheck) {
  start();
  // Only 5000 ms have passed since the start's check. A check now runs only because the event
  // forces it.
  scheduler.advanceBy(5'000);  // inside the throttle: only a forced check runs
  shell->offered = shellUpdate(2, "1.2.0");
  shell->updateAvailable(boost::json::value("1.2.0"));
  // The event marks the update before any work runs, since these checks come before settle.
  EXPECT_TRUE(store->updateInfo().native.available);
  EXPECT_EQ(store->updateInfo().native.version, "1.2.0");
  settle();
  EXPECT_EQ(shell->count("check"), 2u);
  // The forced check finds update 2 and starts downloading it.
  EXPECT_EQ(shell->count("download 2"), 1u);
  // A payload that is not a text leaves the version unknown.
  shell->finishDownload(true);
  settle();
  // After the failed download, reset clears the store, so the event is handled again from a clean
  // state.
  store->reset();
  shell->offered.reset();
  shell->updateAvailable(boost::json::value(42));
  EXPECT_TRUE(store->updateInfo().native.available);
  EXPECT_FALSE(store->updateInfo().native.version);
}

TEST_F(UpdaterStoreTest, FocusInsideTheThrottleDoesNothingWhileGoingOnlineChecksAtOnce) {
  start();
  ASSERT_EQ(shell->count("check"), 1u);
  // 30000 ms is still inside the throttle, so neither focus nor becoming visible starts a check,
  // while going online does.
  scheduler.advanceBy(30'000);
  store->handleWindowFocus();
  store->handleVisibilityChange(true);
  settle();
  EXPECT_EQ(shell->count("check"), 1u);
  store->handleOnline();
  settle();
  EXPECT_EQ(shell->count("check"), 2u);
  EXPECT_EQ(store->lastCheckedAt(), scheduler.nowMs());
  // Past the throttle, focus checks.
  scheduler.advanceBy(UpdaterStore::MIN_CHECK_INTERVAL_MS);
  store->handleWindowFocus();
  settle();
  EXPECT_EQ(shell->count("check"), 3u);
}

TEST_F(UpdaterStoreTest, ChecksEveryThirtyMinutesWhileVisible) {
  start();
  scheduler.advanceBy(UpdaterStore::CHECK_INTERVAL_MS);
  settle();
  EXPECT_EQ(shell->count("check"), 2u);
  // While hidden, the periodic check is skipped.
  store->handleVisibilityChange(false);
  scheduler.advanceBy(UpdaterStore::CHECK_INTERVAL_MS);
  settle();
  EXPECT_EQ(shell->count("check"), 2u);
  store->handleVisibilityChange(true);  // becoming visible checks
  settle();
  EXPECT_EQ(shell->count("check"), 3u);
  // After dispose, neither the timer nor going online checks, and the handler given to the shell
  // has been released.
  store->dispose();
  scheduler.advanceBy(3 * UpdaterStore::CHECK_INTERVAL_MS);
  store->handleOnline();
  settle();
  EXPECT_EQ(shell->count("check"), 3u);
  EXPECT_FALSE(shell->updateAvailable);
}

TEST_F(UpdaterStoreTest, ShellCheckFailuresAreQuietAndTheCheckStillEnds) {
  shell->checkFails = true;
  shell->desktopInfoFails = true;
  start();
  EXPECT_EQ(logs.countContaining("Failed to read desktop info"), 1u);
  EXPECT_FALSE(store->currentVersion());
  EXPECT_FALSE(store->checkInProgress());
  EXPECT_EQ(store->lastCheckedAt(), scheduler.nowMs());
  EXPECT_EQ(logs.countContaining("Native update check failed:"), 0u);  // debug: background
  store->handleOnline();  // forced: the user's context, a warning
  settle();
  EXPECT_EQ(logs.countContaining("Native update check failed:"), 1u);
}

TEST_F(UpdaterStoreTest, InstallingFallsBackToAFreshDownloadAndInstall) {
  startDownloading();
  finishDownload();
  shell->installFails = true;
  testing::Started<bool> apply(io, [](UpdaterStore& s) -> boost::asio::awaitable<bool> {
    co_await s.applyUpdate();
    co_return true;
  }(*store));
  settle();
  ASSERT_TRUE(apply.done());
  apply.get();
  // The last four calls: install failed, so the store checks again, downloads and installs in one
  // step, and restarts.
  const std::vector<std::string> tail(shell->calls.end() - 4, shell->calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"install 1 77", "check", "download_and_install 1",
                                            "restart"}));

  // When the fresh check offers nothing, the failure is reported and nothing restarts.
  shell->offered.reset();
  const auto restarts = shell->count("restart");
  testing::Started<bool> again(io, [](UpdaterStore& s) -> boost::asio::awaitable<bool> {
    co_await s.applyUpdate();
    co_return true;
  }(*store));
  settle();
  ASSERT_TRUE(again.done());
  // applyUpdate throws, and no extra restart is recorded.
  EXPECT_THROW(again.get(), NerixError);
  EXPECT_EQ(shell->count("restart"), restarts);
}

TEST_F(UpdaterStoreTest, OutsideTheShellOnlyTheClientIsChecked) {
  start({}, false);
  EXPECT_FALSE(store->isNative());
  // Outside the shell, not even desktop info is asked for.
  EXPECT_TRUE(shell->calls.empty());
  EXPECT_FALSE(store->currentVersion());
  EXPECT_EQ(store->lastCheckedAt(), scheduler.nowMs());
}

// The web client's deployment, asked of a real instance over loopback.
class ClientCheckTest : public UpdaterStoreTest {
 protected:
  // With an empty string, the instance starts without --version-json, so it serves no version
  // file.
  void serve(const std::string& versionJson) {
    std::vector<std::string> args;
    if (!versionJson.empty()) {
      std::ofstream(dir.path() / "version.json") << versionJson;
      args = {"--version-json", (dir.path() / "version.json").string()};
    }
    instance = std::make_unique<testing::InstanceProcess>(args);
  }
  UpdaterStore::Page page(std::vector<std::string> hosts, std::optional<std::string> sha) const {
    UpdaterStore::Page p;
    p.origin = instance->origin();
    p.webClientHosts = std::move(hosts);
    p.buildSha = std::move(sha);
    return p;
  }
  void startAndWait(UpdaterStore::Page p, bool native = true) {
    start(std::move(p), native);
    // The instance is real, so the loop runs until the check has finished instead of settling.
    testing::runLoop(io, scheduler, [&] { return !store->checkInProgress(); });
  }

  testing::TempDirectory dir;
  std::unique_ptr<testing::InstanceProcess> instance;
};

TEST_F(ClientCheckTest, ANewDeploymentOnAWebClientHostIsOfferedAsAReload) {
  serve(R"({"sha":"0123456789abcdef","buildNumber":42})");
  struct Case {
    std::vector<std::string> hosts;
    std::optional<std::string> ownSha;
    bool available;
  };
  // An update is offered only on a listed web-client host, with a known build sha that differs
  // from the served one.
  const std::vector<Case> cases = {
      {{"nerix.app", "127.0.0.1"}, "fedcba", true},
      {{"nerix.app", "127.0.0.1"}, "0123456789abcdef", false},  // the same build
      {{"nerix.app", "127.0.0.1"}, std::nullopt, false},        // own build unknown
      {{"nerix.app", "web.nerix.app"}, "fedcba", false},        // not a web-client host
  };
  for (const auto& c : cases) {
    // Each case starts a new store outside the shell, so only the web check decides.
    startAndWait(page(c.hosts, c.ownSha), false);
    EXPECT_EQ(store->updateInfo().web.available, c.available);
    EXPECT_EQ(store->updateType(), c.available ? std::optional(UpdateType::Web) : std::nullopt);
    EXPECT_EQ(store->updateButtonLabel(),
              c.available ? std::optional<std::string>("Click to reload and update (Build 42)")
                          : std::nullopt);
  }
  startAndWait(page({"127.0.0.1"}, "fedcba"), false);
  EXPECT_EQ(store->updateInfo().web.sha, "0123456789abcdef");
  EXPECT_EQ(store->updateInfo().web.buildNumber, 42);
  testing::Started<bool> apply(io, [](UpdaterStore& s) -> boost::asio::awaitable<bool> {
    co_await s.applyUpdate();
    co_return true;
  }(*store));
  settle();
  EXPECT_TRUE(apply.done());
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(logs.countContaining("Applying web update, reloading..."), 1u);
}

TEST_F(ClientCheckTest, WithoutABuildNumberTheShortShaIsShownAndAMissingFileIsNoUpdate) {
  serve(R"({"sha":"0123456789abcdef"})");
  startAndWait(page({"127.0.0.1"}, "fedcba"), false);
  // Without a build number, the first seven characters of the sha are shown.
  EXPECT_EQ(store->displayVersion(), "0123456");
  EXPECT_EQ(store->updateButtonLabel(), "Click to reload and update (0123456)");

  // Restarts the instance without a version file. Debug level lets the log line about the missing
  // endpoint reach the capture.
  serve("");
  logs.lines.clear();
  Logger::setGlobalMinimum(LogLevel::Debug);
  startAndWait(page({"127.0.0.1"}, "fedcba"), false);
  EXPECT_FALSE(store->updateInfo().web.available);
  EXPECT_EQ(logs.countContaining("Version endpoint not available"), 1u);
}

TEST_F(ClientCheckTest, WithBothUpdatesTheShellUpdateIsInstalledAndTheProgramRestarts) {
  serve(R"({"sha":"0123456789abcdef","buildNumber":42})");
  shell->offered = shellUpdate(1, "1.1.0");
  startAndWait(page({"127.0.0.1"}, "fedcba"));
  ASSERT_TRUE(shell->downloading());
  // While the shell update is still downloading, only the web update can be applied.
  EXPECT_EQ(store->updateType(), UpdateType::Web);
  finishDownload();
  EXPECT_EQ(store->updateType(), UpdateType::Both);
  EXPECT_EQ(store->updateButtonLabel(), "Click to install update (1.1.0)");
  testing::Started<bool> apply(io, [](UpdaterStore& s) -> boost::asio::awaitable<bool> {
    co_await s.applyUpdate();
    co_return true;
  }(*store));
  settle();
  ASSERT_TRUE(apply.done());
  apply.get();
  const std::vector<std::string> tail(shell->calls.end() - 2, shell->calls.end());
  // With both updates ready, the shell update is installed and the app restarts; the page is not
  // reloaded.
  EXPECT_EQ(tail, (std::vector<std::string>{"install 1 77", "restart"}));
  EXPECT_EQ(reloads, 0);
}

}  // namespace
}  // namespace nerix
