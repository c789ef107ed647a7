/*
 * Tracks whether a newer desktop program (through the shell updater) or a newer web build (through
 * the page's version.json) exists, downloads the desktop one in the background and applies either
 * on request. The constructor spawns bootstrap, which reads the desktop info, subscribes to the
 * shell's update events, starts a repeating timer and runs the first check. That timer, window
 * focus, going online, becoming visible and shell events all lead into checkForUpdates, which
 * throttles and then runs the shell and web checks. A desktop update found by the shell check
 * starts downloadNative by itself, and recomputeUpdateType turns the results into the type
 * applyUpdate acts on. bootstrap, the checks and the download copy the shared alive flag and stop
 * touching members once the destructor clears it.
 */
#include "stores/UpdaterStore.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <cctype>

namespace nerix {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

// Host names compare without regard to case.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A parse failure yields nothing, which checkClient treats as an unknown host.
std::optional<std::string> pageHost(const std::string& origin) {
  const auto parsed = boost::urls::parse_uri(origin);
  if (!parsed) return std::nullopt;
  return lowerCase(std::string(parsed->host_address()));
}

}  // namespace

// An enumerator value outside the three cases falls through the switch to an empty string.
std::string toString(UpdateType type) {
  switch (type) {
    case UpdateType::Native:
      return "native";
    case UpdateType::Web:
      return "web";
    case UpdateType::Both:
      return "both";
  }
  return "";
}

UpdaterStore::UpdaterStore(boost::asio::any_io_executor executor, Scheduler& scheduler,
                           HttpClient& http, std::shared_ptr<ShellUpdater> shell, Page page,
                           std::function<void()> reload)
    : executor_(executor),
      scheduler_(scheduler),
      http_(http),
      shell_(std::move(shell)),
      page_(std::move(page)),
      reload_(std::move(reload)),
      isNative_(shell_ != nullptr),
      scope_(std::make_unique<CoroutineScope>(std::move(executor), Logger("UpdaterStore"))) {
  // The first check starts right away, with no throttle, because lastCheckedAt_ is still empty.
  spawn(bootstrap());
}

UpdaterStore::~UpdaterStore() {
  *alive_ = false;
  dispose();
  // The running operations end while the store's members still exist.
  scope_.reset();
}

void UpdaterStore::spawn(boost::asio::awaitable<void> work) {
  scope_->spawn("Update operation failed", std::move(work));
}

bool UpdaterStore::hasUpdate() const {
  return updateInfo_.native.available || updateInfo_.web.available;
}

bool UpdaterStore::nativeUpdatePending() const {
  return updateInfo_.native.available && !updateInfo_.native.downloaded;
}

bool UpdaterStore::nativeUpdateDownloading() const {
  // Downloading counts only while the update is still pending, so a finished download shows as
  // ready, not as downloading.
  return nativeUpdatePending() && nativeDownloadInProgress_;
}

bool UpdaterStore::nativeUpdateReady() const {
  return updateInfo_.native.available && updateInfo_.native.downloaded;
}

UpdaterStore::State UpdaterStore::state() const {
  // A running check wins, so the state reads Checking even when an update is already known.
  if (checkInProgress_) return State::Checking;
  return hasUpdate() ? State::Available : State::Idle;
}

// Prefers the desktop version, then the web build number, then the first 7 characters of the web
// sha; e.g. buildNumber 42 gives "Build 42", and sha "0123456789ab" with no build number gives
// "0123456".
std::optional<std::string> UpdaterStore::displayVersion() const {
  const auto& native = updateInfo_.native;
  if (native.available && native.version) return native.version;
  const auto& web = updateInfo_.web;
  if (!web.available) return std::nullopt;
  if (web.buildNumber) return "Build " + std::to_string(*web.buildNumber);
  if (web.sha) return web.sha->substr(0, 7);
  return std::nullopt;
}

// The install label needs a desktop shell with a downloaded update; otherwise only an available
// web update gives a label. E.g. a ready desktop update "2.0.0" gives "Click to install update
// (2.0.0)", and a web-only update with build 42 gives "Click to reload and update (Build 42)".
std::optional<std::string> UpdaterStore::updateButtonLabel() const {
  const bool shellUpdate = isNative_ && nativeUpdateReady();
  if (!shellUpdate && !updateInfo_.web.available) return std::nullopt;
  const auto version = displayVersion();
  const std::string label = shellUpdate ? "Click to install update" : "Click to reload and update";
  return version ? label + " (" + *version + ")" : label;
}

