// What a restricted account sees: the strip that says until when (it opens the page), and the
// page that says what is suspended, why, until when, and how to contest it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "api/models/me.h"
#include "engine/task.h"
#include "toolkit/tap_target.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

class RestrictionBar : public Gtk::EventBox {
 public:
  // `open` runs on a tap (the shell passes openRestriction).
  RestrictionBar(const api::Restriction& restriction, std::function<void()> open);
  Gtk::Label& text() { return text_; }

 private:
  Gtk::Label text_;
  toolkit::TapTarget tap_{*this};
};

// The page reads the restriction each time it is refreshed: once it is over it says so.
class RestrictionPage : public SettingsScaffold {
 public:
  using Source = std::function<std::optional<api::Restriction>()>;
  explicit RestrictionPage(Source restriction);
  // Refreshes whenever the state notifies.
  explicit RestrictionPage(state::AppState& app);

  void refresh();
  // The reason's line as shown (tests).
  Glib::ustring reasonText() const;
  Gtk::Widget* body() { return content_; }

 private:
  Source source_;
  Gtk::Box holder_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Widget* content_ = nullptr;
  SettingsRow* reason_ = nullptr;
  std::optional<api::Restriction> shown_;
  bool built_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the page on the navigator above `context`; completes when it closes.
engine::Task<void> openRestriction(Gtk::Widget& context, state::AppState& app);

}  // namespace zunt::widgets
