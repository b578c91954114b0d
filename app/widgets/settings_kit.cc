/*
 * Builds the widgets that settings-like pages are made of, in their constructors. A page's title
 * bar is packed first and its body after it; SettingsPage puts its list in a width-limited body
 * inside a scroller. Cards take finished child widgets and add the dividers between them, rows
 * turn a spec into leading and trailing parts, and SettingsIntro is a card around a single
 * prepared row. Widgets made with make_managed belong to the container they are packed into.
 * SettingsHeader also reacts to later style changes by recolouring its icon.
 */
#include "widgets/settings_kit.h"

#include "toolkit/accessible.h"

#include <gtkmm/separator.h>

#include "api/models/app_language.h"
#include "toolkit/theme_css.h"
#include "widgets/kit_style.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

void margins(Gtk::Widget& w, int start, int end, int top, int bottom) {
  w.set_margin_start(start);
  w.set_margin_end(end);
  w.set_margin_top(top);
  w.set_margin_bottom(bottom);
}

// The label is managed, so the caller has to pack the returned reference somewhere. It starts
// left-aligned; callers that want it centred override xalign afterwards. WRAP_WORD_CHAR also
// breaks inside a word longer than the line, so a long word can't force the page wider.
Gtk::Label& styledLabel(const Glib::ustring& text, std::initializer_list<const char*> classes) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  for (const char* c : classes) label->get_style_context()->add_class(c);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  return *label;
}

}  // namespace

// Codes are compared whole, so a value such as "fr-CA" gets the English word, as does any language
// without a line here.
Glib::ustring backTooltip() {
  const std::string& lang = api::appLanguage();
  if (lang == "fr") return "Retour";
  if (lang == "de") return "Zurück";
  if (lang == "it") return "Indietro";
  return "Back";
}

SettingsScaffold::SettingsScaffold(const Glib::ustring& title) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), bar_(title) {
  get_style_context()->add_class("settings-page");
  pack_start(bar_, Gtk::PACK_SHRINK);
}

SettingsScaffold::SettingsScaffold(const Glib::ustring& title, Gtk::Widget& body) : SettingsScaffold(title) {
  setBody(body);
}

void SettingsScaffold::setBody(Gtk::Widget& body) { pack_start(body, Gtk::PACK_EXPAND_WIDGET); }

// Creates the scroller and the list before delegating: the base class needs the scroller as its
// body, and the list has to reach list_ as well.
SettingsPage::SettingsPage(const Glib::ustring& title, const std::vector<Gtk::Widget*>& children)
    : SettingsPage(title, Gtk::make_managed<Gtk::ScrolledWindow>(), Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL),
                   children) {}

SettingsPage::SettingsPage(const Glib::ustring& title, Gtk::ScrolledWindow* scroll, Gtk::Box* list,
                           const std::vector<Gtk::Widget*>& children)
    : SettingsScaffold(title, *scroll), list_(list) {
  list->set_margin_top(4);
  list->set_margin_bottom(32);
  for (Gtk::Widget* child : children) list->pack_start(*child, Gtk::PACK_SHRINK);
  // There is no horizontal scrolling, so the content has to fit the width.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_name("settings-scroll");
  scroll->add(*Gtk::make_managed<PageBody>(*list, kSettingsMaxWidth));
}

SettingsCard::SettingsCard(const std::vector<Gtk::Widget*>& children, CardOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  // card_ stays null here, which is what empty() reports. set_no_show_all keeps a parent's
  // show_all from bringing the empty box back.
  if (children.empty()) {
    set_no_show_all(true);
    hide();
    return;
  }
  card_ = Gtk::make_managed<toolkit::Card>(toolkit::CardStyle::filled, options.inset);
  card_->get_style_context()->add_class("settings-card");
  margins(*this, 12, 12, 0, 12);
  for (std::size_t i = 0; i < children.size(); ++i) {
    Gtk::Widget* child = children[i];
    // A divider goes before each child but the first, so three rows get two and a single row none.
    if (i > 0 && options.dividers) {
      auto* divider = Gtk::make_managed<Gtk::Separator>();
      divider->get_style_context()->add_class("settings-divider");
      divider->set_margin_start(options.dividerIndent);
      card_->content().pack_start(*divider, Gtk::PACK_SHRINK);
      ++dividers_;
    }
    // Rows at the card's ends round their state layers with it.
    if (i == 0) child->get_style_context()->add_class("first");
    // A single row is both first and last and gets both classes.
    if (i + 1 == children.size()) child->get_style_context()->add_class("last");
    card_->content().pack_start(*child, Gtk::PACK_SHRINK);
  }
  pack_start(*card_, Gtk::PACK_SHRINK);
}

SettingsChevron::SettingsChevron(bool enabled) : toolkit::Icon("chevron_right", 24) {
  get_style_context()->add_class("settings-chevron");
  set_sensitive(enabled);
}

SettingsRow::SettingsRow(SettingsRowSpec spec) : toolkit::ListTile(spec.title, spec.subtitle.value_or("")) {
  set_name("settings-row");
  get_style_context()->add_class("settings-row");
  if (!spec.icon.empty()) {
    icon_ = Gtk::make_managed<toolkit::Icon>(spec.icon, 24);
    // A destructive row keeps the error colour whatever colour was asked for.
    if (spec.iconColor && !spec.destructive) setInk(*icon_, *spec.iconColor);
    setLeading(icon_);
  }
  // One box holds both the given widget and the chevron, the widget first. With neither, trailing_
  // stays null, which trailingPart() passes on.
  if (spec.trailing != nullptr || spec.chevron) {
    trailing_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    if (spec.trailing != nullptr) {
      trailing_->pack_start(*spec.trailing, Gtk::PACK_SHRINK);
      // A switch or a button at the end of the row is named by the row's title.
      toolkit::nameAfter(*spec.trailing, spec.title);
    }
    if (spec.chevron) trailing_->pack_start(*Gtk::make_managed<SettingsChevron>(true), Gtk::PACK_SHRINK);
    setTrailing(trailing_);
  }
  setDestructive(spec.destructive);
  if (spec.highlighted) get_style_context()->add_class("highlighted");
  setActivatable(true);
  // An empty onTap is left unconnected, as calling an empty std::function would throw.
  if (spec.onTap) signalActivate().connect(std::move(spec.onTap));
}

