/*
 * Registers three page actions on the voice-message recorder: voice.start reads a channel id,
 * refuses when the device can't record and reports what startRecording returns as "ok", while
 * voice.stop and voice.cancel ignore their arguments and forward to the recorder.
 */
#include "components/VoiceMessageViewActions.hpp"

#include "ClientCore.hpp"
#include "actions/VoiceMessageActionCreators.hpp"
#include "lib/NerixError.hpp"

namespace nerix::VoiceMessageViewActions {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;
using namespace ActionArguments;

void addTo(ClientCore& core, const ActionTable& add) {
  add("voice.start", [&core](value args) -> asio::awaitable<value> {
    const auto channelId = requireId(argumentsOf(args, "voice.start"), "voice.start", "channelId");
    // Checked after the arguments are read, so a missing channelId is reported before a missing
    // microphone.
    if (!core.canRecordVoice()) throw InvalidStateError("voice.start: no microphone");
    co_return object{{"ok", core.voiceMessages().startRecording(channelId)}};
  });
  add("voice.stop", [&core](value) -> asio::awaitable<value> {
    core.voiceMessages().stopRecording();
    co_return ok();
  });
  add("voice.cancel", [&core](value) -> asio::awaitable<value> {
    core.voiceMessages().cancelRecording();
    co_return ok();
  });
}

}  // namespace nerix::VoiceMessageViewActions
