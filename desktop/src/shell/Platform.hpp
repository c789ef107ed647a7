#pragma once

#include <boost/json/object.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/BridgeCall.hpp"
#include "shell/WindowSettings.hpp"

namespace nerix::desktop {

// The shell's event loop on the process's main thread.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Runs `work` on the loop's thread, in posting order. Any thread.
  virtual void post(std::function<void()> work) = 0;
  // Runs until quit; returns the exit code given to quit.
  virtual int run() = 0;
  virtual void quit(int code) = 0;
};

// A file served to the web view from the shell's local origin.
struct ServedAsset {
  std::string body;
  std::string contentType;
  int status = 200;
  std::string contentSecurityPolicy;
};

// What a window needs from the shell, fixed at creation.
struct WindowSetup {
  WindowSettings settings;
  // The address the web view opens.
  std::string url;
  // The shell's local origin ("nerix-app://localhost"), answered from `serveAsset`.
  std::string localOrigin;
  std::function<ServedAsset(std::string_view path)> serveAsset;
  // Calls of the page's bridge, on the loop's thread.
  std::function<void(BridgeCall call, Reply reply)> handleCall;
  // The operating-system facts placed in the page before its scripts run.
  boost::json::object osFacts;
  // The page is navigating away: its listeners end.
  std::function<void()> pageNavigated;
};

// The window-event rules the shell attaches to its main window.
struct WindowRules {
  std::function<void()> closeRequested;  // the close is prevented; the rule decides
  std::function<void()> resized;
};

// A window with a web view. Every request may throw; the shell ignores each failure on its own.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool isMaximized() = 0;
  virtual bool isMinimized() = 0;
  virtual bool isVisible() = 0;
  virtual bool isFocused() = 0;
  virtual std::string title() = 0;
  virtual void setRules(WindowRules rules) = 0;
  // Passes an event message to the page's callback `handlerId`. Loop thread.
  virtual void deliverToPage(std::uint64_t handlerId, const boost::json::object& message) = 0;
};

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
};

struct TraySpec {
  std::string iconPng;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  bool menuOnLeftClick = false;
};

struct TrayHandlers {
  std::function<void()> leftClick;
  std::function<void(const std::string& id)> menuItem;
};

// The operating system's services behind one interface: the Linux desktop or a headless
// recorder for tests.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual MainLoop& loop() = 0;
  virtual ShellWindow& createWindow(WindowSetup setup) = 0;
  virtual ShellWindow* findWindow(std::string_view label) = 0;
  // Throws when the icon, the menu or the tray cannot be made.
  virtual void createTray(const TraySpec& spec, TrayHandlers handlers) = 0;
  // A desktop notification attributed to the application. Throws on failure.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Opens `url` with the system's default handler for its scheme. Any thread; throws with the
  // system's error text.
  virtual void openWithDefaultHandler(const std::string& url) = 0;
  // The operating system's version text.
  virtual std::string osVersion() = 0;
};

}  // namespace nerix::desktop
