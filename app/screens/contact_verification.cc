/*
 * Builds the GTK pages that take a user through checking a contact's encryption keys. The key
 * check and the choice page ask the service for a peer check in a spawned coroutine, feed the
 * answer or the failure to a model object, and rebuild their column in refresh() from that model
 * and the stored mark. The key check hands its safety number to the choice page, which passes it
 * on to the number and QR pages, so it need not be fetched again. After a wait, a coroutine must
 * test its alive flag before it touches its page.
 */
#include "screens/contact_verification.h"

#include <cmath>
#include <numbers>

#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_actions.h"
#include "screens/e2ee_screen.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/divider.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "widgets/avatar.h"
#include "widgets/brand.h"
#include "widgets/formatters.h"
#include "widgets/paint.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Milliseconds for one full turn of the arc around the badge.
constexpr double kSpinTurnMs = 1100;
// Opaque amber, alpha in the top byte, for the status line of a contact that is not marked as
// verified.
constexpr std::uint32_t kAmber = 0xFFB26A00;

// The width cap matters for wrapped text: without it the label's natural width would be the whole
// text on one line, and a long translation could widen the page. The label is managed, so the
// caller must pack it into a container.
Gtk::Label& centredLabel(const std::string& text, const char* typeClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_max_width_chars(48);
  return styled(*label, typeClass);
}

// Changes weight alone and leaves size and family to the style class. The attribute has no range
// set, so it covers the whole text. It is a named variable because insert() takes a non-const
// reference.
Gtk::Label& semibold(Gtk::Label& label) {
  Pango::AttrList list;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
  list.insert(weight);
  label.set_attributes(list);
  return label;
}


// The peer check behind both pages; none when it could not be made (logged, the page says so).
engine::Task<std::optional<PeerCheck>> askPeer(state::AppState& state, std::int64_t user) {
  // The state is held by reference across the wait, so it must outlive the request. An exception
  // becomes an empty answer here, which leaves callers two cases to handle: answer() or fail() on
  // their model.
  try {
    co_return co_await state.e2ee().checkPeer(user);
  } catch (const std::exception& e) {
    g_message("vérification des clés : %s", e.what());
  }
  co_return std::nullopt;
}
}  // namespace

// ---- illustration ----

_VerifyIllustration::_VerifyIllustration() {
  set_name("verify-illustration");
  set_size_request(172, 160);
  set_halign(Gtk::ALIGN_CENTER);
}

// The tick callback holds a plain pointer to this object, so it has to be removed before the
// object goes.
_VerifyIllustration::~_VerifyIllustration() { setSpinning(false); }

// An unchanged value returns early, so the repeated calls from refresh() cause no extra redraw.
void _VerifyIllustration::setFailed(bool failed) {
  if (failed_ == failed) return;
  failed_ = failed;
  queue_draw();
}

