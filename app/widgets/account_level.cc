/*
 * Lays out an account's level in a horizontal box from the look that accountLevelLook returns:
 * hidden without a look, a chip when there is a tag, else an icon beside a wrapping label. The
 * look is computed once in the constructor, so a changed account needs a new widget.
 */
#include "widgets/account_level.h"

#include <gtkmm/label.h>

#include "api/models/app_language.h"
#include "toolkit/icon.h"
#include "widgets/badges.h"

namespace zunt::widgets {

AccountLevel::AccountLevel(const api::Me& me, std::optional<std::string> extra)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6),
      look_(accountLevelLook(api::appLanguage(), me,
                             extra ? std::optional<std::string_view>(*extra) : std::nullopt)) {
  set_name("account-level");
  if (!look_) {
    // Keeps a parent's show_all from bringing the empty box back.
    set_no_show_all(true);
    hide();
    return;
  }
  if (!look_->tag.empty()) {
    auto* tag = Gtk::make_managed<LevelTag>(look_->tag, look_->text, 12.5);
    tag->set_halign(Gtk::ALIGN_START);
    pack_start(*tag, Gtk::PACK_SHRINK);
    // The chip already carries the text, so the icon and label are left out.
    return;
  }
  auto* icon = Gtk::make_managed<toolkit::Icon>("person_outline", 18);
  icon->get_style_context()->add_class("account-level-icon");
  // Moved a pixel down to sit on the text's line.
  icon->set_margin_top(1);
  icon->set_valign(Gtk::ALIGN_CENTER);
  pack_start(*icon, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(look_->text);
  text->set_name("account-level-text");
  text->get_style_context()->add_class("body-medium");
  text->set_xalign(0);
  text->set_line_wrap(true);
  pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace zunt::widgets
