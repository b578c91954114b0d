/*
 * Sets up the chat picker to forward one message and reports where it went. `forwardMessage`
 * pushes a `ForwardScreen`, whose constructor gets its picker parameters from `forwardParams`.
 * Each pick forwards the message through the state, and `done` writes the outcome into a slot that
 * `forwardMessage` reads once the page has closed. The preview loads its picture in the
 * background. Work that may finish late checks a shared flag or a shared page pointer before it
 * touches a widget.
 */
#include "screens/forward_screen.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <span>

#include "engine/worker.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/navigator.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"
#include "widgets/photo_decode.h"

namespace zunt::screens {

using l10n::tr;

namespace {

constexpr int kThumbnail = 56;
// The bound given to the decoder, not the size drawn: `on_draw` scales whatever comes out to fit
// the box.
constexpr int kDecodeWidth = 160;

}  // namespace

// The type must match exactly. The result points into `message.attachments`, so it is good only
// while that message lives; the preview takes just the id from it.
const api::AttachmentRef* forwardThumbnailOf(const api::Message& message) {
  static constexpr std::string_view kImages[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};
  for (const api::AttachmentRef& a : message.attachments)
    if (std::find(std::begin(kImages), std::end(kImages), a.mime) != std::end(kImages)) return &a;
  return nullptr;
}

// The picture cut to cover 56 × 56 with rounded corners, or a plain box of the surface colour.
class _ForwardedMessage::Thumbnail : public Gtk::DrawingArea {
 public:
  Thumbnail() {
    set_name("forward-thumbnail");
    set_size_request(kThumbnail, kThumbnail);
    set_valign(Gtk::ALIGN_CENTER);
  }
  Glib::RefPtr<Gdk::Pixbuf> picture;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    widgets::roundedRectPath(cr, 0, 0, w, h, 8);
    cr->clip();
    if (!picture) {
      widgets::setArgb(cr, widgets::roleColor(*this, "surface", 0xFFF9F9FF));
      cr->paint();
      return true;
    }
    // The larger ratio makes the picture cover both sides. For 160 × 80 in a 56 × 56 box the
    // ratios are 0.35 and 0.7, so it is drawn 112 × 56 and shifted by (56 - 112) / 2 = -28, which
    // cuts 28 px off each end. The shift comes before the scaling because it is in widget pixels.
    const double scale = std::max(w / picture->get_width(), h / picture->get_height());
    cr->translate((w - picture->get_width() * scale) / 2, (h - picture->get_height() * scale) / 2);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, picture, 0, 0);
    cr->paint();
    return true;
  }
};

_ForwardedMessage::_ForwardedMessage(state::AppState& state, const api::Message& message,
                                     std::function<void()> onClose)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
  set_name("forward-preview");
  if (const api::AttachmentRef* image = forwardThumbnailOf(message)) {
    thumbnail_ = Gtk::make_managed<Thumbnail>();
    pack_start(*thumbnail_, Gtk::PACK_SHRINK);
    // The coroutine outlives this constructor, so its values are parameters kept in its frame, not
    // captures. `shown` is a bare pointer, and for that reason `alive` is tested again after each
    // wait.
    engine::spawn(
        [](state::AppState* app, std::int64_t id, Thumbnail* shown, std::weak_ptr<bool> alive) -> engine::Task<void> {
          state::AppState::SharedBytes bytes;
          try {
            bytes = co_await app->attachmentBytes(id, true);
          } catch (...) {
            co_return;  // the plain box stays
          }
          if (!bytes || bytes->empty() || alive.expired()) co_return;
          Glib::RefPtr<Gdk::Pixbuf> picture;
          try {
            // Capturing `bytes` by value keeps the buffer alive while the worker reads it through
            // the span, even if the preview goes meanwhile.
            picture = co_await engine::onWorker([bytes] {
              return widgets::decodeBounded(std::span<const std::uint8_t>(bytes->data(), bytes->size()), kDecodeWidth);
            });
          } catch (...) {
            co_return;
          }
          if (alive.expired() || !picture) co_return;
          shown->picture = picture;
          shown->queue_draw();
        }(&state, image->id, thumbnail_, alive_),
        "forward thumbnail");
  }
  // The box with its bar: the preview text on two lines, the close button.
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  box->set_name("forward-quote");
  box->get_style_context()->add_class("forward-quote");
  box->set_size_request(-1, kThumbnail);
  auto* text = Gtk::make_managed<Gtk::Label>(widgets::messagePreview(state, message));
  text->set_name("forward-text");
  text->set_use_markup(false);
  text->set_xalign(0);
  text->set_line_wrap(true);
  text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  text->set_lines(2);
  text->set_ellipsize(Pango::ELLIPSIZE_END);
  text->set_margin_start(14);
  text->set_margin_top(8);
  text->set_margin_bottom(8);
  box->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<toolkit::IconButton>("close", tr("cancel"));
  close->set_name("forward-cancel");
  close->set_valign(Gtk::ALIGN_CENTER);
  close->signal_clicked().connect([onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  box->pack_start(*close, Gtk::PACK_SHRINK);
  pack_start(*box, Gtk::PACK_EXPAND_WIDGET);
  // Runs once in the process: the rules apply to the whole screen, so later previews find them in
  // place.
  static const bool styled = [] {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".forward-quote { border-radius: 10px; background-color: @surface_container_high;"
        " border-left: 4px solid @primary; }");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
  }();
  (void)styled;
  show_all_children();
}

