#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nerix::desktop {

// One running shell per user. The first process holds a lock file and a Unix socket in the
// user's runtime directory, both named after the application identifier; a later process hands
// its working directory and arguments over that socket and waits until the first process's
// callback has returned. No session bus is involved.
class SingleInstance {
 public:
  struct Launch {
    std::vector<std::string> arguments;
    std::string workingDirectory;
  };
  enum class Outcome {
    Primary,      // this process holds the lock
    HandedOver,   // the running instance took the launch; end this process with 0
    Unreachable,  // the lock is held but nobody answered; run as a full instance
  };
  using Callback = std::function<void(const Launch& launch)>;
  // Runs work on the shell's event loop.
  using Post = std::function<void(std::function<void()>)>;

  // `directory` holds "<identifier>.lock" and "<identifier>.sock".
  SingleInstance(std::string identifier, std::filesystem::path directory);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock, or forwards `launch` to the process holding it and waits for its answer up
  // to `timeout`.
  Outcome acquireOrForward(const Launch& launch,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Primary only: accepts forwarded launches on a receiver thread and calls `callback` through
  // `post`; the sender is answered once the callback has returned.
  void startReceiving(Post post, Callback callback);

  const std::filesystem::path& socketPath() const { return socketPath_; }

  // The user's runtime directory: $XDG_RUNTIME_DIR, else a private directory under /tmp made
  // for this user (mode 0700).
  static std::filesystem::path runtimeDirectory();

  // The wire form of a launch (exposed for tests of malformed input).
  static std::string encode(const Launch& launch);

 private:
  void receive();
  void serve(int connection);

  std::string identifier_;
  std::filesystem::path lockPath_;
  std::filesystem::path socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  Post post_;
  Callback callback_;
  std::thread receiver_;
  // Shared with callbacks still queued on the loop, which may outlive this object.
  struct Handoff {
    std::mutex mutex;
    std::condition_variable answered;
    std::uint64_t done = 0;
    bool stopping = false;
  };
  std::shared_ptr<Handoff> handoff_ = std::make_shared<Handoff>();
  std::uint64_t served_ = 0;
};

}  // namespace nerix::desktop
