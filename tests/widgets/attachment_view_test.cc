// Attachments in a real window on a seeded store: the tile sizes, the looks by type, purge and
// size, decoding once whatever the notifications, the PDF preview through the bundle's helper, a
// GIF following "gif_autoplay" live, bounds on outside pictures; pictures in both themes.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/screen_theme.h"
#include "widgets/attachment_view.h"
#include "widgets/brand.h"
#include "widgets/media_views.h"
#include "widgets/photo_decode.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using zunt::testing::findByName;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// Makes a one-colour picture of w × h and encodes it in memory as `type`, such as "jpeg" or "png".
// The length comes from `size`, as encoded data may hold zero bytes.
std::vector<std::uint8_t> encoded(int w, int h, const char* type) {
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, w, h);
  pixbuf->fill(0x3366CCFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf->gobj(), &buffer, &size, type, nullptr, nullptr);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// A GIF of `frames` frames of 1 × 1 pixel, written by hand.
std::vector<std::uint8_t> gifOf(std::size_t frames) {
  std::vector<std::uint8_t> b{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  // Each frame adds the same 23 bytes to the 19 of the header, and one byte closes the file:
  // gifOf(3) is 19 + 69 + 1 = 89 bytes. Even a GIF past the frame bound is therefore cheap to
  // build.
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint8_t frame[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    b.insert(b.end(), std::begin(frame), std::end(frame));
  }
  b.push_back(0x3B);
  return b;
}

TEST(PhotoTiles, SizesKeepTheAspectWithinTheBounds) {
  // 4000 × 3000 shrinks to 300 wide and keeps its shape: 3000 × 300 / 4000 = 225. The extremes
  // give up the exact aspect for a least side: 1000 × 4000 at 320 high would be 80 wide but gets
  // 120, and 4000 × 500 at 300 wide would be 37.5 high but gets 80. Without a known size the tile
  // is 160 × 120.
  const struct {
    const char* name;
    int w, h;
    TileSize tile;
  } cases[] = {{"large landscape", 4000, 3000, {300, 225}},
               {"tall portrait", 1000, 4000, {120, 320}},
               {"tiny", 10, 10, {120, 120}},
               {"panorama", 4000, 500, {300, 80}},
               {"unknown", 0, 0, {160, 120}}};
  for (const auto& c : cases) EXPECT_EQ(photoTileSize(c.w, c.h), c.tile) << c.name;
}

TEST(PhotoTiles, DecodesAtTheTileSizeAndRefusesWhatIsTooLarge) {
  ASSERT_TRUE(zunt::testing::initGtk());
  const DecodedPhoto jpeg = decodePhoto(encoded(1600, 1200, "jpeg"), false);
  EXPECT_EQ(jpeg.tile, (TileSize{300, 225}));
  EXPECT_EQ(jpeg.still->get_width(), 300);
  EXPECT_EQ(jpeg.still->get_height(), 225);
  const DecodedPhoto tall = decodePhoto(encoded(500, 2000, "png"), false);
  EXPECT_EQ(tall.still->get_width(), 120);
  EXPECT_EQ(tall.still->get_height(), 320);

  // A PNG header announcing 20000 × 20000 pixels: refused after the header.
  std::vector<std::uint8_t> png = encoded(4, 4, "png");
  const std::uint8_t huge[] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
  // In a PNG, width and height follow the 8-byte signature and the 8 bytes of the first chunk's
  // length and type, hence offset 16.
  std::copy(std::begin(huge), std::end(huge), png.begin() + 16);
  EXPECT_THROW(decodePhoto(png, false), PhotoDecodeError);

  EXPECT_EQ(gifFrameCount(gifOf(3), 100), 3u);
  EXPECT_NO_THROW(decodePhoto(gifOf(3), true));
  EXPECT_THROW(decodePhoto(gifOf(kMaxGifFrames + 1), true), PhotoDecodeError);
  EXPECT_THROW(decodePhoto(std::vector<std::uint8_t>{'G', 'I', 'F'}, true), PhotoDecodeError);
}

class AttachmentTest : public state::testing::StoreTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(zunt::testing::initGtk());
    setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
    setPdfHelperPath(ZUNT_PDF_HELPER);
    std::filesystem::create_directories(zunt::testing::screenshotDirectory());
  }
  void SetUp() override {
    // The language is fixed because a test compares French text, "Média retiré du serveur".
    api::setAppLanguage("fr");
    signedInState(1);
    clearPhotoTiles();
    useTheme(toolkit::Brightness::light);
  }
  // GoogleTest calls this after a failed ASSERT_ too, so a window left open by an early return
  // does not reach the next test.
  void TearDown() override { layers_.close(); }
  void useTheme(toolkit::Brightness b) { applyTheme(screen_, buildTheme(b, state::AccentColor::blue, true)); }

  api::AttachmentRef attachment(std::int64_t id, const char* mime, std::int64_t size, const char* name = "fichier") {
    api::AttachmentRef a;
    a.id = id;
    a.mime = mime;
    a.size = size;
    a.name = name;
    return a;
  }
  // Stores an already completed result in the state's memo for `id`, so a view that asks for this
  // attachment finds the bytes there. A second call for the same id replaces the first.
  void seed(std::int64_t id, std::vector<std::uint8_t> bytes) {
    state::AppState::BytesMemo memo;
    memo.result.complete(std::make_shared<const files::Bytes>(std::move(bytes)));
    state->_attachmentFutures[id] = memo;
  }
  // Writes an entry such as "a2" to the local store, which is opened on first use. The three bytes
  // are no real document: what the test needs is that the entry is there.
  void local(std::int64_t id) {
    if (!state->localDb()) runUntilDone(state->_ensureLocalStore());
    runUntilDone(state->localDb()->writeImage("a" + std::to_string(id), {1, 2, 3}));
  }
  api::Message message() {
    return api::Message::fromJson(boost::json::object{
        {"id", 10}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "file"}, {"text", ""}, {"created_at", "2026-01-01T10:00:00Z"}});
  }
  void show(Gtk::Widget& page) {
    layers_.show(page, 640, 600);
    zunt::testing::settle(*layers_.window);
  }

  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