_ForwardedMessage::~_ForwardedMessage() { *alive_ = false; }

bool _ForwardedMessage::thumbnailLoaded() const { return thumbnail_ != nullptr && thumbnail_->picture; }

namespace {

// The parameters are needed before the page exists, so `page` still points at null here; the
// `ForwardScreen` constructor fills it in afterwards.
ChatPickerScreen::Params forwardParams(state::AppState& state, const api::Message& message,
                                       std::function<void(std::vector<std::int64_t>)> done,
                                       std::shared_ptr<Gtk::Widget*> page) {
  ChatPickerScreen::Params params;
  params.titleKey = "forward_to";
  params.actionKey = "send";
  params.actionIcon = "send";
  params.onPick = [&state, message](std::int64_t id) { return state.forward(message, id); };
  params.onDone = done;
  // Closing the preview closes the page with an empty list, after the click that asked.
  params.header = Gtk::make_managed<_ForwardedMessage>(state, message, [page, done] {
    Glib::signal_idle().connect_once([page, done] {
      if (*page == nullptr) return;  // already gone
      auto* nav = toolkit::Navigator::of(**page);
      // Two quick clicks queue two of these callbacks. The second finds the page gone or no longer
      // on top, and so does not pop the page beneath.
      if (nav == nullptr || nav->top() != *page) return;
      // The empty list is stored before the pop, because closing the page lets `forwardMessage` go
      // on and read the result.
      if (done) done({});
      nav->pop();
    });
  });
  return params;
}

}  // namespace

ForwardScreen::ForwardScreen(state::AppState& state, api::Message message,
                             std::function<void(std::vector<std::int64_t>)> done)
    : ForwardScreen(state, std::move(message), std::move(done), std::make_shared<Gtk::Widget*>(nullptr)) {}

// The base class is built first and takes its own copy of `self` through `forwardParams`; after
// that `self_` can take over the pointer.
ForwardScreen::ForwardScreen(state::AppState& state, api::Message message,
                             std::function<void(std::vector<std::int64_t>)> done, std::shared_ptr<Gtk::Widget*> self)
    : ChatPickerScreen(state, forwardParams(state, message, std::move(done), self)), self_(std::move(self)) {
  *self_ = this;
  set_name("forward-screen");
}

// A queued close callback can still hold the slot after the page is gone, and the null tells it
// so.
ForwardScreen::~ForwardScreen() { *self_ = nullptr; }

engine::Task<std::optional<std::vector<std::int64_t>>> forwardMessage(Gtk::Widget& context, state::AppState& state,
                                                                      api::Message message) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (nav == nullptr) co_return std::nullopt;
  // Starts empty and is set by `done` alone, so leaving by back returns no value, unlike the empty
  // list of a closed preview.
  auto result = std::make_shared<std::optional<std::vector<std::int64_t>>>();
  auto page = std::make_unique<ForwardScreen>(state, std::move(message),
                                              [result](std::vector<std::int64_t> ids) { *result = std::move(ids); });
  page->show_all();
  co_await nav->push(std::move(page));
  co_return *result;
}

}  // namespace zunt::screens
