/*
 * Shows the account's encryption status as one clickable line and keeps it current. A state
 * notification runs `refresh`, which gets the view from `e2eeFooterView` and returns if the fields
 * it compares are unchanged; otherwise it sets the visibility and lets `paint` write the icon, the
 * markup and the colour. A theme change goes straight to `paint` with the view already held. A
 * click goes through `open` to the navigator.
 */
#include "screens/home_screen_footer.h"

#include <glibmm/markup.h>

#include <cstdio>

#include "l10n/tr.h"
#include "screens/e2ee_screen_page.h"
#include "e2ee/e2ee_service.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"
#include "widgets/brand.h"
#include "widgets/paint.h"

namespace zunt::screens {

namespace {

std::string hex(std::uint32_t argb) {
  // Seven characters and the terminating null fill the buffer exactly. The mask drops the alpha
  // byte: 0xFFB3261E gives "#B3261E", where the unmasked value would need two more digits and be
  // cut off.
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(argb & 0xFFFFFFu));
  return text;
}

}  // namespace

E2EEFooter::E2EEFooter(state::AppState& state, bool pinned)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), pinned_(pinned) {
  set_name(pinned ? "e2ee-footer-pinned" : "e2ee-footer");
  // Shown only with a status to state (not by a show_all around it).
  divider_.set_no_show_all(true);
  line_.set_no_show_all(true);
  divider_.property_margin_start() = 16;
  divider_.property_margin_end() = 16;
  line_.set_name("e2ee-footer-line");
  line_.set_relief(Gtk::RELIEF_NONE);
  line_.get_style_context()->add_class("e2ee-footer-line");
  line_.property_margin_start() = 16;
  line_.property_margin_end() = 16;
  line_.property_margin_top() = 10;
  line_.property_margin_bottom() = 10;
  line_.set_halign(Gtk::ALIGN_CENTER);
  text_.get_style_context()->add_class("body-small");
  text_.set_line_wrap(true);
  text_.set_justify(Gtk::JUSTIFY_CENTER);
  row_.set_halign(Gtk::ALIGN_CENTER);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(text_, Gtk::PACK_SHRINK);
  line_.add(row_);
  line_.signal_clicked().connect([this] { open(); });
  ink_ = Gtk::CssProvider::create();
  // A provider added to one style context does not reach the widget's children, so the button and
  // the icon each get it. The priority is one above the rules added by `addHomeStyle`.
  line_.get_style_context()->add_provider(ink_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  icon_.get_style_context()->add_provider(ink_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  pack_start(divider_, Gtk::PACK_SHRINK);
  pack_start(line_, Gtk::PACK_SHRINK);
  // The status changes with the state; one look per loop turn.
  state_.addObserver(
      [this, weak = std::weak_ptr<bool>(alive_)] {
        if (!weak.expired()) refresh();
      },
      std::weak_ptr<const void>(alive_));
  // The observer reports later changes only; the status at construction is read here.
  refresh();
}

E2EEFooter::~E2EEFooter() { *alive_ = false; }

void E2EEFooter::refresh() {
  const E2EEFooterView view = e2eeFooterView(state_.e2ee().status);
  if (built_ && view.shown == view_.shown && view.ready == view_.ready && view.linkKey == view_.linkKey) return;
  built_ = true;
  view_ = view;
  // Unknown: an empty box, no divider and no space.
  divider_.set_visible(view_.shown);
  line_.set_visible(view_.shown);
  if (view_.shown) {
    // A show_all from outside stops at `line_`, so its content has to be shown from here.
    row_.show_all();
    paint();
  }
}

void E2EEFooter::paint() {
  if (!view_.shown) return;
  icon_.setIcon(view_.ready ? "lock" : "lock_open");
  const std::uint32_t ink = view_.ready ? widgets::e2eeGreen(*this) : widgets::roleColor(*this, "error", 0xFFB3261E);
  std::string markup = "<span foreground='" + hex(ink) + "'>";
  // Translated text is escaped because a bare & or < in it would make the whole markup invalid.
  if (view_.textKey) markup += Glib::Markup::escape_text(l10n::tr(*view_.textKey));
  markup += "<span weight='bold'";
  if (!view_.ready) markup += " underline='single' underline_color='" + hex(ink) + "'";
  markup += ">" + Glib::Markup::escape_text(l10n::tr(view_.linkKey)) + "</span></span>";
  text_.set_markup(markup);
  const std::string css = ".e2ee-footer-line { border-radius: 8px; padding: 0 4px; min-height: 0; }"
                          " image { color: " + hex(ink) + "; }";
  try {
    ink_->load_from_data(css);
  } catch (const Glib::Error&) {
  }
  // `get_text` gives the label without its markup, so assistive technology reads the words and no
  // tags.
  line_.get_accessible()->set_name(text_.get_text());
}

void E2EEFooter::on_style_updated() {
  Gtk::Box::on_style_updated();
  // The green and the error colour differ between the light and the dark theme.
  if (built_) paint();
}

void E2EEFooter::open() {
  toolkit::Navigator* navigator = toolkit::Navigator::of(*this);
  if (navigator == nullptr) return;
  auto page = std::make_unique<E2EEScreen>(state_);
  page->show_all();
  engine::spawn(navigator->push(std::move(page)), "encryption page");
}

}  // namespace zunt::screens
