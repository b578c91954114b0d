// Open sign-up, invited registration, the forgotten password and its reset.
#include <algorithm>

#include "api/api_client.h"
#include "api/api_exception.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "plugins/url_launcher/url_launcher.h"
#include "screens/auth_screens.h"
#include "screens/e2ee_views.h"
#include "screens/terms_screen.h"
#include "state/app_state.h"
#include "state/signup_helpers.h"
#include "toolkit/icon.h"
#include "widgets/auth_scaffold.h"
#include "widgets/dialogs.h"
#include "widgets/email_tick.h"
#include "widgets/language_picker.h"
#include "widgets/phone_format.h"

namespace zunt::screens {

namespace {

// Window height in pixels from which the e-mail step has its links: 339 hides them, 340 shows
// them. The drawing in SignupScreen::refresh and the size handler in its constructor both compare
// with this one limit; with two different limits the handler could ask for a redraw again and
// again.
constexpr int kLinksHeight = 340;

// Cuts blanks at both ends and keeps those inside: "  a b " has its first letter at 2 and its last
// at 4, so substr(2, 3) gives "a b". Text of blanks alone returns early, as substr from npos would
// throw.
std::string trimmedText(const std::string& text) {
  constexpr const char* kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Gives 0 while the widget is not yet in a window, because get_toplevel then returns something
// that is not a Gtk::Window. Callers read 0 as too low for the links, so a page drawn in its
// constructor starts without them.
int windowHeight(Gtk::Widget& widget) {
  if (auto* window = dynamic_cast<Gtk::Window*>(widget.get_toplevel())) {
    int width = 0, height = 0;
    window->get_size(width, height);
    return height;
  }
  return 0;
}

// Prepares a label for an error that may come later. With no_show_all set, the show_all of a page
// does not reveal it while it is empty; from then on showText alone decides whether it is seen.
Gtk::Label& errorText(Gtk::Label& label, const char* name) {
  label.set_name(name);
  label.set_line_wrap(true);
  label.set_xalign(0);
  label.get_style_context()->add_class("body-small");
  setTextColor(label, Tint::of("error"));
  label.set_no_show_all(true);
  return label;
}

// The text decides the visibility: an empty one hides the label, so callers clear a message by
// passing an empty string. An unchanged text is not set again, which spares a new layout at each
// refresh.
void showText(Gtk::Label& label, const std::string& text) {
  if (label.get_text() != text) label.set_text(text);
  label.set_visible(!text.empty());
}

// The row "Adresse confirmée : {email}" with its verified icon.
Gtk::Box* confirmedRow(Gtk::Label& label) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* icon = Gtk::make_managed<toolkit::Icon>("verified", 20);
  setTextColor(*icon, Tint::e2ee());
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  // Sign-up and invited registration both use this row, so the label has the same name on both
  // pages.
  label.set_name("signup-email-confirmed");
  label.set_line_wrap(true);
  label.set_xalign(0);
  row->pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  return row;
}

// The help line under a new password, in the current language.
void relabelHelp(widgets::PasswordField& field, const std::string& text) {
  // The help label is found by its widget name among the direct children of the field. Without
  // such a child nothing changes, so a field built without help can be passed too.
  for (Gtk::Widget* child : field.get_children()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label != nullptr && label->get_name() == "password-help") {
      if (label->get_text() != text) label->set_text(text);
    }
  }
}

// Puts the current language into the fields that sign-up and invited registration share. The
// widgets stay the same ones and only their labels change, so a refresh in the middle of typing
// does not replace the field in use.
template <typename Page>
void relabelProfile(Page& page, toolkit::TextField& displayName, toolkit::TextField& username,
                    toolkit::TextField& phone, widgets::PasswordField& password,
                    widgets::PasswordField& confirmation, ProfileFields& profile) {
  (void)page;
  displayName.setLabel(l10n::tr("display_name"));
  username.setLabel(l10n::tr("username"));
  phone.setLabel(l10n::tr("handsfree_phone"));
  phone.setHelper(l10n::tr("handsfree_optional") + " · " + l10n::tr("handsfree_recommended"));
  password.field().setLabel(l10n::tr("password"));
  relabelHelp(password, l10n::tr("password_rules"));
  confirmation.field().setLabel(l10n::tr("password_confirm"));
  profile.refresh();
}

// A signed-out page in the sign-in frame, on a column of the page's own parts.
widgets::AuthScaffold* framePage(Gtk::Box& page, Gtk::Box& body, std::initializer_list<Gtk::Widget*> parts,
                                 const char* titleKey) {
  // The parts are members of the page and go into body, which goes into the scaffold, which goes
  // into the page. The scaffold is managed and belongs to its container, while body and parts
  // belong to the page; releaseBody undoes this nesting.
  for (Gtk::Widget* part : parts) body.pack_start(*part, Gtk::PACK_SHRINK);
  auto* scaffold = Gtk::make_managed<widgets::AuthScaffold>(l10n::tr(titleKey), std::vector<Gtk::Widget*>{&body}, false);
  page.pack_start(*scaffold, Gtk::PACK_EXPAND_WIDGET);
  return scaffold;
}

// The scaffold holds the page's own parts: they leave it before it goes.
void releaseBody(Gtk::Box& body) {
  // get_children returns a list of its own, so removing children inside the loop does not disturb
  // it. The parts leave body first, then body leaves the scaffold.
  for (Gtk::Widget* child : body.get_children()) body.remove(*child);
  if (auto* parent = body.get_parent()) parent->remove(body);
}

// The terms step of a sign-up page: its acceptance runs after the click, which the step's
// going away would otherwise cut short.
TermsStep* termsStep(Gtk::Widget& page, state::AppState& app, int total, std::function<void()> back,
                     std::function<void()> accept, const Navigate& navigate) {
  // Accepting makes the page delete this very step, so accept waits for the idle loop, when the
  // click has been dealt with. track_obj drops the waiting call if the page is destroyed first.
  // Going back is not delayed and runs straight from the step.
  return Gtk::make_managed<TermsStep>(
      app, total, std::move(back),
      [&page, accept = std::move(accept)] { Glib::signal_idle().connect_once(sigc::track_obj(accept, page)); },
      [navigate](const std::string& location) {
        // An empty std::function throws when called, so the navigation callback is tested before
        // each use on these pages.
        if (navigate) navigate(location, {});
      });
}

// Builds the settings of a field for a new password. strength turns on both the rules line and the
// strength display, so the confirmation, which passes false, has neither; both fields carry the
// same autofill hint.
widgets::PasswordFieldSpec newPassword(const char* label, bool strength) {
  widgets::PasswordFieldSpec spec;
  spec.label = l10n::tr(label);
  if (strength) spec.help = Glib::ustring(l10n::tr("password_rules"));
  spec.autofillHints = {"newPassword"};
  spec.strength = strength;
  return spec;
}

}  // namespace

