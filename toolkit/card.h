// Material cards: elevated (low surface container with a shadow), filled (highest surface
// container) and outlined (surface with an outline-variant border), with 12 px corners. A card can
// be one tap target.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include "toolkit/tap_target.h"

namespace zunt::toolkit {

enum class CardStyle { elevated, filled, outlined };

class Card : public Gtk::EventBox {
 public:
  // `padding`: the space between the card's edge and its content (0 for edge-to-edge lists).
  explicit Card(CardStyle style = CardStyle::filled, int padding = 16);

  // The vertical box the content goes into.
  Gtk::Box& content() { return content_; }

  void setActivatable(bool on) { tap_.setEnabled(on); }
  sigc::signal<void()>& signalActivate() { return tap_.signalActivate(); }

 private:
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  TapTarget tap_{*this};
};

}  // namespace zunt::toolkit
