/*
 * Shows the user's own contact link as a QR code, and greets someone who opened another person's
 * link. Both pages put up a spinner first, start their load after the first frame, and then redraw
 * from the stored answer: the first through show(), the second through rebuild(). A method that
 * touches its page after an await takes the observer's alive flag beforehand and tests it on
 * return, as the page may be gone by then. Loads also compare the session, so an answer for an
 * earlier login is dropped.
 */
#include "screens/settings/contact_qr.h"

#include "l10n/tr.h"
#include "platform/external_activity.h"
#include "screens/e2ee_screen.h"
#include "screens/page_refresh.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "widgets/avatar.h"
#include "widgets/blocks_state.h"
#include "widgets/dialogs.h"
#include "widgets/paint.h"

namespace zunt::screens {

using l10n::tr;

namespace {

constexpr int kQrSide = 220;
constexpr int kQrMargin = 12;

// Returns a managed label that has no owner until it is packed, so the caller has to put it into a
// container.
Gtk::Label& centred(const std::string& text, const char* typeClass, const std::string& name = {}) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_line_wrap(true);
  // Lets a long word without blanks, such as a name, break inside instead of widening the page.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  styled(*label, typeClass);
  if (!name.empty()) label->set_name(name);
  return *label;
}

// A given `back` replaces the pop. With neither an action nor a navigator around the page, nothing
// happens.
void popOrBack(Gtk::Widget& page, const std::function<void()>& back) {
  if (back) {
    back();
  } else if (auto* navigator = toolkit::Navigator::of(page)) {
    navigator->pop();
  }
}

// The link, or a new one when the server has none yet.
engine::Task<std::optional<std::string>> fetchLink(state::AppState& state, bool renew) {
  // The second request runs only after an empty answer. An exception from the first one leaves the
  // coroutine here, so a failed request does not lead to a new link.
  std::optional<std::string> link = co_await state.contactLink(renew);
  if (!link) link = co_await state.contactLink(true);
  co_return link;
}

}  // namespace

engine::Task<void> shareLink(Gtk::Widget& context, state::AppState& state, std::string link) {
  // Taken before the await, so that `context` is not needed once the copying is done.
  const widgets::ActionReport report = widgets::ActionReport::take(context);
  // The inner coroutine captures its own copy of the link. CLIPBOARD is the selection the usual
  // paste command reads, unlike the primary selection of marked text.
  co_await state.externalActivity().run(std::function<engine::Task<void>()>([link]() -> engine::Task<void> {
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(link);
    co_return;
  }));
  report.success(tr("copied"));
}

// ---- ContactQrPage -------------------------------------------------------------------------------

