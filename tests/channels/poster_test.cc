// The "video" channel on clips that GStreamer encodes here: real demuxers and decoders, real seeks.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "runner/channels.h"
#include "tests/channels/pictures.h"
#include "tests/support/loop.h"

namespace zunt::engine {
namespace {

using testing::decodePicture;
using testing::meanLevel;
using testing::runLoopUntil;
using testing::runUntilDone;

// Encodes a few clips once for the whole suite, asks the "video" channel for a "poster" of each
// and decodes the JPEG that comes back. The brightness of the upper half grows with the frame
// number, so a decoded poster shows both the moment and the direction it was taken in. The upright
// clip is a byte-patched copy of the full HD one, which therefore has to be made first. Requests
// run through the Messenger and the main loop, singly or many at a time.
constexpr int kFps = 30;

// Frame i: the upper half at 40 + 3·i, the lower half black. The level tells which frame a
// poster came from, the bright half which way it was turned.
int upperLevel(int frame) { return 40 + 3 * frame; }

// Feeds raw grey frames into the given encoder and muxer, then waits until the file is written.
// `encodeAndMux` receives I420 and must end in a muxer. The path stands unquoted in the
// description, so it may not contain spaces.
void makeClip(const std::string& path, int width, int height, int frames, const std::string& encodeAndMux) {
  const std::string description =
      "appsrc name=src format=time caps=video/x-raw,format=GRAY8,width=" + std::to_string(width) +
      ",height=" + std::to_string(height) + ",framerate=" + std::to_string(kFps) +
      "/1 ! videoconvert ! video/x-raw,format=I420 ! " + encodeAndMux + " ! filesink location=" + path;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GstElement) pipeline = gst_parse_launch(description.c_str(), &error);
  ASSERT_NE(pipeline, nullptr) << error->message;
  g_autoptr(GstElement) src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  GstVideoInfo info;
  // Gives the row stride and buffer size that GStreamer expects for these caps, including any
  // padding.
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_GRAY8, width, height);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  for (int i = 0; i < frames; ++i) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // A picture one row high would have an empty upper half, as 1 / 2 is 0, so its only row is
    // made bright. The longest clip ends at frame 59 with level 217, within a byte.
    for (int y = 0; y < height; ++y)
      std::memset(map.data + y * stride, y < height / 2 || height == 1 ? upperLevel(i) : 0, stride);
    gst_buffer_unmap(buffer, &map);
    // Scaled in whole nanoseconds from the frame number, so rounding does not add up: frame 1 is
    // at 33333333 and frame 30 at exactly one second.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(i, GST_SECOND, kFps);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, kFps);
    GstFlowReturn flow;
    g_signal_emit_by_name(src, "push-buffer", buffer, &flow);
    // The "push-buffer" signal does not take over the caller's reference, unlike the function of
    // the same purpose.
    gst_buffer_unref(buffer);
    ASSERT_EQ(flow, GST_FLOW_OK);
  }
  GstFlowReturn flow;
  // The muxer completes the file only at the end of the stream; the EOS message arrives once the
  // sink has everything.
  g_signal_emit_by_name(src, "end-of-stream", &flow);
  g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
  g_autoptr(GstMessage) end = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // An element must be back in the NULL state before its last reference goes, so this comes ahead
  // of the assertions, which may return.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  ASSERT_NE(end, nullptr);
  ASSERT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS) << path;
}

// For pipelines that bring their own source. The source must end by itself, or the wait stops
// after 60 seconds with no message.
void runPipeline(const std::string& description) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GstElement) pipeline = gst_parse_launch(description.c_str(), &error);
  ASSERT_NE(pipeline, nullptr) << error->message;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
  g_autoptr(GstMessage) end = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  gst_element_set_state(pipeline, GST_STATE_NULL);
  ASSERT_NE(end, nullptr);
  ASSERT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS) << description;
}

