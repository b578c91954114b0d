/*
 * Draws message attachments and profile photos, as tiles or as full pages pushed on the navigator,
 * and hands files to the desktop. A widget is built at once; a spawned coroutine then waits for
 * the bytes from AppState, decodes them on a worker and stores the picture that the draw handler
 * paints. Because a widget can be destroyed during those waits, the loading coroutines hold an
 * alive flag or a MountedView and test it before they touch the widget again. The PDF helper path
 * and the file sharer are process-wide settings that replace a default when set.
 */
#include "widgets/media_views.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtkmm/button.h>
#include <gtkmm/overlay.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/worker.h"
#include "l10n/tr.h"
#include "media/pdf_page.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/navigator.h"
#include "toolkit/tooltip.h"
#include "toolkit/top_bar.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/paint.h"
#include "widgets/photo_decode.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

// 100 shifted left by 20 bits is 104,857,600 bytes; a file of exactly that size still passes
// isPdf.
constexpr std::int64_t kMaxPdfBytes = 100ll << 20;
// The viewer's picture is decoded no larger than this on its longer side.
constexpr int kViewerSide = 2560;

// Empty means that pdfHelperPath works the path out from the running program.
std::string gHelperPath;

std::string lower(std::string text) {
  // The parameter is an unsigned char because std::tolower is undefined for negative values, which
  // the bytes of a UTF-8 name can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Expects page.argb to hold height rows of width * 4 bytes with no padding between them.
Cairo::RefPtr<Cairo::ImageSurface> surfaceOf(const media::PdfPagePixels& page) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, page.width, page.height);
  // Cairo requires a flush before its pixel memory is written directly, and mark_dirty afterwards
  // so that it drops anything it cached of the old content.
  surface->flush();
  const int stride = surface->get_stride();
  // Copied row by row because the surface chooses its own stride: row y starts at y * width * 4 in
  // the source but at y * stride in the surface.
  for (int y = 0; y < page.height; ++y)
    std::copy_n(page.argb.data() + static_cast<std::size_t>(y) * page.width * 4, page.width * 4,
                surface->get_data() + static_cast<std::size_t>(y) * stride);
  surface->mark_dirty();
  return surface;
}

// A pushed page: the top bar with its back arrow and a title, then `body`.
Gtk::Box& viewerPage(Gtk::Widget& context, const std::string& title, const std::string& name,
                     toolkit::TopBar*& bar) {
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  page->set_name(name);
  bar = Gtk::make_managed<toolkit::TopBar>(title);
  // The navigator is looked up when the arrow is pressed, since the page is not inside one yet
  // while it is being built.
  bar->setBack([page] { if (auto* nav = toolkit::Navigator::of(*page)) nav->pop(); }, tr("back"));
  page->pack_start(*bar, Gtk::PACK_SHRINK);
  (void)context;
  return *page;
}

// Hands the page to the navigator through a unique_ptr, so the caller must not delete it. Without
// a navigator around `context` nothing is pushed.
void push(Gtk::Widget& context, Gtk::Widget& page) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (!nav) return;
  page.show_all();
  engine::spawn(nav->push(std::unique_ptr<Gtk::Widget>(&page)), "media-viewer");
}

// The middle dot, U+00B7, stands between the sender's name and the short form of the creation
// time.
std::string captionOf(state::AppState& state, const api::Message& message) {
  const std::string sender = state.memberName(message.conversationId, message.senderId);
  return sender + " \u00B7 " + formatShort(message.createdAt);
}

}  // namespace

bool isPdf(const api::AttachmentRef& attachment) {
  const std::string name = lower(attachment.name);
  // The length test comes first because compare throws when its start lies past the end, and
  // size() - 4 would wrap for a shorter name. "Scan.PDF" is lowered to "scan.pdf", 8 characters,
  // and compared from position 4.
  const bool named = name.size() >= 4 && name.compare(name.size() - 4, 4, ".pdf") == 0;
  return (attachment.mime == "application/pdf" || named) && attachment.size <= kMaxPdfBytes;
}