// Starts or stops the frame callback. A nonzero tick_ is the record that one is installed, and the
// first test keeps a second one from being added or a missing one from being removed.
void _VerifyIllustration::setSpinning(bool on) {
  if (on == (tick_ != 0)) return;
  if (!on) {
    gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tick_);
    tick_ = 0;
    // One more draw is needed to erase the arc, since no further frame will ask for it.
    queue_draw();
    return;
  }
  // Zero means "not started": the first frame stores its own time there, so the arc begins at the
  // top however long that frame takes to come.
  spinStart_ = 0;
  tick_ = gtk_widget_add_tick_callback(
      GTK_WIDGET(gobj()),
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<_VerifyIllustration*>(data);
        const gint64 now = gdk_frame_clock_get_frame_time(clock);
        if (self->spinStart_ == 0) self->spinStart_ = now;
        // Frame time is in microseconds. 1,650,000 µs after the start gives 1650 ms, then 1650 /
        // 1100 = 1.5 turns, and fmod keeps 0.5, half a turn.
        self->turn_ = std::fmod((now - self->spinStart_) / 1000.0 / kSpinTurnMs, 1.0);
        self->queue_draw();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

// Coordinates are fixed for the requested 172 by 160 area and do not scale with the allocation.
// Order matters: disc, phones, badge, then the arc, with later shapes painted over earlier ones.
bool _VerifyIllustration::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const std::uint32_t state = failed_ ? widgets::roleColor(*this, "error", 0xFFB3261E) : widgets::e2eeGreen(*this);
  const std::uint32_t ink = widgets::roleColor(*this, "on_surface", 0xFF1C1B1F);
  // The disc with the two phones.
  const double discX = 6 + 72;
  const double discY = 80;
  widgets::setArgb(cr, state, 0.16);
  cr->arc(discX, discY, 72, 0, 2 * std::numbers::pi);
  cr->fill();
  widgets::setArgb(cr, ink);
  // The two phones sit at (85, 86) and (71, 74), whose midpoint (78, 80) is the centre of the
  // disc. The second is drawn later and so overlaps the first.
  widgets::drawIcon(*this, cr, "smartphone", 58, discX + 7, discY + 6);
  widgets::drawIcon(*this, cr, "smartphone", 58, discX + 7 - 14, discY + 6 - 12);
  // The badge at the bottom right.
  const double bx = 172 - 34;
  // The badge centre is (138, 126). The arc's radius 32 plus half its line width of 4 reaches 34
  // further, to 172 and 160, exactly the edges of the area; a larger radius or line would be cut
  // off.
  const double by = 160 - 34;
  widgets::setArgb(cr, state);
  cr->arc(bx, by, 28, 0, 2 * std::numbers::pi);
  cr->fill();
  widgets::setArgb(cr, 0xFFFFFFFF);
  widgets::drawIcon(*this, cr, failed_ ? "lock_open" : "lock", 28, bx, by);
  if (tick_ != 0) {
    widgets::setArgb(cr, state);
    cr->set_line_width(4);
    // Cairo's angle 0 points right, so a quarter turn is subtracted to begin at the top. With
    // turn_ at 0.5 the arc starts at the bottom, and it spans 0.3 of the circle, 108 degrees.
    const double start = turn_ * 2 * std::numbers::pi - std::numbers::pi / 2;
    cr->arc(bx, by, 32, start, start + 0.3 * 2 * std::numbers::pi);
    cr->stroke();
  }
  return true;
}

// ---- the page frame ----

VerificationPageBase::VerificationPageBase(state::AppState& state, const std::string& title,
                                           const std::string& subtitle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), blocks_(widgets::blocksStateOf(state)) {
  bar_.setBack([this] { close(); }, tr("close"));
  if (subtitle.empty()) {
    bar_.setTitle(title);
  } else {
    // Title and subtitle become Pango markup here, so both are escaped: a contact's name with "&"
    // or "<" would otherwise break the markup. The plain setTitle() path above gets the text as it
    // is.
    bar_.titleLabel().set_markup(Glib::Markup::escape_text(title) + "\n<span size=\"small\">" +
                                 Glib::Markup::escape_text(subtitle) + "</span>");
    bar_.titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
  }
  pack_start(bar_, Gtk::PACK_SHRINK);
  // A pushed page covers what lies below it.
  get_style_context()->add_class("m3-root");
}

// Does nothing when the page is not inside a navigator.
void VerificationPageBase::close() {
  if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
}

// ---- the key check ----

ContactVerificationPage::ContactVerificationPage(state::AppState& state, std::int64_t userId, std::string name)
    : VerificationPageBase(state, tr("e2ee_verify_title"), tr("you") + ", " + name),
      userId_(userId),
      name_(std::move(name)),
      openedAt_(state.clock().now()),
      observer_(state, *this, [this] { refresh(); }) {
  // The base class is constructed before name_, so the subtitle reads name before it is moved
  // from. The timer and the request are both started here and run side by side; refresh() then
  // draws the first state without waiting for either.
  set_name("contact-verification");
  pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  tick_ = state.clock().startPeriodic(std::chrono::milliseconds(kVerifyTickMs), [this] { onTick(); });
  engine::spawn(check(this, observer_.alive()), "checkPeer");
  refresh();
  show_all();
}

// Members are destroyed in reverse order of declaration: observer_ goes first, then content_, and
// illustration_ after the column that may still hold it. Keep that order when adding members.
ContactVerificationPage::~ContactVerificationPage() = default;

