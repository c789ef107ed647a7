/*
 * Decodes gateway messages. Text always passes through; in zstd-stream mode each binary message is
 * decompressed on its own into a reused buffer under a size cap. The constructor picks the mode
 * and sets up the Zstandard context. decode() resets that context per message, grows the output in
 * chunks, and checks for errors, the cap, completeness and trailing data.
 */
#include "lib/GatewayFrameDecoder.hpp"

#include <zstd.h>

#include <algorithm>

#include "lib/NerixError.hpp"

namespace nerix {

namespace {
// Frames asking for a larger history window are refused: the window is memory the decoder
// would have to set aside before producing a byte.
constexpr int MAX_WINDOW_LOG = 24;
}  // namespace

struct GatewayFrameDecoder::Zstd {
  // A null context is caught by the constructor and reported as NotSupportedError.
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~Zstd() { ZSTD_freeDCtx(context); }
};

GatewayFrameDecoder::GatewayFrameDecoder(std::string mode, std::uint64_t maxDecodedBytes)
    : mode_(std::move(mode)), maxDecodedBytes_(maxDecodedBytes) {
  if (mode_ == "zstd-stream") {
    zstd_ = std::make_unique<Zstd>();
    if (!zstd_->context) throw NotSupportedError("Could not load the Zstandard decoder");
    ZSTD_DCtx_setParameter(zstd_->context, ZSTD_d_windowLogMax, MAX_WINDOW_LOG);
  } else if (mode_ != "none") {
    throw ConfigurationError("Unsupported compression type: " + mode_);
  }
}

GatewayFrameDecoder::~GatewayFrameDecoder() = default;

std::optional<std::string_view> GatewayFrameDecoder::decode(std::string_view data, bool binary) {
  // Text passes unchanged, and so does binary data in mode "none".
  if (!binary || !zstd_) {
    if (binary && mode_ != "none") {
      throw ProtocolError("Received binary data but no decompressor is configured");
    }
    return data;
  }
  // Resetting only the session drops earlier stream state but keeps parameters such as the window
  // limit, so each message decodes as a frame of its own.
  ZSTD_DCtx_reset(zstd_->context, ZSTD_reset_session_only);
  output_.clear();
  ZSTD_inBuffer input{data.data(), data.size(), 0};
  // The first chunk is at least the library's suggested output size, or four times the input size
  // if that is larger.
  std::size_t chunk = std::max<std::size_t>(ZSTD_DStreamOutSize(), data.size() * 4);
  std::size_t remaining = 1;
  while (true) {
    const auto used = output_.size();
    // One byte beyond the bound is enough to see that the bound is passed.
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, maxDecodedBytes_ + 1 - used));
    output_.resize(used + room);
    ZSTD_outBuffer out{output_.data() + used, room, 0};
    remaining = ZSTD_decompressStream(zstd_->context, &out, &input);
    output_.resize(used + out.pos);
    if (ZSTD_isError(remaining)) {
      throw ProtocolError(std::string("Could not decode compressed gateway frame: ") +
                          ZSTD_getErrorName(remaining));
    }
    if (output_.size() > maxDecodedBytes_) {
      output_.clear();
      output_.shrink_to_fit();
      throw ProtocolError("Compressed gateway frame expands beyond " +
                          std::to_string(maxDecodedBytes_) + " bytes");
    }
    if (remaining == 0) break;                             // frame complete
    // All input is consumed and the decoder left room unused, so it had nothing more to write.
    if (input.pos == input.size && out.pos < room) break;  // input exhausted
    chunk = std::min<std::size_t>(chunk * 2, 64u << 20);
  }
  // An unfinished frame that produced output is an error; one that produced nothing returns
  // nullopt below.
  if (remaining != 0 && !output_.empty()) {
    throw ProtocolError("Compressed gateway frame is incomplete");
  }
  if (remaining == 0 && input.pos != input.size) {
    throw ProtocolError("Compressed gateway message holds more than one frame");
  }
  if (output_.empty()) return std::nullopt;
  return std::string_view(output_);
}

}  // namespace nerix
