/*
 * Builds the two places where the terms are accepted, a sign-up step and a full page for members,
 * out of shared parts: the key points, a sentence with links and a block of buttons. Both measure
 * the window with _roomy() and put the block under the scrolling content when there is height
 * enough, or inside it when there is not; a resize that changes the answer redraws them from an
 * idle callback. The member page also redraws on a language change and while its request runs, and
 * its coroutines check a shared alive flag after waiting.
 */
#include "screens/terms_screen.h"

#include <regex>

#include "l10n/tr.h"
#include "screens/e2ee_views.h"
#include "screens/legal_page.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "widgets/chat_lock.h"
#include "widgets/dialogs.h"
#include "widgets/language_picker.h"
#include "widgets/page_body.h"
#include "widgets/paint.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

namespace {

// Compared with the height after division by the text scale, so larger text needs a taller window.
constexpr int kRoomyHeight = 560;

// The first character in lower case (a whole UTF-8 character).
std::string lowerFirst(const std::string& text) {
  // Glib::ustring counts characters, not bytes, so an accented capital is changed whole. Empty
  // text returns before u[0] is read.
  const Glib::ustring u(text);
  if (u.empty()) return text;
  return Glib::ustring(1, g_unichar_tolower(u[0])) + u.substr(1);
}

// The buttons are stacked in the order given, below the sentence. The block comes back without a
// parent, and the caller must pack it exactly once.
Gtk::Box* acceptBlock(state::AppState& app, std::vector<Gtk::Widget*> buttons) {
  auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  block->set_name("terms-accept-block");
  block->pack_start(*Gtk::make_managed<AcceptText>(app), Gtk::PACK_SHRINK);
  for (Gtk::Widget* button : buttons) block->pack_start(*button, Gtk::PACK_SHRINK);
  return block;
}

}  // namespace

TermsPoints::TermsPoints(bool withE2ee) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  set_name("terms-points");
  struct Row {
    const char* name;
    const char* icon;
  };
  const Row rows[] = {{"e2ee", "lock_outline"}, {"content", "gavel_outlined"}, {"sanctions", "person_off_outlined"}};
  for (const Row& row : rows) {
    if (!withE2ee && std::string_view(row.name) == "e2ee") continue;
    // The name makes up both translation keys: "content" gives "terms_row_content" for the title
    // and "terms_row_content_sub" for the line below.
    const std::string key = std::string("terms_row_") + row.name;
    auto* tile = Gtk::make_managed<toolkit::ListTile>(l10n::tr(key), l10n::tr(key + "_sub"));
    tile->set_name(std::string("terms-row-") + row.name);
    tile->setLeadingIcon(row.icon);
    pack_start(*tile, Gtk::PACK_SHRINK);
  }
}

std::string AcceptText::markup(const std::string& language) {
  static const std::regex placeholder(R"(\{(terms|privacy)\})");
  // Kept in a named variable because the regex iterators point into it for the whole loop.
  const std::string sentence = l10n::trLang(language, "terms_accept");
  std::string out;
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(sentence.begin(), sentence.end(), placeholder); it != std::sregex_iterator();
       ++it) {
    // Text is escaped piece by piece: an "&" in a translation would break the markup, while
    // escaping the finished string would destroy the link tags.
    out += Glib::Markup::escape_text(sentence.substr(last, static_cast<std::size_t>(it->position(0)) - last));
    const std::string kind = (*it)[1].str();
    std::string text = l10n::trLang(language, kind == "terms" ? "terms_of_use" : "privacy_policy");
    // The names now stand in mid-sentence, where German nouns keep their capital.
    if (language != "de") text = lowerFirst(text);
    out += "<a href=\"" + kind + "\">" + Glib::Markup::escape_text(text) + "</a>";
    last = static_cast<std::size_t>(it->position(0) + it->length(0));
  }
  out += Glib::Markup::escape_text(sentence.substr(last));
  return out;
}

AcceptText::AcceptText(state::AppState& app) {
  set_name("terms-accept-text");
  set_markup(markup(app.locale));
  std::vector<std::string> names;
  for (const char* key : {"terms_of_use", "privacy_policy"}) names.push_back(l10n::tr(key));
  // In the order they stand in the sentence.
  const std::string sentence = l10n::tr("terms_accept");
  // A language may name the privacy policy first, and the names must follow the links. A
  // placeholder that is absent gives npos, the largest value, and so counts as last.
  if (sentence.find("{privacy}") < sentence.find("{terms}")) std::swap(names[0], names[1]);
  nameLabelLinks(*this, names);
  set_line_wrap(true);
  set_justify(Gtk::JUSTIFY_CENTER);
  get_style_context()->add_class("body-small");
  get_style_context()->add_class("secondary-text");
  // Connected ahead of the default handler and returning true, because GTK would otherwise try to
  // open "terms" as an address.
  signal_activate_link().connect(
      [this, &app](const Glib::ustring& kind) {
        engine::spawn(openLegal(*this, app, kind == "terms" ? "terms" : "privacy"), "legal page");
        return true;
      },
      false);
}

