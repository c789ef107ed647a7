#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/Platform.hpp"

namespace nerix::desktop {

// An event loop without a display: a queue of work run on the thread that runs it.
class HeadlessMainLoop : public MainLoop {
 public:
  void post(std::function<void()> work) override;
  int run() override;
  void quit(int code) override;

  // Runs the work queued now (and what it queues) on the calling thread; the number run.
  std::size_t runPending();
  // Runs queued work until `done` holds or `timeout` passed (work posted from other threads
  // wakes it); true when `done` holds.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  std::optional<int> exitCode() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exitCode_;
};

class HeadlessPlatform;

// A window that records what it was asked to do.
class HeadlessWindow : public ShellWindow {
 public:
  HeadlessWindow(HeadlessPlatform& platform, WindowSetup setup);

  const std::string& label() const override { return setup_.settings.label; }
  void show() override;
  void unminimize() override;
  void focus() override;
  void hide() override;
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  bool isMaximized() override;
  bool isMinimized() override { return minimized_; }
  bool isVisible() override { return visible_; }
  bool isFocused() override { return focused_; }
  std::string title() override { return setup_.settings.title; }
  void setRules(WindowRules rules) override { rules_ = std::move(rules); }
  void deliverToPage(std::uint64_t handlerId, const boost::json::object& message) override;

  // What a test does as the user or the page.
  void requestClose();
  // A size change of the window, as a drag of its edge.
  void resizeBy(int width, int height);
  // Calls the bridge as the page at `url` would (defaults to the page's own address); the answer
  // arrives through the loop.
  void call(std::string command, boost::json::object args, std::function<void(CallResult)> onAnswer,
            std::optional<std::string> url = {});
  // The page navigates away (its listeners end).
  void navigate(std::string url);
  // The requests that fail from now on ("show", "isMaximized", …).
  void failRequests(std::set<std::string> names) { failing_ = std::move(names); }

  const WindowSetup& setup() const { return setup_; }
  const std::string& url() const { return url_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool hasRules() const { return static_cast<bool>(rules_.closeRequested); }
  // Every request in order ("show", "unminimize", "focus", "hide", …).
  const std::vector<std::string>& requests() const { return requests_; }
  // Messages delivered to the page's callbacks, in order.
  const std::vector<std::pair<std::uint64_t, boost::json::object>>& delivered() const {
    return delivered_;
  }

 private:
  void record(const std::string& name);
  void resized();

  HeadlessPlatform& platform_;
  WindowSetup setup_;
  WindowRules rules_;
  std::string url_;
  bool visible_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool focused_ = false;
  int width_;
  int height_;
  std::set<std::string> failing_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::uint64_t, boost::json::object>> delivered_;
};

// The platform for tests: records what the window, the tray and the notifications were asked to
// do, and lets a test click the tray, close the window or act as the page.
class HeadlessPlatform : public Platform {
 public:
  HeadlessMainLoop& loop() override { return loop_; }
  ShellWindow& createWindow(WindowSetup setup) override;
  ShellWindow* findWindow(std::string_view label) override;
  void createTray(const TraySpec& spec, TrayHandlers handlers) override;
  void notify(const std::string& title, const std::string& body) override;
  void openWithDefaultHandler(const std::string& url) override;
  std::string osVersion() override { return "6.1.0-headless"; }

  // Test actions on the tray.
  void clickTray();
  void selectMenuItem(const std::string& id);
  // Opening fails with this text from now on.
  void failOpening(std::string error);

  HeadlessWindow* mainWindow() { return windows_.empty() ? nullptr : windows_.front().get(); }
  const std::optional<TraySpec>& tray() const { return tray_; }
  std::vector<std::pair<std::string, std::string>> notifications() const;
  std::vector<std::string> opened() const;
  // Window and tray creation in order ("window:main", "tray").
  const std::vector<std::string>& created() const { return created_; }

 private:
  HeadlessMainLoop loop_;
  std::vector<std::unique_ptr<HeadlessWindow>> windows_;
  std::optional<TraySpec> tray_;
  TrayHandlers trayHandlers_;
  std::vector<std::string> created_;
  mutable std::mutex mutex_;  // opening runs on the task pool
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::string> opened_;
  std::optional<std::string> openError_;
};

}  // namespace nerix::desktop
