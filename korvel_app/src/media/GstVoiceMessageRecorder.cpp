/*
 * Records a voice message through a GStreamer pipeline: a source fragment, converted to 48 kHz
 * mono, metered, Opus-encoded into Ogg and written to a file. start() builds the pipeline and
 * attaches a pad probe after the format element and a bus handler. Both share a Stream, which the
 * streaming threads use to count samples, cut the audio at the duration limit and space out level
 * readings. Stream posts each event to the loop as a closure holding the shared Anchor; onEvent
 * runs there, drops events of older sessions, and turns an end or a failure into finish(), which
 * judges the file and calls onFinished last. stop() sends end-of-stream and arms a timer that
 * finishes anyway; cancel() and the destructor drop the Session, whose destructor sets the
 * pipeline to NULL, and then remove the file.
 */
#include "media/GstVoiceMessageRecorder.hpp"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "lib/Logger.hpp"
#include "lib/TimerHandle.hpp"
#include "media/GstBusSyncHandler.hpp"
#include "media/GstInitialization.hpp"
#include "media/GstPointers.hpp"

namespace nerix {

namespace {

const Logger kRecorderLogger("VoiceMessageRecorder");

constexpr int RECORDING_RATE = 48'000;
// 100 ms in nanoseconds. It is both the meter's reporting interval and the least spacing between
// levels sent to the loop.
constexpr std::int64_t LEVEL_INTERVAL_NS = 100'000'000;
// The element whose output the recorder counts: 48 kHz mono, before the meter and the encoder.
constexpr const char* FORMAT_ELEMENT = "voice-format";
// A day of audio: far beyond any limit, and no overflow when counted in samples.
constexpr std::int64_t LONGEST_LIMIT_SECONDS = 86'400;

// Joins GStreamer's message and its debug detail, for example "Not found (gstfilesrc.c: ...)", and
// falls back to "unknown error" when no GError is given.
std::string errorText(GError* error, const gchar* debug) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (debug != nullptr && *debug != '\0') text += std::string(" (") + debug + ")";
  return text;
}

// Gives an empty view when the element has no factory, so the comparisons below simply fail for
// such elements.
std::string_view factoryName(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr) return {};
  const gchar* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
  return name != nullptr ? name : "";
}

