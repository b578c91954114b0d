// The "clipboard" channel against the display's real CLIPBOARD selection, owned by this process
// the way a file manager or an image viewer owns it after a copy.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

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
using testing::runUntilDone;

// Owns the CLIPBOARD selection in this process and checks what the channel answers to "read" and
// "image". A test builds an Offer, copy() gives GTK a heap copy of it with the matching targets,
// and offerData() fills in the bytes when a reader asks for one of them. The number a target was
// registered with comes back as `info` and picks the field to serve. Calls go through a client
// MethodChannel that shares its Messenger with the channel under test, and the fixture clears the
// clipboard after each test.
enum Info : guint { kUris, kText, kImage };

// What a program puts on the clipboard when the user copies.
struct Offer {
  std::vector<std::string> uris;
  std::string text;
  GdkPixbuf* image = nullptr;  // borrowed
};

void offerData(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* offer = static_cast<const Offer*>(owner);
  if (info == kUris) {
    // The array only borrows the strings of the offer and must end with a null pointer. GTK
    // encodes the URIs into `data` during the call, so the array can go right after it.
    std::vector<gchar*> uris;
    for (const auto& uri : offer->uris) uris.push_back(const_cast<gchar*>(uri.c_str()));
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  } else if (info == kText) {
    gtk_selection_data_set_text(data, offer->text.c_str(), -1);
  } else if (info == kImage) {
    gtk_selection_data_set_pixbuf(data, offer->image);
  }
}

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Announces a target only for the fields that are filled in, so an Offer with just a text has no
// URI or image target at all.
void copy(const Offer& offer) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (!offer.uris.empty()) gtk_target_list_add_uri_targets(list, kUris);
  if (!offer.text.empty()) gtk_target_list_add_text_targets(list, kText);
  if (offer.image != nullptr) gtk_target_list_add_image_targets(list, kImage, TRUE);
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
  // The clipboard holds its own Offer until other content or a clear replaces it, and then the
  // callback deletes it. The copy shares the borrowed image pointer, so the picture has to outlive
  // the clipboard content.
  ASSERT_TRUE(gtk_clipboard_set_with_data(
      clipboard(), table, count, offerData, [](GtkClipboard*, gpointer owner) { delete static_cast<Offer*>(owner); },
      new Offer(offer)));
  gtk_target_table_free(table, count);
  gtk_target_list_unref(list);
}

// A 6 × 4 picture with a different colour in every pixel.
GdkPixbuf* makePicture() {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6, 4);
  // A row can be longer than its 6 × 3 = 18 bytes of pixels, so rows are found by the stride.
  const int stride = gdk_pixbuf_get_rowstride(picture);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      // The factors keep every sample within a byte: the last pixel, x = 5 and y = 3, is 200, 180,
      // 175.
      p[0] = static_cast<guchar>(40 * x);
      p[1] = static_cast<guchar>(60 * y);
      p[2] = static_cast<guchar>(255 - 10 * (x + y));
    }
  return picture;
}

// Compares the size first, then the three colour samples. Each picture is walked with its own
// stride and channel count, so a decoded picture with an alpha channel can still match one
// without; alpha itself is not compared.
bool samePixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) || gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b))
    return false;
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(a); ++x)
      for (int c = 0; c < 3; ++c) {
        const guchar* pa =
            gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a) + x * gdk_pixbuf_get_n_channels(a);
        const guchar* pb =
            gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b) + x * gdk_pixbuf_get_n_channels(b);
        if (pa[c] != pb[c]) return false;
      }
  return true;
}

std::string fileUri(const std::string& path) {
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri;
}

// With no files the reply still holds an empty list, not a null.
Value readReply(std::vector<std::string> files, bool text, bool image) {
  ValueList list;
  for (auto& f : files) list.emplace_back(std::move(f));
  return Value(ValueMap{{"files", Value(std::move(list))}, {"text", Value(text)}, {"image", Value(image)}});
}