// A path set by setPdfHelperPath wins. Otherwise a program at /opt/app/zunt gives
// /opt/app/lib/zunt-pdf-page.
std::string pdfHelperPath() {
  if (!gHelperPath.empty()) return gHelperPath;
  char buffer[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // When the link can't be read, the bare program name is returned instead of a full path.
  if (n <= 0) return "zunt-pdf-page";
  return (std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path() / "lib" / "zunt-pdf-page")
      .string();
}

void setPdfHelperPath(std::string path) { gHelperPath = std::move(path); }

// ---- PDF first page ----

PdfFirstPage::PdfFirstPage(state::AppState& state, api::AttachmentRef attachment, int height,
                           std::unique_ptr<Gtk::Widget> fallback)
    : state_(state), attachment_(std::move(attachment)), height_(height), fallback_(std::move(fallback)) {
  set_name("pdf-page-" + std::to_string(attachment_.id));
  set_size_request(-1, height_);
  area_.signal_draw().connect(sigc::mem_fun(*this, &PdfFirstPage::draw));
  // Keeps the still empty area hidden through show_all_children below and through the show_all
  // that push() runs on a whole page; render() shows it once there is a page to draw.
  area_.set_no_show_all(true);
  Gtk::Box* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  box->pack_start(area_, Gtk::PACK_EXPAND_WIDGET);
  if (fallback_) {
    fallback_->set_valign(Gtk::ALIGN_CENTER);
    box->pack_start(*fallback_, Gtk::PACK_EXPAND_WIDGET);
  }
  add(*box);
  show_all_children();
  // The coroutine gets its own reference to the flag, which therefore outlives the widget and can
  // still be read after its destruction.
  engine::spawn(render(alive_), "pdf-first-page");
}

// Tells a render() that is still waiting to stop before it reads a member.
PdfFirstPage::~PdfFirstPage() { *alive_ = false; }

// Fetches the document, has the helper program render it away from the GTK thread, then swaps the
// fallback for the drawn page. After each wait `this` may be gone, so the flag is tested before a
// member is used.
engine::Task<void> PdfFirstPage::render(std::shared_ptr<bool> alive) {
  const auto session = state_.sessionToken();
  try {
    const auto bytes = co_await state_.documentBytes(attachment_);
    // The session token was taken before the wait, so bytes that arrive after the session has
    // changed are dropped without marking a failure.
    if (!*alive || !session.current()) co_return;
    // The worker gets copies of the path and the height and reads no member, because the widget
    // can be destroyed while the helper runs.
    media::PdfPagePixels page = co_await engine::onWorker(
        [bytes, program = pdfHelperPath(), height = height_] { return media::renderPdfPageInHelper(program, *bytes, height); });
    if (!*alive) co_return;
    page_ = surfaceOf(page);
    area_.show();
    if (fallback_) fallback_->hide();
    area_.queue_draw();
  } catch (const std::exception& e) {
    // The handler runs after a wait as well, so even attachment_ and failed_ are out of reach once
    // the flag is false.
    if (!*alive) co_return;
    g_debug("aperçu du PDF %lld : %s", static_cast<long long>(attachment_.id), e.what());
    // The fallback was never hidden on this path, so it simply stays in view.
    failed_ = true;
  }
}

// Paints white under the page, which shows at the sides of a narrow one. In an area 460 px wide, a
// page 424 px wide starts at x = 18, while one 800 px wide starts at -170 and loses 170 px on each
// side.
bool PdfFirstPage::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!page_) return false;
  const double w = area_.get_allocated_width(), h = area_.get_allocated_height();
  roundedRectPath(cr, 0, 0, w, h, 6);
  cr->clip();
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  // Centred at its own height; wider pages are cut at the sides.
  cr->set_source(page_, (w - page_->get_width()) / 2, (h - page_->get_height()) / 2);
  cr->paint();
  return true;
}

