/*
 * Shows a message's attachment as a photo, an animated GIF, a video tile, a file card or an
 * expired notice. AttachmentView picks the form in build and runs it again when its observer sees
 * the file expire or the save progress change. Photo tiles fetch and decode through tilePhoto,
 * which shares results in one cache, so a rebuilt bubble can show its picture at once. Work that
 * outlives a widget carries a shared alive flag, which the destructors shown here set to false.
 */
#include "widgets/attachment_view.h"

#include <gtkmm/spinner.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>

#include "engine/completer.h"
#include "engine/worker.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/motion.h"
#include "toolkit/progress.h"
#include "toolkit/tooltip.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/media_views.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

// 8 × 1024 × 1024 bytes, or 8 MiB; a PDF of exactly this size still gets a preview.
constexpr std::int64_t kPreviewMaxBytes = 8'388'608;
// Counts tiles, not bytes: storing a 65th drops the one unused for longest.
constexpr std::size_t kKeptTiles = 64;
constexpr int kPreviewHeight = 130;
constexpr int kPreviewCardWidth = 240;



// Other image types, such as image/svg+xml, fail this test and end up as a file card.
bool isPhotoType(const std::string& mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/gif" || mime == "image/webp";
}
// With position 0, rfind can only match at the very start, so the rest of the text is not
// searched.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Decoded tiles, shared by every build of a bubble and by tiles asking while one decodes.
struct TileCache {
  // Holds the same ids as order; each change to one must be made to the other.
  std::map<std::int64_t, std::shared_ptr<const DecodedPhoto>> kept;
  // Least recently used first, so eviction takes from the front.
  std::list<std::int64_t> order;
  // Decodes under way by attachment id; an entry is removed on success and on failure alike.
  std::map<std::int64_t, engine::Completer<std::shared_ptr<const DecodedPhoto>>> running;
  std::size_t decoded = 0;

  // A hit moves the id to the back of order, so looking a tile up also protects it from early
  // eviction. A miss returns null.
  std::shared_ptr<const DecodedPhoto> find(std::int64_t id) {
    const auto it = kept.find(id);
    if (it == kept.end()) return nullptr;
    order.remove(id);
    order.push_back(id);
    return it->second;
  }
  void keep(std::int64_t id, std::shared_ptr<const DecodedPhoto> photo) {
    kept[id] = std::move(photo);
    // Removing the id before appending it keeps it in the list once when a tile is stored again. A
    // duplicate would make order longer than kept and evict too early.
    order.remove(id);
    order.push_back(id);
    while (order.size() > kKeptTiles) {
      kept.erase(order.front());
      order.pop_front();
    }
  }
};

TileCache& tiles() {
  static TileCache cache;
  return cache;
}

// Answers from the cache if it can, else joins a decode already running for the same id, else
// fetches and decodes. Failure reaches the caller as an exception, both for the first caller and
// for those that joined.
engine::Task<std::shared_ptr<const DecodedPhoto>> tilePhoto(state::AppState& state, api::AttachmentRef attachment) {
  TileCache& cache = tiles();
  if (auto kept = cache.find(attachment.id)) co_return kept;
  if (auto it = cache.running.find(attachment.id); it != cache.running.end()) {
    // Copied because the map entry is erased before the result is completed, which would leave the
    // iterator dangling. The copies share one outcome.
    auto waiting = it->second;
    co_return co_await waiting.wait();
  }
  engine::Completer<std::shared_ptr<const DecodedPhoto>> result;
  // Registered before the first co_await, so a second tile asking meanwhile joins this decode
  // instead of starting another.
  cache.running[attachment.id] = result;
  try {
    const auto bytes = co_await state.attachmentBytes(attachment.id, true);
    // Thrown inside the try, so missing bytes also clear the running entry and fail the waiting
    // tiles.
    if (!bytes || bytes->empty()) throw PhotoDecodeError("image vide");
    const bool gif = attachment.mime == "image/gif";
    // Decoding runs on a worker to keep the interface responsive. The lambda takes its inputs by
    // value and leaves the cache alone.
    auto photo = co_await engine::onWorker(
        [bytes, gif] { return std::make_shared<const DecodedPhoto>(decodePhoto(*bytes, gif)); });
    ++cache.decoded;
    // Stored and taken out of running before complete is called, so whoever wakes up finds the
    // tile in the cache and no stale entry.
    cache.keep(attachment.id, photo);
    cache.running.erase(attachment.id);
    result.complete(photo);
    co_return photo;
  } catch (...) {
    // A failure is not kept: the next build asks again.
    cache.running.erase(attachment.id);
    // Tiles that joined get the same exception that the rethrow gives to this caller.
    result.fail(std::current_exception());
    throw;
  }
}

}  // namespace

