// The footer of a bubble (star, disappearing timer, edited mark, time, status), the room it keeps
// at the end of a text, a text with the footer after its last word, and the status glyph.
#include <glib.h>

#include <cmath>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/theme_css.h"
#include "toolkit/tooltip.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/message_widgets.h"

namespace zunt::widgets {

using l10n::tr;

namespace {

constexpr int kFooterIcon = 13;
// Stands in the text for the footer's room: shaped as an empty box of the footer's size.
constexpr const char* kFooterRoom = "\uFFFC";

// Searches the type scale by class name and falls back to its last style, so the scale must hold
// at least one entry.
const toolkit::TypeStyle& labelSmall() {
  for (const toolkit::TypeStyle& style : toolkit::typeScale()) {
    if (style.className == "label-small") return style;
  }
  return toolkit::typeScale().back();
}

}  // namespace

// Builds the glyph for a new footer. A colour that the glyph brings itself wins; otherwise the
// given colour is faded by the glyph's opacity.
std::unique_ptr<toolkit::Icon> messageStatusIcon(const state::AppState& state, const api::Conversation& conversation,
                                                 const api::Message& message, std::uint32_t color, int size) {
  const StatusGlyph glyph = statusGlyph(messageStatus(conversation, message, state.myId()), size);
  auto icon = std::make_unique<toolkit::Icon>(glyph.icon, glyph.size);
  icon->set_name("message-status");
  setInk(*icon, glyph.color ? *glyph.color : withOpacity(color, glyph.opacity));
  return icon;
}

// Applies the same choice as messageStatusIcon to an icon that already exists, so a status change
// needs no new footer. A change to the ink rule has to be made in both.
void showMessageStatus(toolkit::Icon& icon, const state::AppState& state, const api::Conversation& conversation,
                       const api::Message& message, std::uint32_t color, int size) {
  const StatusGlyph glyph = statusGlyph(messageStatus(conversation, message, state.myId()), size);
  icon.setIcon(glyph.icon);
  icon.setSize(glyph.size);
  setInk(icon, glyph.color ? *glyph.color : withOpacity(color, glyph.opacity));
}

// Measures the text with the "label-small" size, weight and letter spacing, because the time label
// in buildFooter has that class. If the two differ, the reserved room no longer fits the footer
// drawn over it.
FooterRoom footerRoom(Gtk::Widget& context, const std::string& editedAndTime, double factor, bool own,
                      bool disappearing, bool starred) {
  const toolkit::TypeStyle& style = labelSmall();
  auto layout = context.create_pango_layout(editedAndTime);
  Pango::FontDescription font = context.get_style_context()->get_font();
  font.set_absolute_size(style.size * factor * PANGO_SCALE);
  font.set_weight(static_cast<Pango::Weight>(style.weight));
  layout->set_font_description(font);
  Pango::AttrList attrs;
  auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(style.letterSpacing * factor * PANGO_SCALE));
  attrs.insert(spacing);
  layout->set_attributes(attrs);
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  // The additions follow buildFooter: 16 is a 13 px icon with its 3 px margin, and 20 covers the
  // 15 px status with its 4 px margin. An own, disappearing, unstarred message with a 60 px text
  // gets 60 + 20 + 16 + 0 + 10 = 106 px.
  return {width + (own ? 20 : 0) + (disappearing ? 16 : 0) + (starred ? 16 : 0) + 10, height};
}

std::unique_ptr<Gtk::Widget> MessageBubble::buildFooter(bool forJumbo) {
  const api::Message& m = input_->message;
  const std::uint32_t ink = withOpacity(foreground_, 0.7);
  auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_name(forJumbo ? "jumbo-footer-row" : "message-footer");
  // A message with an id below 1 is not looked up among the starred ones.
  if (m.id >= 1 && state_.isStarred(m.id)) {
    auto& star = make<toolkit::Icon>("star", kFooterIcon);
    star.set_name("msg-starred");
    star.set_margin_end(3);
    setInk(star, ink);
    row->pack_start(star, Gtk::PACK_SHRINK);
  }
  if (m.expiresAt) {
    auto& timer = make<toolkit::Icon>("timer_outlined", kFooterIcon);
    timer.set_name("msg-ephemeral");
    timer.set_margin_end(3);
    setInk(timer, ink);
    toolkit::setTooltip(timer, tr("ephemeral_until", {{"when", formatShort(*m.expiresAt)}}));
    row->pack_start(timer, Gtk::PACK_SHRINK);
  }
  auto& time = make<Gtk::Label>(footerText(m));
  // Only the normal footer is remembered in time_ and status_; a jumbo footer leaves both as they
  // were.
  if (!forJumbo) time_ = &time;
  time.set_name("message-time");
  time.get_style_context()->add_class("label-small");
  setInk(time, ink);
  row->pack_start(time, Gtk::PACK_SHRINK);
  if (own_) {
    auto status = messageStatusIcon(state_, input_->conversation, m, foreground_, 15);
    if (!forJumbo) status_ = status.get();
    status->set_margin_start(4);
    row->pack_start(*status, Gtk::PACK_SHRINK);
    // status_ was taken before this move. Moving the pointer leaves the widget at its address, so
    // status_ stays valid for as long as the kept icon lives.
    keep(std::move(status));
  }
  row->set_valign(Gtk::ALIGN_END);
  return row;
}

// Ends the text with a placeholder as large as the footer and lays the real footer over the bottom
// end corner. The placeholder wraps like a word, so a full last line pushes it onto a new line and
// the footer does not cover the text.
TextWithFooter::TextWithFooter(const std::string& text, double size, bool italic, std::uint32_t color,
                               Gtk::Widget& footer, FooterRoom room) {
  label_.set_name("footed-text");
  label_.set_line_wrap(true);
  label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label_.set_xalign(0);
  label_.set_yalign(0);
  // The text goes through set_markup, where a bare "<" or "&" would be read as markup, so it is
  // escaped before the italic tags are added.
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string markup = escaped;
  g_free(escaped);
  if (italic) markup = "<i>" + markup + "</i>";
  label_.set_markup(markup + kFooterRoom);
  Pango::AttrList attrs;
  auto sized = Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
  attrs.insert(sized);
  // Pango counts attribute positions in bytes, not characters, and get_text returns the text
  // without its tags. The placeholder takes 3 bytes in UTF-8: for "abc" the total is 6, so the
  // shape runs from 3 to 6.
  const auto start = static_cast<unsigned>(label_.get_text().bytes() - std::string(kFooterRoom).size());
  // The negative y raises the box above the baseline by its full height, so the room stands on the
  // text line and does not hang below it.
  const Pango::Rectangle box(0, -room.height * PANGO_SCALE, room.width * PANGO_SCALE, room.height * PANGO_SCALE);
  auto shape = Pango::Attribute::create_attr_shape(box, box);
  shape.set_start_index(start);
  shape.set_end_index(start + static_cast<unsigned>(std::string(kFooterRoom).size()));
  attrs.insert(shape);
  label_.set_attributes(attrs);
  setInk(label_, color);
  add(label_);
  footer.set_halign(Gtk::ALIGN_END);
  footer.set_valign(Gtk::ALIGN_END);
  add_overlay(footer);
  show_all_children();
}

}  // namespace zunt::widgets