// True when an autoaudiosrc found no device and stands in with a silent test source: recording
// would give silence that sounds like a working microphone.
bool usesStandInSource(GstElement* pipeline) {
  bool standIn = false;
  // Recurses into child bins, because an automatic source keeps the element it picked inside
  // itself.
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  for (bool more = true; more;) {
    switch (gst_iterator_next(elements, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        const auto name = factoryName(element);
        // Only a test source whose direct parent is an autoaudiosrc counts. A test source given
        // directly in the description is taken as meant.
        if (name == "audiotestsrc" || name == "fakesrc") {
          const GstObjectPtr<GstObject> parent(gst_object_get_parent(GST_OBJECT(element)));
          if (parent && GST_IS_ELEMENT(parent.get()) &&
              factoryName(GST_ELEMENT(parent.get())) == "autoaudiosrc") {
            standIn = true;
          }
        }
        // Each OK item holds a reference to the element, so the value is reset before the next
        // item is fetched.
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(elements);
        break;
      // DONE and ERROR both end the walk with what was found so far.
      default:
        more = false;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return standIn;
}

// source ! audioconvert ! audioresample ! capsfilter ! level ! opusenc ! oggmux ! filesink. The
// file's path is set as a property, never parsed as pipeline text. Empty and `error` set when an
// element is missing or the source description is broken.
GstObjectPtr<GstElement> buildPipeline(const std::string& sourceDescription,
                                       const std::filesystem::path& file, bool postLevels,
                                       std::string& error) {
  GError* rawError = nullptr;
  // TRUE ghosts the fragment's unconnected pads, so the bin exposes the single audio output that
  // the chain below links to.
  GstElement* source = gst_parse_bin_from_description(sourceDescription.c_str(), TRUE, &rawError);
  const GErrorPtr parseError(rawError);
  // The new bin is floating. Sinking it makes ownedSource the real owner, so an early return frees
  // it.
  if (source != nullptr) gst_object_ref_sink(source);
  const GstObjectPtr<GstElement> ownedSource(source);
  // A parse error fails the build even when a bin came back, since the parser can return an
  // element while it reports a problem.
  if (parseError || !ownedSource) {
    error = "the audio source cannot be made: " + errorText(parseError.get(), nullptr);
    return {};
  }

  GstObjectPtr<GstElement> pipeline(
      GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("voice-message-recorder"))));
  // gst_bin_add takes a reference, and ownedSource drops its own at return; the extra ref keeps
  // the bin owned by the pipeline alone.
  gst_bin_add(GST_BIN(pipeline.get()), GST_ELEMENT(gst_object_ref(ownedSource.get())));
  GstElement* previous = ownedSource.get();
  for (const auto& [factory, name] :
       std::initializer_list<std::pair<const char*, const char*>>{{"audioconvert", nullptr},
                                                                  {"audioresample", nullptr},
                                                                  {"capsfilter", FORMAT_ELEMENT},
                                                                  {"level", "level"},
                                                                  {"opusenc", "encoder"},
                                                                  {"oggmux", nullptr},
                                                                  {"filesink", "file"}}) {
    // Elements are named only where they are looked up again below. On an early return the partly
    // built pipeline is freed with its local owner.
    GstElement* element = gst_element_factory_make(factory, name);
    if (element == nullptr) {
      error = std::string("GStreamer has no element ") + factory;
      return {};
    }
    gst_bin_add(GST_BIN(pipeline.get()), element);
    // Each element links to the one before it in list order. The sample format is left to
    // negotiation, which is why the probe reads the frame size from caps.
    if (!gst_element_link(previous, element)) {
      error = std::string("cannot link the recording's elements at ") + factory;
      return {};
    }
    previous = element;
  }

  const GstObjectPtr<GstElement> format(
      gst_bin_get_by_name(GST_BIN(pipeline.get()), FORMAT_ELEMENT));
  // The capsfilter fixes the rate and channel count only, forcing audioresample and audioconvert
  // to produce 48 kHz mono whatever the source gives.
  const GstCapsPtr caps(gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, RECORDING_RATE,
                                            "channels", G_TYPE_INT, 1, nullptr));
  g_object_set(format.get(), "caps", caps.get(), nullptr);
  const GstObjectPtr<GstElement> level(gst_bin_get_by_name(GST_BIN(pipeline.get()), "level"));
  // Without an onLevel callback the meter still runs but posts nothing, so no level messages reach
  // the bus.
  g_object_set(level.get(), "interval", static_cast<guint64>(LEVEL_INTERVAL_NS), "post-messages",
               postLevels ? TRUE : FALSE, nullptr);
  const GstObjectPtr<GstElement> encoder(gst_bin_get_by_name(GST_BIN(pipeline.get()), "encoder"));
  // Sets the enum property by its nick, so the code does not depend on the enum's numeric value.
  gst_util_set_object_arg(G_OBJECT(encoder.get()), "audio-type", "voice");
  const GstObjectPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "file"));
  g_object_set(sink.get(), "location", file.c_str(), nullptr);
  return pipeline;
}

// The first channel's loudness from a `level` message: its RMS in dB as 0..1 of full scale.
std::optional<float> levelOf(GstMessage* message) {
  const GstStructure* structure = gst_message_get_structure(message);
  if (structure == nullptr || !gst_structure_has_name(structure, "level")) return std::nullopt;
  const GValue* rms = gst_structure_get_value(structure, "rms");
  // `level` reports per-channel values in a GValueArray, which GLib marks deprecated.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (rms == nullptr || !G_VALUE_HOLDS(rms, g_value_array_get_type())) return std::nullopt;
  const auto* channels = static_cast<const GValueArray*>(g_value_get_boxed(rms));
  if (channels == nullptr || channels->n_values == 0 ||
      !G_VALUE_HOLDS_DOUBLE(&channels->values[0])) {
    return std::nullopt;
  }
  const double decibels = g_value_get_double(&channels->values[0]);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const double amplitude = std::pow(10.0, decibels / 20.0);
  // dB to linear amplitude: -20 dB gives 0.1 and 0 dB gives 1.0. Silence at -inf dB gives 0, and a
  // NaN reading is reported as 0.
  return std::isfinite(amplitude) ? static_cast<float>(std::clamp(amplitude, 0.0, 1.0)) : 0.0f;
}

}  // namespace

// Shared by every posted closure. The recorder's destructor clears the pointer, so closures that
// run later do nothing.
struct GstVoiceMessageRecorder::Anchor {
  // Read and cleared on the loop only.
  GstVoiceMessageRecorder* recorder;
};