std::size_t photoDecodeCount() { return tiles().decoded; }
// Leaves running decodes and the counter alone, so a decode in flight still stores its tile
// afterwards.
void clearPhotoTiles() {
  tiles().kept.clear();
  tiles().order.clear();
}

// ---- photo tile ----

PhotoTile::PhotoTile(state::AppState& state, api::AttachmentRef attachment, api::Message message)
    : state_(state), attachment_(std::move(attachment)), message_(std::move(message)) {
  set_name("photo-" + std::to_string(attachment_.id));
  get_accessible()->set_name(tr("photo"));
  area_.signal_draw().connect(sigc::mem_fun(*this, &PhotoTile::draw));
  overlay_.add(area_);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(16, 16);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->set_name("photo-spinner");
  overlay_.add_overlay(*spinner);
  broken_.set_halign(Gtk::ALIGN_CENTER);
  broken_.set_valign(Gtk::ALIGN_CENTER);
  overlay_.add_overlay(broken_);
  add(overlay_);
  show_all_children();
  // Set after show_all_children, which would otherwise skip both widgets. From here on a parent's
  // show_all, such as the one in AttachmentView::build, cannot bring back a hidden spinner or
  // broken icon.
  spinner->set_no_show_all(true);
  broken_.set_no_show_all(true);
  broken_.hide();
  tap_.setEnabled(true);
  tap_.signalActivate().connect([this] { showPhotoAttachment(*this, state_, attachment_, message_); });
  // A cached picture is shown within the constructor, so a rebuilt bubble has its final size from
  // the start and no spinner flashes.
  if (auto kept = tiles().find(attachment_.id)) {
    show(kept);
  } else {
    spinner->start();
    // The same 160 by 120 that tile() reports while there is no photo.
    set_size_request(160, 120);
    engine::spawn(load(alive_), "photo-tile");
  }
  // show has already changed look_ for a cached picture, so the spinner stays visible only while a
  // load is pending.
  spinner->set_visible(look_ == Look::waiting);
}

PhotoTile::~PhotoTile() {
  *alive_ = false;
  // The timeout holds a raw pointer to this tile and would otherwise fire after its destruction.
  if (tick_) g_source_remove(tick_);
}

TileSize PhotoTile::tile() const { return photo_ ? photo_->tile : TileSize{160, 120}; }

// Waits for the shared decode, then switches the tile to the picture or to the broken icon. photo
// stays null when tilePhoto throws, and that alone selects the broken state.
engine::Task<void> PhotoTile::load(std::shared_ptr<bool> alive) {
  const auto session = state_.sessionToken();
  std::shared_ptr<const DecodedPhoto> photo;
  try {
    photo = co_await tilePhoto(state_, attachment_);
  } catch (const std::exception& e) {
    g_debug("photo %lld : %s", static_cast<long long>(attachment_.id), e.what());
  }
  // The tile may have been destroyed, or the session replaced, during the wait; the result is then
  // dropped.
  if (!*alive || !session.current()) co_return;
  if (photo) {
    show(photo);
  } else {
    look_ = Look::broken;
    broken_.show();
  }
  // The spinner is a local of the constructor rather than a member, so it is found again by name.
  for (Gtk::Widget* child : overlay_.get_children())
    if (child->get_name() == "photo-spinner") child->hide();
  area_.queue_draw();
}

// Needs a non-null photo, as its tile size is read at once.
void PhotoTile::show(std::shared_ptr<const DecodedPhoto> photo) {
  photo_ = std::move(photo);
  look_ = Look::picture;
  set_size_request(photo_->tile.width, photo_->tile.height);
  // Applies a wish for animation made before the picture arrived; GifInChat asks while the tile
  // may still be loading.
  setAnimated(wantAnimation_);
  area_.queue_draw();
}

