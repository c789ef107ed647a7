#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nerix {

// Turns gateway WebSocket messages into JSON text. Mode "none": every message is text (a binary
// one is read as UTF-8). Mode "zstd-stream": a binary message is one complete Zstandard frame,
// decoded on its own; text messages pass as they are. Decoded output has an upper bound, so a
// small frame that expands without end is refused instead of filling memory.
class GatewayFrameDecoder {
 public:
  static constexpr std::uint64_t DEFAULT_MAX_DECODED_BYTES = 128ull << 20;

  // Throws NerixError "Unsupported compression type: <mode>" for an unknown mode.
  explicit GatewayFrameDecoder(std::string mode,
                               std::uint64_t maxDecodedBytes = DEFAULT_MAX_DECODED_BYTES);
  ~GatewayFrameDecoder();
  GatewayFrameDecoder(const GatewayFrameDecoder&) = delete;
  GatewayFrameDecoder& operator=(const GatewayFrameDecoder&) = delete;

  const std::string& mode() const { return mode_; }

  // The message's text, valid until the next call; nullopt when a compressed frame decoded to
  // nothing yet. Throws NerixError for a frame that can't be decoded.
  std::optional<std::string_view> decode(std::string_view data, bool binary);

 private:
  struct Zstd;
  std::string mode_;
  std::uint64_t maxDecodedBytes_;
  std::unique_ptr<Zstd> zstd_;
  std::string output_;
};

}  // namespace nerix