// Notes which entry of the page has the keyboard and where its cursor is. It must be built before
// the frame is redrawn, since an entry taken out of its parent loses the focus. is_ancestor(page)
// asks whether the focused widget lies inside the page; focus elsewhere in the window is left
// alone.
FocusKeeper::FocusKeeper(Gtk::Widget& page) : page_(page) {
  if (auto* window = dynamic_cast<Gtk::Window*>(page.get_toplevel())) {
    Gtk::Widget* focus = window->get_focus();
    if (focus != nullptr && focus->is_ancestor(page)) {
      entry_ = dynamic_cast<Gtk::Entry*>(focus);
      if (entry_ != nullptr) position_ = entry_->get_position();
    }
  }
}

// kept lists the entries that outlive the redraw. The noted pointer is looked up there before it
// is used, so an entry destroyed with the old frame is never touched.
void FocusKeeper::restore(std::initializer_list<Gtk::Entry*> kept) {
  if (entry_ == nullptr || std::find(kept.begin(), kept.end(), entry_) == kept.end()) return;
  // An entry that is no longer on the page, because the step changed, gets no focus; one that
  // still has it keeps its cursor as it is.
  if (!entry_->is_ancestor(page_) || entry_->has_focus()) return;
  // A plain grab_focus selects the whole text of an entry, and the next key would replace it. This
  // call selects nothing, and the cursor then goes back to its old place.
  gtk_entry_grab_focus_without_selecting(entry_->gobj());
  entry_->set_position(position_);
}

// A field holding only "+", with or without blanks around it, counts as no number: " + " gives an
// empty string. Other text comes back unchanged, its blanks included.
std::string _phoneTyped(const std::string& phone) { return trimmedText(phone) == "+" ? std::string() : phone; }

// ---- open sign-up ----

