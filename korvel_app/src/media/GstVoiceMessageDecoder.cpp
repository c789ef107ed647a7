/*
 * Decodes a voice message file into a waveform through a GStreamer pipeline and reports the result
 * on the loop. The pipeline runs filesrc, decodebin, audioconvert, audioresample and an appsink at
 * 48 kHz interleaved 32-bit float. decode builds a Job, owned by jobs_ under its id, and a Stream
 * that GStreamer's threads share through heap copies of a shared_ptr; those threads reach the
 * decoder only by posting through postEnd. finish is the single end of a job, reached from end of
 * stream, an error, either timeout or a setup failure. It removes the job, stops the pipeline and
 * hands done the built waveform or an estimate from the file size.
 */
#include "media/GstVoiceMessageDecoder.hpp"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/Logger.hpp"
#include "lib/TimerHandle.hpp"
#include "lib/VoiceWaveformBuilder.hpp"
#include "media/GstBusSyncHandler.hpp"
#include "media/GstInitialization.hpp"
#include "media/GstPointers.hpp"

namespace nerix {

namespace {

const Logger kDecoderLogger("VoiceMessageDecoder");

// Every sample that reaches the appsink is resampled to this rate, the same rate the builder is
// given.
constexpr int DECODING_RATE = 48'000;

bool isAudio(GstPad* pad) {
  GstCapsPtr caps(gst_pad_get_current_caps(pad));
  // Current caps exist only after negotiation; otherwise the pad's possible caps are queried. The
  // name of the first structure alone decides.
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  if (!caps || gst_caps_get_size(caps.get()) == 0) return false;
  const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
  return name != nullptr && g_str_has_prefix(name, "audio/");
}

template <typename T>
void freeShared(gpointer data) {
  // Deletes a heap shared_ptr that was handed to GLib, releasing one reference to the Stream.
  const std::unique_ptr<std::shared_ptr<T>> owned(static_cast<std::shared_ptr<T>*>(data));
}

}  // namespace

struct GstVoiceMessageDecoder::Anchor {
  // Read and cleared on the loop only.
  GstVoiceMessageDecoder* decoder;
};

// What GStreamer's threads do for one decode: link the first audio stream, measure its samples
// and report the end.
struct GstVoiceMessageDecoder::Stream {
  Stream(PostToLoop post, std::shared_ptr<Anchor> owner, std::uint64_t job)
      : postToLoop(std::move(post)), anchor(std::move(owner)), jobId(job) {}

  // Any thread: has the loop end this decode, while the decoder lives.
  void postEnd(bool decoded, const char* why) const {
    // The closure holds its own anchor copy. If the decoder was destroyed first, decoder is null
    // and nothing happens; finish ignores a job that has already ended.
    postToLoop([anchor = anchor, id = jobId, decoded, why] {
      if (anchor->decoder != nullptr) anchor->decoder->finish(id, decoded, why);
    });
  }

  void onMessage(GstMessage* message) const {
    // Other message types are ignored. The sync handler drops every message, so this is their only
    // reader.
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        postEnd(true, "decoded");
        break;
      case GST_MESSAGE_ERROR: {
        GError* rawError = nullptr;
        gst_message_parse_error(message, &rawError, nullptr);
        const GErrorPtr error(rawError);
        kDecoderLogger.debug("Cannot decode:", error ? error->message : "unknown error");
        postEnd(false, "not decodable");
        break;
      }
      default:
        break;
    }
  }