// Static, with the page as a plain pointer, because the page may be closed during the request. The
// coroutine owns its share of alive, so the flag can still be read when the page is gone.
engine::Task<void> ContactVerificationPage::check(ContactVerificationPage* page, std::shared_ptr<bool> alive) {
  // The page's fields are read before the wait. From there until alive is tested, nothing may be
  // read through page.
  const std::optional<PeerCheck> answer = co_await askPeer(page->state_, page->userId_);
  // An answer for a page already left is dropped.
  if (!*alive) co_return;
  if (answer) {
    page->progress_.answer(*answer);
  } else {
    page->progress_.fail();
  }
  page->refresh();
}

// Moves the shown progress on by one tick. Once tick() answers false the timer is cancelled for
// good, as nothing here starts it again; the refresh still follows, so the last change is drawn.
void ContactVerificationPage::onTick() {
  if (!progress_.tick()) tick_.cancel();
  refresh();
}

// Rebuilds the column from progress_ and the service's mark. It runs on ticks, on the answer and
// on state notifications, so it must stay repeatable and keep nothing in the widgets it creates.
void ContactVerificationPage::refresh() {
  const bool marked = state_.e2ee().isVerified(userId_);
  const bool failed = progress_.failedPage();
  illustration_.setFailed(failed);
  // Repeating the current value has no effect, so a rebuild does not set the turning arc back to
  // its start.
  illustration_.setSpinning(progress_.checking());
  // The illustration is a member reused by each rebuild, unlike the managed widgets around it. It
  // is taken out before clear(), so that clearing the column does not touch it, and packed again
  // below.
  if (illustration_.get_parent() != nullptr) content_.column().remove(illustration_);
  content_.clear();
  auto& column = content_.column();
  column.pack_start(illustration_, Gtk::PACK_SHRINK);

  const CheckWords words = checkWords(progress_, marked);
  // The time shown is when the page was opened, not when the answer came, so it stays the same
  // across rebuilds.
  const std::string time = widgets::formatTime(std::chrono::time_point_cast<std::chrono::microseconds>(openedAt_));
  auto& title = centredLabel(words.titleTakesName ? tr(words.titleKey, {{"name", name_}}) : tr(words.titleKey),
                             "title-large");
  title.set_name("verify-title");
  semibold(title);
  if (failed) setTextColor(title, Tint::of("error"));
  column.pack_start(title, Gtk::PACK_SHRINK);
  // A description takes one placeholder at most: the name is tried first, then the time, then the
  // plain text.
  const std::string description = words.descriptionTakesName ? tr(words.descriptionKey, {{"name", name_}})
                                  : words.descriptionTakesTime ? tr(words.descriptionKey, {{"time", time}})
                                                               : tr(words.descriptionKey);
  auto& desc = centredLabel(description, "body-medium");
  desc.set_name("verify-description");
  setTextColor(desc, Tint::of("on_surface_variant"));
  column.pack_start(desc, Gtk::PACK_SHRINK);

  // The index ties each label to stepIcon(progress_, i), so labels and steps must keep the same
  // order and the loop's count of 3. The last label's key depends on the progress.
  const std::string labels[3] = {tr("e2ee_step_fetch", {{"name", name_}}), tr("e2ee_step_signatures"),
                                 tr(identityStepKey(progress_))};
  auto* steps = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  steps->set_margin_top(12);
  for (int i = 0; i < 3; ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    row->set_name("verify-step-" + std::to_string(i));
    Gtk::Widget* icon = nullptr;
    switch (stepIcon(progress_, i)) {
      case StepIcon::failed:
        icon = Gtk::make_managed<toolkit::Icon>("cancel", 22);
        setTextColor(*icon, Tint::of("error"));
        break;
      case StepIcon::skipped:
        icon = Gtk::make_managed<toolkit::Icon>("do_not_disturb_on", 22);
        setTextColor(*icon, Tint::of("outline"));
        break;
      case StepIcon::done:
        icon = Gtk::make_managed<toolkit::Icon>("check_circle", 22);
        setTextColor(*icon, Tint::e2ee());
        break;
      case StepIcon::spinning: {
        auto* spinner = Gtk::make_managed<toolkit::CircularProgress>(22, 2.5);
        spinner->setValue(std::nullopt);
        icon = spinner;
        break;
      }
      case StepIcon::pending:
        icon = Gtk::make_managed<toolkit::Icon>("radio_button_unchecked", 22);
        setTextColor(*icon, Tint::of("outline"));
        break;
    }
    // The widget name carries the numeric value of the StepIcon, so reordering that enum changes
    // these names.
    icon->set_name("verify-step-icon-" + std::to_string(static_cast<int>(stepIcon(progress_, i))));
    // Aligned to the top, so the icon stays beside the first line when a long label wraps.
    icon->set_valign(Gtk::ALIGN_START);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* label = Gtk::make_managed<Gtk::Label>(labels[i]);
    label->set_xalign(0);
    label->set_line_wrap(true);
    styled(*label, "body-medium");
    // Steps beyond the current count are muted. With steps() at 1, rows 0 and 1 keep the normal
    // colour and row 2 is dimmed.
    if (i > progress_.steps()) setTextColor(*label, Tint::of("on_surface_variant"));
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    steps->pack_start(*row, Gtk::PACK_SHRINK);
  }
  column.pack_start(*steps, Gtk::PACK_SHRINK);

  const VerifyButton button = verifyButton(progress_, marked);
  if (button != VerifyButton::none) {
    column.pack_start(*Gtk::make_managed<toolkit::Divider>(), Gtk::PACK_SHRINK);
    const bool again = button == VerifyButton::again;
    auto* verify = Gtk::make_managed<toolkit::Button>(again ? toolkit::ButtonStyle::outlined : toolkit::ButtonStyle::filled,
                                                      tr(again ? "verify_user_again" : "verify_user_button", {{"name", name_}}),
                                                      again ? "verified_user" : "how_to_reg");
    verify->set_name("verify-user");
    verify->set_halign(Gtk::ALIGN_CENTER);
    // Both dereferences rely on verifyButton() giving none unless the check has an answer with a
    // safety number. The handler takes a copy, so it does not depend on progress_ at the time of
    // the click.
    const std::string number = *progress_.check()->safetyNumber;
    verify->signal_clicked().connect([this, number] {
      engine::spawn(openUserVerification(*this, state_, userId_, name_, number), "openUserVerification");
    });
    column.pack_start(*verify, Gtk::PACK_SHRINK);
  }
  column.pack_start(*Gtk::make_managed<toolkit::Divider>(), Gtk::PACK_SHRINK);
  auto* more = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("e2ee_verify_learn_more"));
  more->set_name("verify-learn-more");
  more->set_halign(Gtk::ALIGN_CENTER);
  setTextColor(*more, Tint::e2ee());
  more->signal_clicked().connect([this] {
    engine::spawn(showInfo(*this, tr("e2ee_verify_how_title"), tr("e2ee_verify_how", {{"name", name_}}), true),
                  "learnMore");
  });
  column.pack_start(*more, Gtk::PACK_SHRINK);
  // GTK 3 widgets start hidden, so what was just built has to be shown after each rebuild.
  column.show_all();
}

