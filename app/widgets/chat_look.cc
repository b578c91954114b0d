/*
 * Scales the conversation's text and paints what lies behind it. Text scaling is done with CSS
 * classes: chatLookStyleSheet writes rules for each known factor and each nested pair, and
 * ChatTextScale puts the matching class on itself. For the background, ChatBackdrop reads the
 * chosen wallpaper from BlocksState and passes it to WallpaperPicture, which decodes on a worker,
 * one picture at a time, and keeps the old frame until the new one lands. Results are matched by a
 * wish number, so outdated ones are dropped, and an expiring token keeps a late result from a
 * destroyed widget.
 */
#include "widgets/chat_look.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/task.h"
#include "engine/worker.h"
#include "l10n/tr.h"
#include "state/device_settings.h"
#include "toolkit/theme_css.h"
#include "widgets/brand.h"
#include "widgets/paint.h"

namespace zunt::widgets {

std::string wallpaperLabel(std::string_view value) {
  if (value.empty()) return l10n::tr("wp_default");
  if (value == "photo") return l10n::tr("wp_photo");
  constexpr std::string_view kColor = "color:";
  // Both forms lead to the same keys: "color:sand" and "sand" each look up wp_sand.
  if (value.starts_with(kColor)) return l10n::tr("wp_" + std::string(value.substr(kColor.size())));
  return l10n::tr("wp_" + std::string(value));
}

namespace {

constexpr std::string_view kColorPrefix = "color:";
constexpr double kPhotoVeilDark = 0.42;
constexpr double kPhotoVeilLight = 0.22;
constexpr int kPhotoTileWidth = 216;
// The body text every label inherits from the window (the base of the type scale).
constexpr double kBaseTextSize = 14;

bool sameFactor(double a, double b) { return std::fabs(a - b) < 1e-6; }

std::string number(double value) {
  char out[32];
  std::snprintf(out, sizeof out, "%g", value);
  return out;
}

}  // namespace

// ---- text scale ----

std::string chatTextClass(double factor) {
  for (double known : kChatTextFactors) {
    // Adding 1000 and dropping the first digit pads to three digits: 0.9 gives 90, 1090, then 090,
    // while 1.15 gives 115.
    if (sameFactor(known, factor)) return "chat-text-" + std::to_string(std::lround(known * 100) + 1000).substr(1);
  }
  return {};
}

std::string chatLookStyleSheet() {
  // A scale inside another multiplies it: the pairs come after the single scales and weigh more
  // (three classes against two), so the inner rule of a pair wins.
  std::vector<std::pair<std::string, double>> scopes;
  for (double factor : kChatTextFactors) scopes.emplace_back("." + chatTextClass(factor), factor);
  for (double outer : kChatTextFactors) {
    for (double inner : kChatTextFactors)
      scopes.emplace_back("." + chatTextClass(outer) + " ." + chatTextClass(inner), outer * inner);
  }
  std::string css;
  for (const auto& [scope, factor] : scopes) {
    css += scope + " { font-size: " + number(kBaseTextSize * factor) + "px; }\n";
    for (const auto& style : toolkit::typeScale()) {
      // Pixel sizes do not take on a multiplier from the parent, so each text style needs its own
      // scaled size, and its letter spacing grows by the same factor.
      css += scope + " ." + std::string(style.className) + " { font-size: " + number(style.size * factor) +
             "px; letter-spacing: " + number(style.letterSpacing * factor) + "px; }\n";
    }
  }
  return css;
}

ChatTextScale::ChatTextScale(Gtk::Widget& child, std::optional<double> scale, const BlocksState* state) {
  set_name("chat-text-scale");
  set_visible_window(false);
  add(child);
  // A fixed scale wins and ends the constructor here, so the state is neither read nor observed.
  if (scale) {
    apply(*scale);
    return;
  }
  if (state == nullptr || !state->textScale) return;
  apply(state->textScale());
  if (state->observe) {
    // The callback keeps the raw state pointer, so the BlocksState has to outlive the
    // subscription.
    state->observe([this, state] { apply(state->textScale()); }, alive_);
  }
}

void ChatTextScale::apply(double factor) {
  if (sameFactor(factor, factor_)) return;
  auto css = get_style_context();
  if (const std::string old = chatTextClass(factor_); !old.empty()) css->remove_class(old);
  // A factor outside the known list has no rule in the style sheet, so it is stored as 1.0 and
  // chatTextFactor agrees with what the CSS shows.
  factor_ = chatTextClass(factor).empty() ? 1.0 : factor;
  if (const std::string now = chatTextClass(factor_); !now.empty()) css->add_class(now);
}

double chatTextFactor(const Gtk::Widget& widget) {
  double factor = 1.0;
  for (const Gtk::Widget* w = &widget; w != nullptr; w = w->get_parent()) {
    // Nested scales multiply here as the paired rules do in the style sheet.
    if (const auto* scale = dynamic_cast<const ChatTextScale*>(w)) factor *= scale->factor();
  }
  return factor;
}

// ---- wallpaper ----

std::string wallpaperAsset(bool dark, std::string_view name, bool small) {
  std::string path = "assets/wallpapers/";
  path += name;
  path += dark ? "_dark" : "_light";
  if (small) path += "_small";
  path += ".webp";
  return path;
}

std::string wallpaperAsset(Gtk::Widget& context, std::string_view name, bool small) {
  return wallpaperAsset(darkTheme(context), name, small);
}

bool chatScenery(const BlocksState* state) {
  if (state == nullptr) return false;
  return winterOn(state) || (state->shownWallpaper && !state->shownWallpaper().empty());
}

namespace {

using PixbufPtr = std::shared_ptr<GdkPixbuf>;

PixbufPtr own(GdkPixbuf* pixbuf) {
  // Takes over the caller's reference. A shared_ptr built from a null pointer with a deleter still
  // calls that deleter, hence the null test.
  return PixbufPtr(pixbuf, [](GdkPixbuf* p) {
    if (p != nullptr) g_object_unref(p);
  });
}

// The scale at which a picture of iw x ih covers w x h.
double coverScale(int iw, int ih, int w, int h) {
  // The larger ratio fills both sides: 400 x 200 over 100 x 100 gives max(0.25, 0.5) = 0.5, so 200
  // x 100, with the extra width left over.
  return std::max(static_cast<double>(w) / std::max(1, iw), static_cast<double>(h) / std::max(1, ih));
}

// Decodes a picture file at the size that covers w x h (never above its own size). Runs on a worker.
PixbufPtr decodeFile(const std::string& path, int w, int h) {
  int iw = 0, ih = 0;
  if (gdk_pixbuf_get_file_info(path.c_str(), &iw, &ih) == nullptr || iw <= 0 || ih <= 0) return {};
  const double s = std::min(1.0, coverScale(iw, ih, w, h));
  // Rounded up so the decoded picture does not end a pixel short of the area it has to cover.
  const int tw = std::max(1, static_cast<int>(std::ceil(iw * s)));
  const int th = std::max(1, static_cast<int>(std::ceil(ih * s)));
  return own(gdk_pixbuf_new_from_file_at_scale(path.c_str(), tw, th, FALSE, nullptr));
}

// Decodes photo bytes at the size that covers w x h, or `width` wide for a tile. Runs on a worker.
PixbufPtr decodeBytes(const std::vector<std::uint8_t>& bytes, int w, int h, int width) {
  struct Want {
    int w, h, width;
  } want{w, h, width};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The size has to be set in this signal, which the loader emits once it knows the picture's
  // dimensions and before it allocates pixels. The struct passed as data lives on this stack frame
  // and outlasts the loader.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int iw, int ih, gpointer data) {
                     const auto* want = static_cast<const Want*>(data);
                     const double s = want->width > 0 ? static_cast<double>(want->width) / std::max(1, iw)
                                                      : coverScale(iw, ih, want->w, want->h);
                     if (s < 1)
                       gdk_pixbuf_loader_set_size(l, std::max(1, static_cast<int>(std::ceil(iw * s))),
                                                  std::max(1, static_cast<int>(std::ceil(ih * s))));
                   }),
                   &want);
  PixbufPtr result;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The pixbuf belongs to the loader, so a reference is added before the loader is released
    // below.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) result = own(GDK_PIXBUF(g_object_ref(pixbuf)));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return result;
}

