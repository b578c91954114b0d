// What the chat look decides without a display: the bubble's outline and paint on image surfaces,
// its fill, the swipe's resistance, the text-scale classes, wallpaper assets and scenery, and the
// desktop's high-contrast rule.
#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/backdrop_blur.h"
#include "toolkit/motion.h"
#include "widgets/chat_look.h"
#include "widgets/glass_bubble.h"
#include "widgets/message_swipe.h"

namespace zunt::widgets {
namespace {

// Paints chat bubbles on in-memory cairo surfaces and checks single pixels against colours worked
// out by hand. The helpers form a chain: a synthetic wallpaper is drawn, blurred and handed to the
// painting code, then a pixel is read back as plain channels and compared, within a tolerance,
// with the fill blended over what lay beneath. The blur has to take the wallpaper before its kept
// copy is asked for. The remaining tests feed tables of inputs straight to plain functions. The
// tests share no state, so each one builds its own surfaces.
struct Rgba {
  double r, g, b, a;
};

// The pixel at (x, y) of an ARGB32 surface, unpremultiplied, channels 0..255.
Rgba pixel(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
  // Cairo may still hold drawing back, so it has to be flushed before the memory is read directly.
  s->flush();
  // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
  // 32-bit pixels.
  const auto* row = reinterpret_cast<const std::uint32_t*>(s->get_data() + static_cast<std::ptrdiff_t>(y) * s->get_stride());
  const std::uint32_t p = row[x];
  const double a = (p >> 24) & 0xFF;
  // Cairo stores colours multiplied by alpha, so a stored 64 at alpha 128 comes back as 127.5. A
  // fully transparent pixel gives 0 instead of dividing by zero.
  auto channel = [&](int shift) { return a == 0 ? 0.0 : ((p >> shift) & 0xFF) * 255.0 / a; };
  return {channel(16), channel(8), channel(0), a};
}

// `top` at `opacity` over the opaque `under`, per channel (0..255).
Rgba over(std::uint32_t top, double opacity, Rgba under) {
  // The alpha byte of `top` plays no part here; `opacity` alone weighs it. White at 0.74 over a
  // channel of 247 gives 188.7 + 64.22, about 252.9.
  auto mix = [&](int shift, double u) { return ((top >> shift) & 0xFF) * opacity + u * (1 - opacity); };
  return {mix(16, under.r), mix(8, under.g), mix(0, under.b), 255};
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, double tolerance = 2) {
  // Alpha is left out of the comparison. The default tolerance of 2 absorbs the rounding of 8-bit
  // channels; 0 demands an exact match.
  if (std::fabs(got.r - want.r) <= tolerance && std::fabs(got.g - want.g) <= tolerance &&
      std::fabs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ") want (" << want.r
                                       << ", " << want.g << ", " << want.b << ")";
}

// Coverage (0..255) of the outline filled at (x, y).
double covered(const GlassBubbleShape& shape, const BubbleRect& rect, double x, double y) {
  // The surface starts transparent and is filled with opaque black, so the alpha read back is the
  // coverage itself. The coordinates are truncated to a pixel and must stay inside 400 x 200.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 400, 200);
  auto cr = Cairo::Context::create(surface);
  shape.outerPath(cr, rect);
  cr->set_source_rgb(0, 0, 0);
  cr->fill();
  return pixel(surface, static_cast<int>(x), static_cast<int>(y)).a;
}

TEST(GlassBubbleShape, TailSitsWhereTheBubbleHeightPutsIt) {
  struct Case {
    const char* name;
    bool own;
    double height;
    double anchor;
  };
  // 17.6 is 0.55 of 32; the same share of 48 would be 26.4, just past the cap of 26.
  const Case cases[] = {
      {"one line, own", true, 32, 17.6},
      {"one line, other", false, 32, 17.6},
      {"48 px reaches the cap", true, 48, 26},
      {"taller keeps the cap", false, 160, 26},
  };
  // The height of 0 is a placeholder that each case replaces in its own copy. The box spans x 100
  // to 300 and starts at y 20.
  const BubbleRect rect{100, 20, 200, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BubbleRect r = rect;
    r.height = c.height;
    const GlassBubbleShape shape{true, c.own, true, 0xFFFFFFFF};
    EXPECT_DOUBLE_EQ(GlassBubbleShape::tailAnchor(c.height), c.anchor);
    const auto tip = shape.tailTip(r);
    // This has to be an ASSERT, because the lines below dereference the tip and an empty one must
    // end the test.
    ASSERT_TRUE(tip);
    // The tip stands 10 px outside the box: 300 + 10 on the right for own messages, 100 - 10 on
    // the left for others.
    EXPECT_DOUBLE_EQ(tip->x, c.own ? 310 : 90);
    // The tip hangs 8 px below the anchor, so a 32 px bubble has it at 20 + 17.6 + 8 = 45.6.
    EXPECT_DOUBLE_EQ(tip->y, 20 + c.anchor + 8);
    // The outline reaches out to the tip, and the tail joins the box without a seam where the
    // two overlap (a hole there would show as a line through the bubble's side).
    const double baseX = c.own ? 300 - 0.5 : 100 + 0.5;
    // The sign mirrors the sample points, so one set of checks serves both sides.
    const double tipward = c.own ? 1 : -1;
    EXPECT_GT(covered(shape, r, tip->x - tipward * 5, tip->y - 2), 200);
    EXPECT_EQ(covered(shape, r, baseX, 20 + c.anchor + 1), 255);
    EXPECT_EQ(covered(shape, r, baseX + tipward * 2, 20 + c.anchor + 1), 255);
    // Near the bottom edge the tail has already ended, so a point just outside the box must be
    // empty. For the 32 px bubble that is y 50, below the tip at 45.6.
    EXPECT_EQ(covered(shape, r, baseX + tipward * 3, r.y + r.height - 2), 0);
  }
  const GlassBubbleShape plain{false, true, true, 0xFFFFFFFF};
  EXPECT_FALSE(plain.tailTip(BubbleRect{100, 20, 200, 48}));
  // This point lies 3 px right of the box, between the heights where a tail's anchor (46) and tip
  // (54) would be.
  EXPECT_EQ(covered(plain, BubbleRect{100, 20, 200, 48}, 303, 48), 0);
}

TEST(GlassBubbleShape, EqualOnlyWhenEveryFieldIs) {
  // Each unequal shape below differs in a single field, the colour merely by its last byte (CC
  // against CD), so a comparison that skipped that field would fail here.
  const GlassBubbleShape shape{true, true, false, 0xFFAABBCC};
  EXPECT_EQ(shape, (GlassBubbleShape{true, true, false, 0xFFAABBCC}));
  EXPECT_NE(shape, (GlassBubbleShape{true, true, false, 0xFFAABBCD}));
  EXPECT_NE(shape, (GlassBubbleShape{false, true, false, 0xFFAABBCC}));
}

TEST(GlassBubbleFill, BaseColourAndOpacitiesByOwnAndTheme) {
  const std::uint32_t primary = 0xFF3366CC;
  struct Case {
    const char* name;
    bool own, dark;
    std::uint32_t color;
    double top, bottom;
  };
  // The own colours come from mixing each channel of 3366CC. Toward black, 0x33 is 51 x 0.65 =
  // 33.15, so 0x21; toward white, 51 + 0.72 x 204 = 197.88, so 0xC6.
  const Case cases[] = {
      {"other, dark", false, true, 0xFF1C2433, 0.62, 0.5},
      {"other, light", false, false, 0xFFFFFFFF, 0.74, 0.62},
      {"own, dark: 35 % toward black", true, true, 0xFF214285, 0.62, 0.5},
      {"own, light: 72 % toward white", true, false, 0xFFC6D4F1, 0.74, 0.62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function takes dark before own, the reverse of the order in `Case`; both are bools, so a
    // swap would compile silently.
    EXPECT_EQ(glassBubbleFill(primary, c.dark, c.own), (GlassFill{c.color, c.top, c.bottom}));
  }
  // The second argument is own, not the theme: others get a white rim, own messages the primary
  // colour mixed 55 % toward white.
  EXPECT_EQ(glassBubbleRim(primary, false), 0xFFFFFFFFu);
  EXPECT_EQ(glassBubbleRim(primary, true), mixArgb(primary, 0xFFFFFFFF, 0.55));
}

// A backdrop of `w` x `h`: a plain colour, or stripes that a blur visibly changes.
Cairo::RefPtr<Cairo::ImageSurface> backdrop(int w, int h, std::uint32_t rgb, bool striped) {
  auto s = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  auto cr = Cairo::Context::create(s);
  cr->set_source_rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  cr->paint();
  if (striped) {
    cr->set_source_rgb(1, 1, 1);
    // White bars 4 px wide repeat every 8 px, so x = 160 falls on a bar and x = 164 on the gap
    // beside it.
    for (int x = 0; x < w; x += 8) cr->rectangle(x, 0, 4, h);
    cr->fill();
  }
  return s;
}

TEST(GlassBubblePaint, FrostsTheWallpaperUnderTheFillAndRim) {
  const int w = 400, h = 200;
  const BubbleRect rect{120, 60, 180, 60};
  const std::uint32_t primary = 0xFF3366CC;
  struct Case {
    const char* name;
    bool own, dark;
    std::uint32_t wallpaper;
  };
  const Case cases[] = {
      {"own, dark, over slate", true, true, 0x1B2430},
      {"other, dark, over plum", false, true, 0x2A1A2E},
      {"own, light, over sand", true, false, 0xF1E7D6},
      {"other, light, over night", false, false, 0xF7F8FA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Over a plain colour the blurred copy is the colour itself.
    auto still = backdrop(w, h, c.wallpaper, false);
    toolkit::BackdropBlur blur(BackdropGroup::kSigma);
    blur.takeFrom(still);
    auto copy = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto blurred = blur.kept();
    auto cr = Cairo::Context::create(copy);
    cr->set_source(still, 0, 0);
    cr->paint();
    const GlassBubbleShape shape{true, c.own, c.dark, glassBubbleRim(primary, c.own)};
    const GlassFill fill = glassBubbleFill(primary, c.dark, c.own);
    paintGlassBubble(cr, shape, fill, rect, blurred, {0, 0}, false);
    // The wallpaper is one flat colour, so a single pixel stands for what lies under the whole
    // bubble.
    const Rgba under = pixel(still, 10, 10);
    const int cx = static_cast<int>(rect.x + rect.width / 2);
    // The opacity runs linearly from top to bottom and is taken at pixel centres. Row 61 has its
    // centre 1.5 px below the top at 60, so t is 0.025 and a 0.62 to 0.5 fill gives 0.617.
    const double topT = 1.5 / rect.height, bottomT = (rect.height - 1.5) / rect.height;
    // The second row is sampled, not the first, because the expected colour includes no rim.
    EXPECT_TRUE(near(pixel(copy, cx, static_cast<int>(rect.y) + 1),
                     over(fill.color, fill.top + (fill.bottom - fill.top) * topT, under)));
    EXPECT_TRUE(near(pixel(copy, cx, static_cast<int>(rect.y + rect.height) - 2),
                     over(fill.color, fill.top + (fill.bottom - fill.top) * bottomT, under)));
    // Outside the outline the wallpaper is untouched.
    EXPECT_TRUE(near(pixel(copy, 20, 20), under, 0));
  }
}

TEST(GlassBubblePaint, HighContrastShowsTheWallpaperUnblurred) {
  const int w = 400, h = 200;
  const BubbleRect rect{120, 60, 180, 60};
  auto still = backdrop(w, h, 0x1B2430, true);
  toolkit::BackdropBlur blur(BackdropGroup::kSigma);
  blur.takeFrom(still);
  auto blurred = blur.kept();
  const GlassBubbleShape shape{false, true, true, 0xFFFFFFFF};
  const GlassFill fill = glassBubbleFill(0xFF3366CC, true, true);
  // Both pictures start from the same striped wallpaper and differ in the contrast flag alone, so
  // any difference between them comes from it.
  auto paint = [&](bool contrast) {
    auto out = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(out);
    cr->set_source(still, 0, 0);
    cr->paint();
    paintGlassBubble(cr, shape, fill, rect, blurred, {0, 0}, contrast);
    return out;
  };
  auto frosted = paint(false);
  auto plain = paint(true);
  const int y = 90;
  // For row 90 this is 30.5 / 60, about 0.508, which puts the fill's opacity near 0.559.
  const double t = (y + 0.5 - rect.y) / rect.height;
  const double opacity = fill.top + (fill.bottom - fill.top) * t;
  // A white stripe and a dark gap side by side: unblurred they stay apart under the fill; blurred
  // they meet half way.
  for (int x : {160, 164}) {
    EXPECT_TRUE(near(pixel(plain, x, y), over(fill.color, opacity, pixel(still, x, y))));
    EXPECT_TRUE(near(pixel(frosted, x, y), over(fill.color, opacity, pixel(blurred, x, y))));
  }
  // Green is 255 on the bar and 36 in the gap; the fill lets about 0.44 of that 219 through,
  // roughly 97, well clear of 60.
  EXPECT_GT(std::fabs(pixel(plain, 160, y).g - pixel(plain, 164, y).g), 60);
  EXPECT_LT(std::fabs(pixel(frosted, 160, y).g - pixel(frosted, 164, y).g), 8);
}

TEST(GlassBubbleSprite, PaintsWhatThePathsPaint) {
  const int w = 400, h = 200;
  auto still = backdrop(w, h, 0x2A1A2E, true);
  toolkit::BackdropBlur blur(BackdropGroup::kSigma);
  blur.takeFrom(still);
  auto blurred = blur.kept();
  // One sprite serves all four combinations, so a kept picture wrongly reused after the side or
  // the contrast changes would show up as a difference.
  GlassBubbleSprite sprite;
  for (bool own : {true, false}) {
    for (bool contrast : {false, true}) {
      SCOPED_TRACE(std::string(own ? "own" : "other") + (contrast ? ", high contrast" : ""));
      const BubbleRect rect{own ? 180.0 : 40.0, 50, 160, 44};
      const GlassBubbleShape shape{true, own, false, glassBubbleRim(0xFF3366CC, own)};
      const GlassFill fill = glassBubbleFill(0xFF3366CC, false, own);
      auto direct = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
      auto kept = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
      // Both surfaces need the same wallpaper beneath, since the fill is translucent and the
      // comparison covers every pixel, also those outside the bubble.
      for (const auto& out : {direct, kept}) {
        auto cr = Cairo::Context::create(out);
        cr->set_source(still, 0, 0);
        cr->paint();
      }
      paintGlassBubble(Cairo::Context::create(direct), shape, fill, rect, blurred, {0, 0}, contrast);
      // The second paint reuses what the first one (elsewhere) made.
      auto scratch = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
      sprite.paint(Cairo::Context::create(scratch), shape, fill, rect, blurred, {0, 0}, contrast);
      sprite.paint(Cairo::Context::create(kept), shape, fill, rect, blurred, {0, 0}, contrast);
      int worst = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const Rgba a = pixel(direct, x, y), b = pixel(kept, x, y);
          // The cast drops fractions, so a difference of 6.9 counts as 6.
          worst = std::max({worst, int(std::fabs(a.r - b.r)), int(std::fabs(a.g - b.g)), int(std::fabs(a.b - b.b))});
        }
      }
      // Anti-aliased edges go through a mask in one and a clip in the other: a few units apart.
      EXPECT_LE(worst, 6);
    }
  }
}

TEST(SwipeResistance, FollowsThenResistsThenStops) {
  struct Case {
    double drag, shift;
  };
  // Up to 64 the shift equals the drag, beyond that it gains 0.35 per pixel, and it stops at 96
  // either way. A drag of 70 gives 66.1. At 155.5 the slope alone would give 96.025, outside the
  // 0.01 tolerance, so that case proves the stop.
  const Case cases[] = {{0, 0}, {30, 30}, {-64, -64}, {70, 64 + 6 * 0.35}, {-100, -(64 + 36 * 0.35)},
                        {155.5, 96}, {200, 96}, {-1000, -96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drag);
    EXPECT_NEAR(shiftFor(c.drag), c.shift, 0.01);
  }
}

TEST(ChatTextScale, ClassesOnlyForTheKnownFactors) {
  EXPECT_EQ(chatTextClass(0.9), "chat-text-090");
  EXPECT_EQ(chatTextClass(1.15), "chat-text-115");
  EXPECT_EQ(chatTextClass(1.3), "chat-text-130");
  EXPECT_EQ(chatTextClass(1.0), "");
  EXPECT_EQ(chatTextClass(1.2), "");
  const std::string css = chatLookStyleSheet();
  // 20.8 is 1.3 x 16 and 12.6 below is 0.9 x 14. The search is for literal text, so a change in
  // the sheet's spacing or number format fails it too.
  EXPECT_NE(css.find(".chat-text-130 .body-large { font-size: 20.8px;"), std::string::npos);
  EXPECT_NE(css.find(".chat-text-090 { font-size: 12.6px; }"), std::string::npos);
}

TEST(ChatLook, WallpaperAssetsAndScenery) {
  EXPECT_EQ(wallpaperAsset(true, "dunes", false), "assets/wallpapers/dunes_dark.webp");
  EXPECT_EQ(wallpaperAsset(false, "bokeh", true), "assets/wallpapers/bokeh_light_small.webp");

  struct Case {
    const char* name;
    bool christmas;
    const char* wallpaper;
    bool scenery;
  };
  const Case cases[] = {
      {"nothing", false, "", false},
      {"a wallpaper", false, "silk", true},
      {"in season without a wallpaper", true, "", true},
      {"both", true, "color:night", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlocksState state;
    // The callbacks capture the case by reference, which holds because the state dies within the
    // same loop pass.
    state.christmas = [&] { return c.christmas; };
    state.shownWallpaper = [&] { return std::string(c.wallpaper); };
    EXPECT_EQ(chatScenery(&state), c.scenery);
    EXPECT_EQ(winterOn(&state), c.christmas);
  }
  EXPECT_FALSE(chatScenery(nullptr));
  EXPECT_FALSE(winterOn(nullptr));
  // A state whose callbacks were never set must count as out of season. The temporary lives until
  // the call has returned, so its address is valid there.
  EXPECT_FALSE(winterOn(&*std::make_unique<BlocksState>()));
}

TEST(HighContrast, DesktopSettingOrThemeName) {
  // The desktop setting decides alone, whatever the theme is called; the theme's name matters when
  // the setting is off.
  EXPECT_TRUE(toolkit::desktopWantsContrast(true, "Adwaita"));
  EXPECT_TRUE(toolkit::desktopWantsContrast(false, "HighContrast"));
  EXPECT_TRUE(toolkit::desktopWantsContrast(false, "HighContrastInverse"));
  EXPECT_FALSE(toolkit::desktopWantsContrast(false, "Adwaita-dark"));
  // A missing theme name is a valid input and means no high contrast.
  EXPECT_FALSE(toolkit::desktopWantsContrast(false, nullptr));
}

}  // namespace
}  // namespace zunt::widgets
