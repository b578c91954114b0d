/*
 * Scores the password whenever the entry's text changes and shows the result as coloured segments
 * with a label. Text and style changes both run update, which stores the score and steers the
 * shown colour; draw later reads these two. Only the segments' colour fades, while their lit
 * number and the label change at once.
 */
#include "widgets/password_strength.h"

#include <algorithm>

#include "l10n/tr.h"
#include "state/signup_helpers.h"
#include "widgets/brand.h"
#include "toolkit/curves.h"
#include "widgets/paint.h"

namespace zunt::widgets {
namespace {

constexpr int kSegmentHeight = 5;
constexpr int kSegmentGap = 4;

std::string hexColor(std::uint32_t argb) {
  // Seven characters, as in "#F57C00", and the terminator fill the buffer exactly; the mask drops
  // alpha and keeps the number at six digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(argb & 0xFFFFFF));
  return text;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift : {24, 16, 8, 0}) {
    const double from = (a >> shift) & 0xFF, to = (b >> shift) & 0xFF;
    // Adding 0.5 before the cast rounds to nearest: from 0 to 255 at t = 0.5 gives 128. With t
    // from 0 to 1 each channel stays within its byte.
    out |= static_cast<std::uint32_t>(from + (to - from) * t + 0.5) << shift;
  }
  return out;
}

}  // namespace

std::uint32_t strengthColor(Gtk::Widget& context, int score) {
  switch (score) {
    case 2:
      return 0xFFF57C00;
    case 3:
      return 0xFF689F38;
    case 4:
      return e2eeGreen(context);
    default:
      return roleColor(context, "error", 0xFFBA1A1A);
  }
}

PasswordStrengthBar::PasswordStrengthBar(Gtk::Entry& field) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), field_(field) {
  set_name("password-strength");
  // 6 pixels under what stands above it, with the password field's own spacing of 4.
  set_margin_top(2);
  segments_.set_name("password-strength-segments");
  segments_.set_size_request(-1, kSegmentHeight);
  segments_.set_valign(Gtk::ALIGN_CENTER);
  segments_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return draw(cr); });
  label_.set_name("password-strength-label");
  label_.get_style_context()->add_class("label-medium");
  pack_start(segments_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(label_, Gtk::PACK_SHRINK);
  // Nothing while the field is empty: shown and hidden by the field's text alone.
  set_no_show_all(true);
  // The bar's no-show-all flag also keeps show_all from reaching its children, so they are shown
  // here and appear whenever the bar does.
  segments_.show();
  label_.show();
  field_.signal_changed().connect([this] { update(); });
  // Some score colours come from the theme, so a style change has to work them out again.
  signal_style_updated().connect([this] { update(); });
  update();
}

void PasswordStrengthBar::update() {
  const Glib::ustring text = field_.get_text();
  set_visible(!text.empty());
  if (text.empty()) return;
  const int score = state::passwordStrength(text.raw());
  const std::uint32_t target = strengthColor(*this, score);
  // The first score, or one set while the bar is off screen, takes its colour without a fade.
  // Stopping the running fade keeps it from overwriting that colour.
  if (score_ < 0 || !get_mapped()) {
    fade_.stop();
    shownColour_ = target;
  } else if (target != shownColour_) {
    // Starts from the colour now on show, so a change in the middle of a fade continues without a
    // jump.
    const std::uint32_t from = shownColour_;
    fade_.start(0, 1, std::chrono::milliseconds(200), toolkit::Curves::linear, [this, from, target](double t) {
      shownColour_ = mix(from, target, t);
      segments_.queue_draw();
    });
  }
  score_ = score;
  const std::string colour = hexColor(target);
  // The translation is escaped because a "&" or "<" in it would break the markup.
  label_.set_markup("<span foreground='" + colour + "' weight='600'>" +
                    Glib::Markup::escape_text(l10n::tr("pw_strength_" + std::to_string(score_))) + "</span>");
  segments_.queue_draw();
}

bool PasswordStrengthBar::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = segments_.get_allocated_width();
  const double height = segments_.get_allocated_height();
  // Four segments share what three gaps leave: a width of 212 gives 50 each.
  const double segment = (width - 3 * kSegmentGap) / 4;
  if (segment <= 0) return true;
  const std::uint32_t on = shownColour_;
  const std::uint32_t off = roleColor(*this, "surface_container_highest", roleColor(*this, "surface", 0xFFE0E0E0));
  const double y = (height - kSegmentHeight) / 2;
  for (int i = 0; i < 4; ++i) {
    // At least one segment is lit, so score 0 looks like score 1 and still shows the error colour.
    setArgb(cr, i < std::max(score_, 1) ? on : off);
    roundedRectPath(cr, i * (segment + kSegmentGap), y, segment, kSegmentHeight, 3);
    cr->fill();
  }
  return true;
}

}  // namespace zunt::widgets