SignupScreen::SignupScreen(state::AppState& app, Navigate navigate)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      app_(app),
      navigate_(std::move(navigate)),
      password_(newPassword("password", true)),
      confirmation_(newPassword("password_confirm", false)),
      profile_({displayName_, username_, phone_, password_, confirmation_}, [this] { _create(); }) {
  // The widgets of both steps are built once here and live as long as the page. Later changes go
  // through refresh(), which sets their texts and states and moves the two bodies in and out of
  // the frame.
  set_name("signup-page");
  get_style_context()->add_class("m3-root");
  // The page asks for button presses so that on_button_press_event can receive the mouse button
  // that goes back.
  add_events(Gdk::BUTTON_PRESS_MASK);

  email_.set_name("signup-email");
  email_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  email_.entry().set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK);
  tick_ = Gtk::make_managed<widgets::EmailTick>(email_.entry(), app_.clock());
  email_.setTrailing(tick_);
  email_.entry().signal_changed().connect([this] { _emailChanged(); });
  // Enter does not pass through the send button, so the button being off would not stop it; the
  // address is tested here as well.
  email_.entry().signal_activate().connect([this] {
    if (emailValid_) _sendCode();
  });
  for (toolkit::Button* button : {&send_, &resend_}) button->signal_clicked().connect([this] { _sendCode(); });
  send_.set_name("signup-send-code");
  resend_.set_name("signup-resend");
  sendSpinner_.set_name("signup-send-busy");
  sendSpinner_.set_size_request(18, 18);
  sendSpinner_.set_no_show_all(true);
  sendSpinner_.set_halign(Gtk::ALIGN_CENTER);
  // refresh() shows either the first send button or the resend button. Without no_show_all, the
  // show_all at the end of the constructor would reveal both.
  send_.set_no_show_all(true);
  resend_.set_no_show_all(true);
  sentLabel_.set_name("signup-code-sent");
  sentLabel_.set_line_wrap(true);
  sentLabel_.set_xalign(0);
  sentLabel_.get_style_context()->add_class("body-small");
  sentLabel_.set_no_show_all(true);
  code_.set_name("signup-code");
  digitsField(code_, 6);
  // Large centred digits, spaced, of one width each.
  code_.entry().set_alignment(0.5);
  {
    // The list takes over each attribute inserted into it, and the entry takes its own reference
    // to the list. The unref therefore gives up only the reference held here and leaves the
    // entry's attributes in place.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(24 * PANGO_SCALE));
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(8 * PANGO_SCALE));
    pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    gtk_entry_set_attributes(code_.entry().gobj(), attrs);
    pango_attr_list_unref(attrs);
  }
  codeSpinner_.set_size_request(16, 16);
  codeSpinner_.set_no_show_all(true);
  code_.setTrailing(&codeSpinner_);
  code_.entry().signal_changed().connect([this] { _codeChanged(); });
  code_.entry().signal_activate().connect([this] { _verify(); });
  errorText(emailError_, "signup-error");
  hint_.set_name("signup-existing-hint");
  hint_.set_line_wrap(true);
  hint_.set_xalign(0);
  hint_.get_style_context()->add_class("body-small");
  hint_.get_style_context()->add_class("secondary-text");
  hint_.set_no_show_all(true);
  forgot_.set_name("signup-forgot");
  forgot_.set_halign(Gtk::ALIGN_START);
  forgot_.set_no_show_all(true);
  // The address typed so far goes along to the next page. The std::any holds a std::string, which
  // is the exact type an any_cast at the other end has to name.
  forgot_.signal_clicked().connect([this] {
    if (navigate_) navigate_("/forgot", std::any(trimmedText(email_.text())));
  });
  emailBody_.set_name("signup-email-step");
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&email_, &send_, &resend_, &sendSpinner_, &sentLabel_,
                                                                &code_, &emailError_, &hint_, &forgot_}) {
    emailBody_.pack_start(*part, Gtk::PACK_SHRINK);
  }

  detailsBody_.set_name("signup-profile-step");
  detailsBody_.pack_start(*confirmedRow(confirmed_), Gtk::PACK_SHRINK);
  detailsBody_.pack_start(profile_, Gtk::PACK_SHRINK);
  errorText(detailsError_, "signup-profile-error");
  detailsBody_.pack_start(detailsError_, Gtk::PACK_SHRINK);
  create_.set_name("signup-create");
  create_.signal_clicked().connect([this] { _create(); });

  pack_start(frame_, Gtk::PACK_EXPAND_WIDGET);
  // The observer supplies the alive flag that each background task of this page takes along, so it
  // has to exist before the first such task starts.
  observer_ = std::make_unique<PageObserver>(app_, *this, [this] { refresh(); });
  observer_->afterFirstFrame([this, alive = observer_->alive()] {
    if (*alive) engine::spawn(app_.prepareOnboarding(true), "prepare onboarding");
  });
  // The height is known only once the page has its place in a window, so the links are settled
  // here. With the key "email|3|0|en|links" and a height of 300 the two sides differ and a redraw
  // follows; at 500 they agree and nothing happens. The redraw waits for the idle loop because
  // changing children in the middle of a size allocation upsets the layout under way, and
  // track_obj cancels it if the page goes first.
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    const bool links = windowHeight(*this) >= kLinksHeight;
    // Only the e-mail step has links.
    if (!frameKey_.starts_with("email|") || (frameKey_.find("|links") != std::string::npos) == links) return;
    Glib::signal_idle().connect_once(sigc::track_obj([this] { refresh(); }, *this));
  });
  // refresh() comes first so that the right step is in the frame before show_all; the optional
  // parts are marked no_show_all and keep the visibility refresh() gave them.
  refresh();
  show_all();
  email_.entry().grab_focus();
}

SignupScreen::~SignupScreen() {
  // The page's own parts leave the frame before it goes.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&emailBody_, &detailsBody_, &create_}) {
    if (auto* parent = part->get_parent()) parent->remove(*part);
  }
}

bool SignupScreen::on_key_press_event(GdkEventKey* event) {
  // Keys the default handler has used go no further. Escape and Back count as handled even when
  // _back() does nothing during a request, so they do not travel on to the window.
  if (Gtk::Box::on_key_press_event(event)) return true;
  if (event->keyval != GDK_KEY_Escape && event->keyval != GDK_KEY_Back) return false;
  _back();
  return true;
}

bool SignupScreen::on_button_press_event(GdkEventButton* event) {
  if (event->button == 8) {
    _back();
    return true;
  }
  return Gtk::Box::on_button_press_event(event);
}

// Stores the message and redraws; refresh() picks the label it appears in, according to the step.
void SignupScreen::setError(std::string text) {
  error_ = std::move(text);
  refresh();
}

// Rebuilds the frame only when the key changes, so a refresh at each typed letter leaves the step
// standing. Whatever varies in the spec must also be part of the key, or the frame keeps showing
// the old value. The key is stored before the rebuild, so a refresh set off by the rebuild itself
// finds nothing left to do.
void SignupScreen::showFrame(StepPageSpec spec, const std::string& key) {
  if (key == frameKey_) return;
  frameKey_ = key;
  FocusKeeper focus(*this);
  frame_.showStep(std::move(spec));
  focus.restore({&email_.entry(), &code_.entry(), &displayName_.entry(), &username_.entry(), &phone_.entry(),
                 &password_.field().entry(), &confirmation_.field().entry()});
}

