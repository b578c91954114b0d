// The views that stand in the message list in place of a bubble: the service's sentence of a group
// event or call record (`SystemMessageChip`), an administrator alert (`AlertMessageCard`), the
// note that a member's keys changed (`KeyChangeChip`) and the day separator (`DayChip`).
// What they show is decided in message_texts and message_cards_model.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "api/models/message.h"
#include "toolkit/icon.h"
#include "widgets/message_cards_model.h"
#include "widgets/winter_chip.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// The sentence of a service event, centred on a chip; it follows the state, so names change with
// members and contacts.
class SystemMessageChip : public Gtk::Box {
 public:
  SystemMessageChip(state::AppState& state, api::Message message);
  const Gtk::Label& text() const { return text_; }

 private:
  void refresh();

  state::AppState& state_;
  api::Message message_;
  Gtk::Box chip_;
  Gtk::Label text_;
  std::shared_ptr<const void> observerOwner_ = std::make_shared<int>(0);
};

// An administrator alert on a card with its accent strip, icon, title, body, link and time. A long
// press, a secondary click or the menu key opens its actions (`onActions`); its link opens in the
// browser, a failure in the error message bar. Without an alert it takes no room.
class AlertMessageCard : public Gtk::EventBox {
 public:
  using Actions = std::function<void(const api::Message&)>;
  AlertMessageCard(const state::AppState& state, api::Message message, Actions onActions);

  static AlertLook look(Gtk::Widget& context, const api::AdminAlert& alert);
  const std::optional<api::AdminAlert>& alert() const { return alert_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_style_updated() override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  void openLink();

  api::Message message_;
  std::optional<api::AdminAlert> alert_;
  Actions onActions_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box head_{Gtk::ORIENTATION_HORIZONTAL, 8};
  toolkit::Icon icon_{"info_outline", 20};
  Gtk::Label title_, body_, time_;
  Gtk::Button link_;
  Gtk::Label linkText_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  Glib::RefPtr<Gtk::GestureMultiPress> secondary_;
  std::uint32_t accent_ = 0;
};

// "{name}'s keys changed": one chip that runs `onTap` on a click or from the keyboard.
class KeyChangeChip : public Gtk::Box {
 public:
  KeyChangeChip(const std::string& name, std::function<void()> onTap);
  Gtk::Button& button() { return button_; }

 private:
  Gtk::Button button_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  toolkit::Icon shield_{"shield_outlined", 16};
  Gtk::Label text_;
};

// The day of the messages below it ("Aujourd'hui", "Hier", else the full date), centred. With
// scenery behind the chat (a wallpaper, the winter backdrop) it stands on a plate in the
// on-surface-variant colour; else plain text in the outline colour.
class DayChip : public Gtk::Box {
 public:
  DayChip(api::Time day, bool scenery);
  void setScenery(bool scenery);
  const Gtk::Label& text() const { return text_; }
  bool scenery() const { return plate_.on(); }

 private:
  Gtk::Label text_;
  WinterChip plate_;
};

// The stylesheet of these views, laid over the theme's.
std::string messageCardsStyleSheet();

}  // namespace zunt::widgets