// A window 700 high at a text scale of 1.25 counts as 560 and is just roomy; at 699 it is not. A
// widget that is not in a window yet is judged by its own height.
bool _roomy(Gtk::Widget& widget) {
  int height = 0;
  if (auto* window = dynamic_cast<Gtk::Window*>(widget.get_toplevel())) {
    int width = 0;
    window->get_size(width, height);
  } else {
    height = widget.get_allocated_height();
  }
  // The system's text scale: the font resolution over 96 dpi.
  double scale = 1.0;
  if (auto settings = Gtk::Settings::get_default()) {
    // GTK gives this in 1024ths of a dpi: 122880 is 120 dpi, a scale of 1.25. A value of zero or
    // less means unset and leaves the scale at 1.
    const int dpi = settings->property_gtk_xft_dpi().get_value();
    if (dpi > 0) scale = dpi / 1024.0 / 96.0;
  }
  return height / scale >= kRoomyHeight;
}

// ---- the sign-up step ----

TermsStep::TermsStep(state::AppState& app, int total, std::function<void()> onBack, std::function<void()> onContinue,
                     std::function<void(const std::string&)> navigate)
    : StepPage(StepPageSpec{}), app_(app), total_(total), onBack_(std::move(onBack)),
      onContinue_(std::move(onContinue)), navigate_(std::move(navigate)) {
  set_name("terms");
  // Known once the step is in its window: the first allocation draws it again if it differs.
  roomy_ = _roomy(*this);
  showStep(spec());
  // The flag flips at once, so further allocations of the same kind queue nothing more. The redraw
  // waits for idle because children should not be replaced during an allocation, and track_obj
  // cancels it if the step is destroyed first.
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    if (_roomy(*this) == roomy_) return;
    roomy_ = !roomy_;
    Glib::signal_idle().connect_once(sigc::track_obj([this] { showStep(spec()); }, *this));
  });
}

// Makes new widgets on each call, since a redraw needs a fresh set; the callbacks are copied in,
// so the step can be drawn any number of times.
StepPageSpec TermsStep::spec() {
  StepPageSpec spec;
  spec.step = 1;
  spec.total = total_;
  spec.icon = "handshake_outlined";
  spec.title = l10n::tr("terms_welcome_title");
  spec.lead = l10n::tr("terms_welcome_lead");
  spec.back = onBack_;
  spec.body.push_back(Gtk::make_managed<TermsPoints>(true));
  auto* accept = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, l10n::tr("terms_continue"));
  accept->set_name("terms-continue");
  // Without a callback the button is greyed out and gets no handler, as calling an empty
  // std::function would throw.
  accept->set_sensitive(static_cast<bool>(onContinue_));
  if (onContinue_) accept->signal_clicked().connect(onContinue_);
  auto* have = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("terms_have_account"));
  have->set_name("terms-have-account");
  have->signal_clicked().connect([navigate = navigate_] {
    if (navigate) navigate("/login");
  });
  auto* language = Gtk::make_managed<widgets::LanguageLink>(app_);
  language->set_halign(Gtk::ALIGN_CENTER);
  // Goes below the scrolling part when roomy_ is set, otherwise after the points in the body.
  auto* block = acceptBlock(app_, {accept, have, language});
  (roomy_ ? spec.actions : spec.body).push_back(block);
  return spec;
}

// ---- the members' page ----

TermsScreen::TermsScreen(state::AppState& app)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), app_(app),
      observer_(std::make_unique<PageObserver>(app, *this, [this] {
        // Other state changes are ignored, so the page is not rebuilt without need; refresh()
        // records the language it drew.
        if (shownLocale_ != app_.locale) refresh();
      })) {
  set_name("terms-screen");
  get_style_context()->add_class("m3-root");
  pack_start(holder_, Gtk::PACK_EXPAND_WIDGET);
  refresh();
  // The flag is left alone here, because refresh() measures the window again and sets it.
  signal_size_allocate().connect([this](Gtk::Allocation&) {
    if (_roomy(*this) == roomy_) return;
    Glib::signal_idle().connect_once(sigc::track_obj([this] { refresh(); }, *this));
  });
}

// Needs the full PageObserver type, which the header only declares.
TermsScreen::~TermsScreen() = default;

// The focused child gets the key first. Reporting Escape and Back as handled keeps them from
// reaching the containers above, which could leave the page.
bool TermsScreen::on_key_press_event(GdkEventKey* event) {
  if (Gtk::Box::on_key_press_event(event)) return true;
  return event->keyval == GDK_KEY_Escape || event->keyval == GDK_KEY_Back;
}

