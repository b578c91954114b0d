/*
 * Turns a matched location into the widget that shows it. The home, chat and assistant locations
 * go through buildHomePage; buildRoutePage compares the match's pattern branch by branch, and a
 * pattern no branch takes ends in a plain page with its path and a close button. Calls, contacts
 * and settings are wrapped in an AppShell, while the other pages are returned bare. The callbacks
 * made here run after the builder has returned, so they hold copies of the PageContext functions,
 * but they refer to the AppState itself, which must outlive the pages.
 */
#include "screens/placeholder_pages.h"

#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "screens/app_shell.h"
#include "screens/auth_screens.h"
#include "state/app_state.h"
#include "screens/change_email_page.h"
#include "screens/contacts_screen.h"
#include "screens/e2ee_screen_page.h"
#include "screens/e2ee_setup_screen.h"
#include "screens/home_screen.h"
#include "screens/home_screen_lists.h"
#include "screens/new_chat_screen.h"
#include "screens/group_screens/group_screens.h"
#include "screens/invitations_screen.h"
#include "screens/settings/contact_qr.h"
#include "screens/passkeys_page.h"
#include "screens/two_factor_screen.h"
#include "screens/terms_screen.h"
#include "screens/share_screen.h"
#include "state/share_intent_service.h"
#include "widgets/chat_lock.h"
#include "widgets/dialogs.h"
#include "widgets/lock_gates.h"