// Arguments are taken by value because the coroutine outlives the call that spawned it; the shared
// photo bytes stay alive for the worker even if the widget takes another photo.
engine::Task<void> decodeFrame(WallpaperPicture* self, std::weak_ptr<bool> alive, int wish, std::string source,
                               std::string path, PhotoBytes photo, int w, int h, int tileWidth,
                               std::function<void(WallpaperPicture*, int, std::string, PixbufPtr)> done) {
  PixbufPtr frame = co_await engine::onWorker([path, photo, w, h, tileWidth] {
    return photo ? decodeBytes(*photo, w, h, tileWidth) : decodeFile(path, w, h);
  });
  // The widget may have been destroyed during the wait, so self may be used only after this test.
  if (alive.expired()) co_return;
  done(self, wish, std::move(source), std::move(frame));
}

}  // namespace

WallpaperPicture::WallpaperPicture(std::string name, PhotoBytes photo, bool small)
    : name_(std::move(name)), photo_(std::move(photo)), small_(small) {
  set_name("wallpaper-picture");
  // A picture behind the conversation says nothing to a screen reader.
  get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT);
}

// A decode still under way holds a weak copy of this token and ends quietly once it has expired.
WallpaperPicture::~WallpaperPicture() { alive_.reset(); }

void WallpaperPicture::setValue(std::string name, PhotoBytes photo) {
  // Photos are compared by pointer, not by content; ChatBackdrop::refresh reuses its pointer while
  // the bytes are unchanged, so an equal photo causes no new decode.
  if (name == name_ && photo == photo_) return;
  name_ = std::move(name);
  photo_ = std::move(photo);
  request(true);
  queue_draw();
  changed_.emit();
}

