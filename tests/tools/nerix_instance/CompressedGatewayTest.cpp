/*
 * Checks the zstd-stream gateway transport. With compress=zstd-stream, each server message is a
 * binary frame that holds exactly one complete Zstandard frame, and its content is the same JSON a
 * plain connection receives; client frames stay text. Other compress values are closed with 4002.
 * Dispatches scripted through /_control/gateway while no socket is connected are replayed,
 * compressed, on resume. The send_raw action puts bytes on the socket unchanged.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include "InstanceTest.hpp"
#include "TestGatewayClient.hpp"

namespace nerix::instance::test {
namespace {

namespace json = boost::json;
using CompressedGatewayTest = InstanceTest;

constexpr std::string_view kCompressedTarget = "/gateway?v=1&encoding=json&compress=zstd-stream";

// Decodes a binary frame that must hold exactly one complete Zstandard frame.
json::value decodeFrame(const TestGatewayClient::RawFrame& frame) {
  EXPECT_TRUE(frame.binary);
  // Equal sizes mean the message is one whole frame, with nothing after it and nothing cut off.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.bytes.data(), frame.bytes.size()),
            frame.bytes.size());
  const auto size = ZSTD_getFrameContentSize(frame.bytes.data(), frame.bytes.size());
  // The frame must state its content size in its header. Without it the helper returns null JSON,
  // so the caller's comparisons fail instead of the decompression guessing a buffer size.
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return nullptr;
  std::string text(size, '\0');
  const auto written =
      ZSTD_decompress(text.data(), text.size(), frame.bytes.data(), frame.bytes.size());
  if (ZSTD_isError(written) != 0) return nullptr;
  // The buffer was sized from the header, and resizing to what was actually written trims any
  // difference.
  text.resize(written);
  return json::parse(text);
}

json::value nextDecoded(TestGatewayClient& gateway) {
  const auto frame = gateway.nextRaw();
  // Yields null JSON when no frame arrives, so callers' checks fail instead of the test crashing.
  return frame ? decodeFrame(*frame) : json::value(nullptr);
}

void act(TestHttpClient& client, const std::string& action) {
  const auto result = client.request("POST", "/_control/gateway", action);
  // A fatal assertion inside this helper ends only the helper, so callers keep running after a
  // failed action.
  ASSERT_EQ(result.status, 200u) << result.body;
}

TEST_F(CompressedGatewayTest, EveryServerFrameIsOneZstdFrameOfTheSameJson) {
  TestGatewayClient plain(instance.port());
  TestGatewayClient compressed(instance.port(), kCompressedTarget);
  const auto plainHello = plain.next();
  // The first compressed frame must decode to the same parsed JSON as the plain connection's first
  // frame.
  EXPECT_EQ(nextDecoded(compressed), plainHello);

  // Client frames stay text.
  compressed.send(json::object{{"op", 2}, {"d", json::object{{"token", kAdaToken}}}});
  const auto ready = nextDecoded(compressed);
  EXPECT_EQ(text(ready, "t"), "READY");
  // READY takes sequence 1, so the scripted dispatch below is expected at 2.
  EXPECT_EQ(member(ready, "s"), 1);
  EXPECT_EQ(text(member(member(ready, "d"), "user"), "username"), "ada");
  plain.send(json::object{{"op", 2}, {"d", json::object{{"token", kAdaToken}}}});
  ASSERT_FALSE(plain.waitFor(0, "READY").is_null());

  compressed.send(json::object{{"op", 1}, {"d", 1}});
  // The op 1 frame is answered with op 11, and that answer is compressed too.
  EXPECT_EQ(member(nextDecoded(compressed), "op"), 11);

  // A scripted dispatch reaches both sockets with the same payload and the next sequence.
  act(client, R"({"action":"dispatch","t":"USER_NOTE_UPDATE","d":{"id":"1","note":"hi"}})");
  const auto viaPlain = plain.waitFor(0, "USER_NOTE_UPDATE");
  const auto viaZstd = nextDecoded(compressed);
  EXPECT_EQ(member(viaZstd, "d"), member(viaPlain, "d"));
  EXPECT_EQ(member(viaZstd, "s"), 2);
  EXPECT_EQ(text(viaZstd, "t"), "USER_NOTE_UPDATE");
}

TEST_F(CompressedGatewayTest, OtherCompressionsAreRefusedWith4002) {
  TestGatewayClient gateway(instance.port(), "/gateway?v=1&encoding=json&compress=zlib-stream");
  EXPECT_EQ(gateway.waitForClose(), 4002);
}

TEST_F(CompressedGatewayTest, ScriptedDispatchesAreKeptForAResume) {
  TestGatewayClient first(instance.port());
  const std::string sessionId = text(member(first.identify(kAdaToken), "d"), "session_id");
  // The drop action closes the socket with code 0, but the server keeps the session so it can be
  // resumed.
  act(client, R"({"action":"drop"})");
  EXPECT_EQ(first.waitForClose(), 0);
  // Sent while no socket is open, this dispatch is buffered for the session.
  act(client, R"({"action":"dispatch","t":"CHANNEL_PINS_ACK","d":{"channel_id":"5"}})");

  TestGatewayClient second(instance.port(), kCompressedTarget);
  ASSERT_EQ(member(nextDecoded(second), "op"), 10);
  // Resuming from seq 1 replays everything after READY: the buffered dispatch as s 2, followed by
  // RESUMED.
  second.send(json::object{
      {"op", 6}, {"d", json::object{{"token", kAdaToken}, {"session_id", sessionId}, {"seq", 1}}}});
  const auto replayed = nextDecoded(second);
  EXPECT_EQ(text(replayed, "t"), "CHANNEL_PINS_ACK");
  EXPECT_EQ(member(replayed, "s"), 2);
  EXPECT_EQ(text(nextDecoded(second), "t"), "RESUMED");
}

TEST_F(CompressedGatewayTest, RawFramesGoOutExactlyAsGiven) {
  TestGatewayClient gateway(instance.port());
  ASSERT_FALSE(gateway.next().is_null());  // HELLO
  // "not json" and the bytes 0x28 0xB5 0x2F 0xFD (a Zstandard magic number and nothing else).
  act(client, R"({"action":"send_raw","binary":false,"data_base64":"bm90IGpzb24="})");
  // The binary payload is only a compression magic number; it must arrive as is, not be decoded or
  // re-framed.
  act(client, R"({"action":"send_raw","binary":true,"data_base64":"KLUv/Q=="})");
  const auto textFrame = gateway.nextRaw();
  ASSERT_TRUE(textFrame);
  EXPECT_FALSE(textFrame->binary);
  EXPECT_EQ(textFrame->bytes, "not json");
  const auto binaryFrame = gateway.nextRaw();
  ASSERT_TRUE(binaryFrame);
  EXPECT_TRUE(binaryFrame->binary);
  EXPECT_EQ(binaryFrame->bytes, std::string("\x28\xb5\x2f\xfd"));

  // Each of these is refused with 400: data missing, binary not a boolean, invalid base64, a
  // dispatch without t, and a dispatch without d.
  const char* bad[] = {
      R"({"action":"send_raw","binary":true})",
      R"({"action":"send_raw","binary":"yes","data_base64":"KLUv/Q=="})",
      R"({"action":"send_raw","binary":true,"data_base64":"***"})",
      R"({"action":"dispatch","d":{}})",
      R"({"action":"dispatch","t":"X"})",
  };
  for (const char* action : bad) {
    EXPECT_EQ(client.request("POST", "/_control/gateway", action).status, 400u) << action;
  }
}

}  // namespace
}  // namespace nerix::instance::test
