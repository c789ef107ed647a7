#pragma once

#include <gio/gio.h>

#include <boost/json/object.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nerix::desktop {

class LinuxPlatform;

namespace testing {

// End-to-end tests drive the real window through this: a Unix socket (mode 0600) answering one
// JSON request per line with one JSON line.
//   {"eval": "<expression>"}    → {"ok":true,"value":<the expression's value as JSON>}; a promise
//                                 is awaited. Runs in the main window's page.
//   {"screenshot": "<path>"}    → the web view's visible region written there as PNG;
//                                 {"ok":true,"value":"<path>"}
// A failure answers {"ok":false,"error":"…"}. Everything runs on the GTK loop of the program's
// main thread, which serves the socket too. Built into test programs only.
class WindowTestHook {
 public:
  // Listens on `socketPath`, which must not exist yet. Throws when it cannot.
  WindowTestHook(LinuxPlatform& platform, std::filesystem::path socketPath);
  ~WindowTestHook();
  WindowTestHook(const WindowTestHook&) = delete;
  WindowTestHook& operator=(const WindowTestHook&) = delete;

  // The hook on the socket NERIX_TEST_HOOK names. Throws when the variable is missing.
  static std::unique_ptr<WindowTestHook> fromEnvironment(LinuxPlatform& platform);

 private:
  class Connection;
  using Reply = std::function<void(boost::json::object)>;

  static gboolean onIncoming(GSocketService* service, GSocketConnection* connection,
                             GObject* source, gpointer self);
  void handle(const std::string& line, Reply reply);
  void evaluate(const std::string& expression, Reply reply);
  void screenshot(const std::string& path, Reply reply);
  void drop(const Connection& connection);

  LinuxPlatform& platform_;
  std::filesystem::path socketPath_;
  GSocketService* service_ = nullptr;  // one reference of ours
  gulong incomingHandler_ = 0;
  std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace testing
}  // namespace nerix::desktop