// Big-endian, as MP4 stores its numbers: 00 00 01 2C gives 300. The casts stop bytes above 7F from
// being sign-extended. Four bytes must exist from `at` on.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(s[at])} << 24 |
         std::uint32_t{static_cast<unsigned char>(s[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(s[at + 2])} << 8 |
         std::uint32_t{static_cast<unsigned char>(s[at + 3])};
}

// Offset of the first box of `type` directly inside [begin, end) of an MP4 file, or npos.
std::size_t findBox(const std::string& file, std::size_t begin, std::size_t end, const char* type) {
  // A box starts with a 4-byte size, which includes this header, and a 4-byte type. Size 1 means
  // that a 64-bit size follows the type, and size 0 that the box runs to the end. Boxes of other
  // types are stepped over whole, so nested ones are not found.
  while (begin + 8 <= end) {
    std::uint64_t size = be32(file, begin);
    if (size == 1) size = std::uint64_t{be32(file, begin + 8)} << 32 | be32(file, begin + 12);
    if (size == 0) size = end - begin;
    if (size < 8 || begin + size > end) return std::string::npos;
    if (file.compare(begin + 4, 4, type) == 0) return begin;
    begin += size;
  }
  return std::string::npos;
}

// Rewrites the track matrix of the (only) track as a phone does for a video recorded upright: the
// picture is stored sideways and the player turns it 90° clockwise.
void markQuarterTurn(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t moov = findBox(file, 0, file.size(), "moov");
  ASSERT_NE(moov, std::string::npos);
  // The search starts 8 bytes in, past the header of the outer box, and uses its 32-bit size as
  // the limit.
  const std::size_t trak = findBox(file, moov + 8, moov + be32(file, moov), "trak");
  ASSERT_NE(trak, std::string::npos);
  const std::size_t tkhd = findBox(file, trak + 8, trak + be32(file, trak), "tkhd");
  ASSERT_NE(tkhd, std::string::npos);
  // The byte after the header is the version. Version 1 stores two times and the duration in 8
  // bytes instead of 4, which moves the matrix 12 bytes further.
  const std::size_t matrix = tkhd + (file[tkhd + 8] == 1 ? 60 : 48);
  // 0x10000 is 1.0 in 16.16 fixed point and 0x40000000 is 1.0 in the 2.30 format of the last
  // column. The matrix maps x to -y and y to x, so the top edge ends up on the right.
  const std::int32_t quarterTurn[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i)
    for (int b = 0; b < 4; ++b)
      file[matrix + 4 * i + b] = static_cast<char>(static_cast<std::uint32_t>(quarterTurn[i]) >> (24 - 8 * b));
  // The bytes are replaced in place and the length stays the same, so offsets stored elsewhere in
  // the file still hold. The temporary stream closes at the end of the statement.
  std::ofstream(to, std::ios::binary) << file;
}

class PosterChannel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    dir_ = g_dir_make_tmp("poster-XXXXXX", nullptr);
    const std::string h264 = "x264enc speed-preset=ultrafast ! h264parse ! mp4mux";
    makeClip(path("two_seconds.mp4"), 320, 240, 2 * kFps, h264);
    makeClip(path("full_hd.mp4"), 1920, 1080, 10, h264);
    markQuarterTurn(path("full_hd.mp4"), path("portrait.mp4"));
    // x264 and WebM refuse a picture two rows high; VP8 in Matroska takes it.
    makeClip(path("thin.mkv"), 4000, 2, 5, "vp8enc deadline=1 ! matroskamux");
    runPipeline("audiotestsrc num-buffers=40 ! audioconvert ! opusenc ! oggmux ! filesink location=" +
                path("voice.ogg"));
    std::ofstream(path("notes.txt")) << "not a video\n";
  }
  static void TearDownTestSuite() {
    // The directory can only be removed when empty, so each file made in the set-up has to be
    // listed here.
    for (const char* name : {"two_seconds.mp4", "full_hd.mp4", "portrait.mp4", "thin.mkv", "voice.ogg", "notes.txt"})
      g_remove(path(name).c_str());
    g_rmdir(dir_);
    g_free(dir_);
  }
  static std::string path(const char* name) { return std::string(dir_) + "/" + name; }

  MethodResponse poster(const Value& arguments) { return runUntilDone(client_.invoke("poster", arguments), 30000); }
  MethodResponse poster(const char* name) { return poster(Value(ValueMap{{"path", Value(path(name))}})); }

  static gchar* dir_;
  Messenger messenger_;
  std::unique_ptr<MethodChannel> channel_{video_poster_register(messenger_)};
  MethodChannel client_{messenger_, "app.brelwood.zunt/video"};
};

gchar* PosterChannel::dir_ = nullptr;

// Keeps the order of the reply, so a test can check that too; anything but a map gives no keys.
std::vector<std::string> keysOf(const Value& v) {
  std::vector<std::string> keys;
  if (const auto* map = v.get<ValueMap>())
    for (const auto& [key, value] : *map) keys.push_back(key);
  return keys;
}

// -1 stands for a missing key or another type, which no expected size or duration equals.
std::int64_t intOf(const Value& reply, const char* key) {
  const Value* v = reply.find(key);
  return v != nullptr && v->is<std::int64_t>() ? *v->get<std::int64_t>() : -1;
}

TEST_F(PosterChannel, ShortVideoGivesTheFrameAThirdIn) {
  const MethodResponse r = poster("two_seconds.mp4");
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(keysOf(r.value), (std::vector<std::string>{"jpeg", "width", "height", "duration_ms"}));
  EXPECT_EQ(intOf(r.value, "duration_ms"), 2000);
  g_autoptr(GdkPixbuf) jpeg = decodePicture(*r.value.find("jpeg")->get<Bytes>(), "jpeg");
  ASSERT_NE(jpeg, nullptr);
  // 2 s ÷ 3 is frame 20 at 30 frames a second; a frame either side is within the seek's rounding.
  const double frame = (meanLevel(jpeg, 100, 20, 220, 100) - upperLevel(0)) / 3.0;
  // The sampled rectangle lies inside the bright half, away from its edges. A mean level of 100
  // gives (100 - 40) / 3 = 20, and the tolerance admits levels from about 95 to 105.
  EXPECT_NEAR(frame, 20, 1.6);
}