ContactQrPage::ContactQrPage(state::AppState& state)
    : widgets::SettingsPage(tr("qr_code"), {}), state_(state), blocks_(widgets::blocksStateOf(state)) {
  set_name("contact-qr-page");
  bar().setBack([this] { popOrBack(*this, {}); }, widgets::backTooltip());

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  column->set_margin_top(20);
  column->set_margin_bottom(20);
  column->set_margin_start(16);
  column->set_margin_end(16);
  // The user may not be known yet: the name is then empty and the avatar gets no id or version.
  const std::string name = state_.me ? state_.me->displayName : std::string();
  widgets::AvatarParams avatar;
  avatar.name = name;
  avatar.radius = 28;
  if (state_.me) {
    avatar.userId = state_.me->id;
    avatar.avatarVersion = state_.me->avatarVersion;
  }
  auto* picture = Gtk::make_managed<widgets::Avatar>(avatar, &blocks_);
  picture->set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(*picture, Gtk::PACK_SHRINK);
  Gtk::Label& title = centred(name, "title-medium", "qr-name");
  title.get_style_context()->add_class("semibold");
  column->pack_start(title, Gtk::PACK_SHRINK);
  code_.set_name("qr-code-area");
  code_.set_halign(Gtk::ALIGN_CENTER);
  // Asks for 220 + 2 * 12 = 244 pixels a side, so the area does not shrink while the spinner or
  // the failure icon stands in for the code.
  code_.set_size_request(kQrSide + 2 * kQrMargin, kQrSide + 2 * kQrMargin);
  column->pack_start(code_, Gtk::PACK_SHRINK);
  column->pack_start(centred(tr("qr_code_intro"), "body-medium"), Gtk::PACK_SHRINK);
  list().pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{column}), Gtk::PACK_SHRINK);

  // Makes a named row and hands it back, so that the three can be kept as members: show() greys
  // them out through those pointers.
  const auto row = [](const char* name, const char* icon, const char* key, std::function<void()> tap) {
    widgets::SettingsRowSpec spec;
    spec.icon = icon;
    spec.title = tr(key);
    spec.onTap = std::move(tap);
    auto* made = Gtk::make_managed<widgets::SettingsRow>(spec);
    made->set_name(name);
    return made;
  };
  share_ = row("qr-share", "share", "qr_share", [this] { engine::spawn(_share(), "share contact link"); });
  copy_ = row("qr-copy", "content_copy", "qr_copy", [this] { _copy(); });
  reset_ = row("qr-reset", "refresh", "qr_reset", [this] { engine::spawn(_renew(), "renew contact link"); });
  list().pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{share_, copy_, reset_}),
                    Gtk::PACK_SHRINK);
  list().pack_start(*Gtk::make_managed<widgets::SettingsNote>(tr("qr_code_note")), Gtk::PACK_SHRINK);

  // Each call of the observer leads to show(), which leaves the code area alone as long as its
  // content is unchanged.
  observer_ = std::make_unique<PageObserver>(state_, *this, [this] { show(); });
  observer_->afterFirstFrame([this] {
    // _load() answers a bool, so a small coroutine wraps it as a Task<void>. The page goes in as a
    // parameter and not as a capture: parameters are copied into the coroutine's frame, while
    // captures would die with the temporary lambda.
    engine::spawn([](ContactQrPage* page) -> engine::Task<void> { co_await page->_load(); }(this), "contact link");
  });
  // Puts up the spinner before the load starts. It has to follow the creation of the three rows,
  // which show() dereferences.
  show();
  show_all();
}

ContactQrPage::~ContactQrPage() = default;

// Redraws the code area only when the wanted content differs from shownCode_, and sets the rows
// each time. A link wins over a failure, and with neither the spinner stands.
void ContactQrPage::show() {
  const std::string want = link_ ? *link_ : failed_ ? std::string("failed") : std::string();
  // At the start the wanted text is "" and so is shownCode_, so the comparison alone would never
  // build the spinner. The empty box forces that first build.
  const bool first = code_.get_children().empty();
  if (first || want != shownCode_) {
    clearBox(code_);
    if (link_) {
      auto* qr = Gtk::make_managed<QrBox>(*link_, kQrSide, kQrMargin);
      qr->set_name("qr-code");
      qr->get_accessible()->set_name(tr("qr_code"));
      code_.pack_start(*qr, Gtk::PACK_EXPAND_WIDGET);
    } else if (failed_) {
      auto* icon = Gtk::make_managed<toolkit::Icon>("qr_code", 120);
      icon->set_name("qr-failed");
      icon->get_style_context()->add_class("secondary-text");
      icon->set_valign(Gtk::ALIGN_CENTER);
      code_.pack_start(*icon, Gtk::PACK_EXPAND_WIDGET);
    } else {
      auto* spinner = Gtk::make_managed<toolkit::CircularProgress>(40, 4);
      spinner->set_name("qr-loading");
      spinner->set_halign(Gtk::ALIGN_CENTER);
      spinner->set_valign(Gtk::ALIGN_CENTER);
      code_.pack_start(*spinner, Gtk::PACK_EXPAND_WIDGET);
    }
    code_.show_all();
    shownCode_ = want;
  }
  // Share, copy and reset stay inert until a link is known.
  for (Gtk::Widget* row : {share_, copy_, reset_}) row->set_sensitive(link_.has_value());
}