// ---- video tile ----

VideoAttachmentTile::VideoAttachmentTile(state::AppState& state, api::AttachmentRef attachment, api::Message message)
    : state_(state), attachment_(std::move(attachment)), message_(std::move(message)) {
  set_name("video-" + std::to_string(attachment_.id));
  // A minimum of 240 by 160 px; draw() works from the allocated size, which can be larger.
  area_.set_size_request(240, 160);
  area_.signal_draw().connect(sigc::mem_fun(*this, &VideoAttachmentTile::draw));
  overlay_.add(area_);
  play_.set_halign(Gtk::ALIGN_CENTER);
  play_.set_valign(Gtk::ALIGN_CENTER);
  setInk(play_, 0xFFFFFFFF);
  overlay_.add_overlay(play_);
  auto* download = Gtk::make_managed<toolkit::IconButton>("download", tr("download"));
  download->set_name("video-download");
  setInk(*download, 0xFFFFFFFF);
  download->signal_clicked().connect([this] {
    // The coroutine takes its values as parameters, not captures: parameters are copied into its
    // frame, while captures would die with the temporary lambda at the first suspension.
    engine::spawn(
        [](VideoAttachmentTile* self, std::shared_ptr<bool> alive, api::AttachmentRef a) -> engine::Task<void> {
          (void)alive;
          co_await runAction(*self, self->state_.saveAttachment(a));
        }(this, alive_, attachment_),
        "video-save");
  });
  corner_.pack_start(*download, Gtk::PACK_SHRINK);
  corner_.set_halign(Gtk::ALIGN_END);
  corner_.set_valign(Gtk::ALIGN_END);
  overlay_.add_overlay(corner_);
  add(overlay_);
  show_all_children();
  // Loads the poster once, at construction. A failure is swallowed, and the tile then keeps the
  // dark ground that draw() paints first.
  engine::spawn(
      [](VideoAttachmentTile* self, std::shared_ptr<bool> alive, api::AttachmentRef a) -> engine::Task<void> {
        try {
          const auto poster = co_await self->state_.videoPoster(a);
          // The result can be empty at two levels, the outer value and the pointer inside it, and
          // both are tested before the bytes are read.
          if (!*alive || !poster || !*poster) co_return;
          auto bytes = *poster;
          auto wrapped = co_await engine::onWorker([bytes] { return decodeBounded(*bytes, 1024); });
          if (!*alive) co_return;
          self->poster_ = wrapped;
          self->area_.queue_draw();
        } catch (const std::exception&) {
        }
      }(this, alive_, attachment_),
      "video-poster");
}

// Stops the poster coroutine from storing into a tile that no longer exists.
VideoAttachmentTile::~VideoAttachmentTile() { *alive_ = false; }

bool VideoAttachmentTile::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = area_.get_allocated_width(), h = area_.get_allocated_height();
  roundedRectPath(cr, 0, 0, w, h, 10);
  cr->clip();
  cr->set_source_rgb(0.1, 0.1, 0.12);
  cr->paint();
  if (poster_) {
    // The larger ratio makes the poster cover the tile. A 480 by 240 poster in 240 by 160 gives
    // max(0.5, 0.667) = 0.667, so it is drawn 320 px wide from x = -40 and the clip cuts both
    // sides.
    const double s = std::max(w / poster_->get_width(), h / poster_->get_height());
    cr->translate((w - poster_->get_width() * s) / 2, (h - poster_->get_height() * s) / 2);
    cr->scale(s, s);
    Gdk::Cairo::set_source_pixbuf(cr, poster_, 0, 0);
    cr->paint();
  }
  return true;
}

// ---- viewers ----