std::string WallpaperPicture::source() const {
  if (name_ == "photo") return photo_ ? "photo" : "";
  if (name_.empty() || name_.starts_with(kColorPrefix)) return {};
  return wallpaperAsset(dark_, name_, small_);
}

void WallpaperPicture::request(bool fresh) {
  const std::string wanted = source();
  const int scale = std::max(1, get_scale_factor());
  const int w = get_allocated_width() * scale;
  const int h = get_allocated_height() * scale;
  if (wanted.empty()) {
    // Moving the wish on makes a decode still under way arrive outdated, so it cannot bring back
    // the cleared picture.
    ++wish_;
    frame_.reset();
    frameSource_.clear();
    wantedSource_.clear();
    return;
  }
  if (w <= 1 || h <= 1) {
    // There is no size to decode for yet; the forgotten source makes the next real allocation
    // start a decode.
    if (fresh) wantedSource_.clear();
    return;
  }
  // A frame of this source that already covers the area serves as it is.
  if (!fresh && wantedSource_ == wanted && wantedWidth_ >= w && wantedHeight_ >= h) return;
  // Say a decode runs for wish 3 and two resizes raise it to 5: the result for 3 is dropped and
  // one new decode starts for the latest size, not one for each resize.
  ++wish_;
  wantedSource_ = wanted;
  wantedWidth_ = w;
  wantedHeight_ = h;
  if (loading_) {
    again_ = true;  // one decode at a time; the newest wish follows
    return;
  }
  loading_ = true;
  const std::string path = wanted == "photo" ? std::string() : assetFile(wanted);
  engine::spawn(decodeFrame(this, alive_, wish_, wanted, path, wanted == "photo" ? photo_ : nullptr, w, h,
                            small_ && wanted == "photo" ? kPhotoTileWidth * scale : 0,
                            [](WallpaperPicture* self, int wish, std::string source, PixbufPtr frame) {
                              // Cleared first, since request would otherwise only note another
                              // wish and start nothing.
                              self->loading_ = false;
                              if (wish == self->wish_) {
                                // Nothing shown when the picture cannot be decoded.
                                self->frame_ = frame ? Glib::wrap(GDK_PIXBUF(g_object_ref(frame.get())))
                                                     : Glib::RefPtr<Gdk::Pixbuf>();
                                self->frameSource_ = frame ? source : std::string();
                                self->queue_draw();
                                self->changed_.emit();
                              } else if (self->again_) {
                                self->again_ = false;
                                self->wantedSource_.clear();
                                self->request(true);
                              }
                            }),
                "wallpaper decode");
}

bool WallpaperPicture::paint(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
  // False means nothing was painted, which ChatBackdrop::still passes on as no picture.
  if (name_.starts_with(kColorPrefix)) {
    const auto color = state::wallpaperColor(std::string_view(name_).substr(kColorPrefix.size()));
    if (!color) return false;
    setArgb(cr, 0xFF000000 | (dark_ ? color->dark : color->light));
    cr->rectangle(0, 0, w, h);
    cr->fill();
    return true;
  }
  // The previous frame stays until the new one is decoded, whatever its source.
  if (!frame_ || source().empty()) return false;
  // Scaled once per frame and size: a scroll redraws the picture at every frame, and copying it
  // costs a fraction of scaling it again.
  const int scale = std::max(1, get_scale_factor());
  if (!cover_ || coverFrame_ != frame_ || coverWidth_ != w || coverHeight_ != h || coverScale_ != scale) {
    // Sizes here are logical; the surface is created in device pixels and given the device scale,
    // so 300 x 200 at scale 2 is 600 x 400 pixels.
    cover_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, w * scale), std::max(1, h * scale));
    cairo_surface_set_device_scale(cover_->cobj(), scale, scale);
    paintCover(Cairo::Context::create(cover_), frame_, 0, 0, w, h);
    coverFrame_ = frame_;
    coverWidth_ = w;
    coverHeight_ = h;
    coverScale_ = scale;
  }
  cr->save();
  cr->rectangle(0, 0, w, h);
  cr->clip();
  cr->set_source(cover_, 0, 0);
  cr->paint();
  cr->restore();
  if (name_ == "photo") {
    // The veil is drawn at each paint and not kept in cover_, whose key does not include the
    // theme.
    setArgb(cr, roleColor(*this, "surface", dark_ ? 0xFF111318 : 0xFFF9F9FF), dark_ ? kPhotoVeilDark : kPhotoVeilLight);
    cr->rectangle(0, 0, w, h);
    cr->fill();
  }
  return true;
}

