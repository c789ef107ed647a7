/*
 * Carries a voice recording from start to send. startRecording prepares the private directory,
 * marks the channel and starts the recorder with callbacks. When the recorder finishes, the
 * channel is cleared. A failure shows a toast; a success goes through the decoder for length and
 * waveform, then to send, which uploads the file and spawns the message send. channel_ feeds
 * recordingChannel, and changes_ tells subscribers whenever it changes.
 */
#include "actions/VoiceMessageActionCreators.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include "actions/MessageActionCreators.hpp"
#include "actions/UploadLimits.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/Scheduler.hpp"
#include "lib/UploadFile.hpp"
#include "lib/VoiceWaveform.hpp"
#include "media/VoiceMessageDecoder.hpp"
#include "media/VoiceMessageRecorder.hpp"
#include "stores/ToastStore.hpp"

namespace nerix {

VoiceMessageActionCreators::VoiceMessageActionCreators(Parts parts, std::filesystem::path directory,
                                                       Logger logger)
    : parts_(parts), directory_(std::move(directory)), logger_(std::move(logger)) {}

VoiceMessageActionCreators::~VoiceMessageActionCreators() {
  // Any recording under way is cancelled here, since its callbacks capture this object.
  parts_.recorder.cancel();
}

bool VoiceMessageActionCreators::startRecording(Snowflake channelId) {
  // Refuses both while this object tracks a channel and while the recorder reports that it is
  // recording.
  if (channel_ || parts_.recorder.isRecording()) return false;
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  // owner_all with replace leaves only the owner with any access to the directory. Errors from
  // this call and the previous one are collected in `error` and not acted on here.
  std::filesystem::permissions(directory_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  // A generated name: nothing the user typed becomes part of a path.
  auto file = directory_ / ("voice-" + std::to_string(nextFile_++) + ".ogg");
  // nextFile_ grows with each start, so names within one run do not repeat: voice-1.ogg,
  // voice-2.ogg.
  channel_ = channelId;
  // Subscribers are told before the recorder starts, so the recording channel is visible at once.
  changes_.notifyChanged();
  VoiceRecordingCallbacks callbacks;
  callbacks.onFinished = [this, channelId](const VoiceRecording& recording) {
    // The channel is cleared first, on success and on failure alike, so a new recording can start
    // from this point on.
    channel_.reset();
    changes_.notifyChanged();
    if (!recording.succeeded()) {
      logger_.warn("Voice recording ended without a file:", recording.detail());
      parts_.toasts.show(RECORDING_FAILED);
      return;
    }
    const auto path = recording.file();
    const auto bytes = recording.bytes();
    // path and bytes are copied into the decoder's callback, because `recording` is only a
    // reference held for this call.
    parts_.decoder.decode(path, [this, channelId, path, bytes](const VoiceWaveform& measured) {
      send(channelId, path, bytes, measured);
    });
  };
  parts_.recorder.start(std::move(file),
                        std::chrono::seconds(parts_.limits.maxVoiceMessageSeconds()),
                        std::move(callbacks));
  return true;
}

void VoiceMessageActionCreators::stopRecording() {
  parts_.recorder.stop();
}

void VoiceMessageActionCreators::cancelRecording() {
  // The channel is reset and subscribers are notified only when one was set, so cancelling while
  // idle raises no change.
  parts_.recorder.cancel();
  if (channel_) {
    channel_.reset();
    changes_.notifyChanged();
  }
}

void VoiceMessageActionCreators::send(Snowflake channelId, const std::filesystem::path& file,
                                      std::uint64_t bytes, const VoiceWaveform& measured) {
  std::string name("voice-message-");
  // The upload name takes the scheduler clock in milliseconds, separate from the generated file
  // name on disk.
  name.append(std::to_string(parts_.scheduler.nowMs())).append(".ogg");
  // The client's own copy: deleted once the message no longer needs it.
  auto upload = UploadFile::temporary(file, std::move(name), "audio/ogg", bytes);
  std::vector<UploadFilePtr> files{std::move(upload)};
  auto attachments = parts_.uploads.createAndStartUploads(channelId, std::move(files));
  // When no attachment can be created, nothing is sent and no toast is shown.
  if (attachments.empty()) return;
  auto& attachment = attachments.front();
  attachment.isVoiceMessage = true;
  attachment.duration = measured.durationSeconds;
  // An empty measured waveform leaves the attachment's waveform as it was.
  if (!measured.waveform.empty()) attachment.waveform = measured.waveform;
  // The send is spawned into the coroutine scope rather than awaited, because this runs inside the
  // decoder's callback; the text labels its failure.
  parts_.scope.spawn("Failed to send a voice message",
                     parts_.messages.sendAttachments(channelId, std::move(attachments),
                                                     MessageActionCreators::VOICE_MESSAGE));
}

}  // namespace nerix