// ---- the verification choice ----

UserVerificationPage::UserVerificationPage(state::AppState& state, std::int64_t userId, std::string name,
                                           std::optional<std::string> number)
    : VerificationPageBase(state, tr("verify_user_title", {{"name", name}}), ""),
      userId_(userId),
      name_(std::move(name)),
      choice_{std::move(number)},
      observer_(state, *this, [this] { refresh(); }) {
  set_name("user-verification");
  pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  content_.column().set_margin_start(20);
  content_.column().set_margin_end(20);
  content_.column().set_margin_top(24);
  content_.column().set_margin_bottom(32);
  // A caller that already has the safety number, such as the key check, saves the request; without
  // one the page fetches it itself.
  if (!choice_.number) engine::spawn(check(this, observer_.alive()), "checkPeer");
  refresh();
  show_all();
}

UserVerificationPage::~UserVerificationPage() = default;

// Same rule as on the key check page: the coroutine holds its own share of alive, and page is off
// limits after the wait until that flag has been read.
engine::Task<void> UserVerificationPage::check(UserVerificationPage* page, std::shared_ptr<bool> alive) {
  const std::optional<PeerCheck> answer = co_await askPeer(page->state_, page->userId_);
  // An answer for a page already left is dropped.
  if (!*alive) co_return;
  if (answer) {
    page->choice_.answer(*answer);
  } else {
    page->choice_.fail();
  }
  page->refresh();
}

