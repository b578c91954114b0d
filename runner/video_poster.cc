// The "video" channel: posters of video files, extracted with GStreamer on GLib's worker pool.
#include "runner/video_poster.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "runner/channels.h"

namespace {

using zunt::engine::MethodCall;
using zunt::engine::MethodChannel;
using zunt::engine::Value;
using zunt::engine::ValueMap;

constexpr const char* kChannelName = "app.brelwood.zunt/video";
// Limits one wait, not the whole job: an extraction that seeks waits twice, so up to 20 s in all.
constexpr GstClockTime kWait = 10 * GST_SECOND;
// Long videos are not decoded far: the poster comes from the first second at most.
constexpr GstClockTime kLatestSeek = GST_SECOND;
constexpr double kLongestSide = 480.0;
// With playbin's audio and subtitle flags left out, only the picture is decoded.
constexpr guint kPlayFlagVideoOnly = 1;

// Whatever happens after the pipeline exists, it is stopped and released.
struct Pipeline {
  // Owns one full reference, so a floating element must be sunk before this releases it. GStreamer
  // wants an element back in the NULL state before its last reference goes.
  GstElement* element = nullptr;
  ~Pipeline() {
    if (element == nullptr) return;
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
};

// `buffer` is set only once the mapping has succeeded, so a failed map is never undone. It holds
// no reference: the sample owns the buffer and has to be declared earlier, so that it is destroyed
// later.
struct MappedBuffer {
  GstBuffer* buffer = nullptr;
  GstMapInfo map{};
  ~MappedBuffer() {
    if (buffer != nullptr) gst_buffer_unmap(buffer, &map);
  }
};

// Waits for the pipeline to settle after a state change or a flushing seek.
bool WaitSettled(GstElement* pipeline) {
  g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
  // Popping with a filter discards the other messages and consumes the one returned, so the wait
  // after a seek cannot mistake the first state change's message for its own. A timeout gives null
  // and counts as failure, like an error.
  g_autoptr(GstMessage) message =
      gst_bus_timed_pop_filtered(bus, kWait, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  return message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
}

// Clockwise degrees by which the frame must be turned for display. A missing tag and the mirrored
// orientations count as 0.
int RotationOf(GstElement* playbin) {
  GstTagList* found = nullptr;
  g_signal_emit_by_name(playbin, "get-video-tags", 0, &found);
  // The signal hands over its own reference, which this releases on each return; the sample and
  // the pad below are held the same way.
  g_autoptr(GstTagList) tags = found;
  g_autofree gchar* orientation = nullptr;
  if (tags == nullptr || !gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation)) return 0;
  if (std::strcmp(orientation, "rotate-90") == 0) return 90;
  if (std::strcmp(orientation, "rotate-180") == 0) return 180;
  if (std::strcmp(orientation, "rotate-270") == 0) return 270;
  return 0;
}

// The current frame, at most 480 pixels on its longer side, not yet rotated.
GdkPixbuf* ScaledFrame(GstElement* playbin) {
  // Asking for square pixels makes the conversion stretch anamorphic video, so width and height
  // alone give the right proportions.
  g_autoptr(GstCaps) rgb = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "pixel-aspect-ratio",
                                               GST_TYPE_FRACTION, 1, 1, nullptr);
  GstSample* converted = nullptr;
  g_signal_emit_by_name(playbin, "convert-sample", rgb, &converted);
  g_autoptr(GstSample) sample = converted;
  if (sample == nullptr) return nullptr;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  GstVideoInfo info;
  if (buffer == nullptr || caps == nullptr || !gst_video_info_from_caps(&info, caps)) return nullptr;
  MappedBuffer mapped;
  if (!gst_buffer_map(buffer, &mapped.map, GST_MAP_READ)) return nullptr;
  mapped.buffer = buffer;

