#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/HttpTransport.hpp"

namespace nerix {

// Walks the pieces of a streamed body in chunks of at most `CHUNK_SIZE` bytes, reading files as
// it goes so that only one chunk of a file is in memory at a time. A file that cannot be read, or
// whose size is no longer the one the body announced, fails with a TransportError: the request
// must not go out with a body other than the one its length promised.
class BodyPieceReader {
 public:
  static constexpr std::size_t CHUNK_SIZE = 64 * 1024;

  explicit BodyPieceReader(const std::vector<BodyPiece>& pieces);
  BodyPieceReader(const BodyPieceReader&) = delete;
  BodyPieceReader& operator=(const BodyPieceReader&) = delete;

  static std::uint64_t totalSize(const std::vector<BodyPiece>& pieces);

  // The next chunk, valid until the next call; nullopt at the end.
  std::optional<std::string_view> next();
  std::uint64_t sent() const { return sent_; }
  std::uint64_t total() const { return total_; }

 private:
  const std::vector<BodyPiece>& pieces_;
  std::size_t index_ = 0;
  // Progress within the current piece.
  std::uint64_t offset_ = 0;
  std::ifstream file_;
  std::string buffer_;
  std::uint64_t sent_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace nerix
