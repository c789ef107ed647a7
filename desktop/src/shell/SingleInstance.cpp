/*
 * Keeps one running instance per identifier. An exclusive flock on "<identifier>.lock" picks the
 * primary, which listens on the Unix socket "<identifier>.sock". A later process that cannot take
 * the lock connects, sends its launch as a 4-byte big-endian length followed by a JSON object with
 * "cwd" and "args", and waits for the single byte 1. On the primary, a receiver thread accepts
 * connections one at a time, checks the peer's user and decodes the launch. It posts the callback
 * and answers only after that callback has run. The destructor stops the thread through a pipe and
 * the stopping flag in handoff_.
 */
#include "shell/SingleInstance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace nerix::desktop {
namespace {

// Upper bound on a received body: 1 << 20 is 1,048,576 bytes. A larger length header closes the
// connection without reading the body.
constexpr std::size_t kMaxMessage = 1 << 20;
// How long the receiver waits for a connected sender's message.
constexpr int kReceiveTimeoutMs = 2000;

std::system_error systemError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

sockaddr_un socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto text = path.string();
  // The path is copied with its terminating NUL, so it must be at least one byte shorter than
  // sun_path.
  if (text.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Waits until `fd` is readable or `timeoutMs` passed; false on time-out or error.
bool waitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  int rc = 0;
  do {
    rc = ::poll(&entry, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL stops a peer that closed its end from raising SIGPIPE; the failure shows as a
    // negative result instead. A zero or failed send ends the write with false.
    const auto n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes, each wait bounded by `timeoutMs`.
bool readExactly(int fd, char* into, std::size_t size, int timeoutMs) {
  std::size_t done = 0;
  while (done < size) {
    // Each chunk waits up to timeoutMs, so the whole read can take longer than timeoutMs. A recv
    // of 0 means the peer closed and gives false.
    if (!waitReadable(fd, timeoutMs)) return false;
    const auto n = ::recv(fd, into + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<SingleInstance::Launch> decode(const std::string& text) {
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  if (error || !value.is_object()) return std::nullopt;
  const auto& object = value.as_object();
  const auto* cwd = object.if_contains("cwd");
  const auto* args = object.if_contains("args");
  if (!cwd || !cwd->is_string() || !args || !args->is_array()) return std::nullopt;
  SingleInstance::Launch launch;
  launch.workingDirectory = std::string(cwd->as_string());
  for (const auto& argument : args->as_array()) {
    if (!argument.is_string()) return std::nullopt;
    launch.arguments.emplace_back(argument.as_string());
  }
  return launch;
}

}  // namespace

std::string SingleInstance::encode(const Launch& launch) {
  boost::json::array args;
  for (const auto& argument : launch.arguments) args.emplace_back(argument);
  const auto body = boost::json::serialize(
      boost::json::object{{"cwd", launch.workingDirectory}, {"args", std::move(args)}});
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string message(4, '\0');
  // Example: a 300-byte body gives the header bytes 0x00 0x00 0x01 0x2C, most significant first.
  // serve rebuilds the length by shifting 8 bits per byte.
  for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((size >> (8 * (3 - i))) & 0xFF);
  return message + body;
}

std::filesystem::path SingleInstance::runtimeDirectory() {
  // Only an absolute path is used. An unset, empty or relative value falls through to the
  // directory under /tmp.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/') {
    return value;
  }
  // No runtime directory (a bare session): a private one under /tmp, refused when somebody
  // else owns it or may write to it.
  const std::filesystem::path path = "/tmp/nerix-runtime-" + std::to_string(::getuid());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw systemError("cannot create " + path.string());
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link placed at that path fails the directory test.
  // The mode must also have no group or other permission bits.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    throw std::runtime_error(path.string() + " is not a private directory of this user");
  }
  return path;
}

SingleInstance::SingleInstance(std::string identifier, std::filesystem::path directory)
    : identifier_(std::move(identifier)),
      lockPath_(directory / (identifier_ + ".lock")),
      socketPath_(directory / (identifier_ + ".sock")) {}

SingleInstance::~SingleInstance() {
  {
    // Setting stopping ends a serve call that is waiting for the loop, so the receiver thread can
    // be joined even if the loop never runs the posted work.
    const std::lock_guard lock(handoff_->mutex);
    handoff_->stopping = true;
  }
  handoff_->answered.notify_all();
  // The byte on the pipe wakes the receiver's poll. The pipe, the listener and the socket file go
  // only after the join, and the lock is released last.
  if (stopPipe_[1] >= 0) (void)!::write(stopPipe_[1], "x", 1);
  if (receiver_.joinable()) receiver_.join();
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Outcome SingleInstance::acquireOrForward(const Launch& launch,
                                                         std::chrono::milliseconds timeout) {
  Fd lock(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) throw systemError("cannot open " + lockPath_.string());
  // LOCK_NB makes the attempt fail at once with EWOULDBLOCK, instead of waiting, when another
  // process holds the lock.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = lock.release();
    // The lock is ours, so a socket file left by a crashed instance is stale.
    ::unlink(socketPath_.c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) throw systemError("socket");
    const auto address = socketAddress(socketPath_);
    // Under umask 077 the socket file is created for its owner only. The previous mask is restored
    // whatever bind returned.
    const auto previous = ::umask(077);
    const int bound =
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0) throw systemError("cannot bind " + socketPath_.string());
    if (::listen(listener.get(), 8) != 0) throw systemError("listen");
    listenFd_ = listener.release();
    return Outcome::Primary;
  }
  // EWOULDBLOCK is the only failure that means another instance holds the lock; any other error
  // throws.
  if (errno != EWOULDBLOCK) throw systemError("cannot lock " + lockPath_.string());

  Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.get() < 0) throw systemError("socket");
  const auto address = socketAddress(socketPath_);
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    return Outcome::Unreachable;  // still starting, or gone without its lock released yet
  }
  // A failed write, or no byte 1 within timeout, counts as Unreachable, and the caller then runs
  // as a full instance.
  if (!writeAll(connection.get(), encode(launch))) return Outcome::Unreachable;
  char answer = 0;
  if (!readExactly(connection.get(), &answer, 1, static_cast<int>(timeout.count())) ||
      answer != 1) {
    return Outcome::Unreachable;
  }
  return Outcome::HandedOver;
}

void SingleInstance::startReceiving(Post post, Callback callback) {
  // Precondition: acquireOrForward returned Primary on this object. The pipe created here is the
  // receiver's stop signal.
  if (listenFd_ < 0) throw std::logic_error("not the primary instance");
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw systemError("pipe");
  post_ = std::move(post);
  callback_ = std::move(callback);
  receiver_ = std::thread([this] { receive(); });
}

void SingleInstance::receive() {
  for (;;) {
    pollfd entries[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int rc = ::poll(entries, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    // A readable stop pipe or a poll failure ends the thread. A failed accept only skips that
    // connection.
    if (rc < 0 || (entries[1].revents & POLLIN)) return;
    Fd connection(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) continue;
    // Connections are served one at a time on this thread, so a slow sender delays the next one by
    // up to kReceiveTimeoutMs per wait.
    serve(connection.get());
  }
}

void SingleInstance::serve(int connection) {
  // Only this user's processes may hand over a launch.
  ucred peer{};
  socklen_t peerSize = sizeof peer;
  // SO_PEERCRED gives the connecting process's credentials. A connection from another user is
  // closed without reading.
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
      peer.uid != ::getuid()) {
    return;
  }
  char header[4];
  if (!readExactly(connection, header, 4, kReceiveTimeoutMs)) return;
  std::uint32_t size = 0;
  for (char byte : header) size = (size << 8) | static_cast<unsigned char>(byte);
  if (size > kMaxMessage) return;
  std::string body(size, '\0');
  if (!readExactly(connection, body.data(), size, kReceiveTimeoutMs)) return;
  const auto launch = decode(body);
  if (!launch) return;  // malformed: the sender gets no answer and runs on its own

  // The callback runs on the event loop; the sender is answered once it has returned.
  const auto ticket = ++served_;
  // The posted work copies handoff_ and callback_ rather than capturing this, so it still has what
  // it needs if it runs late.
  post_([handoff = handoff_, callback = callback_, ticket, received = *launch] {
    callback(received);
    {
      const std::lock_guard lock(handoff->mutex);
      handoff->done = ticket;
    }
    handoff->answered.notify_all();
  });
  std::unique_lock lock(handoff_->mutex);
  // The wait ends when the callback has run or when the destructor sets stopping. In the second
  // case no byte is sent, and the sender's wait times out.
  handoff_->answered.wait(lock, [&] { return handoff_->done >= ticket || handoff_->stopping; });
  if (handoff_->done >= ticket) {
    const char answer = 1;
    (void)!::send(connection, &answer, 1, MSG_NOSIGNAL);
  }
}

}  // namespace nerix::desktop
