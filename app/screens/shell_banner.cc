/*
 * Makes a button out of a whole row by giving an event box its colours, tap handling, focus ring
 * and accessible role. The constructor does all the wiring, and setText later changes only the
 * wording.
 */
#include "screens/shell_banner.h"

#include "widgets/paint.h"

namespace zunt::screens {

namespace {

const char* kBannerCss =
    ".shell-banner { background-color: #C62828; }"
    ".shell-banner label { color: #ffffff; font-weight: 600; }"
    ".shell-banner image { color: #ffffff; }"
    ".shell-banner:focus { outline: 2px solid #ffffff; outline-offset: -3px; }";

// The provider applies to the whole screen, so one serves every banner; the flag keeps later
// constructions from stacking copies.
void styleOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(kBannerCss);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace

ShellBanner::ShellBanner(const std::string& iconName, const std::string& text, std::function<void()> onTap)
    : onTap_(std::move(onTap)) {
  styleOnce();
  get_style_context()->add_class("shell-banner");
  // The box needs a visible window of its own for its background colour to be drawn.
  set_visible_window(true);
  icon_.setIcon(iconName);
  text_.set_text(text);
  text_.set_xalign(0);
  text_.set_line_wrap(true);

  row_.set_margin_start(16);
  row_.set_margin_top(10);
  row_.set_margin_end(8);
  row_.set_margin_bottom(10);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(chevron_, Gtk::PACK_SHRINK);
  add(row_);
  tap_.setEnabled(true);
  tap_.signalActivate().connect([this] {
    // Calling an empty std::function would throw, so a banner without a callback ignores taps.
    if (onTap_) onTap_();
  });
  // An event box draws no focus of its own: the ring over the row, once the keyboard moves it.
  widgets::showFocusRing(*this);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(text);
  show_all();
}

void ShellBanner::setText(const std::string& text) {
  text_.set_text(text);
  // The accessible name was set explicitly, so it does not follow the label and has to change with
  // it.
  get_accessible()->set_name(text);
}

}  // namespace zunt::screens