// Asks for the link, stores the outcome and redraws. It answers false both on a failure and when
// the page or the session changed meanwhile, so _renew() reports success for neither.
engine::Task<bool> ContactQrPage::_load(bool renew) {
  const std::shared_ptr<bool> alive = observer_->alive();
  const auto session = state_.sessionToken();
  // Two layers: the outer optional is empty when the action gave no result, the inner one when it
  // ran but brought no link. Both are treated alike below.
  std::optional<std::optional<std::string>> answer = co_await widgets::runAction(*this, fetchLink(state_, renew));
  if (!*alive || !session.current()) co_return false;
  const std::optional<std::string> link = answer ? *answer : std::nullopt;
  // After a failed renewal the old link stays in link_ and failed_ is false, so its code remains
  // on screen. Only a failure with no earlier link sets failed_ and shows the icon.
  if (link) link_ = link;
  failed_ = !link && !link_;
  show();
  co_return link.has_value();
}

// Both the dialog and the load suspend, so the alive flag is tested after each of them.
engine::Task<void> ContactQrPage::_renew() {
  const std::shared_ptr<bool> alive = observer_->alive();
  const bool confirmed = co_await widgets::confirmDialog(*this, tr("qr_reset_confirm"), tr("qr_reset"));
  if (!confirmed || !*alive) co_return;
  const bool renewed = co_await _load(true);
  if (*alive && renewed) widgets::ActionReport::take(*this).success(tr("qr_reset_done"));
}

engine::Task<void> ContactQrPage::_share() {
  if (!link_) co_return;
  // The link is copied into the call, so a renewal during the sharing does not alter what is
  // shared.
  co_await shareLink(*share_, state_, *link_);
}

void ContactQrPage::_copy() {
  if (!link_) return;
  Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(*link_);
  widgets::ActionReport::take(*this).success(tr("copied"));
}

// ---- ContactLinkPage -----------------------------------------------------------------------------

ContactLinkPage::ContactLinkPage(state::AppState& state, std::string token, std::function<void(const std::string&)> go,
                                 std::function<void()> back)
    : widgets::SettingsPage(tr("add_contact_title"), {}),
      state_(state),
      blocks_(widgets::blocksStateOf(state)),
      token_(std::move(token)),
      go_(std::move(go)),
      back_(std::move(back)) {
  set_name("contact-link-page");
  bar().setBack([this] { popOrBack(*this, back_); }, widgets::backTooltip());
  // The page does not redraw on state changes, hence the empty callback. The observer serves for
  // its alive flag and for the start after the first frame.
  observer_ = std::make_unique<PageObserver>(state_, *this, [] {});
  observer_->afterFirstFrame([this] { engine::spawn(_load(), "contact link"); });
  // With neither an answer nor a failure stored yet, this draws the spinner.
  rebuild();
  show_all();
}

ContactLinkPage::~ContactLinkPage() = default;

engine::Task<void> ContactLinkPage::_load() {
  const std::shared_ptr<bool> alive = observer_->alive();
  const auto session = state_.sessionToken();
  std::optional<state::AppState::ContactLinkInfo> info;
  // Whatever went wrong (a renewed or unknown link, no network), the page only says the code is
  // no longer valid.
  try {
    info = co_await state_.readContactLink(token_);
  } catch (...) {
    info.reset();
  }
  // Nothing of the page may be read or written before this test, which is why the answer waits in
  // a local variable.
  if (!*alive || !session.current()) co_return;
  info_ = std::move(info);
  // Once a load has ended, either info_ holds a value or invalid_ is set, never both. rebuild()
  // relies on this to tell a failure from a load still under way.
  invalid_ = !info_;
  rebuild();
}

// Sends the contact request and keeps the button inert until the answer is in.
engine::Task<void> ContactLinkPage::_ask() {
  const std::shared_ptr<bool> alive = observer_->alive();
  const auto session = state_.sessionToken();
  // The button only turns inert: the page is rebuilt once the answer came, not under the click.
  busy_ = true;
  // ask_ is null whenever the present layout has no request button.
  if (ask_ != nullptr) ask_->set_sensitive(false);
  const bool done = co_await widgets::runAction(*this, state_.useContactLink(token_));
  // Only the page's life is tested here, so that busy_ is cleared even if the session changed. The
  // session counts in sent_ below.
  if (!*alive) co_return;
  busy_ = false;
  // On failure sent_ stays false, so the rebuild brings back an enabled button for another try.
  sent_ = done && session.current();
  rebuild();
}