void showPhotoAttachment(Gtk::Widget& context, state::AppState& state, const api::AttachmentRef& attachment,
                         const api::Message& message) {
  toolkit::TopBar* bar = nullptr;
  Gtk::Box& page = viewerPage(context, captionOf(state, message), "photo-viewer", bar);
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  // A shared slot between the draw handler and the loading coroutine: it holds a null picture
  // until the decode ends, and lives as long as either of them.
  auto picture = std::make_shared<Glib::RefPtr<Gdk::Pixbuf>>();
  area->signal_draw().connect([area, picture](const Cairo::RefPtr<Cairo::Context>& cr) {
    if (!*picture) return false;
    const double w = area->get_allocated_width(), h = area->get_allocated_height();
    // The smaller ratio fits the whole photo, and the 1.0 keeps small ones from being enlarged: a
    // 400 by 300 photo in an 800 by 600 area stays at scale 1, drawn from (200, 150).
    const double s = std::min({w / (*picture)->get_width(), h / (*picture)->get_height(), 1.0});
    cr->translate((w - (*picture)->get_width() * s) / 2, (h - (*picture)->get_height() * s) / 2);
    cr->scale(s, s);
    Gdk::Cairo::set_source_pixbuf(cr, *picture, 0, 0);
    cr->paint();
    return true;
  });
  area->get_accessible()->set_name(attachment.name);
  page.pack_start(*area, Gtk::PACK_EXPAND_WIDGET);
  push(context, page);
  engine::spawn(
      [](state::AppState* app, Gtk::DrawingArea* shown, std::shared_ptr<Glib::RefPtr<Gdk::Pixbuf>> into,
         std::int64_t id, std::shared_ptr<MountedView> mounted) -> engine::Task<void> {
        try {
          const auto bytes = co_await app->attachmentBytes(id, true);
          auto wrapped = co_await engine::onWorker([bytes] { return decodeBounded(*bytes, kViewerSide); });
          // The user may have gone back during the load, which destroys the area; `shown` is used
          // only past this test.
          if (!mounted->mounted()) co_return;
          *into = wrapped;
          shown->queue_draw();
        } catch (const std::exception&) {
        }
      }(&state, area, picture, attachment.id, std::make_shared<MountedView>(*area)),
      "photo-viewer");
}

void showPdf(Gtk::Widget& context, state::AppState& state, const api::AttachmentRef& attachment,
             const api::Message& message) {
  toolkit::TopBar* bar = nullptr;
  Gtk::Box& page = viewerPage(context, attachment.name, "pdf-viewer", bar);
  // The action holds `state` by reference, so the state must outlive the page. The attachment is
  // copied, since the caller's reference may be gone by the time of the click.
  bar->addAction("download", tr("download"), [&state, attachment, &page] {
    engine::spawn(
        [](Gtk::Widget* at, state::AppState* app, api::AttachmentRef a) -> engine::Task<void> {
          co_await runAction(*at, app->saveAttachment(a));
        }(&page, &state, attachment),
        "pdf-save");
  });
  auto fallback = std::make_unique<toolkit::Icon>("picture_as_pdf", 64);
  auto* first = Gtk::make_managed<PdfFirstPage>(state, attachment, 600, std::move(fallback));
  first->set_margin_top(16);
  first->set_halign(Gtk::ALIGN_CENTER);
  // Replaces the request of the constructor, which set the height alone, with a fixed 460 by 600.
  first->set_size_request(460, 600);
  page.pack_start(*first, Gtk::PACK_SHRINK);
  auto* caption = Gtk::make_managed<Gtk::Label>(captionOf(state, message));
  caption->set_margin_top(8);
  page.pack_start(*caption, Gtk::PACK_SHRINK);
  push(context, page);
}