  // decodebin found a stream: the first audio one is measured, every other one is discarded so
  // that it cannot hold up the pipeline.
  void onPadAdded(GstPad* pad) {
    // exchange lets only the first audio pad win, even when pads appear on different streaming
    // threads. A second audio pad falls through to a fakesink.
    if (isAudio(pad) && !linked.exchange(true)) {
      const GstObjectPtr<GstPad> input(gst_element_get_static_pad(convert, "sink"));
      if (gst_pad_link(pad, input.get()) != GST_PAD_LINK_OK) postEnd(false, "audio not linked");
      return;
    }
    GstElement* discard = gst_element_factory_make("fakesink", nullptr);
    if (discard == nullptr) return;
    // With sync and async off, the discarding sink neither waits on the clock nor holds up the
    // state change.
    g_object_set(discard, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), discard);
    // Added while the pipeline runs, so it must catch up with its parent's state before data
    // reaches it.
    gst_element_sync_state_with_parent(discard);
    const GstObjectPtr<GstPad> input(gst_element_get_static_pad(discard, "sink"));
    gst_pad_link(pad, input.get());
  }

  // Every stream is known: without audio the appsink would wait for data forever.
  void onNoMorePads() const {
    if (!linked) postEnd(false, "no audio stream");
  }

  GstFlowReturn onSample(GstAppSink* sink) {
    const GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_EOS;
    GstAudioInfo info;
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (caps == nullptr || buffer == nullptr || !gst_audio_info_from_caps(&info, caps) ||
        GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_F32LE ||
        GST_AUDIO_INFO_CHANNELS(&info) < 1) {
      // Buffers not in the requested format are skipped without stopping the pipeline.
      return GST_FLOW_OK;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
    audioArrived = true;
    const auto frameBytes = static_cast<std::size_t>(GST_AUDIO_INFO_BPF(&info));
    // Example: two F32LE channels make 8 bytes per frame, so a 4800-byte buffer holds 600 frames
    // and the first 4 bytes of each frame are read. The check for at least one channel keeps the
    // divisor above zero.
    const auto frames = map.size / frameBytes;
    // The first channel of each frame; copied, since the buffer need not be aligned for floats.
    firstChannel.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      std::memcpy(&firstChannel[frame], map.data + frame * frameBytes, sizeof(float));
    }
    gst_buffer_unmap(buffer, &map);
    // finish reads the builder on the loop, hence the lock.
    const std::lock_guard lock(builderMutex);
    builder.add(firstChannel);
    return GST_FLOW_OK;
  }

  const PostToLoop postToLoop;
  const std::shared_ptr<Anchor> anchor;
  const std::uint64_t jobId;
  // Owned by the pipeline, which outlives every streaming thread that reads them.
  GstElement* pipeline = nullptr;
  GstElement* convert = nullptr;
  // Set once the first audio pad is taken, and read by onNoMorePads.
  std::atomic<bool> linked{false};
  std::atomic<bool> audioArrived{false};
  // The appsink's streaming thread only.
  std::vector<float> firstChannel;
  std::mutex builderMutex;
  VoiceWaveformBuilder builder{DECODING_RATE};
};

