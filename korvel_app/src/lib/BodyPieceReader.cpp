/*
 * Streams a request body from pieces that are either bytes held in memory or a file announced with
 * a size. next() keeps the current piece index and offset. It slices in-memory pieces directly and
 * reads files through one reused buffer. It counts bytes sent against the total summed up front.
 */
#include "lib/BodyPieceReader.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace nerix {

namespace {

TransportError unreadable(const DiskFile& file, std::string_view why) {
  std::string detail = "Cannot send ";
  detail.append(file.path.filename().string()).append(": ").append(why);
  return TransportError(TransportError::Kind::Network, detail);
}

}  // namespace

BodyPieceReader::BodyPieceReader(const std::vector<BodyPiece>& pieces)
    : pieces_(pieces), total_(totalSize(pieces)) {}

std::uint64_t BodyPieceReader::totalSize(const std::vector<BodyPiece>& pieces) {
  std::uint64_t total = 0;
  for (const auto& piece : pieces) {
    if (const auto* bytes = std::get_if<std::string>(&piece)) {
      total += bytes->size();
    } else {
      // A file counts by its announced size, not by what is on disk now.
      total += std::get<DiskFile>(piece).size;
    }
  }
  return total;
}

std::optional<std::string_view> BodyPieceReader::next() {
  while (index_ < pieces_.size()) {
    const auto& piece = pieces_[index_];
    if (const auto* bytes = std::get_if<std::string>(&piece)) {
      if (offset_ < bytes->size()) {
        const auto length = std::min<std::uint64_t>(CHUNK_SIZE, bytes->size() - offset_);
        const std::string_view chunk(bytes->data() + offset_, length);
        offset_ += length;
        sent_ += length;
        return chunk;
      }
    } else {
      const auto& disk = std::get<DiskFile>(piece);
      // The file's size is checked once, when its first chunk is due; a 150 KiB file then goes out
      // as 64, 64 and 22 KiB.
      if (offset_ == 0 && !file_.is_open()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(disk.path, error);
        if (error) throw unreadable(disk, "the file is gone");
        if (size != disk.size) throw unreadable(disk, "the file changed");
        file_.open(disk.path, std::ios::binary);
        if (!file_) throw unreadable(disk, "the file cannot be opened");
      }
      if (offset_ < disk.size) {
        const auto length = std::min<std::uint64_t>(CHUNK_SIZE, disk.size - offset_);
        buffer_.resize(length);
        file_.read(buffer_.data(), static_cast<std::streamsize>(length));
        // A short read means the file shrank after the size check.
        if (static_cast<std::uint64_t>(file_.gcount()) != length) {
          throw unreadable(disk, "the file changed");
        }
        offset_ += length;
        sent_ += length;
        return std::string_view(buffer_);
      }
      file_.close();
    }
    // Reached when a piece is used up, including an empty one, which yields no chunk.
    ++index_;
    offset_ = 0;
  }
  return std::nullopt;
}

}  // namespace nerix