// Records the wish, then starts or stops the frame timer. It runs only when animation is wanted
// and the photo has one, so calling it early or on a still picture is harmless. Stopping also
// drops the frame iterator, which makes draw fall back to the still image and a later start begin
// anew.
void PhotoTile::setAnimated(bool on) {
  wantAnimation_ = on;
  const bool run = on && photo_ && photo_->animation;
  if (!run) {
    if (tick_) g_source_remove(tick_);
    tick_ = 0;
    frames_.reset();
    area_.queue_draw();
    return;
  }
  // A timer is already pending, so repeated calls do not add a second one and speed the animation
  // up.
  if (tick_) return;
  if (!frames_) frames_ = photo_->animation->get_iter(nullptr);
  // The next frame after this one's delay; each step schedules the one after it.
  const int delay = std::max(20, frames_->get_delay_time());
  // The delay is at least 20 ms: a frame asking for 10 gets 20 and one asking for 100 keeps 100.
  // GdkPixbuf's -1, for a frame that stays for good, becomes 20 too.
  tick_ = g_timeout_add(
      static_cast<guint>(delay),
      +[](gpointer data) -> gboolean {
        auto* tile = static_cast<PhotoTile*>(data);
        // Cleared first because this source ends with the return below. Otherwise setAnimated
        // would take it for a pending timer and the animation would stop after one step.
        tile->tick_ = 0;
        if (!tile->frames_) return G_SOURCE_REMOVE;
        tile->frames_->advance();
        tile->area_.queue_draw();
        tile->setAnimated(true);
        return G_SOURCE_REMOVE;
      },
      this);
}

// Fills a rounded rectangle with a plain colour until there is a picture, and also when loading
// failed; the spinner or broken icon lies above it in the overlay.
bool PhotoTile::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = area_.get_allocated_width(), h = area_.get_allocated_height();
  roundedRectPath(cr, 0, 0, w, h, 10);
  cr->clip();
  if (look_ != Look::picture || !photo_) {
    setArgb(cr, roleColor(*this, "surface_container_highest", 0xFFE0E0E0));
    cr->paint();
    return true;
  }
  Glib::RefPtr<Gdk::Pixbuf> frame = frames_ ? frames_->get_pixbuf() : photo_->still;
  // The larger ratio covers the whole area and crops the overhang evenly. A 320 by 120 frame in a
  // 160 by 120 tile gives max(0.5, 1) = 1 and a shift of -80, cutting 80 pixels from each side.
  const double s = std::max(w / frame->get_width(), h / frame->get_height());
  cr->translate((w - frame->get_width() * s) / 2, (h - frame->get_height() * s) / 2);
  cr->scale(s, s);
  Gdk::Cairo::set_source_pixbuf(cr, frame, 0, 0);
  cr->paint();
  return true;
}

// ---- GIF ----

GifInChat::GifInChat(state::AppState& state, PhotoTile& image) : state_(state), image_(image) {
  // Builds on the tile's own name, so attachment 7 gives "gif-photo-7".
  set_name("gif-" + image.get_name());
  add(image_);
  badge_.set_size_request(48, 48);
  badge_.set_halign(Gtk::ALIGN_CENTER);
  badge_.set_valign(Gtk::ALIGN_CENTER);
  badge_.set_name("gif-badge");
  badge_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->arc(24, 24, 24, 0, 2 * M_PI);
    cr->set_source_rgba(0, 0, 0, 0.54);
    cr->fill();
    auto layout = badge_.create_pango_layout("GIF");
    Pango::FontDescription font;
    font.set_weight(Pango::WEIGHT_BOLD);
    font.set_absolute_size(14 * PANGO_SCALE);
    layout->set_font_description(font);
    int tw = 0, th = 0;
    layout->get_pixel_size(tw, th);
    cr->set_source_rgb(1, 1, 1);
    // Half the text's size is taken off the centre: a label 30 pixels wide starts at x = 24 - 15 =
    // 9.
    cr->move_to(24 - tw / 2.0, 24 - th / 2.0);
    layout->show_in_cairo_context(cr);
    return true;
  });
  add_overlay(badge_);
  // Lets clicks on the badge through to the photo tile, whose tap opens the viewer.
  set_overlay_pass_through(badge_, true);
  show_all_children();
  // From here refresh alone decides whether the badge shows; an outer show_all no longer can.
  badge_.set_no_show_all(true);
  state_.addObserver([this] { refresh(); }, alive_);
  toolkit::signalMotionChanged().connect(sigc::mem_fun(*this, &GifInChat::refresh));
  refresh();
}