void TermsScreen::refresh() {
  shownLocale_ = app_.locale;
  roomy_ = _roomy(*this);
  // get_children() returns a separate vector, so deleting while looping is fine. Each deletion
  // also frees the managed widgets inside; holder_ itself stays.
  for (Gtk::Widget* child : holder_.get_children()) delete child;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(24);
  column->set_margin_bottom(16);
  auto* badge = iconBadge(*this, "handshake_outlined", "terms-icon");
  column->pack_start(*badge, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>(l10n::tr("terms_of_use"));
  title->set_name("terms-title");
  title->get_style_context()->add_class("headline-small");
  title->set_justify(Gtk::JUSTIFY_CENTER);
  column->pack_start(*title, Gtk::PACK_SHRINK);
  auto* lead = Gtk::make_managed<Gtk::Label>(l10n::tr("terms_member_lead"));
  lead->set_line_wrap(true);
  lead->set_justify(Gtk::JUSTIFY_CENTER);
  lead->get_style_context()->add_class("body-medium");
  lead->get_style_context()->add_class("secondary-text");
  column->pack_start(*lead, Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::make_managed<TermsPoints>(false), Gtk::PACK_SHRINK);

  auto* accept = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, l10n::tr("terms_continue"));
  accept->set_name("terms-continue");
  Gtk::Widget* acceptSlot = accept;
  // The overlay takes the button's place in the block, with the spinner centred over the emptied
  // button.
  if (busy_) {
    // Busy: a small spinner in place of the label.
    accept->set_sensitive(false);
    accept->setLabel("");
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->add(*accept);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("terms-busy");
    spinner->set_size_request(18, 18);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    overlay->add_overlay(*spinner);
    acceptSlot = overlay;
  }
  accept->signal_clicked().connect([this] { _accept(); });
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  auto* logout = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("logout"));
  logout->set_name("terms-logout");
  logout->signal_clicked().connect([this] { engine::spawn(widgets::confirmLogout(*this, app_), "logout"); });
  auto* remove = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("delete_account"));
  remove->set_name("terms-delete-account");
  setTextColor(*remove, Tint::of("error"));
  remove->signal_clicked().connect([this] { _delete(); });
  row->pack_start(*logout, Gtk::PACK_SHRINK);
  row->pack_start(*remove, Gtk::PACK_SHRINK);
  auto* block = acceptBlock(app_, {acceptSlot, row});
  block->set_margin_start(16);
  block->set_margin_end(16);
  block->set_margin_bottom(16);

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("terms-scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_vexpand(true);
  // Just one of this line and the packing under the scroller runs for a given roomy_, as a widget
  // can have only one parent.
  if (!roomy_) column->pack_start(*block, Gtk::PACK_SHRINK);
  scroll->add(*Gtk::make_managed<widgets::PageBody>(*column, 440));
  holder_.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  if (roomy_) holder_.pack_start(*Gtk::make_managed<widgets::PageBody>(*block, 440), Gtk::PACK_SHRINK);
  holder_.show_all();
}

// busy_ is set before the redraw, which shows the spinner because of it; a second call during the
// request returns at once.
void TermsScreen::_accept() {
  if (busy_) return;
  busy_ = true;
  refresh();
  engine::spawn(
      [](TermsScreen* self, std::shared_ptr<bool> alive) -> engine::Task<void> {
        co_await widgets::runAction(*self, self->app_.acceptTerms());
        // The page may have been destroyed during the wait, so this comes before any use of self.
        // The action's result is not looked at: the button returns either way.
        if (!*alive) co_return;
        self->busy_ = false;
        self->refresh();
      }(this, observer_->alive()),
      "accept terms");
}

void TermsScreen::_delete() {
  engine::spawn(
      [](TermsScreen* self, std::shared_ptr<bool> alive) -> engine::Task<void> {
        const bool confirmed = co_await widgets::confirmSensitive(*self, self->app_);
        // Both the answer and the page's survival are checked before self is used to find the
        // navigator. After the push nothing touches self again.
        if (!confirmed || !*alive) co_return;
        toolkit::Navigator* nav = toolkit::Navigator::of(*self);
        if (nav == nullptr) co_return;
        auto page = std::make_unique<DeleteAccountPage>(self->app_);
        page->show_all();
        co_await nav->push(std::move(page));
      }(this, observer_->alive()),
      "delete account");
}

// The state is not used: the page is a title bar with a back button over an empty list of rows.
DeleteAccountPage::DeleteAccountPage(state::AppState&) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("delete-account-page");
  auto* scaffold = Gtk::make_managed<widgets::SettingsPage>(l10n::tr("delete_account"), std::vector<Gtk::Widget*>{});
  scaffold->bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
  pack_start(*scaffold, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace zunt::screens