SettingsSection::SettingsSection(const Glib::ustring& title) : Gtk::Label(title) {
  get_style_context()->add_class("settings-section");
  get_style_context()->add_class("title-small");
  set_xalign(0);
  set_line_wrap(true);
  margins(*this, 28, 28, 8, 6);
  get_accessible()->set_role(Atk::ROLE_HEADING);
}

SettingsNote::SettingsNote(const Glib::ustring& text) : Gtk::Label(text) {
  get_style_context()->add_class("settings-note");
  get_style_context()->add_class("body-small");
  set_xalign(0);
  set_line_wrap(true);
  set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  margins(*this, 28, 28, 0, 14);
}

SettingsHeader::SettingsHeader(std::string icon, std::optional<std::uint32_t> color,
                               std::optional<Glib::ustring> title, const Glib::ustring& text)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), color_(color) {
  set_name("settings-header");
  margins(*this, 28, 28, 12, 20);
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  circle_.set_size_request(84, 84);
  // The colour is asked for at each draw, so a new theme shows without rebuilding the header.
  // Centre and radius of 42 fill the 84 by 84 area.
  circle_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    setArgb(cr, this->color(), 0.14);
    cr->arc(42, 42, 42, 0, 2 * M_PI);
    cr->fill();
    return true;
  });
  overlay->add(circle_);
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, 40);
  image->set_halign(Gtk::ALIGN_CENTER);
  image->set_valign(Gtk::ALIGN_CENTER);
  overlay->add_overlay(*image);
  overlay->set_halign(Gtk::ALIGN_CENTER);
  overlay->set_margin_bottom(14);
  pack_start(*overlay, Gtk::PACK_SHRINK);
  // The icon takes the circle's colour, which follows the theme when none was given.
  ink_ = Gtk::CssProvider::create();
  // One step above the application priority lets this rule win over a colour set by a stylesheet
  // at that priority.
  image->get_style_context()->add_provider(ink_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // Style updates also arrive for changes that leave the colour alone; comparing with inked_
  // spares reloading the CSS for those.
  signal_style_updated().connect([this] {
    const std::uint32_t c = this->color();
    if (c == inked_) return;
    inked_ = c;
    ink_->load_from_data("* { color: " + toolkit::cssColor(c) + "; }");
  });
  if (title) {
    Gtk::Label& t = styledLabel(*title, {"title-medium", "settings-header-title"});
    t.set_xalign(0.5);
    t.set_justify(Gtk::JUSTIFY_CENTER);
    t.set_margin_bottom(6);
    pack_start(t, Gtk::PACK_SHRINK);
  }
  Gtk::Label& body = styledLabel(text, {"body-medium", "settings-header-text"});
  body.set_xalign(0.5);
  body.set_justify(Gtk::JUSTIFY_CENTER);
  body.set_halign(Gtk::ALIGN_CENTER);
  // At most 460 pixels wide: about 60 characters of the medium body style.
  body.set_max_width_chars(60);
  pack_start(body, Gtk::PACK_SHRINK);
}

std::uint32_t SettingsHeader::color() { return color_ ? *color_ : roleColor(*this, "primary", 0xFF1B5E9B); }

namespace {

// Returns a one-element list so that SettingsIntro can hand it straight to the SettingsCard
// constructor, before its own body runs.
std::vector<Gtk::Widget*> introRow(const Glib::ustring& text, std::string icon) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, 24);
  image->get_style_context()->add_class("settings-intro-icon");
  image->set_valign(Gtk::ALIGN_START);
  row->pack_start(*image, Gtk::PACK_SHRINK);
  Gtk::Label& label = styledLabel(text, {"body-medium"});
  label.set_valign(Gtk::ALIGN_START);
  row->pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  return {row};
}

}  // namespace

// A card with one child gets no divider, so of the three options only the inset of 16 shows.
SettingsIntro::SettingsIntro(const Glib::ustring& text, std::string icon)
    : SettingsCard(introRow(text, std::move(icon)), CardOptions{56, true, 16}) {}

SettingsBlock::SettingsBlock(std::string icon, const Glib::ustring& title, std::optional<Glib::ustring> value,
                             Gtk::Widget& child)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12) {
  margins(*this, 16, 16, 14, 14);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, 24);
  image->get_style_context()->add_class("settings-block-icon");
  row->pack_start(*image, Gtk::PACK_SHRINK);
  row->pack_start(styledLabel(title, {"body-large"}), Gtk::PACK_EXPAND_WIDGET);
  if (value) row->pack_start(styledLabel(*value, {"body-medium", "settings-block-value"}), Gtk::PACK_SHRINK);
  pack_start(*row, Gtk::PACK_SHRINK);
  pack_start(child, Gtk::PACK_SHRINK);
  // The title sits in a separate label, so the control is given it as its name too.
  toolkit::nameAfter(child, title);
}

SettingsButton::SettingsButton(Gtk::Widget& button) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  margins(*this, 12, 12, 0, 12);
  button.set_hexpand(true);
  pack_start(button, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace zunt::widgets