// Shows an icon or a thumbnail on a square that opens on a tap. The icon name picked for an image
// is never seen, because the icon is hidden for images below.
MediaTile::MediaTile(state::AppState& state, MediaItem item, int size, double radius)
    : state_(state), item_(std::move(item)), size_(size), radius_(radius),
      icon_(item_.isImage() || item_.isVideo() ? "play_circle" : "description", item_.isVideo() ? 28 : 32) {
  set_name("media-tile-" + std::to_string(item_.attachment.id));
  set_size_request(size_, size_);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  area_.set_size_request(size_, size_);
  area_.signal_draw().connect(sigc::mem_fun(*this, &MediaTile::draw));
  overlay_.add(area_);
  icon_.set_halign(Gtk::ALIGN_CENTER);
  icon_.set_valign(Gtk::ALIGN_CENTER);
  // Without this, show_all on a parent would bring back the icon hidden for images.
  icon_.set_no_show_all(true);
  icon_.set_visible(!item_.isImage());
  overlay_.add_overlay(icon_);
  add(overlay_);
  tap_ = std::make_unique<toolkit::TapTarget>(*this);
  tap_->setEnabled(true);
  tap_->signalActivate().connect([this] { open(); });
  get_accessible()->set_name(item_.attachment.name);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  // Picks the picture to load: the attachment's own thumbnail when it has one, else the full image
  // for a photo, else 0, which means nothing to load.
  const std::int64_t thumbnail = item_.attachment.thumbnailId > 0 ? item_.attachment.thumbnailId
                                 : item_.isImage()                 ? item_.attachment.id
                                                                   : 0;
  if (thumbnail == 0) return;
  engine::spawn(
      [](state::AppState* app, std::int64_t id, int side, std::weak_ptr<bool> alive, MediaTile* tile) -> engine::Task<void> {
        try {
          const auto bytes = co_await app->attachmentBytes(id);
          // The bound is twice the tile's side, so a tile of 80 px decodes to at most 160.
          auto decoded = co_await engine::onWorker([bytes, side] { return decodeBounded(*bytes, side * 2); });
          // The weak pointer expires when the tile releases its flag on destruction, so `tile` is
          // touched only while it still exists.
          if (alive.expired() || !decoded) co_return;
          tile->picture_ = decoded;
          tile->area_.queue_draw();
        } catch (const std::exception&) {
          // No thumbnail: the tile keeps its icon.
        }
      }(&state_, thumbnail, size_, alive_, this),
      "media-tile");
}

MediaTile::~MediaTile() { *alive_ = false; }

void MediaTile::open() {
  // The PDF test comes first and includes the size limit. An item that is neither a PDF nor an
  // image has no viewer here, and the tap does nothing.
  if (isPdf(item_.attachment))
    showPdf(*this, state_, item_.attachment, item_.message);
  else if (item_.isImage())
    showPhotoAttachment(*this, state_, item_.attachment, item_.message);
}

bool MediaTile::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = area_.get_allocated_width(), h = area_.get_allocated_height();
  roundedRectPath(cr, 0, 0, w, h, radius_);
  cr->clip();
  if (!picture_) {
    const Gdk::RGBA ink = area_.get_style_context()->get_color(area_.get_state_flags());
    cr->set_source_rgba(ink.get_red(), ink.get_green(), ink.get_blue(), 0.08);
    cr->paint();
    return true;
  }
  // Covers the square, cut to the centre.
  const double s = std::max(w / picture_->get_width(), h / picture_->get_height());
  cr->translate((w - picture_->get_width() * s) / 2, (h - picture_->get_height() * s) / 2);
  cr->scale(s, s);
  Gdk::Cairo::set_source_pixbuf(cr, picture_, 0, 0);
  cr->paint();
  return true;
}