bool WallpaperPicture::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paint(cr, get_allocated_width(), get_allocated_height());
  return true;
}

void WallpaperPicture::on_size_allocate(Gtk::Allocation& allocation) {
  // Compared before the base class runs, because that call stores the new allocation.
  const bool resized = allocation.get_width() != get_allocated_width() ||
                       allocation.get_height() != get_allocated_height();
  Gtk::DrawingArea::on_size_allocate(allocation);
  if (resized) request();
}

void WallpaperPicture::on_style_updated() {
  Gtk::DrawingArea::on_style_updated();
  const bool dark = darkTheme(*this);
  if (dark == dark_) return;
  dark_ = dark;
  // Named wallpapers have one file per theme, so the switch needs another decode.
  request(true);
  queue_draw();
  changed_.emit();
}

Behind::Behind(WallpaperPicture& picture) {
  set_name("chat-behind");
  set_visible_window(false);
  add(picture);
}

void Behind::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (Gtk::Widget* picture = get_child()) {
    Gtk::Allocation tall = allocation;
    // An allocation 500 px high with a bottom inset of 300 lays the picture out at 800, so height
    // given up to the inset does not change the picture's size.
    tall.set_height(allocation.get_height() + bottomInset());
    picture->size_allocate(tall);
  }
}

ChatBackdrop::ChatBackdrop(bool wallpaperOn, Gtk::Widget& child, const BlocksState* state)
    : state_(state), wallpaperOn_(wallpaperOn), picture_("", nullptr, false), behind_(picture_), winter_(false, child) {
  set_name("chat-backdrop");
  // The picture is a layer of its own that takes no input: clicks go to the conversation.
  behind_.set_no_show_all(true);
  behind_.set_above_child(false);
  picture_.show();
  add(behind_);
  winter_.set_name("chat-child");
  add_overlay(winter_);
  winter_.show();
  picture_.signalChanged().connect([this] { stillChanged_.emit(); });
  refresh();
  if (state_ != nullptr && state_->observe) state_->observe([this] { refresh(); }, alive_);
}

void ChatBackdrop::refresh() {
  std::string shown;
  PhotoBytes photo;
  if (wallpaperOn_ && state_ != nullptr && state_->shownWallpaper) {
    shown = state_->shownWallpaper();
    // A value the picture cannot draw (a colour missing from the table) shows nothing.
    if (shown.starts_with(kColorPrefix) && !state::wallpaperColor(std::string_view(shown).substr(kColorPrefix.size())))
      shown.clear();
    if (shown == "photo") {
      const std::vector<std::uint8_t>* bytes = state_->wallpaperPhoto ? state_->wallpaperPhoto() : nullptr;
      if (bytes == nullptr) {
        shown.clear();
      } else if (photo_ && *photo_ == *bytes) {
        photo = photo_;
      } else {
        // Copied because the state hands out a bare pointer, while a decode on the worker needs
        // bytes that stay put.
        photo = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
      }
    }
  }
  // Winter scenery appears only when no wallpaper does, which includes a wallpaper dropped above
  // as undrawable.
  const bool winter = wallpaperOn_ && shown.empty() && winterOn(state_);
  if (shown == shown_ && photo == photo_ && winter == winter_.on()) return;
  shown_ = shown;
  photo_ = photo;
  // This decides whether the layer is seen, since the constructor keeps show_all from revealing
  // it.
  behind_.set_visible(!shown_.empty());
  picture_.setValue(shown_, photo_);
  const bool winterChanged = winter != winter_.on();
  winter_.setOn(winter);
  // Changes of the picture reach stillChanged_ through its own signal; winter has to be reported
  // here.
  if (winterChanged) stillChanged_.emit();
}

Cairo::RefPtr<Cairo::ImageSurface> ChatBackdrop::still() {
  const int w = get_allocated_width();
  const int h = get_allocated_height();
  if (w <= 1 || h <= 1) return {};
  if (!shown_.empty()) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    // Until the first frame is decoded there is nothing to paint, and the caller gets an empty
    // pointer.
    if (!picture_.paint(Cairo::Context::create(surface), w, h)) return {};
    return surface;
  }
  return winter_.still(w, h);
}

void ChatBackdrop::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  if (allocation.get_width() == width_ && allocation.get_height() == height_) return;
  width_ = allocation.get_width();
  height_ = allocation.get_height();
  stillChanged_.emit();
}

void ChatBackdrop::on_style_updated() {
  Gtk::Overlay::on_style_updated();
  // The picture reports its own theme change; the winter scenery's colours follow the theme too.
  if (winter_.on()) stillChanged_.emit();
}

}  // namespace zunt::widgets
