// The level element reports its values in a GValueArray, a type GLib calls deprecated.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include "plugins/audio_recorder/gst_audio_recorder.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/clock.h"

namespace zunt::audio_recorder {

namespace {

// The longest stop() waits for end-of-stream; past it, the recording counts as incomplete and its
// file is removed.
constexpr engine::Duration kEosWait{5000};

std::string pipelineDescription(const std::string& source, bool aac, int bitRate) {
  const std::string rate = std::to_string(bitRate);
  std::string d = source +
                  " ! audioconvert ! audioresample ! audio/x-raw,rate=44100,channels=1"
                  " ! level name=level interval=100000000 post-messages=true ! audioconvert";
  if (aac)
    d += " ! avenc_aac name=enc bitrate=" + rate + " ! mp4mux name=mux ! filesink name=sink";
  else
    d += " ! audioresample ! audio/x-raw,rate=48000 ! opusenc name=enc bitrate=" + rate +
         " ! webmmux name=mux ! filesink name=sink";
  return d;
}

}  // namespace

// What the bus watch and the encoder's probe share with the recorder; it outlives both.
struct GstAudioRecorder::Shared {
  // Atomic because the probe counts on a streaming thread while stop() reads on the loop's thread.
  std::atomic<long> buffers{0};
  engine::Completer<bool> ended;  // true at end-of-stream, false on an error
  // Cleared by teardown(), so a message handled later cannot reach a recorder that has stopped or
  // gone.
  GstAudioRecorder* owner = nullptr;
};

GstAudioRecorder::GstAudioRecorder(GstRecorderOptions options) : options_(std::move(options)) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

GstAudioRecorder::~GstAudioRecorder() { teardown(); }

bool GstAudioRecorder::aacAvailable() const {
  // A value given in the options wins without a look at the registry.
  if (options_.aacAvailable) return *options_.aacAvailable;
  GstElementFactory* factory = gst_element_factory_find("avenc_aac");
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

engine::Task<void> GstAudioRecorder::start(std::string path, bool aac, int bitRate) {
  // A recording still running is dropped here without end-of-stream, so its file is not finished.
  teardown();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(pipelineDescription(options_.source, aac, bitRate).c_str(), &error);
  // The parser can return a pipeline and an error together; that counts as failure too, and the
  // partial pipeline is released.
  if (pipeline == nullptr || error != nullptr) {
    const std::string why = error ? error->message : "pipeline";
    g_clear_error(&error);
    if (pipeline) gst_object_unref(pipeline);
    throw std::runtime_error(why);
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_object_set(sink, "location", path.c_str(), nullptr);
  gst_object_unref(sink);

  shared_ = std::make_shared<Shared>();
  shared_->owner = this;
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
  GstPad* pad = gst_element_get_static_pad(encoder, "sink");
  // Counts the buffers reaching the encoder, which is how stop() knows whether there was any
  // sound. The probe is in place before the pipeline plays, so the first buffer counts. It owns a
  // heap copy of the shared pointer, freed by the last argument when the probe goes.
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        ++(*static_cast<std::shared_ptr<Shared>*>(data))->buffers;
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<Shared>(shared_), [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
  gst_object_unref(pad);
  gst_object_unref(encoder);

  GstBus* bus = gst_element_get_bus(pipeline);
  busWatch_ = gst_bus_add_watch_full(
      bus, G_PRIORITY_DEFAULT,
      [](GstBus*, GstMessage* message, gpointer data) -> gboolean {
        const std::shared_ptr<Shared>& shared = *static_cast<std::shared_ptr<Shared>*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
          case GST_MESSAGE_ELEMENT: {
            const GstStructure* s = gst_message_get_structure(message);
            if (s == nullptr || !gst_structure_has_name(s, "level")) break;
            const GValue* rms = gst_structure_get_value(s, "rms");
            if (rms == nullptr || !G_VALUE_HOLDS(rms, G_TYPE_VALUE_ARRAY)) break;
            auto* values = static_cast<GValueArray*>(g_value_get_boxed(rms));
            if (values == nullptr || values->n_values == 0) break;
            // The array holds one value per channel, and the pipeline is mono, so the first is the
            // whole signal.
            const double db = g_value_get_double(g_value_array_get_nth(values, 0));
            if (shared->owner && shared->owner->onLevel) shared->owner->onLevel(db);
            break;
          }
          case GST_MESSAGE_EOS: shared->ended.complete(true); break;
          // An error in mid-recording settles the result at once, so a later stop() finds false
          // and deletes the file.
          case GST_MESSAGE_ERROR: shared->ended.complete(false); break;
          default: break;
        }
        // Keeps the watch installed, so that busWatch_ stays a valid id until teardown() removes
        // it.
        return G_SOURCE_CONTINUE;
      },
      new std::shared_ptr<Shared>(shared_), [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
  gst_object_unref(bus);

  // Stored before the state change so that teardown() can release them if it fails.
  pipeline_ = pipeline;
  path_ = path;
  paused_ = false;
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::string why = "source audio indisponible";
    GstBus* errors = gst_element_get_bus(pipeline_);
    // Read straight from the bus: the watch runs only when the loop turns, and nothing here has
    // yielded to it yet.
    if (GstMessage* m = gst_bus_pop_filtered(errors, GST_MESSAGE_ERROR)) {
      GError* e = nullptr;
      gst_message_parse_error(m, &e, nullptr);
      if (e) why = e->message;
      g_clear_error(&e);
      gst_message_unref(m);
    }
    gst_object_unref(errors);
    teardown();
    throw std::runtime_error(why);
  }
  co_return;
}

void GstAudioRecorder::pause() {
  if (!pipeline_ || paused_) return;
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  paused_ = true;
}

void GstAudioRecorder::resume() {
  if (!pipeline_ || !paused_) return;
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  paused_ = false;
}

engine::Task<std::optional<std::string>> GstAudioRecorder::stop() {
  if (!pipeline_) co_return std::nullopt;
  // The coroutine holds its own reference, so the count and the result stay reachable whatever
  // becomes of shared_ during the wait.
  const std::shared_ptr<Shared> shared = shared_;
  // End-of-stream flows only in a playing pipeline.
  if (paused_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  gst_element_send_event(pipeline_, gst_event_new_eos());
  const bool ended = co_await shared->ended.waitFor(engine::Clock::system(), kEosWait);
  const std::string path = path_;
  // Shutting the pipeline down closes the file before it is deleted or handed over.
  teardown();
  bool complete = false;
  // The first wait only tells whether a result came in time; this one reads it, and it is false
  // after an error.
  if (ended) complete = co_await shared->ended.wait();
  if (!complete || shared->buffers.load() == 0) {
    // Nothing (or nothing whole) reached the file.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    co_return std::nullopt;
  }
  co_return path;
}

void GstAudioRecorder::cancel() { teardown(); }

// Safe to repeat, as each step tests or resets its own member. Reports are cut off first, then the
// pipeline goes to NULL, which stops its threads, before the reference is given up. No
// end-of-stream is sent, so only stop() yields a finished file. shared_ and path_ are kept until
// the next start() replaces them.
void GstAudioRecorder::teardown() {
  if (shared_) shared_->owner = nullptr;
  if (busWatch_ != 0) {
    g_source_remove(busWatch_);
    busWatch_ = 0;
  }
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }
  paused_ = false;
}

}  // namespace zunt::audio_recorder
