// The contact verification pages: the key check of one contact (`ContactVerificationPage`), the
// verification choice (`UserVerificationPage`, opened by `openUserVerification`), the safety number
// to compare (`_NumberPage`) and its QR code (`_QrVerifyPage`). They read the encryption service
// through the state and follow its notifications, so a mark made anywhere shows at once.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/clock.h"
#include "screens/e2ee_views.h"
#include "screens/verification_model.h"
#include "toolkit/progress.h"
#include "toolkit/top_bar.h"
#include "widgets/blocks_state.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class QrBox;

// Two overlapping phones on a tinted disc, and a padlock badge (open when failed) with a turning
// arc while the check runs.
class _VerifyIllustration : public Gtk::DrawingArea {
 public:
  _VerifyIllustration();
  ~_VerifyIllustration() override;
  void setFailed(bool failed);
  // The spinner turns once per 1100 ms while on.
  void setSpinning(bool on);
  bool failed() const { return failed_; }
  bool spinning() const { return tick_ != 0; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool failed_ = false;
  guint tick_ = 0;
  gint64 spinStart_ = 0;
  double turn_ = 0;
};

// A page pushed on the navigator: a top bar with a back arrow, and the content under it.
class VerificationPageBase : public Gtk::Box {
 protected:
  VerificationPageBase(state::AppState& state, const std::string& title, const std::string& subtitle);
  void close();

  state::AppState& state_;
  // What the building blocks read of the state (people's pictures).
  const widgets::BlocksState blocks_;
  toolkit::TopBar bar_;
};

class ContactVerificationPage : public VerificationPageBase {
 public:
  ContactVerificationPage(state::AppState& state, std::int64_t userId, std::string name);
  ~ContactVerificationPage() override;

  void refresh();
  const KeyCheckProgress& progress() const { return progress_; }
  _VerifyIllustration& illustration() { return illustration_; }
  bool ticking() const { return tick_.active(); }

 private:
  void onTick();
  static engine::Task<void> check(ContactVerificationPage* page, std::shared_ptr<bool> alive);

  std::int64_t userId_;
  std::string name_;
  engine::WallTime openedAt_;
  KeyCheckProgress progress_;
  engine::Timer tick_;
  _VerifyIllustration illustration_;
  CentredColumn content_{560, 12};
  PageObserver observer_;
};

class UserVerificationPage : public VerificationPageBase {
 public:
  UserVerificationPage(state::AppState& state, std::int64_t userId, std::string name,
                       std::optional<std::string> number);
  ~UserVerificationPage() override;

  void refresh();
  const ChoiceState& choice() const { return choice_; }

 private:
  static engine::Task<void> check(UserVerificationPage* page, std::shared_ptr<bool> alive);
  void replaceWithKeyCheck();

  std::int64_t userId_;
  std::string name_;
  ChoiceState choice_;
  CentredColumn content_{560, 12};
  PageObserver observer_;
};

class _NumberPage : public VerificationPageBase {
 public:
  _NumberPage(state::AppState& state, std::int64_t userId, std::string name, std::string number);
  void refresh();

 private:
  std::int64_t userId_;
  std::string name_;
  std::string number_;
  CentredColumn content_{560, 16};
  PageObserver observer_;
};

class _QrVerifyPage : public VerificationPageBase {
 public:
  _QrVerifyPage(state::AppState& state, std::int64_t userId, std::string name, std::string number);
  QrBox& qr() { return *qr_; }

 private:
  CentredColumn content_{560, 16};
  QrBox* qr_ = nullptr;
};

// Pushes the verification choice for that user; completes when the page is closed.
engine::Task<void> openUserVerification(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                        std::string name, std::optional<std::string> number = std::nullopt);

}  // namespace zunt::screens