void showProfilePhoto(Gtk::Widget& context, state::AppState& state, std::int64_t userId, std::int64_t avatarVersion,
                      std::string name) {
  toolkit::TopBar* bar = nullptr;
  Gtk::Box& page = viewerPage(context, name, "profile-photo", bar);
  page.get_style_context()->add_class("photo-page");
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  auto picture = std::make_shared<Glib::RefPtr<Gdk::Pixbuf>>();
  area->signal_draw().connect([area, picture](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = area->get_allocated_width(), h = area->get_allocated_height();
    // Black is painted before the picture test, so the page is dark while loading and around a
    // photo that doesn't fill it.
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    if (!*picture) return true;
    // Unlike the photo viewer there is no cap at 1.0, so a small picture is enlarged: 300 by 300
    // in 900 by 600 gives min(3, 2) = 2 and is drawn 600 px wide from x = 150.
    const double s = std::min({w / (*picture)->get_width(), h / (*picture)->get_height()});
    cr->translate((w - (*picture)->get_width() * s) / 2, (h - (*picture)->get_height() * s) / 2);
    cr->scale(s, s);
    Gdk::Cairo::set_source_pixbuf(cr, *picture, 0, 0);
    cr->paint();
    return true;
  });
  area->get_accessible()->set_name(name);
  area->set_name("profile-photo-picture");
  page.pack_start(*area, Gtk::PACK_EXPAND_WIDGET);
  push(context, page);
  engine::spawn(
      [](state::AppState* app, Gtk::DrawingArea* shown, std::shared_ptr<Glib::RefPtr<Gdk::Pixbuf>> into,
         std::int64_t id, std::int64_t version, std::shared_ptr<MountedView> mounted) -> engine::Task<void> {
        try {
          const state::PictureBytes bytes = co_await app->avatarBytes(id, version);
          // Empty bytes mean there is no picture to decode, and the page stays black under its
          // title.
          if (bytes.empty() || !mounted->mounted()) co_return;
          // Held by a shared pointer, so that copying the worker's lambda doesn't copy the picture
          // bytes.
          auto shared = std::make_shared<const state::PictureBytes>(bytes);
          auto decoded = co_await engine::onWorker([shared] { return decodeBounded(*shared, kViewerSide); });
          if (!mounted->mounted()) co_return;
          *into = decoded;
          shown->queue_draw();
        } catch (const std::exception&) {
        }
      }(&state, area, picture, userId, avatarVersion, std::make_shared<MountedView>(*area)),
      "profile-photo");
}

ChatMediaScreen::ChatMediaScreen(state::AppState&, std::int64_t conversationId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  set_name("chat-media-" + std::to_string(conversationId));
  auto* bar = Gtk::make_managed<toolkit::TopBar>(tr("photo"));
  bar->setBack([this] { if (auto* nav = toolkit::Navigator::of(*this)) nav->pop(); }, tr("back"));
  pack_start(*bar, Gtk::PACK_SHRINK);
  show_all_children();
}

// The result is relative to the toplevel's origin, not to the screen. There is none for a widget
// that is not realized or whose coordinates can't be translated to the toplevel.
std::optional<WidgetRect> widgetRect(Gtk::Widget& widget) {
  Gtk::Widget* top = widget.get_toplevel();
  if (!top || !widget.get_realized()) return std::nullopt;
  int x = 0, y = 0;
  if (!widget.translate_coordinates(*top, 0, 0, x, y)) return std::nullopt;
  return WidgetRect{x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

namespace {

class DesktopFileSharer final : public FileSharer {
 public:
  // Opens the file through its URI with the default application; the type and the anchor are
  // ignored. True means the launch succeeded, not that the application has finished with the file.
  engine::Task<bool> share(std::filesystem::path file, std::string, std::optional<WidgetRect>) override {
    GFile* handle = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(handle);
    g_object_unref(handle);
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (error) {
      g_debug("partage : %s", error->message);
      g_error_free(error);
    }
    co_return opened;
  }
};

// Not owned: a sharer set here must stay alive until it is replaced or reset.
FileSharer* gSharer = nullptr;

}  // namespace

FileSharer& fileSharer() {
  // Built on first use and kept for the whole run, so the returned reference stays valid.
  static DesktopFileSharer desktop;
  return gSharer ? *gSharer : desktop;
}

// A null pointer brings the desktop sharer back.
void setFileSharer(FileSharer* sharer) { gSharer = sharer; }

engine::Task<bool> shareFile(std::filesystem::path file, std::string mime, std::optional<WidgetRect> anchor) {
  co_return co_await fileSharer().share(std::move(file), std::move(mime), anchor);
}

}  // namespace zunt::widgets
