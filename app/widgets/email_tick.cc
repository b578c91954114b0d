/*
 * Fades a check mark in and out beside an entry as its text becomes a valid e-mail address or
 * stops being one. A change of text hides the mark and, if the new text is valid, starts a 400 ms
 * wait that ends with the mark fading back in. The constructor takes the first state from the
 * field without a fade.
 */
#include "widgets/email_tick.h"

#include "state/signup_helpers.h"
#include "toolkit/curves.h"
#include "widgets/brand.h"
#include "widgets/paint.h"

#include <gtkmm/cssprovider.h>

#include <cstdio>

namespace zunt::widgets {

EmailTick::EmailTick(Gtk::Entry& field, engine::Clock& clock)
    : toolkit::Icon("check_circle", 20), field_(field), clock_(clock), fade_(*this, clock) {
  set_name("email-tick");
  // The icon draws in the text colour: the encryption green of the theme's brightness.
  auto css = Gtk::CssProvider::create();
  get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // Loading the colour changes the style and can raise this signal again, so an unchanged
  // brightness returns early; -1 matches neither, so the first signal loads.
  signal_style_updated().connect([this, css, dark = -1]() mutable {
    const int now = darkTheme(*this) ? 1 : 0;
    if (now == dark) return;
    dark = now;
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(e2eeGreen(now == 1) & 0xFFFFFF));
    css->load_from_data(std::string("* { color: ") + colour + "; }");
  });
  remembered_ = field_.get_text();
  shown_ = state::isValidEmail(remembered_);
  set_opacity(shown_ ? 1 : 0);
  changed_ = field_.signal_changed().connect([this] { changed(); });
}

EmailTick::~EmailTick() {
  changed_.disconnect();
  timer_.cancel();
}

void EmailTick::changed() {
  const std::string text = field_.get_text();
  if (text == remembered_) return;
  remembered_ = text;
  timer_.cancel();
  if (shown_) setShown(false);
  if (!state::isValidEmail(text)) return;
  timer_ = clock_.startTimer(std::chrono::milliseconds(400), [this] { setShown(true); });
}

// Starts from the current opacity, so a fade cut short halfway turns back without a jump.
void EmailTick::setShown(bool on) {
  shown_ = on;
  fade_.start(get_opacity(), on ? 1 : 0, std::chrono::milliseconds(200), toolkit::Curves::linear,
              [this](double value) { set_opacity(value); });
}

}  // namespace zunt::widgets
