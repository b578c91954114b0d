// The acceptance of the terms of use: the first step of sign-up and invited registration
// (`TermsStep`), and the page a member meets when the server requires a newer version
// (`TermsScreen`). Both show the key points and the sentence whose links open the legal texts.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/task.h"
#include "screens/auth_screens.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class PageObserver;

// The key points: encryption (only in the sign-up step), forbidden content, sanctions.
class TermsPoints : public Gtk::Box {
 public:
  explicit TermsPoints(bool withE2ee);
};

// "terms_accept" with its two links, drawn as one centred sentence.
class AcceptText : public Gtk::Label {
 public:
  explicit AcceptText(state::AppState& app);
  // The sentence's markup, the links named "terms" and "privacy".
  static std::string markup(const std::string& language);
};

// Whether the window is tall enough (height over the system's text scale) for the buttons to stay
// below the scrolling points.
bool _roomy(Gtk::Widget& widget);

class TermsStep : public StepPage {
 public:
  TermsStep(state::AppState& app, int total, std::function<void()> onBack, std::function<void()> onContinue,
            std::function<void(const std::string&)> navigate);

 private:
  StepPageSpec spec();
  state::AppState& app_;
  int total_;
  std::function<void()> onBack_, onContinue_;
  std::function<void(const std::string&)> navigate_;
  bool roomy_ = true;
};

class TermsScreen : public Gtk::Box, public RelabelledPage {
 public:
  explicit TermsScreen(state::AppState& app);
  ~TermsScreen() override;
  bool busy() const { return busy_; }
  void _accept();
  void _delete();

 protected:
  // Nothing behind this page: the back keys stop here.
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void refresh();
  state::AppState& app_;
  bool busy_ = false;
  bool roomy_ = true;
  Gtk::Box holder_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<PageObserver> observer_;
  std::string shownLocale_;
};

// The account deletion page, a stand-in until the account settings.
class DeleteAccountPage : public Gtk::Box {
 public:
  explicit DeleteAccountPage(state::AppState& app);
};

}  // namespace zunt::screens