// What the streaming threads count and report for one recording.
struct GstVoiceMessageRecorder::Stream {
  Stream(PostToLoop post, std::shared_ptr<Anchor> owner, std::uint64_t session, std::uint64_t limit,
         bool levels)
      : postToLoop(std::move(post)),
        anchor(std::move(owner)),
        sessionId(session),
        limitSamples(limit),
        wantsLevels(levels) {}

  // Any thread: has the loop run `kind` for this recording, while the recorder lives.
  void post(EventKind kind, std::string text = {}, float level = 0) const {
    // The closure holds the anchor by value, so it stays valid even if the recorder is gone when
    // the loop runs it.
    postToLoop([anchor = anchor, id = sessionId, kind, text = std::move(text), level] {
      if (anchor->recorder != nullptr) anchor->recorder->onEvent(id, kind, text, level);
    });
  }

  // Only the first error is kept, since later errors usually follow from it. start() prefers this
  // text to its generic reasons.
  void rememberError(const std::string& text) {
    const std::lock_guard lock(errorMutex);
    if (firstError.empty()) firstError = text;
  }
  std::string error() {
    const std::lock_guard lock(errorMutex);
    return firstError;
  }

  // A bus message, on the thread that posted it.
  void onMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        post(EventKind::Ended);
        break;
      case GST_MESSAGE_ERROR: {
        GError* rawError = nullptr;
        gchar* rawDebug = nullptr;
        gst_message_parse_error(message, &rawError, &rawDebug);
        const GErrorPtr error(rawError);
        const GCharPtr debug(rawDebug);
        const auto text = errorText(error.get(), debug.get());
        rememberError(text);
        post(EventKind::Failed, text);
        break;
      }
      case GST_MESSAGE_ELEMENT: {
        if (!wantsLevels) break;
        const auto level = levelOf(message);
        if (!level) break;
        // At most one level per interval reaches the loop, even when audio runs faster than real
        // time.
        const std::int64_t now = g_get_monotonic_time() * 1'000;
        auto last = lastLevelNs.load();
        // If two threads race, only the one whose exchange succeeds posts. A level arriving 40 ms
        // after the last is dropped; one at 100 ms passes.
        if (now - last < LEVEL_INTERVAL_NS || !lastLevelNs.compare_exchange_strong(last, now)) {
          break;
        }
        post(EventKind::Level, {}, *level);
        break;
      }
      default:
        break;
    }
  }

  // A buffer or event leaving the format element, on its streaming thread: counts the samples
  // and cuts the audio at the limit.
  GstPadProbeReturn onData(GstPadProbeInfo* info) {
    // Downstream events pass unchanged; a caps event gives the negotiated frame size, for example
    // 4 bytes for F32 mono or 2 for S16 mono.
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
      GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
      if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstAudioInfo audio;
        if (caps != nullptr && gst_audio_info_from_caps(&audio, caps)) {
          bytesPerFrame = static_cast<std::uint64_t>(GST_AUDIO_INFO_BPF(&audio));
        }
      }
      return GST_PAD_PROBE_OK;
    }
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) == 0) return GST_PAD_PROBE_OK;
    // After the limit every further buffer is dropped, so nothing past it reaches the encoder
    // while end-of-stream is on its way.
    if (limitReached) return GST_PAD_PROBE_DROP;
    const auto frameBytes = bytesPerFrame.load();
    // Before caps are known no frame size exists, so such buffers pass uncounted.
    if (frameBytes == 0) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const auto frames = gst_buffer_get_size(buffer) / frameBytes;
    const auto counted = samples.load();
    // room never underflows. For example, with a 60 s limit of 2,880,000 samples, 2,879,000
    // counted and a 1,920-frame buffer, room is 1,000 and the buffer is cut.
    const auto room = limitSamples - std::min(counted, limitSamples);
    if (frames < room) {
      samples = counted + frames;
      return GST_PAD_PROBE_OK;
    }
    limitReached = true;
    samples = limitSamples;
    post(EventKind::LimitReached);
    // A buffer that exactly fills the limit passes whole.
    if (frames == room) return GST_PAD_PROBE_OK;
    if (room == 0) return GST_PAD_PROBE_DROP;
    // Only the part of the buffer up to the limit goes on.
    GstBuffer* cut = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, 0, room * frameBytes);
    // The copy's duration is rescaled to the frames kept: 1,000 frames at 48 kHz is about 20.8 ms.
    GST_BUFFER_DURATION(cut) = gst_util_uint64_scale_int(room, GST_SECOND, RECORDING_RATE);
    gst_buffer_unref(buffer);
    // The probe hands the copy on in place of the original, whose reference was dropped just
    // above.
    GST_PAD_PROBE_INFO_DATA(info) = cut;
    return GST_PAD_PROBE_OK;
  }

  const PostToLoop postToLoop;
  const std::shared_ptr<Anchor> anchor;
  const std::uint64_t sessionId;
  const std::uint64_t limitSamples;
  const bool wantsLevels;
  std::atomic<std::uint64_t> bytesPerFrame{0};
  // Samples of 48 kHz mono audio that went on to the encoder.
  std::atomic<std::uint64_t> samples{0};
  std::atomic<bool> limitReached{false};
  // Starts far in the past, so the first level always passes the interval check.
  std::atomic<std::int64_t> lastLevelNs{std::numeric_limits<std::int64_t>::min() / 2};
  std::mutex errorMutex;
  std::string firstError;
};