class ClipboardChannel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }
  void SetUp() override { ASSERT_TRUE(display_) << "needs an X display"; }
  void TearDown() override {
    gtk_clipboard_clear(clipboard());
    testing::drainLoop();
  }

  MethodResponse call(const char* method) { return runUntilDone(client_.invoke(method)); }

  static bool display_;
  // Declared before the two channels built on it, so it is destroyed after them.
  Messenger messenger_;
  std::unique_ptr<MethodChannel> channel_{clipboard_register(messenger_)};
  MethodChannel client_{messenger_, "app.brelwood.zunt/clipboard"};
};

bool ClipboardChannel::display_ = false;

TEST_F(ClipboardChannel, ReadTellsLocalFilesTextAndImage) {
  g_autoptr(GdkPixbuf) picture = makePicture();
  const std::string host = g_get_host_name();
  struct Case {
    const char* name;
    Offer offer;
    Value expected;
  };
  // In the second case the https address, the name whose bytes are not UTF-8 and the file of
  // another host drop out, while a URI with this machine's own host name counts as local. The
  // result b, d, a shows that nothing is sorted.
  const Case cases[] = {
      {"a file copied in a file manager",
       {{fileUri("/tmp/Rapport 2026/été.pdf")}, "/tmp/Rapport 2026/été.pdf", nullptr},
       readReply({"/tmp/Rapport 2026/été.pdf"}, true, false)},
      {"only local files with UTF-8 names, in clipboard order",
       {{"file:///tmp/b.txt", "https://example.org/a.txt", "file:///tmp/%FF%FE.txt",
         "file://elsewhere.example/tmp/c.txt", "file://" + host + "/tmp/d.txt", "file:///tmp/a.txt"},
        "",
        nullptr},
       readReply({"/tmp/b.txt", "/tmp/d.txt", "/tmp/a.txt"}, false, false)},
      {"a web address copied as URI only", {{"https://example.org/page"}, "", nullptr}, readReply({}, false, false)},
      {"an image and text at once", {{}, "légende", picture}, readReply({}, true, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.offer);
    const MethodResponse r = call("read");
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value, c.expected) << describe(r.value);
  }

  // Also lets go of the last offer while `picture`, which it borrows, still exists.
  gtk_clipboard_clear(clipboard());
  const MethodResponse empty = call("read");
  ASSERT_TRUE(empty.isSuccess());
  EXPECT_EQ(empty.value, readReply({}, false, false)) << describe(empty.value);
}

TEST_F(ClipboardChannel, ImageComesAsPngOrNull) {
  g_autoptr(GdkPixbuf) picture = makePicture();
  gtk_clipboard_set_image(clipboard(), picture);
  const MethodResponse r = call("image");
  ASSERT_TRUE(r.isSuccess());
  const auto* map = r.value.get<ValueMap>();
  ASSERT_TRUE(map != nullptr && map->size() == 1 && map->front().first == "png") << describe(r.value);
  const Bytes* png = map->front().second.get<Bytes>();
  ASSERT_NE(png, nullptr);
  g_autoptr(GdkPixbuf) decoded = decodePicture(*png, "png");
  ASSERT_NE(decoded, nullptr);
  // PNG is lossless, so the pixels can be compared exactly.
  EXPECT_TRUE(samePixels(decoded, picture));

  // Content without an image is a success with a null value, as an empty clipboard is below; an
  // unknown method is told apart by its kind.
  gtk_clipboard_set_text(clipboard(), "pas une image", -1);
  const MethodResponse text = call("image");
  EXPECT_TRUE(text.isSuccess());
  EXPECT_TRUE(text.value.isNull()) << describe(text.value);

  gtk_clipboard_clear(clipboard());
  const MethodResponse empty = call("image");
  EXPECT_TRUE(empty.isSuccess());
  EXPECT_TRUE(empty.value.isNull()) << describe(empty.value);

  EXPECT_EQ(call("paste").kind, MethodResponse::Kind::NotImplemented);
}

}  // namespace
}  // namespace zunt::engine
