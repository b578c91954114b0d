// What stands with an own message on its way: the upload's progress inside the bubble, and under
// a failed message the bar with its error, the storage page, retry, help and discard.
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/tooltip.h"
#include "widgets/kit_style.h"
#include "widgets/message_widgets.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr int kSendingWidth = 220;

// Sets the size in absolute units, so `px` is not scaled as points would be. Tabular figures give
// all digits the same width, which keeps a running percentage from shifting its neighbours.
void sizedText(Gtk::Label& label, double px, bool tabular) {
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(px * PANGO_SCALE));
  attrs.insert(size);
  if (tabular) {
    auto figures = Pango::Attribute::create_attr_font_features("tnum");
    attrs.insert(figures);
  }
  label.set_attributes(attrs);
}

}  // namespace

// Stacks the label above a row with the bar and the percentage. The fraction is clamped for
// drawing, so a value of 1.3 fills the bar exactly and does not run past its end.
SendingBar::SendingBar(double fraction, bool compressing, std::uint32_t color)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), fraction_(std::clamp(fraction, 0.0, 1.0)), color_(color) {
  set_name("sending-bar");
  set_size_request(kSendingWidth, -1);
  label_.set_text(sendingLabel(compressing));
  label_.set_name("sending-label");
  label_.set_xalign(0);
  sizedText(label_, 12, true);
  setInk(label_, color);
  percent_.set_text(sendingPercent(fraction));
  percent_.set_name("sending-percent");
  sizedText(percent_, 12, true);
  setInk(percent_, color);
  bar_.set_size_request(-1, 5);
  bar_.set_valign(Gtk::ALIGN_CENTER);
  // Paints the faint full track first and the filled part over it. The width is read at each draw,
  // so the fill follows a resize: at 0.25 a 160 px bar is filled for 40 px.
  bar_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = bar_.get_allocated_width(), h = bar_.get_allocated_height();
    roundedRectPath(cr, 0, 0, w, h, 3);
    setArgb(cr, color_, 0.2);
    cr->fill();
    // At zero only the track is drawn, as a rounded path without width has nothing to fill.
    if (fraction_ > 0) {
      roundedRectPath(cr, 0, 0, w * fraction_, h, 3);
      setArgb(cr, color_);
      cr->fill();
    }
    // The bar is painted completely here, so the default drawing is stopped.
    return true;
  });
  row_.pack_start(bar_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(percent_, Gtk::PACK_SHRINK);
  pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  // Joins the two texts into one accessible name. It has to come after both labels are set, since
  // it reads them back.
  get_accessible()->set_name(label_.get_text() + " " + percent_.get_text());
  show_all_children();
}

// Builds the bar under a failed message: the error line above, the buttons below, both aligned to
// the end. failedBarLook decides on the error text and on which optional buttons appear; this
// method only lays them out. The caller receives the outer box.
std::unique_ptr<Gtk::Widget> MessageBubble::failedBar() {
  const api::Message& m = input_->message;
  const FailedBarLook look = failedBarLook(state_, m);
  const std::uint32_t error = roleColor(*this, "error", 0xFFBA1A1A);
  const std::uint32_t variant = roleColor(*this, "on_surface_variant", 0xFF44474E);
  auto bar = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  bar->set_name("failed-bar");

  auto& line = make<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  line.set_halign(Gtk::ALIGN_END);
  auto& icon = make<toolkit::Icon>("error", 16);
  setInk(icon, error);
  auto& text = make<Gtk::Label>(look.error);
  text.set_name("failed-text");
  text.set_line_wrap(true);
  text.set_justify(Gtk::JUSTIFY_RIGHT);
  text.set_xalign(1);
  sizedText(text, 13, false);
  setInk(text, error);
  line.pack_start(icon, Gtk::PACK_SHRINK);
  line.pack_start(text, Gtk::PACK_SHRINK);
  bar->pack_start(line, Gtk::PACK_SHRINK);

  auto& buttons = make<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  buttons.set_halign(Gtk::ALIGN_END);
  // Captures by reference and is called only while the bar is built. The action itself is moved
  // into the signal, so what it captures must stay valid as long as the button can be clicked.
  const auto textButton = [&](const char* key, const char* name, std::function<void()> action) {
    auto& button = make<toolkit::Button>(toolkit::ButtonStyle::text, tr(key));
    button.set_name(name);
    button.get_style_context()->add_class("compact");
    button.signal_clicked().connect(std::move(action));
    buttons.pack_start(button, Gtk::PACK_SHRINK);
  };
  // These buttons show no words, so the translated tooltip is what tells the user their purpose.
  const auto iconButton = [&](const char* icon, const char* tip, const char* name, std::function<void()> action) {
    // Compact: a 16 px glyph, named by its tooltip.
    auto& button = make<Gtk::Button>();
    auto& glyph = make<toolkit::Icon>(icon, 16);
    setInk(glyph, variant);
    button.add(glyph);
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_name(name);
    toolkit::setTooltip(button, tr(tip));
    button.signal_clicked().connect(std::move(action));
    buttons.pack_start(button, Gtk::PACK_SHRINK);
  };
  // Buttons appear in the order they are added: free space, retry, help, discard. The first two
  // depend on the look; help and discard are there for every failure.
  if (look.freeSpace) {
    // The callback is tested at the click and not during the build, so an action that is not set
    // makes the button do nothing.
    textButton("send_free_space", "failed-free-space", [this] {
      if (actions_.openStorageSettings) actions_.openStorageSettings();
    });
  }
  if (look.retry) textButton("retry", "failed-retry", [this] { _retry(); });
  iconButton("help_outline", "help", "failed-help", [this] {
    if (actions_.openHelpArticle) actions_.openHelpArticle("send_failed");
  });
  iconButton("close", "discard", "failed-discard", [this] { _discard(); });
  bar->pack_start(buttons, Gtk::PACK_SHRINK);
  return bar;
}

}  // namespace zunt::widgets