// Reduced motion or switched-off autoplay is each enough to stop the GIF. Runs at construction, on
// state changes and on motion changes, so it must bear repeated calls with nothing new.
void GifInChat::refresh() {
  const bool stop = toolkit::reduceMotion() || !state_.device().gifAutoplay();
  stopped_ = stop;
  image_.setAnimated(!stop);
  badge_.set_visible(stop);
}

// ---- expired ----

ExpiredMedia::ExpiredMedia(state::AppState& state, const api::AttachmentRef& attachment, std::uint32_t color)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), color_(color) {
  set_name("expired-" + std::to_string(attachment.id));
  set_size_request(-1, -1);
  const std::string& mime = attachment.mime;
  const bool photo = isPhotoType(mime), video = startsWith(mime, "video/"), audio = startsWith(mime, "audio/");
  // Connected ahead of the default handler and returning false, so the tint is painted first and
  // the children are then drawn over it.
  signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        roundedRectPath(cr, 0, 0, get_allocated_width(), get_allocated_height(), 10);
        cr->clip();
        setArgb(cr, withOpacity(color_, 0.06));
        cr->paint();
        return false;
      },
      false);
  // Only a video with a thumbnail gets the poster band; other expired media show just the icon
  // row.
  if (video && attachment.thumbnailId != 0) {
    auto* band = Gtk::make_managed<Gtk::DrawingArea>();
    band->set_name("expired-poster");
    band->set_size_request(-1, 130);
    band->signal_draw().connect([this, band](const Cairo::RefPtr<Cairo::Context>& cr) {
      // Until the poster arrives, or if it never does, the band keeps its height and shows only
      // the tint.
      if (!poster_) return true;
      const double w = band->get_allocated_width(), h = band->get_allocated_height();
      const double s = std::max(w / poster_->get_width(), h / poster_->get_height());
      cr->translate((w - poster_->get_width() * s) / 2, (h - poster_->get_height() * s) / 2);
      cr->scale(s, s);
      Gdk::Cairo::set_source_pixbuf(cr, poster_, 0, 0);
      cr->paint_with_alpha(0.45);
      return true;
    });
    pack_start(*band, Gtk::PACK_SHRINK);
    // The coroutine gets its values as parameters, which are copied into its frame. Captures would
    // live in the temporary lambda and be gone after the first suspension.
    engine::spawn(
        [](state::AppState* app, ExpiredMedia* self, Gtk::DrawingArea* shown, std::shared_ptr<bool> alive,
           api::AttachmentRef a) -> engine::Task<void> {
          try {
            const auto poster = co_await app->videoPoster(a);
            // The flag is checked after each wait, before self or shown is used, since the widget
            // may have gone meanwhile.
            if (!*alive || !poster || !*poster) co_return;
            auto bytes = *poster;
            auto picture = co_await engine::onWorker([bytes] { return decodeBounded(*bytes, 1024); });
            if (!*alive) co_return;
            self->poster_ = picture;
            shown->queue_draw();
          } catch (const std::exception&) {
          }
        }(&state, this, band, alive_, attachment),
        "expired-poster");
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_margin_start(10);
  row->set_margin_end(10);
  row->set_margin_top(10);
  row->set_margin_bottom(10);
  auto* icon = Gtk::make_managed<toolkit::Icon>(
      photo ? "broken_image_outlined" : video ? "videocam_off" : audio ? "mic_off" : "description", 26);
  icon->set_name("expired-icon");
  setInk(*icon, withOpacity(color, 0.7));
  icon->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_valign(Gtk::ALIGN_CENTER);
  // Photos, videos and audio are told apart by their icon; only other files need their name.
  if (!photo && !video && !audio) {
    auto* name = Gtk::make_managed<Gtk::Label>(attachment.name);
    name->set_name("expired-name");
    name->set_use_markup(false);
    name->set_xalign(0);
    name->set_line_wrap(true);
    name->set_lines(2);
    name->set_ellipsize(Pango::ELLIPSIZE_END);
    name->set_max_width_chars(30);
    setLabelSize(*name, 14, 600);
    setInk(*name, color);
    column->pack_start(*name, Gtk::PACK_SHRINK);
  }
  auto* text = Gtk::make_managed<Gtk::Label>(tr("media_expired"));
  text->set_name("expired-text");
  text->set_xalign(0);
  setLabelSize(*text, 13);
  setInk(*text, withOpacity(color, 0.7));
  column->pack_start(*text, Gtk::PACK_SHRINK);
  row->pack_start(*column, Gtk::PACK_SHRINK);
  pack_start(*row, Gtk::PACK_SHRINK);
  // At most 300 px wide.
  set_halign(Gtk::ALIGN_START);
  show_all_children();
}