// One recording under way, on the loop.
struct GstVoiceMessageRecorder::Session {
  Session(std::uint64_t sessionId, std::filesystem::path output,
          VoiceRecordingCallbacks sessionCallbacks, std::shared_ptr<Stream> sessionStream)
      : id(sessionId),
        file(std::move(output)),
        callbacks(std::move(sessionCallbacks)),
        stream(std::move(sessionStream)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The pipeline stops before anything else goes: once it is NULL no streaming thread runs and
  // the file is closed.
  ~Session() {
    stopTimer.cancel();
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // The bus handler goes only after the pipeline is NULL, so no message arrives while it is
    // being removed.
    bus.reset();
  }

  const std::uint64_t id;
  const std::filesystem::path file;
  VoiceRecordingCallbacks callbacks;
  const std::shared_ptr<Stream> stream;
  GstObjectPtr<GstElement> pipeline;
  std::optional<GstBusSyncHandler> bus;
  TimerHandle stopTimer;
  bool stopping = false;
  bool reachedLimit = false;
};

GstVoiceMessageRecorder::GstVoiceMessageRecorder(PostToLoop post, Scheduler& scheduler,
                                                 std::string sourceDescription)
    : post_(std::move(post)),
      scheduler_(scheduler),
      sourceDescription_(std::move(sourceDescription)),
      anchor_(std::make_shared<Anchor>(Anchor{this})) {}

// Clearing the anchor first means events and failure callbacks already posted find no recorder and
// do nothing.
GstVoiceMessageRecorder::~GstVoiceMessageRecorder() {
  anchor_->recorder = nullptr;
  cancel();
}

void GstVoiceMessageRecorder::start(std::filesystem::path file, std::chrono::seconds maxDuration,
                                    VoiceRecordingCallbacks callbacks) {
  if (session_) throw std::logic_error("a voice message is already being recorded");
  // Limits are clamped to 1 s..1 day, so a zero limit still records 48,000 samples, and a day is
  // 4,147,200,000 samples, far within 64 bits.
  const auto seconds = std::clamp<std::int64_t>(maxDuration.count(), 1, LONGEST_LIMIT_SECONDS);
  // Each session gets a new id, so events still posted by an earlier recording's threads are
  // dropped by onEvent.
  auto stream = std::make_shared<Stream>(post_, anchor_, ++lastSessionId_,
                                         static_cast<std::uint64_t>(seconds) * RECORDING_RATE,
                                         static_cast<bool>(callbacks.onLevel));
  auto session =
      std::make_unique<Session>(lastSessionId_, std::move(file), std::move(callbacks), stream);

  // A failure to start reaches the caller on the loop, as every other result does.
  const auto fail = [&](std::string detail) {
    const auto path = session->file;
    auto onFinished = std::move(session->callbacks.onFinished);
    session.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    kRecorderLogger.warn("Recording could not start:", detail);
    post_([anchor = anchor_, onFinished = std::move(onFinished),
           result = VoiceRecording::failed(VoiceRecordingError::CouldNotStart, std::move(detail))] {
      if (anchor->recorder != nullptr && onFinished) onFinished(result);
    });
  };

  if (!initializeGstreamer()) return fail("GStreamer cannot be used");
  std::string error;
  session->pipeline = buildPipeline(sourceDescription_, session->file,
                                    static_cast<bool>(session->callbacks.onLevel), error);
  if (!session->pipeline) return fail(error);

  const GstObjectPtr<GstElement> format(
      gst_bin_get_by_name(GST_BIN(session->pipeline.get()), FORMAT_ELEMENT));
  const GstObjectPtr<GstPad> formatOutput(gst_element_get_static_pad(format.get(), "src"));
  // The probe's data is a heap copy of the shared_ptr, freed by the destroy notify, so Stream
  // lives as long as the probe does.
  gst_pad_add_probe(
      formatOutput.get(),
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        return (*static_cast<std::shared_ptr<Stream>*>(data))->onData(info);
      },
      std::make_unique<std::shared_ptr<Stream>>(stream).release(),
      [](gpointer data) {
        const std::unique_ptr<std::shared_ptr<Stream>> owned(
            static_cast<std::shared_ptr<Stream>*>(data));
      });
  session->bus.emplace(session->pipeline.get(),
                       [stream](GstMessage* message) { stream->onMessage(message); });

