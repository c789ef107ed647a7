/*
 * Writes uploaded files to private on-disk copies under random names. begin() opens a copy and
 * returns its id, append() writes chunks within the announced size, finish() hands the completed
 * file over, and cancel() discards it. Each failure path calls drop(), which closes the stream,
 * deletes the copy and forgets the id. The constructor sweeps stale copies and the destructor
 * drops any still open.
 */
#include "lib/FileStaging.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <system_error>

#include "lib/DataDirectory.hpp"

namespace nerix {

namespace {

constexpr std::string_view COPY_PREFIX = "upload-";

std::string randomName() {
  unsigned char bytes[12];
  // An empty name tells begin() that no random bytes were available, and the copy is not started.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  // The prefix limits the constructor's sweep to these copies; the 12 bytes become 24 hex
  // characters after it.
  std::string name(COPY_PREFIX);
  for (const auto byte : bytes) {
    name.push_back(HEX[byte >> 4]);
    name.push_back(HEX[byte & 15]);
  }
  return name;
}

}  // namespace

FileStaging::FileStaging(std::filesystem::path directory, Logger logger)
    : directory_(std::move(directory)), logger_(std::move(logger)) {
  // On failure the object is still constructed; only the stale-copy sweep is skipped.
  if (const auto error = ensurePrivateDirectory(directory_)) {
    logger_.warn("Cannot prepare the upload directory:", *error);
    return;
  }
  // Copies a day old belong to no running program (a crash left them); younger ones may belong
  // to another program on the same directory.
  const auto dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::error_code error;
  // The error_code overload keeps an unreadable directory from throwing; the loop then sees no
  // entries.
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    std::error_code timeError;
    // Entries whose write time can't be read are kept.
    const auto written = entry.last_write_time(timeError);
    if (!timeError && written < dayAgo &&
        entry.path().filename().string().starts_with(COPY_PREFIX)) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

FileStaging::~FileStaging() {
  while (!staged_.empty()) drop(staged_.begin());
}

std::optional<std::uint64_t> FileStaging::begin(std::string name, std::string type,
                                                std::uint64_t size) {
  const auto fileName = randomName();
  if (fileName.empty()) return std::nullopt;
  Staged staged;
  staged.name = std::move(name);
  staged.type = std::move(type);
  staged.size = size;
  staged.path = directory_ / fileName;
  staged.out.open(staged.path, std::ios::binary | std::ios::trunc);
  if (!staged.out) {
    logger_.warn("Cannot write an upload copy in", directory_.string());
    return std::nullopt;
  }
  std::error_code ignored;
  // Owner-only permissions are applied after opening; if they can't be set, the copy still goes
  // ahead.
  std::filesystem::permissions(
      staged.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      ignored);
  const auto id = nextId_++;
  staged_.emplace(id, std::move(staged));
  return id;
}

bool FileStaging::append(std::uint64_t id, std::string_view bytes) {
  const auto found = staged_.find(id);
  if (found == staged_.end()) return false;
  auto& staged = found->second;
  // written never exceeds size, so the subtraction cannot wrap; a 10-byte copy with 8 written
  // accepts at most 2 more bytes.
  if (bytes.size() > staged.size - staged.written) {
    drop(found);
    return false;
  }
  staged.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!staged.out) {
    logger_.warn("Writing an upload copy failed");
    drop(found);
    return false;
  }
  staged.written += bytes.size();
  return true;
}

UploadFilePtr FileStaging::finish(std::uint64_t id) {
  const auto found = staged_.find(id);
  if (found == staged_.end()) return nullptr;
  auto& staged = found->second;
  staged.out.close();
  // close() flushes the stream, so a write error that only shows at flush time is caught by fail()
  // here.
  if (staged.written != staged.size || staged.out.fail()) {
    drop(found);
    return nullptr;
  }
  // The on-disk file now belongs to the UploadFile, so the entry is erased directly and not
  // through drop(), which would delete it.
  auto file = UploadFile::temporary(staged.path, std::move(staged.name), std::move(staged.type),
                                    staged.size);
  staged_.erase(found);
  return file;
}

void FileStaging::cancel(std::uint64_t id) {
  if (const auto found = staged_.find(id); found != staged_.end()) drop(found);
}

void FileStaging::drop(std::map<std::uint64_t, Staged>::iterator it) {
  it->second.out.close();
  std::error_code ignored;
  std::filesystem::remove(it->second.path, ignored);
  staged_.erase(it);
}

}  // namespace nerix