TEST_F(AttachmentTest, TheLookByTypePurgeAndSize) {
  seed(1, encoded(1600, 1200, "jpeg"));
  local(2), local(3), local(4);
  const auto m = message();
  const std::string pdf = "%PDF-1.4 not a real one";
  // The text starts like a PDF, yet the helper cannot draw it, which leads to the failed state
  // awaited below.
  seed(3, std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  // Set before the views are built, so 6 and 7 are expired from the start; 5 joins them near the
  // end.
  state->purgedFileIds = {6, 7};
  api::AttachmentRef video = attachment(6, "video/mp4", 100);
  api::AttachmentRef doc = attachment(7, "application/zip", 100, "archive.zip");

  // Two columns, so that the window stays within the display.
  Gtk::Box page(Gtk::ORIENTATION_HORIZONTAL, 16), left(Gtk::ORIENTATION_VERTICAL, 8), right(Gtk::ORIENTATION_VERTICAL, 8);
  page.pack_start(left, Gtk::PACK_SHRINK);
  page.pack_start(right, Gtk::PACK_SHRINK);
  AttachmentView photo(*state, attachment(1, "image/jpeg", 1000), 0xFF000000, m);
  AttachmentView bmp(*state, attachment(5, "image/bmp", 1000, "dessin.bmp"), 0xFF000000, m);
  // Two sizes on either side of the preview limit, both held locally: 9,000,000 is above 8 MiB,
  // while 8,388,608 is 8 × 1024 × 1024 exactly and still passes.
  AttachmentView big(*state, attachment(2, "application/pdf", 9'000'000, "gros.pdf"), 0xFF000000, m);
  AttachmentView preview(*state, attachment(3, "application/pdf", 8'388'608, "rapport.pdf"), 0xFF000000, m);
  AttachmentView caps(*state, attachment(4, "application/octet-stream", 1000, "RAPPORT.PDF"), 0xFF000000, m);
  AttachmentView huge(*state, attachment(8, "application/pdf", (100ll << 20) + 1, "énorme.pdf"), 0xFF000000, m);
  AttachmentView expiredVideo(*state, video, 0xFF000000, m);
  AttachmentView expiredDoc(*state, doc, 0xFF000000, m);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&photo, &preview, &bmp})
    left.pack_start(*w, Gtk::PACK_SHRINK);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&big, &caps, &huge, &expiredVideo, &expiredDoc})
    right.pack_start(*w, Gtk::PACK_SHRINK);
  show(page);

  EXPECT_EQ(photo.kind(), AttachmentView::Kind::photo);
  EXPECT_EQ(bmp.kind(), AttachmentView::Kind::card);
  EXPECT_FALSE(big.pdfPreview()) << "9,000,000 bytes: no preview";
  EXPECT_TRUE(preview.pdfPreview()) << "8,388,608 bytes held here: the preview";
  EXPECT_EQ(preview.trailing(), "download-button");
  // Name and type decide different things. Id 4 has a general type and an upper-case PDF name: the
  // name earns the button, the type picks the icon. Id 8 is the reverse, with a PDF icon by its
  // type but the arrow of an ordinary file because of its size.
  EXPECT_EQ(caps.trailing(), "download-button") << "a PDF by its name";
  EXPECT_EQ(caps.iconName(), "description") << "but the plain document sheet";
  EXPECT_EQ(huge.iconName(), "picture_as_pdf");
  EXPECT_EQ(huge.trailing(), "download-arrow") << "past 100 MiB it is an ordinary file";
  EXPECT_EQ(expiredVideo.kind(), AttachmentView::Kind::expired);
  EXPECT_EQ(findByName(expiredVideo, "expired-name"), nullptr);
  EXPECT_NE(findByName(expiredVideo, "expired-text"), nullptr);
  EXPECT_EQ(findByName(expiredVideo, "expired-poster"), nullptr) << "no thumbnail, no band";
  auto* name = dynamic_cast<Gtk::Label*>(findByName(expiredDoc, "expired-name"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->get_text(), "archive.zip");
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(findByName(expiredDoc, "expired-text"))->get_text(), "Média retiré du serveur");

  // The photo decodes once, whatever the notifications meanwhile; the PDF's helper refuses the
  // fake document and the fallback stays.
  ASSERT_TRUE(runLoopUntil([&] { return photoDecodeCount() >= 1 && findByName(preview, "pdf-page-3") != nullptr; }));
  auto* first = dynamic_cast<PdfFirstPage*>(findByName(preview, "pdf-page-3"));
  ASSERT_TRUE(runLoopUntil([&] { return first->failed(); }));
  // The count is read once the photo has decoded and the PDF has failed. Draining the loop then
  // lets work queued by the hundred notifications run, so a repeated decode would raise the count.
  const std::size_t decoded = photoDecodeCount();
  for (int i = 0; i < 100; ++i) state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_EQ(photoDecodeCount(), decoded);
  auto* tile = dynamic_cast<PhotoTile*>(findByName(photo, "photo-1"));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->look(), PhotoTile::Look::picture);
  EXPECT_EQ(tile->tile(), (TileSize{300, 225}));

  // Saving shows its progress on an ordinary card, and the card comes back after.
  state->_saveProgress[2] = 0.4;
  state->notifyListeners();
  EXPECT_EQ(big.trailing(), "download-button") << "a PDF card shows no progress";
  // Id 8 is a PDF by type too, but past 100 MiB it counts as an ordinary file, so it shows the
  // progress that id 2 does not.
  state->_saveProgress[8] = 0.4;
  state->notifyListeners();
  EXPECT_EQ(huge.trailing(), "save-progress");
  state->_saveProgress.clear();
  state->notifyListeners();
  EXPECT_EQ(huge.trailing(), "download-arrow");

  // Purged later: the expired card replaces the card.
  state->purgedFileIds = {6, 7, 5};
  state->notifyListeners();
  EXPECT_EQ(bmp.kind(), AttachmentView::Kind::expired);
  zunt::testing::settle(*layers_.window);
  zunt::testing::saveScreenshot(*layers_.window, "attachments-light");
  EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
  useTheme(toolkit::Brightness::dark);
  zunt::testing::settle(*layers_.window);
  zunt::testing::saveScreenshot(*layers_.window, "attachments-dark");
}

