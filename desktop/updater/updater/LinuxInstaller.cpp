/*
 * Replaces the installed executable with a package. install writes the package to a temporary file
 * in the program's directory, copies the old permissions, flushes it and reads it back to compare,
 * then renames it over the program. TemporaryFile removes the half-written file on any throw.
 * Every failure is thrown as an UpdateError of kind Install.
 */
#include "updater/LinuxInstaller.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw UpdateError(UpdateError::Kind::Install, "Could not install the update: " + what);
}

// This reads errno, so it must be called right after the failing call, before anything else can
// change it.
std::string systemError(const std::string& what) {
  return what + " (" + std::strerror(errno) + ")";
}

// Closes the descriptor and, unless released, removes the half-written file.
class TemporaryFile {
 public:
  TemporaryFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    closeFd();
    if (!released_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void closeFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void release() { released_ = true; }

 private:
  std::string path_;
  int fd_;
  bool released_ = false;
};

void writeAll(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, so the loop continues from where it stopped. An
  // interrupted write is retried.
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(systemError("writing the new program failed"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// True only if the file reads back byte for byte and has exactly the expected length. A failed
// open, a read error, a longer file or a shorter file all give false.
bool sameContents(const std::string& path, std::string_view expected) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buffer(1 << 16, '\0');
  std::size_t offset = 0;
  bool same = true;
  while (same) {
    const auto got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // At end of file, a match also needs every expected byte to have been seen; a truncated file
      // fails here.
      same = got == 0 && offset == expected.size();
      break;
    }
    const auto n = static_cast<std::size_t>(got);
    same = offset + n <= expected.size() &&
           std::memcmp(buffer.data(), expected.data() + offset, n) == 0;
    offset += n;
  }
  ::close(fd);
  return same;
}

}  // namespace

std::filesystem::path LinuxInstaller::currentProgram() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) fail("the running program's file is unknown (" + error.message() + ")");
  return path;
}

void LinuxInstaller::install(const Update& /*update*/, std::string_view package) {
  if (package.empty()) fail("the package is empty");
  struct stat installed {};
  // stat follows symlinks, so the mode and type checked are those of the target file.
  if (::stat(installedProgram_.c_str(), &installed) != 0) {
    fail(systemError("the installed program " + installedProgram_.string() + " is not there"));
  }
  if (!S_ISREG(installed.st_mode)) fail(installedProgram_.string() + " is not a file");

  // Beside the program, so that the rename stays within one file system.
  const auto directory = installedProgram_.parent_path();
  // Built by appending: GCC 12 at -O3 warns (wrongly) about "." + name.
  std::string name = ".";
  name.append(installedProgram_.filename().string()).append(".update-XXXXXX");
  std::string pattern = (directory / name).string();
  // mkostemp replaces the trailing XXXXXX in `pattern` in place, so `pattern` then holds the real
  // path.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail(systemError("cannot create a file in " + directory.string()));
  TemporaryFile file(pattern, fd);

  writeAll(file.fd(), package);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  if (::fchmod(file.fd(), installed.st_mode & 07777) != 0) {
    fail(systemError("cannot set the new program's permissions"));
  }
  if (::fsync(file.fd()) != 0) fail(systemError("cannot flush the new program to disk"));
  // The descriptor is closed before the read-back, which opens the file again by path.
  file.closeFd();
  // What reached the disk must be exactly what was verified.
  if (!sameContents(file.path(), package)) fail("the new program did not reach the disk intact");

  if (::rename(file.path().c_str(), installedProgram_.c_str()) != 0) {
    fail(systemError("cannot replace " + installedProgram_.string()));
  }
  // After the rename the path names the installed program, so without release the destructor would
  // unlink the new program.
  file.release();
  // Makes the rename itself durable.
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The directory flush is best effort; the update has already taken effect if it fails.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace nerix::updater