  const int w = GST_VIDEO_INFO_WIDTH(&info);
  const int h = GST_VIDEO_INFO_HEIGHT(&info);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  // A row takes 3 bytes per pixel plus optional padding; a smaller or negative stride would make
  // rows overlap or run backwards.
  if (w <= 0 || h <= 0 || static_cast<gint64>(stride) < 3 * static_cast<gint64>(w)) return nullptr;
  // The last row may come without its padding: 5 by 2 pixels with a stride of 16 need 15 + 16 = 31
  // bytes, not 32. The 64-bit arithmetic keeps large sizes from overflowing.
  const guint64 needed = 3 * static_cast<guint64>(w) + static_cast<guint64>(stride) * static_cast<guint64>(h - 1);
  if (mapped.map.size < needed) return nullptr;

  g_autoptr(GdkPixbuf) frame =
      gdk_pixbuf_new_from_data(mapped.map.data, GDK_COLORSPACE_RGB, FALSE, 8, w, h, stride, nullptr, nullptr);
  if (frame == nullptr) return nullptr;
  // 1920 by 1080 gives 0.25 and so 480 by 270; 320 by 240 gives 1.5 and is copied as it is, never
  // enlarged.
  const double m = kLongestSide / std::max(w, h);
  // Both branches give a picture that owns its pixels: the frame's belong to the mapped buffer.
  if (m >= 1) return gdk_pixbuf_copy(frame);
  // A very thin picture could round to nothing: 1 by 2000 gives a width of 0.24, which becomes 1
  // here.
  const int sw = std::max(1, static_cast<int>(std::lround(w * m)));
  const int sh = std::max(1, static_cast<int>(std::lround(h * m)));
  return gdk_pixbuf_scale_simple(frame, sw, sh, GDK_INTERP_BILINEAR);
}

// The caller gets a reference of its own in each case, even when the picture is merely shared, and
// so can release source and result alike.
GdkPixbuf* Rotated(GdkPixbuf* picture, int rotation) {
  switch (rotation) {
    case 90:
      return gdk_pixbuf_rotate_simple(picture, GDK_PIXBUF_ROTATE_CLOCKWISE);
    case 180:
      return gdk_pixbuf_rotate_simple(picture, GDK_PIXBUF_ROTATE_UPSIDEDOWN);
    case 270:
      return gdk_pixbuf_rotate_simple(picture, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
    default:
      return GDK_PIXBUF(g_object_ref(picture));
  }
}

// The size the decoder reports for stream 0, or false when it does not say.
bool DecodedSize(GstElement* playbin, int* width, int* height) {
  GstPad* found = nullptr;
  g_signal_emit_by_name(playbin, "get-video-pad", 0, &found);
  g_autoptr(GstPad) pad = found;
  if (pad == nullptr) return false;
  g_autoptr(GstCaps) caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return false;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  return gst_structure_get_int(s, "width", width) && gst_structure_get_int(s, "height", height) && *width > 0 &&
         *height > 0;
}

// ---- the channel ------------------------------------------------------------------------------

struct PosterJob {
  std::string path;
  std::unique_ptr<MethodChannel::Result> result;
};

void DeletePoster(gpointer poster) { delete static_cast<VideoPoster*>(poster); }

void DeleteJob(gpointer job) { delete static_cast<PosterJob*>(job); }

// Runs on a worker thread. Failure is returned as a null pointer rather than as a GError, which is
// why PosterDone asks for no error.
void PosterThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const PosterJob*>(data);
  auto poster = std::make_unique<VideoPoster>();
  if (video_poster_extract(job->path.c_str(), poster.get()))
    g_task_return_pointer(task, poster.release(), DeletePoster);
  else
    g_task_return_pointer(task, nullptr, nullptr);
}

void PosterDone(GObject*, GAsyncResult* outcome, gpointer) {
  GTask* task = G_TASK(outcome);
  auto* job = static_cast<PosterJob*>(g_task_get_task_data(task));
  // Propagating moves ownership out of the task, so DeletePoster runs only for a result nobody
  // collected.
  std::unique_ptr<VideoPoster> poster(static_cast<VideoPoster*>(g_task_propagate_pointer(task, nullptr)));
  // Without a poster this stays a default Value and still goes out as a success, so the
  // application sees a missing picture, not a channel error.
  Value reply;
  if (poster) {
    reply = ValueMap{
        {"jpeg", Value(std::move(poster->jpeg))},
        {"width", Value(poster->width)},
        {"height", Value(poster->height)},
        {"duration_ms", Value(poster->duration_ms)},
    };
  }
  // An exception must not travel up into GLib's C code, which called this function.
  try {
    job->result->success(std::move(reply));
  } catch (const std::exception& e) {
    g_warning("Talvo: video poster: %s", e.what());
  }
  // The worker may drop the last reference to the task, and DeleteJob would then run there; the
  // result is released here to keep it on the replying thread.
  job->result.reset();
}

void HandleCall(const MethodCall& call, std::unique_ptr<MethodChannel::Result> result) {
  if (call.method != "poster") return result->notImplemented();
  const Value* path = call.arguments.find("path");
  const std::string* text = path != nullptr ? path->get<std::string>() : nullptr;
  // A NUL inside would silently name another file once handed to C.
  if (text == nullptr || text->empty() || text->find('\0') != std::string::npos)
    return result->error("bad_args", "path");

  // PosterDone will run in the main context that is current for this thread, not on the worker.
  GTask* task = g_task_new(nullptr, nullptr, PosterDone, nullptr);
  g_task_set_task_data(task, new PosterJob{*text, std::move(result)}, DeleteJob);
  g_task_run_in_thread(task, PosterThread);
  g_object_unref(task);
}

}  // namespace