// ---- the view ----

AttachmentView::AttachmentView(state::AppState& state, api::AttachmentRef attachment, std::uint32_t color,
                               api::Message message)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      state_(state),
      attachment_(std::move(attachment)),
      color_(color),
      message_(std::move(message)) {
  build();
  // Only the purge of the file and, for cards that show it, the save progress rebuild the view.
  state_.addObserver(
      [this] {
        const bool expired = state_.mediaExpired(attachment_);
        // A PDF card shows a download button instead of progress, so its saves are ignored here.
        // Other kinds keep both sides empty, which leaves expiry as their only cause for a
        // rebuild.
        const bool watchesSaving = kind_ == Kind::card && !isPdf(attachment_);
        const auto saving = watchesSaving ? state_.saving(attachment_) : std::nullopt;
        if (expired == expired_ && saving == saving_) return;
        build();
      },
      alive_);
}

AttachmentView::~AttachmentView() { *alive_ = false; }

// Tears down the old content and every field derived from it, then picks a form anew. Runs from
// the constructor and from the observer, so nothing may be left over from the previous form.
void AttachmentView::build() {
  if (content_) remove(*content_);
  content_.reset();
  tap_.reset();
  // Cleared after content_, because a GifInChat there refers to the tile that is owned here.
  parts_.clear();
  trailing_.clear();
  iconName_.clear();
  pdfPreview_ = false;
  expired_ = state_.mediaExpired(attachment_);
  saving_.reset();
  const std::string& mime = attachment_.mime;
  // Tested before the type, so an expired photo does not start a load for bytes that have been
  // purged.
  if (expired_) {
    kind_ = Kind::expired;
    content_ = std::make_unique<ExpiredMedia>(state_, attachment_, color_);
  } else if (isPhotoType(mime)) {
    kind_ = Kind::photo;
    auto tile = std::make_unique<PhotoTile>(state_, attachment_, message_);
    if (mime == "image/gif") {
      auto gif = std::make_unique<GifInChat>(state_, *tile);
      // The wrapper holds only a reference, so the tile is kept here while content_ owns the
      // wrapper. Moving the pointer does not move the tile itself.
      parts_.push_back(std::move(tile));
      content_ = std::move(gif);
    } else {
      content_ = std::move(tile);
    }
  } else if (startsWith(mime, "video/")) {
    kind_ = Kind::video;
    content_ = std::make_unique<VideoAttachmentTile>(state_, attachment_, message_);
  } else {
    kind_ = Kind::card;
    buildCard();
  }
  set_name((kind_ == Kind::expired ? "expired-" : "attachment-") + std::to_string(attachment_.id));
  content_->set_halign(Gtk::ALIGN_START);
  pack_start(*content_, Gtk::PACK_SHRINK);
  content_->show();
  show_all_children();
}