// One decode under way, on the loop.
struct GstVoiceMessageDecoder::Job {
  Job(std::filesystem::path input, std::function<void(const VoiceWaveform&)> onDone,
      std::shared_ptr<Stream> jobStream)
      : file(std::move(input)), done(std::move(onDone)), stream(std::move(jobStream)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // The pipeline stops first: once it is NULL no streaming thread runs.
  ~Job() {
    // Timers are cancelled first, so neither can call finish for this job any more.
    firstAudioTimeout.cancel();
    timeout.cancel();
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    bus.reset();
  }

  const std::filesystem::path file;
  std::function<void(const VoiceWaveform&)> done;
  const std::shared_ptr<Stream> stream;
  GstObjectPtr<GstElement> pipeline;
  std::optional<GstBusSyncHandler> bus;
  TimerHandle firstAudioTimeout;
  TimerHandle timeout;
};

GstVoiceMessageDecoder::GstVoiceMessageDecoder(PostToLoop post, Scheduler& scheduler)
    : post_(std::move(post)),
      scheduler_(scheduler),
      anchor_(std::make_shared<Anchor>(Anchor{this})) {}

GstVoiceMessageDecoder::~GstVoiceMessageDecoder() {
  // Cleared first, so any end already posted to the loop finds no decoder. Clearing jobs_ then
  // stops every pipeline without calling any done.
  anchor_->decoder = nullptr;
  jobs_.clear();
}

void GstVoiceMessageDecoder::decode(std::filesystem::path file,
                                    std::function<void(const VoiceWaveform&)> done) {
  const auto id = ++lastJobId_;
  auto stream = std::make_shared<Stream>(post_, anchor_, id);
  // The job is in jobs_ before anything can fail, so the end that fail posts finds it on the loop.
  auto& job = *jobs_.emplace(id, std::make_unique<Job>(std::move(file), std::move(done), stream))
                   .first->second;
  // Whatever goes wrong from here ends the decode on the loop, as its success does.
  const auto fail = [&](const char* why) { stream->postEnd(false, why); };
  if (!initializeGstreamer()) return fail("GStreamer cannot be used");

  // A new pipeline's reference is floating; sinking it lets the GstObjectPtr own it.
  job.pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("voice-message-decoder"))));
  auto* bin = GST_BIN(job.pipeline.get());
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  for (GstElement* element : {source, decodebin, convert, resample, sink}) {
    // Every element that was made joins the bin even when another is missing, so the pipeline
    // frees it.
    if (element != nullptr) gst_bin_add(bin, element);
  }
  if (source == nullptr || decodebin == nullptr || convert == nullptr || resample == nullptr ||
      sink == nullptr) {
    return fail("a GStreamer element is missing");
  }
  // convert is not linked to decodebin here, because decodebin's pads appear only at run time;
  // onPadAdded links the audio one.
  if (!gst_element_link(source, decodebin) ||
      !gst_element_link_many(convert, resample, sink, nullptr)) {
    return fail("cannot link the decoder's elements");
  }
  // The path is a property, never pipeline text.
  g_object_set(source, "location", job.file.c_str(), nullptr);
  const GstCapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "rate",
                                            G_TYPE_INT, DECODING_RATE, "layout", G_TYPE_STRING,
                                            "interleaved", nullptr));
  // With sync off, the appsink takes samples as fast as they decode instead of at playback speed.
  g_object_set(sink, "caps", caps.get(), "sync", FALSE, nullptr);
  // These are set before the signals connect and the pipeline starts, which is when streaming
  // threads first read them.
  stream->pipeline = job.pipeline.get();
  stream->convert = convert;

  // Each connection owns its own heap shared_ptr, which GLib releases when the handler goes, so
  // the Stream lives as long as any callback can run.
  g_signal_connect_data(
      decodebin, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
        (*static_cast<std::shared_ptr<Stream>*>(data))->onPadAdded(pad);
      }),
      std::make_unique<std::shared_ptr<Stream>>(stream).release(),
      [](gpointer data, GClosure*) { freeShared<Stream>(data); }, GConnectFlags{});
  g_signal_connect_data(
      decodebin, "no-more-pads", G_CALLBACK(+[](GstElement*, gpointer data) {
        (*static_cast<std::shared_ptr<Stream>*>(data))->onNoMorePads();
      }),
      std::make_unique<std::shared_ptr<Stream>>(stream).release(),
      [](gpointer data, GClosure*) { freeShared<Stream>(data); }, GConnectFlags{});
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* appSink, gpointer data) {
    return (*static_cast<std::shared_ptr<Stream>*>(data))->onSample(appSink);
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                             std::make_unique<std::shared_ptr<Stream>>(stream).release(),
                             freeShared<Stream>);
  job.bus.emplace(job.pipeline.get(),
                  [stream](GstMessage* message) { stream->onMessage(message); });

  // decodebin can lose a demuxer's error on a broken file and then wait for ever; a file that
  // decodes gives its first samples within milliseconds.
  job.firstAudioTimeout = scheduler_.schedule(FIRST_AUDIO_TIMEOUT_MS, [this, id, stream] {
    // Ends the decode only if no buffer has been mapped yet; otherwise it does nothing.
    if (!stream->audioArrived) finish(id, false, "no audio arrived");
  });
  // This overall limit holds even while audio keeps arriving.
  job.timeout =
      scheduler_.schedule(DECODE_TIMEOUT_MS, [this, id] { finish(id, false, "timed out"); });
  if (gst_element_set_state(job.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return fail("cannot start");
  }
}

void GstVoiceMessageDecoder::finish(std::uint64_t jobId, bool decoded, const char* why) {
  const auto found = jobs_.find(jobId);
  if (found == jobs_.end()) return;
  auto job = std::move(found->second);
  // Erased first, so a second end for the same id finds nothing.
  jobs_.erase(found);
  auto done = std::move(job->done);
  // Copied out before the job goes; stream keeps the builder alive after it.
  const auto file = job->file;
  const auto stream = job->stream;
  job.reset();  // no streaming thread runs any more

  std::optional<VoiceWaveform> waveform;
  if (decoded) {
    const std::lock_guard lock(stream->builderMutex);
    // A decode that ended cleanly but produced no samples also falls back to the estimate.
    if (stream->builder.sampleCount() > 0) waveform = stream->builder.result();
  }
  if (!waveform) {
    std::error_code sizeError;
    const auto bytes = std::filesystem::file_size(file, sizeError);
    // A size that cannot be read counts as 0 bytes.
    waveform = VoiceWaveform::fromFileSize(sizeError ? 0 : bytes);
    kDecoderLogger.debug("Voice message not decoded (", why, "); estimated from its size");
  }
  // Last: the callback may destroy the decoder.
  if (done) done(*waveform);
}

}  // namespace nerix
