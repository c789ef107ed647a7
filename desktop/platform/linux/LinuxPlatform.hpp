#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/Platform.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace nerix::desktop {

// The GTK main loop on the process's main thread. Posted work runs in posting order.
class GtkMainLoop : public MainLoop {
 public:
  void post(std::function<void()> work) override;
  int run() override;
  void quit(int code) override;

 private:
  static int dispatch(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  int exitCode_ = 0;
  // A failure inside the loop: it ends the loop and run() rethrows it.
  std::exception_ptr failure_;
};

class LinuxWindow;
class LinuxTray;

// The Linux desktop: a GTK window with a WebKitGTK web view, a StatusNotifierItem tray
// (libayatana-appindicator3), freedesktop notifications (libnotify) and the default handlers of
// GIO.
class LinuxPlatform : public Platform {
 public:
  // Initialises GTK; throws when no display can be opened.
  LinuxPlatform(int* argc, char*** argv, std::string applicationName);
  ~LinuxPlatform() override;

  MainLoop& loop() override { return loop_; }
  ShellWindow& createWindow(WindowSetup setup) override;
  ShellWindow* findWindow(std::string_view label) override;
  void createTray(const TraySpec& spec, TrayHandlers handlers) override;
  void notify(const std::string& title, const std::string& body) override;
  void openWithDefaultHandler(const std::string& url) override;
  std::string osVersion() override;

  // The web view of the window labelled `label`; null before it exists.
  WebKitWebView* webViewOf(std::string_view label);

 private:
  static int onSignal(void* loop);

  GtkMainLoop loop_;
  std::string applicationName_;
  std::unique_ptr<LinuxWindow> window_;
  std::unique_ptr<LinuxTray> tray_;
  bool notificationsReady_ = false;
};

}  // namespace nerix::desktop
