/*
 * Tests GatewayFrameDecoder, which turns a gateway frame and its binary flag into the JSON text it
 * carries, or into nothing when no message is complete. In "none" mode both kinds of frame pass
 * through as text. In "zstd-stream" mode each binary frame is decompressed on its own, and text
 * frames pass unchanged. Construction rejects other modes, and decoding throws NerixError on
 * corrupt, truncated, concatenated or oversized input.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>

#include "lib/GatewayFrameDecoder.hpp"
#include "lib/NerixError.hpp"

namespace nerix {
namespace {

// Compresses one whole frame at level 3, sizing the buffer with ZSTD_compressBound and trimming it
// to the bytes actually written.
std::string compress(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const auto size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  out.resize(size);
  return out;
}

// Returns the message of a NerixError thrown by run, or an empty string if nothing is thrown;
// other exceptions propagate.
std::string messageOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const NerixError& error) {
    return error.what();
  }
  return "";
}

TEST(GatewayFrameDecoder, PlainModeTakesTextAndReadsBinaryAsText) {
  GatewayFrameDecoder decoder("none");
  EXPECT_EQ(decoder.decode(R"({"op":11})", false), R"({"op":11})");
  EXPECT_EQ(decoder.decode(R"({"op":11})", true), R"({"op":11})");
}

TEST(GatewayFrameDecoder, ZstdModeDecodesEachFrameOnItsOwn) {
  GatewayFrameDecoder decoder("zstd-stream");
  const std::string first = R"({"op":10,"d":{"heartbeat_interval":41250}})";
  const std::string second(300000, 'x');
  EXPECT_EQ(decoder.decode(compress(first), true), first);
  EXPECT_EQ(decoder.decode(compress(second), true), second);
  // Text frames pass as they are.
  EXPECT_EQ(decoder.decode(R"({"op":11})", false), R"({"op":11})");
  // A frame that decodes to nothing carries no message yet.
  EXPECT_EQ(decoder.decode(compress(""), true), std::nullopt);
}

TEST(GatewayFrameDecoder, RefusesWhatItCannotDecode) {
  EXPECT_EQ(messageOf([] { GatewayFrameDecoder decoder("gzip"); }),
            "Unsupported compression type: gzip");
  GatewayFrameDecoder decoder("zstd-stream");
  EXPECT_NE(messageOf([&] { decoder.decode("definitely not zstd", true); }), "");
  std::string varied;
  // Varied letters keep the compressed form long enough that cutting one byte still leaves some
  // output decodable.
  for (int i = 0; i < 200000; ++i) varied += static_cast<char>('a' + (i * 7919 % 26));
  const auto whole = compress(varied);
  // Cut short after some output: the message is incomplete, not pending.
  EXPECT_EQ(messageOf([&] { decoder.decode(whole.substr(0, whole.size() - 1), true); }),
            "Compressed gateway frame is incomplete");
  // Two whole frames joined into one binary frame are also refused.
  EXPECT_NE(messageOf([&] { decoder.decode(whole + whole, true); }), "");
  // A good frame still decodes after the failures.
  EXPECT_EQ(decoder.decode(compress("{}"), true), "{}");
}

TEST(GatewayFrameDecoder, ABombIsRefusedAtTheBound) {
  GatewayFrameDecoder decoder("zstd-stream", 1 << 20);
  // 64 MiB of zeros compresses to under 64 KiB yet expands past the 1 << 20 = 1048576-byte bound
  // set at construction.
  const auto bomb = compress(std::string(64 << 20, '\0'));
  ASSERT_LT(bomb.size(), 64u << 10);
  EXPECT_EQ(messageOf([&] { decoder.decode(bomb, true); }),
            "Compressed gateway frame expands beyond 1048576 bytes");
  const auto fits = std::string(1 << 20, 'a');
  // Output of exactly the bound is still accepted.
  EXPECT_EQ(decoder.decode(compress(fits), true)->size(), fits.size());
}

}  // namespace
}  // namespace nerix