namespace zunt::screens {

namespace {

Gtk::Box* column(const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_name(name);
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_halign(Gtk::ALIGN_CENTER);
  // At least 320 px wide; -1 leaves the height to the contents.
  box->set_size_request(320, -1);
  return box;
}

Gtk::Label* title(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class("title-large");
  // This markup replaces the text given to the constructor. The escaping matters because a
  // translated or path text may hold markup characters: "A & B" must become "A &amp;amp; B" to
  // parse.
  label->set_markup("<span size='x-large' weight='bold'>" + Glib::Markup::escape_text(text) + "</span>");
  return label;
}

Gtk::Label* note(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->get_style_context()->add_class("dim-label");
  return label;
}

Gtk::Widget* shell(PageContext& context, ShellSection section, Gtk::Widget* body) {
  return new AppShell(context.state, context.navigate, section, body);
}

// A top-level section's body until its screen exists.
Gtk::Widget* sectionBody(const std::string& heading, const std::string& text) {
  auto* box = column("placeholder");
  box->pack_start(*title(heading), Gtk::PACK_SHRINK);
  box->pack_start(*note(text), Gtk::PACK_SHRINK);
  box->show_all();
  return box;
}

// A column of buttons in which each page is built on click, not with the hub. The pages need the
// push function, whereas the secret code and logout buttons work without it.
Gtk::Widget* settingsBody(PageContext& context) {
  auto* box = column("settings-placeholder");
  box->pack_start(*title(l10n::tr("settings")), Gtk::PACK_SHRINK);
  auto& app = context.state;
  auto* encryption = Gtk::make_managed<Gtk::Button>(l10n::tr("profile_encryption"));
  encryption->set_name("settings-encryption");
  // An empty push leaves the button insensitive, so a click never reaches the call of an empty
  // std::function, which would throw.
  encryption->set_sensitive(static_cast<bool>(context.push));
  // The function is copied into the handler because the context is only a reference for the length
  // of this call.
  encryption->signal_clicked().connect([&app, push = context.push] {
    engine::spawn(push(std::make_unique<E2EEScreen>(app)), "encryption page");
  });
  box->pack_start(*encryption, Gtk::PACK_SHRINK);
  // The account-security pages, pushed over the settings.
  const auto offer = [&](const char* name, const char* key, std::function<std::unique_ptr<Gtk::Widget>()> make) {
    auto* button = Gtk::make_managed<Gtk::Button>(l10n::tr(key));
    button->set_name(name);
    button->set_sensitive(static_cast<bool>(context.push));
    // Each click calls make again: the pushed page is handed over as a unique_ptr, so one instance
    // could not serve a second click.
    button->signal_clicked().connect([push = context.push, make] { engine::spawn(push(make()), "settings page"); });
    box->pack_start(*button, Gtk::PACK_SHRINK);
  };
  offer("settings-two-factor", "two_factor", [&app] { return std::make_unique<TwoFactorScreen>(app); });
  offer("settings-passkeys", "passkeys_title", [&app] { return std::make_unique<PasskeysPage>(app); });
  offer("settings-email", "email_change_title", [&app] { return std::make_unique<ChangeEmailPage>(app); });
  auto* code = Gtk::make_managed<Gtk::Button>(l10n::tr("lock_code_change"));
  code->set_name("settings-secret-code");
  // The button passes itself as the widget the helper starts from, so no push is needed and the
  // button stays enabled without one.
  code->signal_clicked().connect([&app, code] { engine::spawn(widgets::changeLockCode(*code, app), "secret code"); });
  box->pack_start(*code, Gtk::PACK_SHRINK);
  auto* logout = Gtk::make_managed<Gtk::Button>(l10n::tr("logout"));
  logout->set_name("settings-logout");
  auto& state = context.state;
  logout->signal_clicked().connect([&state, logout] { engine::spawn(widgets::confirmLogout(*logout, state), "logout"); });
  box->pack_start(*logout, Gtk::PACK_SHRINK);
  box->show_all();
  return box;
}

}  // namespace

namespace {

// How a chat page moves in the router: a location of its own, for the chat lock's gate.
ChatRouting routingOf(PageContext& context, const std::string& own) {
  // Copied so that both route lambdas below keep working once the context is gone.
  auto location = context.location;
  ChatRouting routing;
  routing.go = context.navigate;
  routing.push = context.pushLocation;
  // Both answers are empty when there is no location function, which keeps "unknown" apart from
  // "not here". With own "/c/5", a current location of "/c/5" gives true and "/c/5/info" gives
  // false, since the whole text is compared.
  routing.route = widgets::RouteView{[location]() -> std::optional<std::string> {
                                       if (!location) return std::nullopt;
                                       return location();
                                     },
                                     [location, own]() -> std::optional<bool> {
                                       if (!location) return std::nullopt;
                                       return location() == own;
                                     }};
  return routing;
}

}  // namespace

Gtk::Widget* buildHomePage(PageContext& context, std::optional<std::int64_t> selected, bool assistant) {
  // The assistant flag wins over a selection. Otherwise a selected id of 5 gives "/c/5", and no
  // selection gives "/".
  const std::string own = assistant ? "/assistant" : selected ? "/c/" + std::to_string(*selected) : "/";
  auto* home = new HomeScreen(context.state, selected, assistant, routingOf(context, own));
  home->show();
  return home;
}

// Patterns are compared whole, as "/invite/:code", never the concrete path; the values behind the
// colons are read through param below. The match is used only while building: what a page needs
// from it is copied out.
Gtk::Widget* buildRoutePage(PageContext& context, const toolkit::RouteMatch& match) {
  const std::string& p = match.pattern;
  if (p == "/calls") return shell(context, ShellSection::calls, sectionBody(l10n::tr("calls_title"), l10n::tr("calls_empty")));
  if (p == "/contacts") {
    auto* contacts = Gtk::make_managed<ContactsScreen>(context.state, ContactsScreen::Routes{context.navigate, context.pushLocation});
    contacts->show();
    return shell(context, ShellSection::contacts, contacts);
  }
  if (p == "/locked") {
    auto* locked = new LockedChatsScreen(context.state, std::nullopt, routingOf(context, "/locked"));
    locked->show();
    return locked;
  }
  if (p == "/archived") {
    auto* archived = new ArchivedChatsScreen(context.state, routingOf(context, "/archived"));
    archived->show_all();
    return archived;
  }
  if (p == "/setup-encryption") {
    auto* setup = Gtk::make_managed<E2EESetupScreen>(context.state);
    setup->show_all();
    return setup;
  }
  if (p == "/settings") return shell(context, ShellSection::settings, settingsBody(context));
  if (p == "/login") {
    auto navigate = context.navigate;
    return new LoginScreen(context.state, [navigate](const std::string& location) {
      // Navigating from an idle callback lets the sign-in handler return before its page can be
      // replaced. The inner lambda needs its own copies, as the location reference ends with the
      // outer call.
      Glib::signal_idle().connect_once([navigate, location] { navigate(location); });
    });
  }
  // The sign-up pages move on after the current event, not inside it.
  auto navigateWith = context.navigateWith;
  auto navigate = context.navigate;
  // Prefers navigateWith, as only that one carries the extra value. With neither function set, the
  // request is dropped quietly.
  Navigate later = [navigateWith, navigate](const std::string& location, std::any extra) {
    Glib::signal_idle().connect_once([navigateWith, navigate, location, extra] {
      if (navigateWith) {
        navigateWith(location, extra);
      } else if (navigate) {
        // The extra value is lost on this path.
        navigate(location);
      }
    });
  };
  // A name the pattern does not have gives an empty string instead of an exception.
  const auto param = [&match](const std::string& name) {
    const auto found = match.params.find(name);
    return found != match.params.end() ? found->second : std::string();
  };
  if (p == "/signup") return new SignupScreen(context.state, later);
  if (p == "/invite/:code") return new RegisterScreen(context.state, param("code"), later);
  if (p == "/reset-password/:token") return new ResetPasswordScreen(context.state, param("token"), later);
  if (p == "/forgot") {
    std::optional<std::string> email;
    // The pointer form of any_cast yields null instead of throwing when the extra is empty or of
    // another type. The sender must therefore store exactly a std::string; a string literal put in
    // the std::any would be ignored and the email stay unset.
    if (const auto* text = std::any_cast<std::string>(&match.extra)) email = *text;
    return new ForgotPasswordScreen(context.state, email, later);
  }
  if (p == "/terms") return new TermsScreen(context.state);
  if (p == "/new-chat") return newChatPage(context.state, {context.navigate, context.pushLocation});
  // The screen's callback takes a location alone, so an empty extra is added to fit the shared
  // deferred navigation.
  if (p == "/share")
    return new ShareScreen(context.state, [later](const std::string& location) { later(location, {}); },
                           state::ShareIntentService::shared());
  // Both group pages take the same routing, moved into whichever one is built.
  if (p == "/new-group" || p == "/c/:id/info") {
    GroupRouting routing;
    routing.go = [navigate](const std::string& location) {
      Glib::signal_idle().connect_once([navigate, location] { navigate(location); });
    };
    routing.back = context.back;
    routing.location = context.location;
    if (p == "/new-group") return new NewGroupScreen(context.state, std::move(routing));
    // An id of "42" gives 42; text that is not all digits, or is too large for 64 bits, gives 0,
    // and the screen is still built.
    const auto id = conversationIdOf(param("id"));
    return new GroupInfoScreen(context.state, id.value_or(0), std::move(routing));
  }
  if (p == "/contacts/add") return new AddContactScreen(context.state, [later] { later("/contacts", {}); });
  if (p == "/add/:token") {
    // Two ways out: the first goes to a location the page chooses, the second to the home
    // location.
    return new ContactLinkPage(
        context.state, param("token"), [later](const std::string& location) { later(location, {}); },
        [later] { later("/", {}); });
  }
  // Pages of later screens: their location, and the way back.
  auto* box = column("placeholder");
  // The concrete path is shown, with its parameter values, not the pattern.
  box->pack_start(*title(match.path), Gtk::PACK_SHRINK);
  auto* home = Gtk::make_managed<Gtk::Button>(l10n::tr("close"));
  // Deferred as above, so the button is not torn down within its own click signal.
  home->signal_clicked().connect([navigate] { Glib::signal_idle().connect_once([navigate] { navigate("/"); }); });
  box->pack_start(*home, Gtk::PACK_SHRINK);
  box->show_all();
  return box;
}

}  // namespace zunt::screens