namespace {

// Builds one tappable choice: a rounded background, a flat card that handles activation, and in it
// a row of icon, two texts and a chevron. The outer box is managed and returned unpacked, so the
// caller must put it in a container.
Gtk::Widget& choiceCard(const char* name, const std::string& title, const std::string& description, const char* icon,
                        std::function<void()> onTap) {
  auto* card = Gtk::make_managed<RoundedBox>(18, Tint::of("surface_container_high"));
  card->set_name(name);
  auto* tap = Gtk::make_managed<toolkit::Card>(toolkit::CardStyle::filled, 0);
  tap->get_style_context()->add_class("flat");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 18);
  row->set_margin_top(20);
  row->set_margin_bottom(20);
  row->set_margin_start(20);
  row->set_margin_end(20);
  row->pack_start(*Gtk::make_managed<IconDisc>(30, icon, 32, Tint::e2ee()), Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* t = Gtk::make_managed<Gtk::Label>(title);
  t->set_xalign(0);
  styled(*t, "title-medium");
  semibold(*t);
  texts->pack_start(*t, Gtk::PACK_SHRINK);
  auto* d = Gtk::make_managed<Gtk::Label>(description);
  d->set_xalign(0);
  d->set_line_wrap(true);
  styled(*d, "body-medium");
  setTextColor(*d, Tint::of("on_surface_variant"));
  texts->pack_start(*d, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* chevron = Gtk::make_managed<toolkit::Icon>("chevron_right", 24);
  row->pack_start(*chevron, Gtk::PACK_SHRINK);
  tap->content().pack_start(*row, Gtk::PACK_EXPAND_WIDGET);
  tap->setActivatable(true);
  tap->signalActivate().connect(std::move(onTap));
  card->pack_start(*tap, Gtk::PACK_EXPAND_WIDGET);
  return *card;
}

// Pushes a page on the navigator above `context`, without waiting for it.
void pushPage(Gtk::Widget& context, std::unique_ptr<Gtk::Widget> page) {
  auto* navigator = toolkit::Navigator::of(context);
  // Without a navigator the page is simply dropped, as the unique_ptr still owns it.
  if (navigator == nullptr) return;
  engine::spawn(navigator->push(std::move(page)), "push");
}

}  // namespace

void UserVerificationPage::replaceWithKeyCheck() {
  auto* navigator = toolkit::Navigator::of(*this);
  if (navigator == nullptr) return;
  // Copied to locals first: popping can end this page's life, and the push that follows needs
  // these values without reading a member.
  state::AppState& state = state_;
  const std::int64_t user = userId_;
  const std::string name = name_;
  // Replacing: going back from the key check returns to where this page came from.
  navigator->pop();
  engine::spawn(navigator->push(std::make_unique<ContactVerificationPage>(state, user, name)), "push");
}

// Rebuilds avatar, status and body. The mark comes from the service and the body from choice_, so
// a contact already marked shows as verified even while the number is loading.
void UserVerificationPage::refresh() {
  const bool marked = state_.e2ee().isVerified(userId_);
  content_.clear();
  auto& column = content_.column();
  widgets::AvatarParams params;
  params.name = name_;
  params.radius = 48;
  params.userId = userId_;
  params.verified = marked;
  auto* avatar = Gtk::make_managed<widgets::Avatar>(params, &blocks_);
  avatar->set_name("verify-avatar");
  avatar->set_halign(Gtk::ALIGN_CENTER);
  column.pack_start(*avatar, Gtk::PACK_SHRINK);
  auto& status = centredLabel(marked ? tr("contact_verified") : tr("verify_user_status_no", {{"name", name_}}),
                              "title-medium");
  status.set_name("verify-status");
  semibold(status);
  setTextColor(status, marked ? Tint::e2ee() : Tint::fixed(kAmber));
  column.pack_start(status, Gtk::PACK_SHRINK);
  auto& intro = centredLabel(tr("verify_user_intro", {{"name", name_}}), "body-medium");
  setTextColor(intro, Tint::of("on_surface_variant"));
  column.pack_start(intro, Gtk::PACK_SHRINK);

  switch (choice_.body()) {
    case ChoiceBody::failed: {
      auto& error = centredLabel(tr("e2ee_verify_error", {{"name", name_}}), "body-medium");
      error.set_name("verify-choice-error");
      column.pack_start(error, Gtk::PACK_SHRINK);
      auto* button = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::outlined, tr("e2ee_verify_title"));
      button->set_name("verify-open-check");
      button->set_halign(Gtk::ALIGN_CENTER);
      // The failed body leads to the full key check, which makes its own request and shows the
      // steps.
      button->signal_clicked().connect([this] { replaceWithKeyCheck(); });
      column.pack_start(*button, Gtk::PACK_SHRINK);
      break;
    }
    case ChoiceBody::loading: {
      auto* spinner = Gtk::make_managed<toolkit::CircularProgress>();
      spinner->set_name("verify-choice-loading");
      spinner->set_halign(Gtk::ALIGN_CENTER);
      column.pack_start(*spinner, Gtk::PACK_SHRINK);
      break;
    }
    case ChoiceBody::choices: {
      // This body needs choice_.number to be set. The cards' handlers capture the copy, while
      // name_ and userId_ are read from the page at the click.
      const std::string number = *choice_.number;
      auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
      cards->pack_start(choiceCard("verify-choice-qr", tr("verify_qr_title"), tr("verify_qr_desc", {{"name", name_}}),
                                   "qr_code",
                                   [this, number] {
                                     pushPage(*this, std::make_unique<_QrVerifyPage>(state_, userId_, name_, number));
                                   }),
                        Gtk::PACK_SHRINK);
      cards->pack_start(choiceCard("verify-choice-number", tr("verify_number_title"),
                                   tr("verify_number_desc", {{"name", name_}}), "dialpad",
                                   [this, number] {
                                     pushPage(*this, std::make_unique<_NumberPage>(state_, userId_, name_, number));
                                   }),
                        Gtk::PACK_SHRINK);
      column.pack_start(*cards, Gtk::PACK_SHRINK);
      if (marked) {
        auto* unmark = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("e2ee_unmark_verified"));
        unmark->set_name("verify-unmark");
        unmark->set_halign(Gtk::ALIGN_CENTER);
        unmark->set_margin_top(20);
        unmark->signal_clicked().connect([this] {
          // The click changes no widget itself; the observer's refresh redraws the page without
          // this button once the mark is gone.
          startAction(*this, state_.e2ee().markVerified(userId_, false), "unmark");
        });
        column.pack_start(*unmark, Gtk::PACK_SHRINK);
      }
      break;
    }
  }
  column.show_all();
}