TEST_F(PosterChannel, PosterFitsIn480AndSizeIsTheDisplayedOne) {
  enum class Bright { Top, Right, Unchecked };
  struct Case {
    const char* name;
    const char* file;
    int posterWidth, posterHeight, width, height;
    Bright bright;
  };
  // The longer side is brought down to 480: 1920 × 1080 is divided by 4, while 4000 × 2 would give
  // a height of 0.24 and is kept at 1. The reported width and height are those before scaling,
  // after the turn.
  const Case cases[] = {
      {"full HD", "full_hd.mp4", 480, 270, 1920, 1080, Bright::Top},
      {"full HD recorded upright, turned clockwise", "portrait.mp4", 270, 480, 1080, 1920, Bright::Right},
      {"small video is not enlarged", "two_seconds.mp4", 320, 240, 320, 240, Bright::Top},
      {"very thin video keeps one row", "thin.mkv", 480, 1, 4000, 2, Bright::Unchecked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MethodResponse r = poster(c.file);
    ASSERT_TRUE(r.isSuccess());
    ASSERT_NE(r.value.find("jpeg"), nullptr);
    g_autoptr(GdkPixbuf) jpeg = decodePicture(*r.value.find("jpeg")->get<Bytes>(), "jpeg");
    ASSERT_NE(jpeg, nullptr);
    const int w = gdk_pixbuf_get_width(jpeg);
    const int h = gdk_pixbuf_get_height(jpeg);
    EXPECT_EQ(w, c.posterWidth);
    EXPECT_EQ(h, c.posterHeight);
    EXPECT_EQ(intOf(r.value, "width"), c.width);
    EXPECT_EQ(intOf(r.value, "height"), c.height);
    // Compares outer thirds, so the blurred border in the middle does not count. In the ten-frame
    // clips the bright half was drawn at 40 to 67 against black.
    if (c.bright == Bright::Top) EXPECT_GT(meanLevel(jpeg, 0, 0, w, h / 3), meanLevel(jpeg, 0, 2 * h / 3, w, h) + 25);
    if (c.bright == Bright::Right) EXPECT_GT(meanLevel(jpeg, 2 * w / 3, 0, w, h), meanLevel(jpeg, 0, 0, w / 3, h) + 25);
  }
}

TEST_F(PosterChannel, WithoutAPictureTheAnswerIsNull) {
  // Sound only, no media at all and no such file: each is a success with a null value, not an
  // error.
  for (const char* name : {"voice.ogg", "notes.txt", "missing.mp4"}) {
    SCOPED_TRACE(name);
    const MethodResponse r = poster(name);
    EXPECT_TRUE(r.isSuccess());
    EXPECT_TRUE(r.value.isNull()) << describe(r.value);
  }
}

TEST_F(PosterChannel, ArgumentsOtherThanAPathAreRefused) {
  struct Case {
    const char* name;
    Value arguments;
  };
  // In the last case the part before the NUL names a real clip, so a path cut short there would
  // yield a poster instead of the error.
  const Case cases[] = {
      {"nothing", Value()},
      {"a bare string", Value(path("two_seconds.mp4"))},
      {"no path", Value(ValueMap{{"file", Value(path("two_seconds.mp4"))}})},
      {"path not a string", Value(ValueMap{{"path", Value(7)}})},
      {"empty path", Value(ValueMap{{"path", Value("")}})},
      {"path with a NUL inside",
       Value(ValueMap{{"path", Value(path("two_seconds.mp4") + std::string(1, '\0') + "x")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MethodResponse r = poster(c.arguments);
    EXPECT_EQ(r.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(r.code, "bad_args");
    EXPECT_EQ(r.message, "path");
  }
  // The argument is valid here, so the refusal can only come from the method name.
  EXPECT_EQ(runUntilDone(client_.invoke("thumbnail", Value(ValueMap{{"path", Value(path("full_hd.mp4"))}}))).kind,
            MethodResponse::Kind::NotImplemented);
}

TEST_F(PosterChannel, PostersAskedTogetherAllAnswer) {
  const char* names[] = {"full_hd.mp4", "portrait.mp4", "two_seconds.mp4", "notes.txt",
                         "thin.mkv",    "full_hd.mp4",  "voice.ogg",       "portrait.mp4"};
  std::vector<Task<MethodResponse>> calls;
  for (const char* name : names)
    calls.push_back(client_.invoke("poster", Value(ValueMap{{"path", Value(path(name))}})));
  // Starts them all before the loop runs again, so the requests overlap, two files being asked for
  // twice. The vector is already full, so no started call is moved by its growth.
  for (auto& call : calls) call.start();
  // A timeout is not checked here; the assertion on done() below then names the file that got no
  // answer.
  runLoopUntil(
      [&] {
        for (auto& call : calls)
          if (!call.done()) return false;
        return true;
      },
      60000);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(calls[i].done());
    const MethodResponse r = calls[i].result();
    ASSERT_TRUE(r.isSuccess());
    const bool video = std::strstr(names[i], ".txt") == nullptr && std::strstr(names[i], ".ogg") == nullptr;
    EXPECT_EQ(r.value.find("jpeg") != nullptr, video) << describe(r.value);
  }
}

}  // namespace
}  // namespace zunt::engine