// A desktop update counts only once downloaded, so an available but undownloaded one leaves the
// type Web or empty.
void UpdaterStore::recomputeUpdateType() {
  const bool native = nativeUpdateReady();
  const bool web = updateInfo_.web.available;
  if (native && web) {
    updateType_ = UpdateType::Both;
  } else if (native) {
    updateType_ = UpdateType::Native;
  } else if (web) {
    updateType_ = UpdateType::Web;
  } else {
    updateType_.reset();
  }
}

boost::asio::awaitable<void> UpdaterStore::bootstrap() {
  // Copied so the flag outlives the store and can be read after every suspension.
  const auto alive = alive_;
  if (isNative_) {
    try {
      const auto info = co_await shell_->getDesktopInfo();
      if (!*alive) co_return;
      currentVersion_ = info.version;
      channel_ = info.channel;
      changed();
    } catch (const NerixError& error) {
      // A failed read leaves version and channel unset, but the store still subscribes and starts
      // checking.
      if (*alive) logger_.warn("Failed to read desktop info", error);
    }
    if (!*alive) co_return;
    // The callback checks the flag too, so events arriving once destruction has begun are dropped.
    unsubscribeShell_ = shell_->onUpdateAvailable([this, alive](boost::json::value payload) {
      if (*alive) handleUpdateAvailable(payload);
    });
  }
  // The timer chain starts before the first check is awaited.
  startBackgroundChecks();
  co_await checkForUpdates(false);
}

void UpdaterStore::startBackgroundChecks() {
  // Keeps a second call from starting a second timer chain; dispose clears the guard.
  if (backgroundCheckStarted_) return;
  backgroundCheckStarted_ = true;
  scheduleIntervalCheck();
}

void UpdaterStore::scheduleIntervalCheck() {
  // The next run is scheduled before the check, so the chain goes on while the page is hidden and
  // only the checks are skipped.
  intervalTimer_ = scheduler_.schedule(CHECK_INTERVAL_MS, [this] {
    scheduleIntervalCheck();
    if (page_.visible) spawn(checkForUpdates(false));
  });
}

void UpdaterStore::handleWindowFocus() {
  // Events that arrive before bootstrap started the checks, or after dispose, are ignored; focus
  // checks respect the throttle.
  if (backgroundCheckStarted_) spawn(checkForUpdates(false));
}

void UpdaterStore::handleOnline() {
  // Coming back online forces a check past the minimum interval.
  if (backgroundCheckStarted_) spawn(checkForUpdates(true));
}

void UpdaterStore::handleVisibilityChange(bool visible) {
  // The visibility is stored even when checks are off, so the interval timer reads the current
  // value later.
  page_.visible = visible;
  if (visible && backgroundCheckStarted_) spawn(checkForUpdates(false));
}

void UpdaterStore::handleUpdateAvailable(const boost::json::value& payload) {
  // The event only marks the update; a download already under way or finished stays as it is.
  if (nativeUpdateReady() || nativeDownloadInProgress_) return;
  NativeUpdateInfo native;
  native.available = true;
  // A string payload is taken as the version; any other payload marks the update available without
  // one.
  if (payload.is_string()) native.version = std::string(payload.as_string());
  updateInfo_.native = native;
  recomputeUpdateType();
  changed();
  // Forced, so the throttle cannot skip it and the shell check runs to pick up the update for
  // download.
  spawn(checkForUpdates(true));
}

boost::asio::awaitable<void> UpdaterStore::checkForUpdates(bool force) {
  const auto alive = alive_;
  // A check that is already running swallows this one instead of queuing it.
  if (checkInProgress_) co_return;
  // Unforced checks within MIN_CHECK_INTERVAL_MS of the last one return at once.
  if (!force && lastCheckedAt_ && scheduler_.nowMs() - *lastCheckedAt_ < MIN_CHECK_INTERVAL_MS) {
    co_return;
  }
  checkInProgress_ = true;
  changed();
  std::optional<std::string> failure;
  try {
    WebUpdateInfo web;
    // The shell is asked only when no desktop download is finished or running, so a check cannot
    // start a second download; the two checks run concurrently and both are awaited.
    if (isNative_ && !nativeUpdateReady() && !nativeDownloadInProgress_) {
      co_await (checkShell(force) && checkClient(web));
    } else {
      co_await checkClient(web);
    }
    if (!*alive) co_return;
    // The web result replaces the old one only after both checks finished.
    updateInfo_.web = web;
    lastCheckedAt_ = scheduler_.nowMs();
    recomputeUpdateType();
  } catch (const NerixError& error) {
    failure = error.what();
  }
  if (!*alive) co_return;
  if (failure) logger_.debug("Update check failed silently:", *failure);
  // Set after a failure too, so a failing check still throttles the next unforced one.
  lastCheckedAt_ = scheduler_.nowMs();
  checkInProgress_ = false;
  changed();
}