// ---- the safety number ----

_NumberPage::_NumberPage(state::AppState& state, std::int64_t userId, std::string name, std::string number)
    : VerificationPageBase(state, tr("e2ee_compare_number"), ""),
      userId_(userId),
      name_(std::move(name)),
      number_(std::move(number)),
      observer_(state, *this, [this] { refresh(); }) {
  set_name("verify-number-page");
  pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  refresh();
  show_all();
}

// Rebuilds the page around the fixed number_; only the status row and the button differ with the
// mark.
void _NumberPage::refresh() {
  const bool marked = state_.e2ee().isVerified(userId_);
  content_.clear();
  auto& column = content_.column();
  auto& intro = centredLabel(tr("e2ee_verify_intro", {{"name", name_}}), "body-medium");
  column.pack_start(intro, Gtk::PACK_SHRINK);
  auto* groups = Gtk::make_managed<Gtk::FlowBox>();
  groups->set_name("verify-number-groups");
  groups->set_selection_mode(Gtk::SELECTION_NONE);
  groups->set_column_spacing(18);
  groups->set_row_spacing(12);
  groups->set_halign(Gtk::ALIGN_CENTER);
  // Equal cells keep the digit groups in straight columns, at most four to a line, which makes
  // reading them against another screen easier.
  groups->set_homogeneous(true);
  groups->set_max_children_per_line(4);
  for (const std::string& group : safetyGroups(number_)) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    // Pango counts letter_spacing in 1024ths of a point, so 2048 adds two points between
    // characters.
    label->set_markup("<span font_family=\"monospace\" letter_spacing=\"2048\">" + group + "</span>");
    styled(*label, "title-large");
    groups->add(*label);
  }
  column.pack_start(*groups, Gtk::PACK_SHRINK);
  auto* status = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  status->set_name("verify-number-status");
  status->set_halign(Gtk::ALIGN_CENTER);
  auto* icon = Gtk::make_managed<toolkit::Icon>(marked ? "verified_user" : "gpp_maybe", 24);
  if (marked) setTextColor(*icon, Tint::e2ee());
  status->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* statusText = Gtk::make_managed<Gtk::Label>(tr(marked ? "e2ee_verified" : "e2ee_not_verified"));
  statusText->set_name("verify-number-status-text");
  styled(*statusText, "title-small");
  status->pack_start(*statusText, Gtk::PACK_SHRINK);
  column.pack_start(*status, Gtk::PACK_SHRINK);
  auto* mark = Gtk::make_managed<toolkit::Button>(marked ? toolkit::ButtonStyle::outlined : toolkit::ButtonStyle::filled,
                                                  tr(marked ? "e2ee_unmark_verified" : "e2ee_mark_verified"),
                                                  marked ? "" : "verified_user");
  mark->set_name("verify-mark");
  mark->set_halign(Gtk::ALIGN_CENTER);
  // The handler keeps the mark as it was when the button was built, so a click asks for the
  // opposite of what the button showed.
  mark->signal_clicked().connect([this, marked] {
    // The page follows the state: it shows the new mark once stored.
    startAction(*this, state_.e2ee().markVerified(userId_, !marked), "markVerified");
  });
  column.pack_start(*mark, Gtk::PACK_SHRINK);
  column.show_all();
}