// Derives the whole page from the state fields and can be called at any time. The terms step comes
// first and ends the drawing early; otherwise the kept widgets get their texts and states, and
// then the frame is chosen: profile when verified_ is set, e-mail when it is not.
void SignupScreen::refresh() {
  const auto steps = app_.onboardingStepsFor(false);
  // t is 1 when the terms take a step of their own and shifts the later ones: with terms the
  // e-mail is step 2 and the profile step 3, without them they are steps 1 and 2.
  const int t = std::count(steps.begin(), steps.end(), state::OnboardingStep::terms) > 0 ? 1 : 0;
  const int total = static_cast<int>(steps.size());
  if (t == 1 && !termsAccepted_) {
    // A new language draws the step again.
    const std::string termsKey = app_.locale + "|" + std::to_string(total);
    // Deleting the managed step also takes it out of the page. The pointer has to become null,
    // since the test below builds a new step only then.
    if (terms_ != nullptr && termsKey != termsKey_) {
      delete terms_;
      terms_ = nullptr;
    }
    termsKey_ = termsKey;
    // A step that is already up with the same key is left as it is, so a refresh does not disturb
    // someone reading it.
    if (terms_ == nullptr) {
      frame_.hide();
      terms_ = termsStep(
          *this, app_, total, [this] { _back(); },
          [this] {
            termsAccepted_ = true;
            refresh();
          },
          navigate_);
      pack_start(*terms_, Gtk::PACK_EXPAND_WIDGET);
      terms_->show_all();
    }
    return;
  }
  // Reached once the terms are accepted, or when the list of steps no longer has them. The frame
  // was hidden while the terms were up and is shown again.
  if (terms_ != nullptr) {
    delete terms_;
    terms_ = nullptr;
    frame_.show();
  }
  const std::string locale = app_.locale;
  // sentTo_ holds the address the last code went to, and its mere presence means that a code is
  // out; there is no separate flag for it.
  const bool sent = sentTo_.has_value();
  // The parts kept from one drawing to the next: texts and states in place.
  email_.setLabel(l10n::tr("email"));
  // The address is locked during sending and checking. An edit in that time would run
  // _emailChanged and could reset sentTo_ under the running request.
  email_.set_sensitive(!busy_ && !verifying_);
  send_.setLabel(l10n::tr("signup_send_code"));
  resend_.setLabel(l10n::tr("signup_resend"));
  send_.set_visible(!sent);
  resend_.set_visible(sent);
  send_.set_sensitive(!busy_ && emailValid_);
  resend_.set_sensitive(!busy_ && emailValid_ && !verifying_);
  sendSpinner_.set_visible(busy_);
  if (busy_) sendSpinner_.start(); else sendSpinner_.stop();
  showText(sentLabel_, sent ? l10n::tr("signup_code_sent", {{"email", *sentTo_}}) : std::string());
  code_.setLabel(l10n::tr("signup_code"));
  code_.set_sensitive(sent && !verifying_);
  codeSpinner_.set_visible(verifying_);
  if (verifying_) codeSpinner_.start(); else codeSpinner_.stop();
  // Both steps share error_. verified_ decides which label gets it, and the other is emptied and
  // so hidden.
  showText(emailError_, verified_ ? std::string() : error_);
  showText(hint_, sent ? l10n::tr("signup_existing_hint") : std::string());
  forgot_.setLabel(l10n::tr("forgot_password"));
  forgot_.set_visible(sent);
  // This text is set even before a code has been sent, hence the empty fallback; the row is part
  // of the profile step and not in the frame at that time.
  confirmed_.set_text(l10n::tr("signup_email_confirmed", {{"email", sentTo_.value_or("")}}));
  relabelProfile(*this, displayName_, username_, phone_, password_, confirmation_, profile_);
  profile_.setShowProblems(showProblems_);
  showText(detailsError_, verified_ ? error_ : std::string());
  create_.setLabel(l10n::tr("create_account"));
  create_.set_sensitive(!busy_);

  StepPageSpec spec;
  spec.total = total;
  // While a request runs the step has no way back, in line with _back(), which then returns at
  // once.
  if (!busy_) spec.back = [this] { _back(); };
  if (verified_) {
    spec.step = 2 + t;
    spec.icon = "person_outlined";
    spec.title = l10n::tr("onb_profile_title");
    spec.lead = l10n::tr("onb_profile_lead");
    spec.body = {&detailsBody_};
    spec.actions = {&create_};
    spec.busy = busy_;
    // For three steps and a creation under way in English the key is "profile|3|1|en". The start
    // and the end of a creation change it, so the frame is redrawn with and without its busy
    // state.
    showFrame(std::move(spec), "profile|" + std::to_string(total) + "|" + std::to_string(busy_) + "|" + locale);
    return;
  }
  spec.step = 1 + t;
  spec.icon = "mail_outlined";
  spec.title = l10n::tr("onb_email_title");
  spec.lead = l10n::tr("onb_email_lead");
  spec.body = {&emailBody_};
  const bool links = windowHeight(*this) >= kLinksHeight;
  if (links) {
    auto* login = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("back_to_login"));
    login->set_name("signup-back-to-login");
    login->signal_clicked().connect([this] {
      if (navigate_) navigate_("/login", {});
    });
    auto* privacy = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("about_privacy"));
    privacy->set_name("signup-about-privacy");
    privacy->signal_clicked().connect([this] {
      // All slashes at the end of the base address are dropped, so that the path added below does
      // not start with a double one.
      std::string origin = app_.api.baseUrl;
      while (!origin.empty() && origin.back() == '/') origin.pop_back();
      // The address is a parameter and not a capture. The lambda object is gone after this
      // statement while the coroutine may still be waiting; parameters are copied into the
      // coroutine's own frame, captures are not. The other tasks in these pages pass their values
      // the same way.
      engine::spawn([](std::string address) -> engine::Task<void> {
        co_await url_launcher::urlLauncher().launch(std::move(address));
      }(origin + "/privacy?lang=" + app_.locale), "privacy page");
    });
    auto* language = Gtk::make_managed<widgets::LanguageLink>(app_);
    language->set_halign(Gtk::ALIGN_CENTER);
    spec.actions = {login, privacy, language};
  }
  // The size handler in the constructor reads this key: it looks for "email|" at the start and
  // "|links" inside. Changing the format here means changing that test too.
  showFrame(std::move(spec), "email|" + std::to_string(total) + "|" + std::to_string(busy_) + "|" + locale +
                                 (links ? "|links" : ""));
}