// Turns a user id into the id of their direct chat and goes there: an answer of 42 leads to
// "/c/42". Without an answer or without `go_` the page stays as it is.
engine::Task<void> ContactLinkPage::openChat(std::int64_t userId) {
  const std::shared_ptr<bool> alive = observer_->alive();
  const auto session = state_.sessionToken();
  const std::optional<std::int64_t> id = co_await widgets::runAction(*this, state_.openDirect(userId));
  if (!*alive || !session.current() || !id || !go_) co_return;
  go_("/c/" + std::to_string(*id));
}

// Draws the page anew from its fields. The failure is tested first, then the missing answer, so
// the code below both can rely on info_ holding a value.
void ContactLinkPage::rebuild() {
  // Cleared first, because clearing the box removes the button this points to.
  ask_ = nullptr;
  clearBox(list());
  if (invalid_) {
    // The theme's error colour as the page shows it now (the page is on screen once a load ended).
    const std::uint32_t error = widgets::roleColor(list(), "error", 0xFFBA1A1A);
    auto* header = Gtk::make_managed<widgets::SettingsHeader>("link_off", error, std::nullopt, tr("qr_link_invalid"));
    header->set_name("link-invalid");
    list().pack_start(*header, Gtk::PACK_SHRINK);
    list().show_all();
    return;
  }
  if (!info_) {
    auto* spinner = Gtk::make_managed<toolkit::CircularProgress>(40, 4);
    spinner->set_name("link-loading");
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_margin_top(32);
    spinner->set_margin_bottom(32);
    list().pack_start(*spinner, Gtk::PACK_SHRINK);
    list().show_all();
    return;
  }
  const state::AppState::ContactLinkInfo& info = *info_;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  column->set_margin_top(20);
  column->set_margin_bottom(20);
  column->set_margin_start(16);
  column->set_margin_end(16);
  widgets::AvatarParams avatar;
  avatar.name = info.name;
  avatar.radius = 36;
  avatar.userId = info.userId;
  auto* picture = Gtk::make_managed<widgets::Avatar>(avatar, &blocks_);
  picture->set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(*picture, Gtk::PACK_SHRINK);
  Gtk::Label& name = centred(info.name, "title-large", "link-name");
  name.get_style_context()->add_class("semibold");
  column->pack_start(name, Gtk::PACK_SHRINK);
  // The order decides: one's own link comes before everything, and an existing contact before a
  // request just sent. Only when none of the three holds is there a button.
  if (info.self) {
    column->pack_start(centred(tr("qr_own_code"), "body-medium", "link-own"), Gtk::PACK_SHRINK);
  } else if (info.contact) {
    column->pack_start(centred(tr("qr_already_contact", {{"name", info.name}}), "body-medium", "link-already"),
                       Gtk::PACK_SHRINK);
  } else if (sent_) {
    column->pack_start(centred(tr("qr_request_sent", {{"name", info.name}}), "body-medium", "link-sent"),
                       Gtk::PACK_SHRINK);
  } else {
    auto* ask = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("qr_send_request"), "person_add");
    ask->set_name("link-send");
    ask->set_halign(Gtk::ALIGN_CENTER);
    // A rebuild during a running request gives a button that is inert from the start.
    ask->set_sensitive(!busy_);
    ask_ = ask;
    ask->signal_clicked().connect([this] {
      if (!busy_) engine::spawn(_ask(), "contact request by link");
    });
    column->pack_start(*ask, Gtk::PACK_SHRINK);
  }
  list().pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{column}), Gtk::PACK_SHRINK);
  if (info.contact && info.userId) {
    widgets::SettingsRowSpec spec;
    spec.icon = "chat";
    spec.title = tr("send_message");
    // Copied out, as `info` refers into info_ and this function's local name is gone by the time
    // the row is tapped.
    const std::int64_t userId = *info.userId;
    spec.onTap = [this, userId] { engine::spawn(openChat(userId), "open chat"); };
    auto* row = Gtk::make_managed<widgets::SettingsRow>(spec);
    row->set_name("link-message");
    list().pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{row}), Gtk::PACK_SHRINK);
  }
  list().show_all();
}

}  // namespace zunt::screens
