/*
 * A display-less platform for tests. The main loop is a mutex-guarded queue of callbacks. Each
 * window logs every request by name and keeps its visible, minimized, maximized, focused and size
 * state in plain fields. The platform records which windows and tray were created, the
 * notifications and the opened URLs. A window's bridge calls are posted to the loop, so their
 * handlers run only when a test drives the loop with run, runPending or runUntil. Only
 * notifications, opened URLs and the open error sit behind the platform mutex; window and tray
 * state are unlocked.
 */
#include "HeadlessPlatform.hpp"

#include <stdexcept>

namespace nerix::desktop {

// The lock is dropped before notifying, so a woken thread does not block on it straight away.
void HeadlessMainLoop::post(std::function<void()> work) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

// The exit code is checked before the queue, so after quit() no further queued work runs. Each
// callback runs outside the lock so it can post more work without deadlocking.
int HeadlessMainLoop::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return exitCode_ || !queue_.empty(); });
      if (exitCode_) return *exitCode_;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

// The first code wins: a later quit only wakes the loop again and leaves the code unchanged.
void HeadlessMainLoop::quit(int code) {
  {
    const std::lock_guard lock(mutex_);
    if (!exitCode_) exitCode_ = code;
  }
  wake_.notify_all();
}

// One callback is taken per pass and the lock is released while it runs. Work posted by that
// callback is therefore also run before this call returns. The call ends only when the queue is
// seen empty.
std::size_t HeadlessMainLoop::runPending() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard lock(mutex_);
      if (queue_.empty()) return count;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ++count;
  }
}

// The deadline is fixed once, so `timeout` bounds the whole call, not each wait. Each pass drains
// the queue, asks `done`, then sleeps until new work or the deadline. On timeout `done` gets one
// last answer.
bool HeadlessMainLoop::runUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runPending();
    if (done()) return true;
    bool timedOut = false;
    {
      std::unique_lock lock(mutex_);
      timedOut = !wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); });
    }
    // `done` is asked without the lock: it may post to this loop.
    if (timedOut) return done();
  }
}

std::optional<int> HeadlessMainLoop::exitCode() const {
  const std::lock_guard lock(mutex_);
  return exitCode_;
}

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, WindowSetup setup)
    : platform_(platform),
      setup_(std::move(setup)),
      url_(setup_.url),
      visible_(setup_.settings.visible),
      focused_(setup_.settings.focused),
      width_(setup_.settings.width),
      height_(setup_.settings.height) {}

// The request is logged before the throw, so requests() lists failing requests too. The throw
// comes before any state change in the caller.
void HeadlessWindow::record(const std::string& name) {
  requests_.push_back(name);
  if (failing_.count(name)) throw std::runtime_error(name + " failed");
}

void HeadlessWindow::resized() {
  if (rules_.resized) rules_.resized();
}

void HeadlessWindow::show() {
  record("show");
  visible_ = true;
}

void HeadlessWindow::unminimize() {
  record("unminimize");
  minimized_ = false;
}

void HeadlessWindow::focus() {
  record("focus");
  focused_ = true;
}

void HeadlessWindow::hide() {
  record("hide");
  visible_ = false;
  focused_ = false;
}

void HeadlessWindow::minimize() {
  record("minimize");
  minimized_ = true;
}

void HeadlessWindow::maximize() {
  record("maximize");
  // Asking is logged even when already maximized; the `resized` rule fires only on an actual
  // change.
  if (maximized_) return;
  maximized_ = true;
  resized();
}

void HeadlessWindow::unmaximize() {
  record("unmaximize");
  if (!maximized_) return;
  maximized_ = false;
  resized();
}

bool HeadlessWindow::isMaximized() {
  record("isMaximized");
  return maximized_;
}

void HeadlessWindow::deliverToPage(std::uint64_t handlerId, const boost::json::object& message) {
  delivered_.emplace_back(handlerId, message);
}

// Without a `closeRequested` rule, closing just hides the window. This path is not logged in
// requests().
void HeadlessWindow::requestClose() {
  if (rules_.closeRequested) {
    rules_.closeRequested();
  } else {
    visible_ = false;
  }
}

void HeadlessWindow::resizeBy(int width, int height) {
  width_ += width;
  height_ += height;
  resized();
}

// The caller's URL is the window's current address unless one is given. The posted lambda captures
// `this`, so the window must still exist when the loop runs it.
void HeadlessWindow::call(std::string command, boost::json::object args,
                          std::function<void(CallResult)> onAnswer,
                          std::optional<std::string> url) {
  BridgeCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.caller.windowLabel = label();
  call.caller.url = url.value_or(url_);
  platform_.loop().post([this, call = std::move(call), onAnswer = std::move(onAnswer)]() mutable {
    setup_.handleCall(std::move(call), onAnswer);
  });
}

void HeadlessWindow::navigate(std::string url) {
  url_ = std::move(url);
  if (setup_.pageNavigated) setup_.pageNavigated();
}

// The returned reference stays valid as more windows are created: the vector holds unique_ptrs,
// and growth moves only the pointers.
ShellWindow& HeadlessPlatform::createWindow(WindowSetup setup) {
  created_.push_back("window:" + setup.settings.label);
  windows_.push_back(std::make_unique<HeadlessWindow>(*this, std::move(setup)));
  return *windows_.back();
}

// The first window with that label, or null when none has it.
ShellWindow* HeadlessPlatform::findWindow(std::string_view label) {
  for (const auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

// An empty icon throws before anything is recorded or replaced.
void HeadlessPlatform::createTray(const TraySpec& spec, TrayHandlers handlers) {
  if (spec.iconPng.empty()) throw std::runtime_error("the tray needs an icon");
  created_.push_back("tray");
  tray_ = spec;
  trayHandlers_ = std::move(handlers);
}

void HeadlessPlatform::notify(const std::string& title, const std::string& body) {
  const std::lock_guard lock(mutex_);
  notifications_.emplace_back(title, body);
}

void HeadlessPlatform::openWithDefaultHandler(const std::string& url) {
  const std::lock_guard lock(mutex_);
  // The error check comes first, so a failing open adds nothing to opened().
  if (openError_) throw std::runtime_error(*openError_);
  opened_.push_back(url);
}

void HeadlessPlatform::clickTray() {
  if (trayHandlers_.leftClick) trayHandlers_.leftClick();
}

void HeadlessPlatform::selectMenuItem(const std::string& id) {
  if (trayHandlers_.menuItem) trayHandlers_.menuItem(id);
}

void HeadlessPlatform::failOpening(std::string error) {
  const std::lock_guard lock(mutex_);
  openError_ = std::move(error);
}

std::vector<std::pair<std::string, std::string>> HeadlessPlatform::notifications() const {
  const std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<std::string> HeadlessPlatform::opened() const {
  const std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace nerix::desktop