void SignupScreen::_emailChanged() {
  // A code belongs to the address it was sent to. Once the trimmed text differs from that address,
  // the code, its error and sentTo_ are dropped and the page is back before sending; a blank added
  // at the end changes nothing.
  const std::string text = email_.text();
  if (sentTo_ && trimmedText(text) != *sentTo_) {
    sentTo_.reset();
    code_.setText("");
    error_.clear();
  }
  emailValid_ = state::isValidEmail(text);
  refresh();
}

void SignupScreen::_codeChanged() {
  // The old message goes at the first change of the code. The check starts by itself at the sixth
  // character, and after a refused code it starts again as soon as an edit brings the length back
  // to six.
  if (!error_.empty()) error_.clear();
  refresh();
  if (code_.text().size() == 6 && !verifying_) _verify();
}

void SignupScreen::_sendCode() {
  // Both buttons and Enter lead here; busy_ lets one request through at a time.
  if (busy_) return;
  busy_ = true;
  error_.clear();
  refresh();
  engine::spawn(
      [](SignupScreen* self, std::shared_ptr<bool> alive, std::string email) -> engine::Task<void> {
        std::optional<std::string> failure;
        try {
          co_await self->app_.signupStart(email);
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        // The page may have been closed during the wait. The task shares ownership of the flag, so
        // the flag outlives the page and has to be read before self is used. Catching the error
        // into failure first lets this one test cover success and failure alike.
        if (!*alive) co_return;
        self->busy_ = false;
        // A failed resend leaves sentTo_ as it was, so the earlier address and its code field stay
        // in use.
        if (failure) {
          self->error_ = *failure;
        } else {
          self->sentTo_ = trimmedText(email);
          self->code_.setText("");
        }
        self->refresh();
        if (!failure) {
          // refresh() has just switched the code field on, and a field that is off cannot take the
          // focus. The page can go before the idle loop runs, so the flag is read a second time.
          Glib::signal_idle().connect_once([self, alive] {
            if (*alive) self->code_.entry().grab_focus();
          });
        }
      }(this, observer_->alive(), email_.text()),
      "signup start");
}

void SignupScreen::_verify() {
  const std::string code = trimmedText(code_.text());
  // The sixth character and Enter can both call this for the same code; verifying_ stops the
  // second call. The length is taken after trimming, so five digits and a blank are not sent.
  if (code.size() != 6 || !sentTo_ || verifying_) return;
  verifying_ = true;
  error_.clear();
  refresh();
  engine::spawn(
      [](SignupScreen* self, std::shared_ptr<bool> alive, std::string email, std::string code) -> engine::Task<void> {
        std::optional<std::string> failure;
        try {
          co_await self->app_.signupVerify(email, code);
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        if (!*alive) co_return;
        self->verifying_ = false;
        if (failure) {
          self->error_ = *failure;
          // The field was off during the check: the keyboard goes back to it to correct the code.
          Glib::signal_idle().connect_once([self, alive] {
            // This runs after the refresh() at the end of the task, which switches the field on
            // again. If the state has changed so that the field is still off, the focus stays
            // where it is.
            if (!*alive || !self->code_.is_sensitive()) return;
            gtk_entry_grab_focus_without_selecting(self->code_.entry().gobj());
            self->code_.entry().set_position(-1);
          });
        } else {
          // The code field is about to leave the window. With the focus dropped beforehand,
          // FocusKeeper finds no entry to bring back on the profile step.
          if (auto* window = dynamic_cast<Gtk::Window*>(self->get_toplevel())) window->unset_focus();
          self->verified_ = true;
        }
        self->refresh();
      }(this, observer_->alive(), *sentTo_, code),
      "signup verify");
}

void SignupScreen::_create() {
  // Checks that need no request come first: passwords, then username, then phone. With a bad
  // username alone, problem is empty, so the error line stays hidden and showProblems_ leaves it
  // to the fields to mark the trouble.
  const auto problem = ProfileFields::problem(password_.field().text(), confirmation_.field().text());
  if (problem || !ProfileFields::usernameOk(username_.text())) {
    showProblems_ = true;
    setError(problem.value_or(""));
    return;
  }
  const std::string phone = _phoneTyped(phone_.text());
  if (!widgets::isValidPhoneNumber(phone)) {
    setError(l10n::tr("err_invalid_phone"));
    return;
  }
  // One creation at a time: a second press or Enter while one runs sends nothing.
  if (busy_ || !sentTo_) return;
  busy_ = true;
  error_.clear();
  refresh();
  engine::spawn(
      [](SignupScreen* self, std::shared_ptr<bool> alive, std::string email, std::string code, std::string user,
         std::string name, std::string password, std::string phone) -> engine::Task<void> {
        std::optional<std::string> failure;
        // This code_ is the error name from the API exception; the page's field for the digits is
        // self->code_.
        std::string code_;
        try {
          co_await self->app_.signupFinish(email, code, user, name, password, phone);
        } catch (const api::ApiException& ex) {
          failure = l10n::trError(ex);
          code_ = ex.error;
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        if (!*alive) co_return;
        self->busy_ = false;
        // The code is sent again with the finished form and can be refused at that point. The page
        // then returns to the e-mail step with an empty code, but sentTo_ stays, so a new code can
        // be typed or requested for the same address.
        if (code_ == "invalid_code") {
          self->verified_ = false;
          self->code_.setText("");
          self->error_ = *failure;
        } else if (code_ == "invalid_username") {
          self->showProblems_ = true;
          self->error_.clear();
        } else if (failure) {
          self->error_ = *failure;
        }
        // On success the page only ends its busy state; it does not navigate from here.
        self->refresh();
      }(this, observer_->alive(), *sentTo_, code_.text(), username_.text(), displayName_.text(),
        password_.field().text(), phone),
      "signup finish");
}

// Returns from the profile to the e-mail step. The typed address and profile fields remain, but
// with sentTo_ gone a new code has to be sent before the profile can be reached again.
void SignupScreen::_changeEmail() {
  verified_ = false;
  sentTo_.reset();
  code_.setText("");
  error_.clear();
  refresh();
}

// Goes back one step at a time: profile to e-mail, e-mail to terms, terms to the sign-in page.
// Without a terms step termsAccepted_ is never set, so the e-mail step leads straight to sign-in.
void SignupScreen::_back() {
  if (busy_) return;
  if (verified_) {
    _changeEmail();
  } else if (termsAccepted_) {
    termsAccepted_ = false;
    refresh();
  } else if (navigate_) {
    navigate_("/login", {});
  }
}

// ---- invited registration ----

RegisterScreen::RegisterScreen(state::AppState& app, std::string code, Navigate navigate)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      app_(app),
      code_(std::move(code)),
      navigate_(std::move(navigate)),
      password_(newPassword("password", true)),
      confirmation_(newPassword("password_confirm", false)),
      profile_({displayName_, username_, phone_, password_, confirmation_}, [this] { _submit(); }) {
  set_name("register-page");
  get_style_context()->add_class("m3-root");
  detailsBody_.set_name("register-profile-step");
  detailsBody_.pack_start(*confirmedRow(confirmed_), Gtk::PACK_SHRINK);
  detailsBody_.pack_start(profile_, Gtk::PACK_SHRINK);
  errorText(detailsError_, "register-error");
  detailsBody_.pack_start(detailsError_, Gtk::PACK_SHRINK);
  create_.set_name("register-create");
  create_.signal_clicked().connect([this] { _submit(); });
  // The frame is empty until the invitation has loaded. no_show_all keeps it hidden through the
  // show_all below; refresh() lifts this when it first draws the profile.
  frame_.set_no_show_all(true);
  pack_start(frame_, Gtk::PACK_EXPAND_WIDGET);
  observer_ = std::make_unique<PageObserver>(app_, *this, [this] { refresh(); });
  observer_->afterFirstFrame([this, alive = observer_->alive()] {
    if (*alive) engine::spawn(app_.prepareOnboarding(true), "prepare onboarding");
  });
  // The invitation is fetched as soon as the page is built, and the page shows a spinner until
  // then. A failure leaves invitation_ empty and sets loadError_, which refresh() tests first, so
  // the spinner gives way to the message.
  engine::spawn(
      [](RegisterScreen* self, std::shared_ptr<bool> alive) -> engine::Task<void> {
        std::optional<boost::json::value> record;
        std::optional<std::string> failure;
        try {
          record = co_await self->app_.checkInvitation(self->code_);
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        if (!*alive) co_return;
        self->invitation_ = std::move(record);
        self->loadError_ = std::move(failure);
        self->refresh();
      }(this, observer_->alive()),
      "check invitation");
  refresh();
  show_all();
}

RegisterScreen::~RegisterScreen() {
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&detailsBody_, &create_}) {
    if (auto* parent = part->get_parent()) parent->remove(*part);
  }
}

void RegisterScreen::refresh() {
  // Reads a text from the invitation record. A missing key, a value that is not a string or a
  // record that is not an object gives an empty text, where as_string or as_object would throw.
  const auto textOf = [this](std::string_view key) -> std::string {
    if (!invitation_ || !invitation_->is_object()) return {};
    const auto* found = invitation_->as_object().if_contains(key);
    return found != nullptr && found->is_string() ? std::string(found->as_string()) : std::string();
  };
  const auto steps = app_.onboardingStepsFor(true);
  const int t = std::count(steps.begin(), steps.end(), state::OnboardingStep::terms) > 0 ? 1 : 0;
  const int total = static_cast<int>(steps.size());
  // otherKey names what stands in place of the profile: the load error, the spinner or the terms,
  // tested in that order. Empty means that the profile itself is due.
  std::string otherKey;
  if (loadError_) {
    otherKey = "error|" + app_.locale;
  } else if (!invitation_) {
    otherKey = "loading";
  } else if (t == 1 && !termsAccepted_) {
    otherKey = "terms|" + std::to_string(total) + "|" + app_.locale;
  }
  // other_ is the widget that goes with the previous key. From "loading" to "terms|2|en" the
  // spinner is deleted and the terms are built below; with the same key as before the widget
  // stays.
  if (otherKey != frameKey_.substr(0, std::min(frameKey_.size(), otherKey.size())) || otherKey.empty()) {
    if (other_ != nullptr && (otherKey.empty() || otherKey != frameKey_)) {
      delete other_;
      other_ = nullptr;
    }
  }
  if (!otherKey.empty()) {
    frame_.hide();
    if (other_ == nullptr) {
      // The same order of tests as for otherKey above; the two must agree, or the stored key would
      // name a different widget from the one built.
      if (loadError_) {
        auto* text = Gtk::make_managed<Gtk::Label>(*loadError_);
        text->set_name("register-load-error");
        text->set_line_wrap(true);
        text->set_justify(Gtk::JUSTIFY_CENTER);
        auto* back = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("back_to_login"));
        back->set_name("register-back-to-login");
        back->signal_clicked().connect([this] {
          if (navigate_) navigate_("/login", {});
        });
        other_ = Gtk::make_managed<widgets::AuthScaffold>(l10n::tr("register_title"),
                                                          std::vector<Gtk::Widget*>{text, back}, false);
      } else if (!invitation_) {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_name("register-loading");
        spinner->set_size_request(32, 32);
        spinner->set_halign(Gtk::ALIGN_CENTER);
        spinner->set_valign(Gtk::ALIGN_CENTER);
        spinner->start();
        other_ = spinner;
      } else {
        other_ = termsStep(
            *this, app_, total,
            [this] {
              if (navigate_) navigate_("/login", {});
            },
            [this] {
              termsAccepted_ = true;
              refresh();
            },
            navigate_);
      }
      pack_start(*other_, Gtk::PACK_EXPAND_WIDGET);
      other_->show_all();
    }
    // The key of the substitute goes into frameKey_ as well. When the profile is due again its key
    // differs, and the step is drawn anew.
    frameKey_ = otherKey;
    return;
  }
  if (other_ != nullptr) {
    delete other_;
    other_ = nullptr;
  }
  // From here on the frame may be shown with its contents. The error label keeps its own
  // no_show_all, so show_all does not reveal it when empty.
  frame_.set_no_show_all(false);
  frame_.show_all();
  confirmed_.set_text(l10n::tr("signup_email_confirmed", {{"email", textOf("email")}}));
  relabelProfile(*this, displayName_, username_, phone_, password_, confirmation_, profile_);
  profile_.setShowProblems(showProblems_);
  showText(detailsError_, error_);
  create_.setLabel(l10n::tr("create_account"));
  create_.set_sensitive(!busy_);
  StepPageSpec spec;
  spec.step = 1 + t;
  spec.total = total;
  spec.icon = "person_outlined";
  spec.title = l10n::tr("onb_profile_title");
  // A record without the inviter's name names nobody.
  const std::string inviter = textOf("inviter_name");
  spec.lead = inviter.empty() ? l10n::tr("onb_profile_lead") : l10n::tr("register_invited_by", {{"name", inviter}});
  spec.body = {&detailsBody_};
  spec.actions = {&create_};
  // Back from the profile leads to the terms if they are one of the steps, by withdrawing the
  // acceptance, and otherwise to the sign-in page.
  if (t == 1) {
    spec.back = [this] {
      termsAccepted_ = false;
      refresh();
    };
  } else {
    spec.back = [this] {
      if (navigate_) navigate_("/login", {});
    };
  }
  spec.busy = busy_;
  // The lead line depends on the inviter, so the name is part of the key. Without one the key ends
  // in a bar, as in "profile|2|0|en|".
  const std::string key = "profile|" + std::to_string(total) + "|" + std::to_string(busy_) + "|" + app_.locale + "|" +
                          inviter;
  if (key == frameKey_) return;
  frameKey_ = key;
  FocusKeeper focus(*this);
  frame_.showStep(std::move(spec));
  focus.restore({&displayName_.entry(), &username_.entry(), &phone_.entry(), &password_.field().entry(),
                 &confirmation_.field().entry()});
}

void RegisterScreen::_submit() {
  // The password and username are checked before anything is sent. The invitation code from the
  // constructor stands for the address here, so no e-mail is passed on.
  const auto problem = ProfileFields::problem(password_.field().text(), confirmation_.field().text());
  if (problem || !ProfileFields::usernameOk(username_.text())) {
    showProblems_ = true;
    error_ = problem.value_or("");
    refresh();
    return;
  }
  // One registration at a time.
  if (busy_) return;
  busy_ = true;
  error_.clear();
  refresh();
  engine::spawn(
      [](RegisterScreen* self, std::shared_ptr<bool> alive, std::string user, std::string name, std::string password,
         std::string phone) -> engine::Task<void> {
        std::optional<std::string> failure;
        bool badName = false;
        try {
          co_await self->app_.register_(self->code_, user, name, password, phone);
        } catch (const api::ApiException& ex) {
          badName = ex.error == "invalid_username";
          failure = l10n::trError(ex);
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        if (!*alive) co_return;
        self->busy_ = false;
        // A refused username is marked at its field and leaves error_ empty; other failures appear
        // in the label under the form.
        if (badName) {
          self->showProblems_ = true;
        } else if (failure) {
          self->error_ = *failure;
        }
        self->refresh();
      }(this, observer_->alive(), username_.text(), displayName_.text(), password_.field().text(),
        _phoneTyped(phone_.text())),
      "register");
}

// ---- the forgotten password ----

ForgotPasswordScreen::ForgotPasswordScreen(state::AppState& app, std::optional<std::string> initialEmail,
                                           Navigate navigate)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), app_(app), navigate_(std::move(navigate)) {
  set_name("forgot-page");
  email_.set_name("forgot-email");
  // An address handed over by the caller, such as the one typed at sign-up, is filled in for the
  // user to send or change.
  email_.setText(initialEmail.value_or(""));
  email_.entry().signal_activate().connect([this] { send(); });
  help_.set_name("forgot-help");
  help_.set_line_wrap(true);
  sentText_.set_name("forgot-sent");
  sentText_.set_line_wrap(true);
  errorText(errorLabel_, "forgot-error");
  send_.set_name("forgot-send");
  send_.signal_clicked().connect([this] { send(); });
  back_.set_name("forgot-back-to-login");
  back_.signal_clicked().connect([this] {
    if (navigate_) navigate_("/login", {});
  });
  scaffold_ = framePage(*this, body_, {&sentText_, &help_, &email_, &errorLabel_, &send_, &back_}, "forgot_title");
  observer_ = std::make_unique<PageObserver>(app_, *this, [this] { refresh(); });
  // show_all reveals every part, including the confirmation text, and refresh() then hides what
  // does not belong to the present state. In the other order both the form and the confirmation
  // would be visible.
  show_all();
  refresh();
}

ForgotPasswordScreen::~ForgotPasswordScreen() { releaseBody(body_); }

void ForgotPasswordScreen::refresh() {
  scaffold_->setTitle(l10n::tr("forgot_title"));
  sentText_.set_text(l10n::tr("forgot_sent"));
  sentText_.set_visible(sent_);
  help_.set_text(l10n::tr("forgot_help"));
  email_.setLabel(l10n::tr("email"));
  // sent_ switches between two views: the form before sending, the confirmation text after it. The
  // button back to sign-in belongs to both.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&help_, &email_, &send_}) part->set_visible(!sent_);
  showText(errorLabel_, sent_ ? std::string() : error_);
  send_.setLabel(l10n::tr("send_link"));
  send_.set_sensitive(!busy_);
  back_.setLabel(l10n::tr("back_to_login"));
}

void ForgotPasswordScreen::send() {
  // Enter and the button both come here. One request runs at a time, and after a successful one
  // the form is finished.
  if (busy_ || sent_) return;
  const std::string email = trimmedText(email_.text());
  if (email.empty()) {
    error_ = l10n::tr("forgot_missing");
    refresh();
    return;
  }
  busy_ = true;
  error_.clear();
  refresh();
  engine::spawn(
      [](ForgotPasswordScreen* self, std::shared_ptr<bool> alive, std::string email) -> engine::Task<void> {
        // The inner task returns true so that success has a value of its own. A result without a
        // value counts as false, so sent_ stays false and the form remains for another try.
        const auto result = co_await widgets::runAction<bool>(
            *self, [](state::AppState& app, std::string email) -> engine::Task<bool> {
              co_await app.forgotPassword(std::move(email));
              co_return true;
            }(self->app_, std::move(email)));
        if (!*alive) co_return;
        self->busy_ = false;
        self->sent_ = result.value_or(false);
        self->refresh();
      }(this, observer_->alive(), email),
      "forgot password");
}

// ---- the reset ----

ResetPasswordScreen::ResetPasswordScreen(state::AppState& app, std::string token, Navigate navigate)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      app_(app),
      token_(std::move(token)),
      navigate_(std::move(navigate)),
      password_(newPassword("password_new", true)),
      confirmation_([this] {
        // Enter in the confirmation field saves, like the button. The lambda runs while the
        // members are still being built, but it only stores the call to reset(), which is made
        // later.
        auto spec = newPassword("password_confirm", false);
        spec.onSubmitted = [this] { reset(); };
        return spec;
      }()) {
  set_name("reset-page");
  password_.set_name("reset-password");
  confirmation_.set_name("reset-confirmation");
  doneText_.set_name("reset-done");
  doneText_.set_line_wrap(true);
  errorText(errorLabel_, "reset-error");
  remove_.set_name("reset-remove-passkeys");
  removeSub_.set_line_wrap(true);
  removeSub_.set_xalign(0);
  removeSub_.get_style_context()->add_class("body-small");
  removeSub_.get_style_context()->add_class("secondary-text");
  save_.set_name("reset-save");
  save_.signal_clicked().connect([this] { reset(); });
  back_.set_name("reset-back-to-login");
  back_.signal_clicked().connect([this] {
    if (navigate_) navigate_("/login", {});
  });
  scaffold_ = framePage(*this, body_,
                        {&doneText_, &password_, &confirmation_, &errorLabel_, &remove_, &removeSub_, &save_, &back_},
                        "reset_title");
  observer_ = std::make_unique<PageObserver>(app_, *this, [this] { refresh(); });
  // As on the forgotten-password page, refresh() has to follow show_all, or the text for a
  // finished reset would show from the start.
  show_all();
  refresh();
}

ResetPasswordScreen::~ResetPasswordScreen() { releaseBody(body_); }

void ResetPasswordScreen::refresh() {
  scaffold_->setTitle(l10n::tr("reset_title"));
  doneText_.set_text(l10n::tr("reset_done"));
  doneText_.set_visible(done_);
  password_.field().setLabel(l10n::tr("password_new"));
  relabelHelp(password_, l10n::tr("password_rules"));
  confirmation_.field().setLabel(l10n::tr("password_confirm"));
  remove_.set_label(l10n::tr("reset_remove_passkeys"));
  removeSub_.set_text(l10n::tr("reset_remove_passkeys_sub"));
  save_.setLabel(l10n::tr("save"));
  // After a successful reset only the confirmation and the way back to sign-in remain.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&password_, &confirmation_, &remove_, &removeSub_, &save_}) {
    part->set_visible(!done_);
  }
  showText(errorLabel_, done_ ? std::string() : error_);
  back_.setLabel(l10n::tr("back_to_login"));
}

void ResetPasswordScreen::reset() {
  if (done_) return;
  // The passwords are compared and checked here first; a problem is shown at once and no request
  // is made, so the token is not sent.
  if (const auto problem = ProfileFields::problem(password_.field().text(), confirmation_.field().text())) {
    error_ = *problem;
    refresh();
    return;
  }
  engine::spawn(
      [](ResetPasswordScreen* self, std::shared_ptr<bool> alive, std::string password,
         bool remove) -> engine::Task<void> {
        std::optional<std::string> failure;
        try {
          // The password and the passkey choice were copied when the task started, so later edits
          // of the form do not reach this request.
          co_await self->app_.resetPassword(self->token_, password, remove);
        } catch (const std::exception& ex) {
          failure = l10n::trError(ex);
        }
        if (!*alive) co_return;
        // A failure leaves the form open with its message. After success done_ hides the form and
        // makes further calls of reset() return at once.
        if (failure) {
          self->error_ = *failure;
        } else {
          self->done_ = true;
        }
        self->refresh();
      }(this, observer_->alive(), password_.field().text(), remove_.get_active()),
      "reset password");
}

}  // namespace zunt::screens
