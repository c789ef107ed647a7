/*
 * Scripted shell updater for the UpdaterStore tests. Each method first records its call as a
 * string in calls, then answers from public fields: check returns offered, and the Fails flags
 * make a method throw. download stays suspended on a timer that never expires until finishDownload
 * cancels it. This lets a test feed progress through downloadEvents and choose when and how the
 * download ends. updateAvailable holds the store's handler, so a test can fire that event itself.
 */
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/NerixError.hpp"
#include "stores/ShellUpdater.hpp"

namespace nerix::testing {

// The shell's side as a test scripts it: what check answers, when a download finishes and
// whether installing fails. Every call is recorded.
class FakeShellUpdater final : public ShellUpdater {
 public:
  explicit FakeShellUpdater(boost::asio::io_context& io) : io_(io) {}

  boost::asio::awaitable<DesktopInfo> getDesktopInfo() override {
    calls.push_back("get_desktop_info");
    if (desktopInfoFails) throw NotSupportedError("no desktop info");
    co_return DesktopInfo{"1.0.5", "stable"};
  }
  Unsubscribe onUpdateAvailable(std::function<void(boost::json::value)> handler) override {
    updateAvailable = std::move(handler);
    // Unsubscribing empties the handler, so a test can see that the store let go of it.
    return [this] { updateAvailable = nullptr; };
  }
  boost::asio::awaitable<std::optional<ShellUpdate>> check() override {
    calls.push_back("check");
    if (checkFails) throw NetworkError("endpoint unreachable");
    co_return offered;
  }
  boost::asio::awaitable<std::uint64_t> download(std::uint64_t rid, OnEvent onEvent) override {
    calls.push_back("download " + std::to_string(rid));
    downloadEvents = std::move(onEvent);
    // The deadline is time_point::max, so only finishDownload's cancel ends the wait.
    // redirect_error takes the resulting cancellation error, so the coroutine resumes instead of
    // throwing.
    boost::asio::steady_timer gate(io_, boost::asio::steady_timer::time_point::max());
    // gate_ points at this local timer only while the coroutine is suspended. It is cleared before
    // the failure check, so downloading() is false again whether the download fails or succeeds.
    gate_ = &gate;
    boost::system::error_code ignored;
    co_await gate.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    gate_ = nullptr;
    if (downloadFails) throw NetworkError("connection reset");
    // Every successful download yields BYTES_RID, which is why install is recorded as "install
    // <rid> 77".
    co_return BYTES_RID;
  }
  boost::asio::awaitable<void> install(std::uint64_t updateRid, std::uint64_t bytesRid) override {
    calls.push_back("install " + std::to_string(updateRid) + " " + std::to_string(bytesRid));
    if (installFails) throw UpdateError("signature does not match");
    co_return;
  }
  boost::asio::awaitable<void> downloadAndInstall(std::uint64_t rid, OnEvent) override {
    calls.push_back("download_and_install " + std::to_string(rid));
    co_return;
  }
  boost::asio::awaitable<void> restart() override {
    calls.push_back("restart");
    co_return;
  }

  // Ends the download under way.
  void finishDownload(bool fail = false) {
    // The flag is set before the cancel so that the resumed download reads it.
    downloadFails = fail;
    // With no download suspended, this does nothing.
    if (gate_) gate_->cancel();
  }
  bool downloading() const { return gate_ != nullptr; }
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    // The count matches by prefix, so "download" also counts "download_and_install" calls.
    for (const auto& call : calls) n += call.starts_with(prefix) ? 1 : 0;
    return n;
  }

  static constexpr std::uint64_t BYTES_RID = 77;
  std::optional<ShellUpdate> offered;
  bool desktopInfoFails = false;
  bool checkFails = false;
  bool downloadFails = false;
  bool installFails = false;
  std::vector<std::string> calls;
  OnEvent downloadEvents;
  std::function<void(boost::json::value)> updateAvailable;

 private:
  boost::asio::io_context& io_;
  boost::asio::steady_timer* gate_ = nullptr;
};

// currentVersion matches the "1.0.5" that getDesktopInfo reports.
inline ShellUpdate shellUpdate(std::uint64_t rid, std::string version) {
  ShellUpdate update;
  update.rid = rid;
  update.currentVersion = "1.0.5";
  update.version = std::move(version);
  return update;
}

}  // namespace nerix::testing
