// Voice messages recorded through GStreamer (a generated tone stands in for the microphone) and
// sent against a real local instance: the pending message, then the service's copy with the
// voice flag, the length and a waveform.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <string>

#include "ClientCore.hpp"
#include "actions/VoiceMessageActionCreators.hpp"
#include "korvel_app/messages/SignedInCoreRig.hpp"
#include "lib/ChannelMessages.hpp"
#include "stores/MessageStore.hpp"
#include "stores/ToastStore.hpp"

namespace nerix {
namespace {

namespace json = boost::json;

using testing::GENERAL;

class VoiceMessageTest : public testing::SignedInCoreTest {
 protected:
  // 15 buffers of 0.1 s of a 440 Hz tone, then the source ends.
  VoiceMessageTest()
      : SignedInCoreTest([](ClientCore::Options& options) {
          options.voiceSource =
              "audiotestsrc wave=sine freq=440 num-buffers=15 samplesperbuffer=4410";
        }) {}
  MessageRecordPtr newestShown() {
    return core->messages().getCachedMessages(GENERAL)->toArray().back();
  }
};

TEST_F(VoiceMessageTest, ARecordingIsSentAsAVoiceMessageWithItsLengthAndWaveform) {
  ASSERT_TRUE(core->canRecordVoice());
  const auto before = newestShown()->id();
  // The answer is held so that the pending message can be looked at.
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "delay",
               "delay_ms": 300, "times": 1})");
  ASSERT_TRUE(core->voiceMessages().startRecording(GENERAL));
  EXPECT_EQ(core->voiceMessages().recordingChannel(), GENERAL);
  // A second recording waits for the first.
  EXPECT_FALSE(core->voiceMessages().startRecording(GENERAL));

  run([&] { return newestShown()->id() != before; });
  const auto pending = newestShown();
  EXPECT_FALSE(core->voiceMessages().recordingChannel());
  ASSERT_EQ(pending->attachments().size(), 1u);
  EXPECT_EQ(pending->attachments().at(0).at("title"), "Voice Message");
  EXPECT_EQ(pending->flags() & 8192, 8192);

  run([&] { return newestShown()->state() == "SENT" && newestShown()->id() != pending->id(); });
  const auto sent =
      control
          .get("/api/v1/channels/" + GENERAL.toString() + "/messages?limit=1", testing::GRACE_TOKEN)
          .json()
          .at(0);
  EXPECT_EQ(sent.at("flags").to_number<std::int64_t>() & 8192, 8192);
  const auto& file = sent.at("attachments").at(0);
  EXPECT_TRUE(std::string(file.at("filename").as_string()).starts_with("voice-message-"));
  EXPECT_EQ(file.at("content_type"), "audio/ogg");
  // 1.5 s of audio counts as two whole seconds; the waveform has one value per 100 ms.
  EXPECT_EQ(file.at("duration_secs").to_number<double>(), 2);
  EXPECT_FALSE(file.at("waveform").as_string().empty());
  EXPECT_TRUE(core->toasts().toasts().empty());
}

}  // namespace
}  // namespace nerix
