// The check mark beside an e-mail field: hidden while the user types, shown again 400 ms after the
// last keystroke when the address is then valid.
#pragma once

#include <gtkmm/entry.h>

#include <string>

#include "engine/clock.h"
#include "toolkit/icon.h"
#include "toolkit/tween.h"

namespace zunt::widgets {

class EmailTick : public toolkit::Icon {
 public:
  explicit EmailTick(Gtk::Entry& field, engine::Clock& clock = engine::Clock::system());
  ~EmailTick() override;
  bool shown() const { return shown_; }

 private:
  void changed();
  void setShown(bool on);

  Gtk::Entry& field_;
  engine::Clock& clock_;
  std::string remembered_;
  bool shown_ = false;
  engine::Timer timer_;
  toolkit::Tween fade_;
  sigc::connection changed_;
};

}  // namespace zunt::widgets