// Builds the card for files that are neither photo nor video: an optional PDF page above a row of
// icon, name, size and a trailing element. It also fills iconName_, trailing_, pdfPreview_ and,
// for files other than PDFs, saving_, which the observer compares later.
void AttachmentView::buildCard() {
  const bool pdf = isPdf(attachment_);
  auto card = std::make_unique<Gtk::EventBox>();
  Gtk::EventBox& surface = *card;
  surface.set_name("file-card");
  surface.get_style_context()->add_class("file-card");
  surface.get_accessible()->set_name(attachment_.name);
  const std::uint32_t color = color_;
  surface.signal_draw().connect(
      [&surface, color](const Cairo::RefPtr<Cairo::Context>& cr) {
        roundedRectPath(cr, 0, 0, surface.get_allocated_width(), surface.get_allocated_height(), 8);
        setArgb(cr, withOpacity(color, 0.06));
        cr->fill();
        return false;
      },
      false);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  column->set_margin_start(8);
  column->set_margin_end(8);
  column->set_margin_top(8);
  column->set_margin_bottom(8);
  // All conditions must hold: a PDF, between 1 and 8,388,608 bytes, with a local copy. An empty
  // file or one a single byte over the limit gets the plain card.
  pdfPreview_ = pdf && attachment_.size >= 1 && attachment_.size <= kPreviewMaxBytes && state_.hasLocalCopy(attachment_);
  if (pdfPreview_) {
    surface.set_size_request(kPreviewCardWidth, -1);
    auto fallback = std::make_unique<toolkit::Icon>("picture_as_pdf", 32);
    setInk(*fallback, color);
    auto* page = Gtk::make_managed<PdfFirstPage>(state_, attachment_, kPreviewHeight, std::move(fallback));
    column->pack_start(*page, Gtk::PACK_SHRINK);
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  const std::string& mime = attachment_.mime;
  iconName_ = startsWith(mime, "audio/") ? "music_note" : mime == "application/pdf" ? "picture_as_pdf" : "description";
  auto* icon = Gtk::make_managed<toolkit::Icon>(iconName_, 32);
  icon->set_name("file-icon");
  setInk(*icon, color);
  icon->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  text->set_valign(Gtk::ALIGN_CENTER);
  auto* name = Gtk::make_managed<Gtk::Label>(attachment_.name);
  name->set_name("file-name");
  name->set_use_markup(false);
  name->set_xalign(0);
  name->set_line_wrap(true);
  name->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  name->set_lines(2);
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  // The preview card asks for a width of 240, so the name gets less room there than on a card that
  // grows with its text.
  name->set_max_width_chars(pdfPreview_ ? 16 : 26);
  setLabelSize(*name, 14, 600);
  setInk(*name, color);
  auto* size = Gtk::make_managed<Gtk::Label>(formatSize(attachment_.size));
  size->set_name("file-size");
  size->set_xalign(0);
  setLabelSize(*size, 12);
  setInk(*size, withOpacity(color, 0.7));
  text->pack_start(*name, Gtk::PACK_SHRINK);
  text->pack_start(*size, Gtk::PACK_SHRINK);
  row->pack_start(*text, pdfPreview_ ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
  // Tapping a PDF card opens it, so saving needs its own button. On other cards the tap itself
  // saves, and the trailing ring or arrow is only a sign.
  if (pdf) {
    auto* download = Gtk::make_managed<toolkit::IconButton>("download", tr("download"));
    download->set_name("download-button");
    setInk(*download, withOpacity(color, 0.8));
    download->signal_clicked().connect([this] { save(); });
    download->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*download, Gtk::PACK_SHRINK);
    trailing_ = "download-button";
  } else if ((saving_ = state_.saving(attachment_))) {
    // Chosen by the presence of a progress value, not its size, so a save still at 0 already shows
    // the ring.
    auto* progress = Gtk::make_managed<toolkit::CircularProgress>(20, 2);
    progress->set_name("save-progress");
    progress->setValue(*saving_);
    setInk(*progress, color);
    progress->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*progress, Gtk::PACK_SHRINK);
    trailing_ = "save-progress";
  } else {
    auto* arrow = Gtk::make_managed<toolkit::Icon>("download", 24);
    arrow->set_name("download-arrow");
    setInk(*arrow, withOpacity(color, 0.8));
    arrow->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*arrow, Gtk::PACK_SHRINK);
    trailing_ = "download-arrow";
  }
  column->pack_start(*row, Gtk::PACK_SHRINK);
  surface.add(*column);
  tap_ = std::make_unique<toolkit::TapTarget>(surface);
  tap_->setEnabled(true);
  tap_->signalActivate().connect([this] { activate(); });
  // Only ownership moves; surface and the handlers bound to it still refer to the same widget.
  content_ = std::move(card);
}

// Opens photos and PDFs in their viewers and saves other files. Videos and expired media do
// nothing here.
void AttachmentView::activate() {
  switch (kind_) {
    case Kind::photo:
      showPhotoAttachment(*this, state_, attachment_, message_);
      return;
    case Kind::card:
      if (isPdf(attachment_))
        showPdf(*this, state_, attachment_, message_);
      else
        save();
      return;
    default:
      return;
  }
}

// Starts the save and returns at once. Progress comes back through the state observer, which
// rebuilds a non-PDF card whenever the value changes.
void AttachmentView::save() {
  engine::spawn(
      [](AttachmentView* self, api::AttachmentRef a) -> engine::Task<void> {
        co_await runAction(*self, self->state_.saveAttachment(std::move(a)));
      }(this, attachment_),
      "attachment-save");
}

}  // namespace zunt::widgets