TEST_F(AttachmentTest, AFailedPhotoAsksAgainAtTheNextBuildAndAGifFollowsTheFlag) {
  const auto m = message();
  {
    // Nothing was seeded for 20, so the photo cannot load and the tile ends broken. The window is
    // closed inside the block, while the view still exists.
    AttachmentView failing(*state, attachment(20, "image/png", 100), 0xFF000000, m);
    show(failing);
    auto* tile = dynamic_cast<PhotoTile*>(findByName(failing, "photo-20"));
    ASSERT_TRUE(runLoopUntil([&] { return tile->look() == PhotoTile::Look::broken; }));
    layers_.close();
  }
  // The same id now has bytes. A new view must reach the picture, which shows that the earlier
  // broken look is not kept for the id.
  seed(20, encoded(64, 64, "png"));
  AttachmentView again(*state, attachment(20, "image/png", 100), 0xFF000000, m);
  show(again);
  auto* tile = dynamic_cast<PhotoTile*>(findByName(again, "photo-20"));
  ASSERT_TRUE(runLoopUntil([&] { return tile->look() == PhotoTile::Look::picture; }));
  layers_.close();

  runUntilDone(state->device().setGifAutoplay(false));
  seed(21, gifOf(4));
  AttachmentView gif(*state, attachment(21, "image/gif", 100), 0xFF000000, m);
  show(gif);
  auto* gifTile = dynamic_cast<PhotoTile*>(findByName(gif, "photo-21"));
  ASSERT_TRUE(runLoopUntil([&] { return gifTile->look() == PhotoTile::Look::picture; }));
  auto* badge = findByName(gif, "gif-badge");
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->get_visible());
  EXPECT_FALSE(gifTile->animating());
  // No view is rebuilt here. The tile and badge found earlier must follow the change once the loop
  // has delivered it.
  runUntilDone(state->device().setGifAutoplay(true));
  zunt::testing::drainLoop();
  EXPECT_FALSE(badge->get_visible());
  EXPECT_TRUE(gifTile->animating());
  layers_.close();

  // A GIF past the bound of frames is not decoded: the broken box. An expired video with a
  // thumbnail keeps its poster band above the crossed-out camera.
  seed(23, gifOf(kMaxGifFrames + 1));
  api::AttachmentRef video = attachment(24, "video/mp4", 100);
  // No bytes are seeded for 25: naming a thumbnail is enough for the band to be there.
  video.thumbnailId = 25;
  state->purgedFileIds = {24};
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 8);
  AttachmentView longGif(*state, attachment(23, "image/gif", 100), 0xFF000000, m);
  AttachmentView expired(*state, video, 0xFF000000, m);
  page.pack_start(longGif, Gtk::PACK_SHRINK);
  page.pack_start(expired, Gtk::PACK_SHRINK);
  show(page);
  auto* longTile = dynamic_cast<PhotoTile*>(findByName(longGif, "photo-23"));
  ASSERT_TRUE(runLoopUntil([&] { return longTile->look() == PhotoTile::Look::broken; }));
  EXPECT_NE(findByName(expired, "expired-poster"), nullptr);
  EXPECT_EQ(findByName(expired, "expired-name"), nullptr);
}

}  // namespace
}  // namespace zunt::widgets