boost::asio::awaitable<void> UpdaterStore::checkShell(bool userContext) {
  const auto alive = alive_;
  std::optional<std::string> failure;
  try {
    const auto update = co_await shell_->check();
    if (!*alive) co_return;
    // No update from the shell wipes the pending update, any downloaded bytes and the desktop
    // info.
    if (!update) {
      pendingUpdate_.reset();
      downloadedBytesRid_.reset();
      updateInfo_.native = NativeUpdateInfo();
      recomputeUpdateType();
      changed();
      co_return;
    }
    pendingUpdate_ = *update;
    // A new pending update drops the bytes from an earlier download.
    downloadedBytesRid_.reset();
    NativeUpdateInfo native;
    native.available = true;
    native.version = update->version;
    updateInfo_.native = native;
    recomputeUpdateType();
    changed();
    // The download runs on its own; the check does not wait for it.
    spawn(downloadNative());
  } catch (const NerixError& error) {
    failure = error.what();
  }
  // Only failures are logged: forced checks log them as warnings, background ones at debug level.
  if (!failure || !*alive) co_return;
  if (userContext) {
    logger_.warn("Native update check failed:", *failure);
  } else {
    logger_.debug("Native update check failed:", *failure);
  }
}

boost::asio::awaitable<void> UpdaterStore::checkClient(WebUpdateInfo& result) {
  result = WebUpdateInfo();
  // Web updates are looked for only when the page comes from one of the known web client hosts,
  // compared case-insensitively; elsewhere the result stays empty and unavailable.
  const auto host = pageHost(page_.origin);
  const bool webClientHost =
      host && std::any_of(page_.webClientHosts.begin(), page_.webClientHosts.end(),
                          [&host](const std::string& known) { return lowerCase(known) == *host; });
  if (!webClientHost) co_return;
  try {
    HttpRequestOptions request;
    request.url = page_.origin + "/version.json";
    request.skipAuth = true;
    request.rejectWithError = false;
    request.headers = {{"Cache-Control", "no-cache"}};
    // 64 << 10 is 65536 bytes.
    request.maxResponseBytes = 64 << 10;
    const auto response = co_await http_.request(std::move(request));
    if (!response.ok()) {
      logger_.debug("Version endpoint not available");
      co_return;
    }
    boost::json::value body = response.json;
    // A body not already decoded as JSON is parsed from its text; a parse error leaves the result
    // empty.
    if (response.bodyKind != HttpResponse::BodyKind::Json) {
      boost::system::error_code error;
      body = boost::json::parse(response.text, error);
      if (error) co_return;
    }
    if (!body.is_object()) co_return;
    const auto& object = body.as_object();
    if (const auto* sha = object.if_contains("sha"); sha && sha->is_string()) {
      result.sha = std::string(sha->as_string());
    }
    // buildNumber is kept only when it converts to a 64-bit integer without error.
    if (const auto* number = object.if_contains("buildNumber"); number && number->is_number()) {
      boost::system::error_code error;
      const auto value = number->to_number<std::int64_t>(error);
      if (!error) result.buildNumber = value;
    }
    // Available only when both the served sha and the page's own buildSha are known and differ;
    // with no buildSha no web update is ever reported.
    result.available = result.sha && page_.buildSha && *result.sha != *page_.buildSha;
  } catch (const std::exception&) {
    // Any exception leaves an empty, unavailable result instead of failing the whole check.
    result = WebUpdateInfo();
  }
}

