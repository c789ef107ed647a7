#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace nerix::testing {

// The test's side of the window test hook of nerix-test-window: one JSON request per line, one
// JSON answer per line, over the hook's Unix socket.
class WindowHookClient {
 public:
  // Connects to the socket, waiting up to `timeout` for the program to listen on it.
  WindowHookClient(const std::filesystem::path& socketPath, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socketPath.string();
    if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ < 0) throw std::runtime_error("socket");
      if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return;
      }
      ::close(fd_);
      fd_ = -1;
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the window test hook never listened on " + path);
      }
      ::poll(nullptr, 0, 50);
    }
  }
  ~WindowHookClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  WindowHookClient(const WindowHookClient&) = delete;
  WindowHookClient& operator=(const WindowHookClient&) = delete;

  // The hook's answer, {"ok", "value"} or {"ok", "error"}. Throws when the program does not
  // answer within `timeout` or closes the connection.
  boost::json::object request(const boost::json::object& request,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return requestLine(boost::json::serialize(request), timeout);
  }
  // The same for a request line as it is (a malformed one too).
  boost::json::object requestLine(const std::string& request,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto line = request + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
      const auto written = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (written <= 0) throw std::runtime_error("the window test hook closed the connection");
      sent += static_cast<std::size_t>(written);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string answer;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("the window test hook did not answer " + request);
      }
      char chunk[65536];
      const auto count = ::read(fd_, chunk, sizeof chunk);
      if (count <= 0) throw std::runtime_error("the window test hook closed the connection");
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
    auto parsed = boost::json::parse(answer);
    if (!parsed.is_object()) throw std::runtime_error("the hook answered " + answer);
    return std::move(parsed.as_object());
  }

  // The value of a JavaScript expression in the page (a promise is awaited). Throws the
  // page's error.
  boost::json::value eval(const std::string& expression,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto answer = request({{"eval", expression}}, timeout);
    if (answer.at("ok") != true) {
      throw std::runtime_error("in the page: " + boost::json::serialize(answer.at("error")) +
                               " from " + expression);
    }
    return std::move(answer.at("value"));
  }

  // Polls `expression` every 50 ms until it is true; false when `timeout` passed first. Errors
  // in the page count as false (the page may be loading).
  bool waitUntil(const std::string& expression, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto answer = request({{"eval", "!!(" + expression + "\n)"}});
      if (answer.at("ok") == true && answer.at("value") == true) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::poll(nullptr, 0, 50);
    }
  }

  // Writes the visible part of the page to `path` as PNG. Throws on failure.
  void screenshot(const std::filesystem::path& path) {
    const auto answer = request({{"screenshot", path.string()}});
    if (answer.at("ok") != true) {
      throw std::runtime_error("screenshot failed: " + boost::json::serialize(answer));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace nerix::testing