// ---- the QR code ----

_QrVerifyPage::_QrVerifyPage(state::AppState& state, std::int64_t, std::string name, std::string number)
    : VerificationPageBase(state, tr("e2ee_qr_title"), "") {
  // Built once, with no observer or refresh(): nothing on this page depends on the mark, and the
  // user id is not needed.
  set_name("verify-qr-page");
  pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  auto& column = content_.column();
  auto& intro = centredLabel(tr("e2ee_qr_intro", {{"name", name}}), "body-medium");
  setTextColor(intro, Tint::of("on_surface_variant"));
  column.pack_start(intro, Gtk::PACK_SHRINK);
  // Fixed white instead of a theme role, so the code keeps a light surround in a dark theme too.
  auto* box = Gtk::make_managed<RoundedBox>(16, Tint::fixed(0xFFFFFFFF));
  box->set_halign(Gtk::ALIGN_CENTER);
  // The column owns the managed box; qr_ is a plain pointer for qr() and is valid as long as the
  // box stays packed.
  qr_ = Gtk::make_managed<QrBox>(safetyQrText(number), 240);
  qr_->set_name("verify-qr");
  qr_->set_margin_top(6);
  qr_->set_margin_bottom(6);
  qr_->set_margin_start(6);
  qr_->set_margin_end(6);
  box->pack_start(*qr_, Gtk::PACK_SHRINK);
  column.pack_start(*box, Gtk::PACK_SHRINK);
  show_all();
}

engine::Task<void> openUserVerification(Gtk::Widget& context, state::AppState& state, std::int64_t userId,
                                        std::string name, std::optional<std::string> number) {
  // The context is used just for this lookup, before the wait, so the widget that opened the page
  // may go away while it is up. Without a navigator the task completes at once.
  auto* navigator = toolkit::Navigator::of(context);
  if (navigator == nullptr) co_return;
  co_await navigator->push(std::make_unique<UserVerificationPage>(state, userId, std::move(name), std::move(number)));
}

}  // namespace zunt::screens