boost::asio::awaitable<void> UpdaterStore::downloadNative() {
  const auto alive = alive_;
  // Returns when there is nothing to download or a download is finished or running.
  if (!pendingUpdate_ || updateInfo_.native.downloaded || nativeDownloadInProgress_) co_return;
  // Copied so a later check that replaces pendingUpdate_ does not change what this download
  // installs.
  const auto update = *pendingUpdate_;
  nativeDownloadInProgress_ = true;
  changed();

  struct Progress {
    std::uint64_t total = 0;
    std::uint64_t received = 0;
  };
  // Shared, so the running totals carry across events.
  const auto progress = std::make_shared<Progress>();
  const ShellUpdater::OnEvent onEvent = [this, alive,
                                         progress](const boost::json::object& message) {
    if (!*alive) return;
    const auto* event = message.if_contains("event");
    const auto* data = message.if_contains("data");
    // Missing data, a missing key or a value that does not convert to an unsigned number all read
    // as 0.
    const auto number = [data](std::string_view key) -> std::uint64_t {
      if (!data || !data->is_object()) return 0;
      const auto* value = data->as_object().if_contains(key);
      boost::system::error_code error;
      const auto n = value ? value->to_number<std::uint64_t>(error) : 0;
      return value && !error ? n : 0;
    };
    // Started resets the counters; Progress adds each chunk; other events only recompute the
    // fraction.
    if (event && event->is_string() && event->as_string() == "Started") {
      progress->total = number("contentLength");
      progress->received = 0;
    } else if (event && event->is_string() && event->as_string() == "Progress") {
      progress->received += number("chunkLength");
    }
    // With contentLength 1000 and chunks of 400 and 700 the fraction goes 0.4, then 1.1 capped to
    // 1.0; a zero or missing total makes it unknown.
    updateInfo_.native.downloadProgress =
        progress->total > 0 ? std::optional<double>(std::min(
                                  static_cast<double>(progress->received) / progress->total, 1.0))
                            : std::nullopt;
    changed();
  };

  std::optional<std::string> failure;
  try {
    // With a separate download step the bytes are kept for installShellUpdate; otherwise the shell
    // downloads and installs in one step.
    if (shell_->hasDownload()) {
      const auto bytesRid = co_await shell_->download(update.rid, onEvent);
      if (!*alive) co_return;
      downloadedBytesRid_ = bytesRid;
    } else {
      co_await shell_->downloadAndInstall(update.rid, onEvent);
      if (!*alive) co_return;
    }
    pendingUpdate_ = update;
    auto& native = updateInfo_.native;
    native.available = true;
    native.downloaded = true;
    if (update.version) native.version = update.version;
    native.downloadProgress = 1.0;
  } catch (const NerixError& error) {
    failure = error.what();
  }
  if (!*alive) co_return;
  // A failed download leaves the update available but not downloaded, so a later check asks the
  // shell again and starts a new download.
  if (failure) {
    logger_.warn("Failed to download native update:", *failure);
    updateInfo_.native.downloaded = false;
    updateInfo_.native.downloadProgress.reset();
  }
  nativeDownloadInProgress_ = false;
  recomputeUpdateType();
  changed();
}

boost::asio::awaitable<void> UpdaterStore::applyUpdate() {
  // Without a computed type there is nothing to apply.
  if (!updateType_) co_return;
  if (*updateType_ == UpdateType::Web) {
    logger_.info("Applying web update, reloading...");
    if (reload_) reload_();
    co_return;
  }
  // "native" or "both": the restarted program loads the newest client, so no reload.
  if (isNative_) co_await installShellUpdate();
}

boost::asio::awaitable<void> UpdaterStore::installShellUpdate() {
  // Uses the pending update, or asks the shell again when there is none; no update means nothing
  // to install and no restart.
  auto update = pendingUpdate_;
  if (!update) {
    update = co_await shell_->check();
    if (!update) co_return;
  }
  // The kept bytes are used only when the download finished through the separate download step;
  // otherwise the update is downloaded and installed together.
  const auto bytesRid =
      updateInfo_.native.downloaded && shell_->hasDownload() ? downloadedBytesRid_ : std::nullopt;
  std::optional<std::string> failure;
  try {
    if (bytesRid) {
      co_await shell_->install(update->rid, *bytesRid);
    } else {
      co_await shell_->downloadAndInstall(update->rid, nullptr);
    }
  } catch (const NerixError& error) {
    failure = error.what();
  }
  if (failure) {
    // A failed install is retried once, with a fresh check and a combined download and install;
    // errors from that retry reach the caller.
    logger_.warn("Failed to install native update, trying a fresh download:", *failure);
    const auto retry = co_await shell_->check();
    // Restarting without a new program would look like success; the error goes to the caller.
    if (!retry) throw UpdateError("The update could not be installed: " + *failure);
    co_await shell_->downloadAndInstall(retry->rid, nullptr);
  }
  // Reached only after an install call returned without throwing.
  co_await shell_->restart();
}

void UpdaterStore::reset() {
  // Clearing lastCheckedAt_ lets the next unforced check run at once; the running-check and
  // download flags and the timers stay as they are.
  updateInfo_ = UpdateInfo();
  updateType_.reset();
  pendingUpdate_.reset();
  downloadedBytesRid_.reset();
  lastCheckedAt_.reset();
  changed();
}

void UpdaterStore::dispose() {
  intervalTimer_.cancel();
  if (unsubscribeShell_) {
    // Moved out and nulled before the call, so a second dispose (the destructor calls it) does not
    // unsubscribe twice.
    const auto unsubscribe = std::move(unsubscribeShell_);
    unsubscribeShell_ = nullptr;
    unsubscribe();
  }
  // Stops focus, online and visibility events from starting checks; startBackgroundChecks can
  // start the chain again.
  backgroundCheckStarted_ = false;
}

}  // namespace nerix