bool video_poster_extract(const char* path, VideoPoster* poster) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  g_autofree gchar* uri = gst_filename_to_uri(path, nullptr);
  if (uri == nullptr) return false;

  Pipeline pipeline{gst_element_factory_make("playbin", nullptr)};
  if (pipeline.element == nullptr) return false;
  GstElement* playbin = pipeline.element;
  // Takes over the floating reference, so that the unref in Pipeline has one to release.
  gst_object_ref_sink(playbin);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink == nullptr) return false;
  g_object_set(playbin, "uri", uri, "flags", kPlayFlagVideoOnly, "video-sink", sink, nullptr);

  // PAUSED is enough: the pipeline prerolls, decoding one frame into the sink without playing on.
  if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return false;
  if (!WaitSettled(playbin)) return false;

  gint64 duration = 0;
  if (!gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration) || duration < 0) duration = 0;
  // Below 3 ns a third would round to 0; an unknown duration lands here as 0 too and keeps the
  // first frame.
  if (duration >= 3) {
    // A 30 s video seeks to 1 s, a 1.5 s clip to 0.5 s.
    const gint64 target = std::min<gint64>(duration / 3, kLatestSeek);
    // A refused seek leaves the pipeline where it was: the first frame will do.
    if (gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target) &&
        !WaitSettled(playbin))
      return false;
  }

  const int rotation = RotationOf(playbin);
  g_autoptr(GdkPixbuf) scaled = ScaledFrame(playbin);
  if (scaled == nullptr) return false;
  g_autoptr(GdkPixbuf) picture = Rotated(scaled, rotation);
  if (picture == nullptr) return false;

  g_autofree gchar* jpeg = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(picture, &jpeg, &size, "jpeg", nullptr, "quality", "72", nullptr) || size == 0)
    return false;
  poster->jpeg.assign(reinterpret_cast<const std::uint8_t*>(jpeg), reinterpret_cast<const std::uint8_t*>(jpeg) + size);

  int w = 0;
  int h = 0;
  if (DecodedSize(playbin, &w, &h)) {
    // A 1920 by 1080 stream tagged rotate-90 is reported as 1080 by 1920.
    const bool quarterTurn = rotation == 90 || rotation == 270;
    poster->width = quarterTurn ? h : w;
    poster->height = quarterTurn ? w : h;
  } else {
    // The picture is already turned, so nothing is swapped; this size is the reduced one.
    poster->width = gdk_pixbuf_get_width(picture);
    poster->height = gdk_pixbuf_get_height(picture);
  }
  poster->duration_ms = duration / 1000000;
  return true;
}

zunt::engine::MethodChannel* video_poster_register(zunt::engine::Messenger& messenger) {
  auto* channel = new MethodChannel(messenger, kChannelName);
  channel->setMethodCallHandler(HandleCall);
  return channel;
}