  const auto because = [&](const char* fallback) {
    const auto text = stream->error();
    return text.empty() ? std::string(fallback) : text;
  };
  if (gst_element_set_state(session->pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    return fail(because("the audio source cannot be opened"));
  }
  if (usesStandInSource(session->pipeline.get())) return fail("no microphone was found");
  if (gst_element_set_state(session->pipeline.get(), GST_STATE_PLAYING) ==
      GST_STATE_CHANGE_FAILURE) {
    return fail(because("the recording cannot start"));
  }
  kRecorderLogger.debug("Recording started");
  // The recorder takes the session only after every step succeeded.
  session_ = std::move(session);
}

void GstVoiceMessageRecorder::stop() {
  // A second stop, or a stop after the limit already stopped, does nothing.
  if (!session_ || session_->stopping) return;
  session_->stopping = true;
  // The end of stream runs through the encoder and the muxer, which complete the file, before
  // the pipeline reports it.
  gst_element_send_event(session_->pipeline.get(), gst_event_new_eos());
  // If end-of-stream never comes back, the timer finishes with what was written and treats it as a
  // success.
  session_->stopTimer = scheduler_.schedule(STOP_GRACE_MS, [this] {
    kRecorderLogger.warn("The recording did not end in time; keeping what was written");
    finish(std::nullopt);
  });
}

void GstVoiceMessageRecorder::cancel() {
  if (!session_) return;
  const auto file = session_->file;
  // Destroying the session sets the pipeline to NULL, so the file is closed before it is removed.
  // No callback runs.
  session_.reset();
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  kRecorderLogger.debug("Recording cancelled");
}

void GstVoiceMessageRecorder::onEvent(std::uint64_t sessionId, EventKind kind,
                                      const std::string& text, float level) {
  // Events for a session that has ended or been replaced are ignored.
  if (!session_ || session_->id != sessionId) return;
  switch (kind) {
    case EventKind::Ended:
      finish(std::nullopt);
      return;
    case EventKind::Failed:
      finish(text);
      return;
    case EventKind::LimitReached:
      // The flag is set before stop(), so the later Ended event reports that the recording was cut
      // at the limit.
      session_->reachedLimit = true;
      stop();
      return;
    case EventKind::Level:
      // A copy: the callback may end the recording or the recorder.
      if (auto onLevel = session_->callbacks.onLevel) onLevel(level);
      return;
  }
}

void GstVoiceMessageRecorder::finish(std::optional<std::string> failure) {
  // session_ is emptied before the callback runs, so the callback may start a new recording.
  auto session = std::move(session_);
  const auto file = session->file;
  const auto samples = session->stream->samples.load();
  const bool reachedLimit = session->reachedLimit;
  auto onFinished = std::move(session->callbacks.onFinished);
  // Destroying the session stops the pipeline and closes the file before its size is read.
  session.reset();

  std::error_code sizeError;
  const auto bytes = std::filesystem::file_size(file, sizeError);
  const auto result = [&] {
    // A failure before any sample was counted is reported as CouldNotStart; a failure after that
    // is reported as Failed.
    if (failure) {
      return VoiceRecording::failed(
          samples == 0 ? VoiceRecordingError::CouldNotStart : VoiceRecordingError::Failed,
          std::move(*failure));
    }
    if (samples == 0 || sizeError || bytes == 0) {
      return VoiceRecording::failed(VoiceRecordingError::Empty, "no audio reached the file");
    }
    return VoiceRecording::recorded(file, bytes, reachedLimit);
  }();
  if (result.succeeded()) {
    // Whole seconds by integer division: 100,000 samples logs as 2 s.
    kRecorderLogger.debug("Recorded", static_cast<std::uint64_t>(samples / RECORDING_RATE), "s,",
                          bytes, "bytes");
  } else {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    kRecorderLogger.warn("Recording failed:", result.detail());
  }
  // Last: the callback may destroy the recorder.
  if (onFinished) onFinished(result);
}

}  // namespace nerix
