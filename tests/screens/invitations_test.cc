// Adding contacts in a real window against the loopback server: the add-contact page's invitation
// card in each case, sending to an address (a request, an invitation mailed, one whose mail failed
// with and without its link), the sent list's rows, archive and actions, the personal QR code page
// (its code read back from the screenshot) and the landing page of a contact link in each state.
#include <boost/json.hpp>

#include <glib.h>

#include "api/models/json_read.h"
#include "l10n/tr.h"
#include "screens/invitations_screen.h"
#include "screens/settings/contact_qr.h"
#include "state/app_state.h"
#include "tests/screens/qr_scan.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/server_state.h"
#include "toolkit/navigator.h"

namespace zunt::screens::testing {
namespace {

using state::testing::requestsTo;

std::string textOfLabel(Screen& screen, const std::string& name) { return screen.get<Gtk::Label>(name).get_text(); }

bool shown(Screen& screen, const std::string& name) {
  Gtk::Widget* widget = screen.find(name);
  return widget != nullptr && widget->is_visible() && widget->get_mapped();
}

class InvitationsTest : public ScreensTest {
 protected:
  testserver::Account& account(const testserver::TestServer::Session& session) {
    return *server.state().account(session.account->id);
  }
  // Pushes the add-contact page over a plain home page.
  AddContactScreen& openAddPage(Screen& screen, state::AppState& s) {
    screen.setHome(std::make_unique<Gtk::Label>("home"));
    engine::spawn(screen.navigator.push(std::make_unique<AddContactScreen>(s)), "page");
    EXPECT_TRUE(waitFor([&] { return screen.find("add-contact-screen") != nullptr; }));
    auto& page = screen.get<AddContactScreen>("add-contact-screen");
    EXPECT_TRUE(waitFor([&] { return page.sentList().invitations().has_value(); }));
    screen.settle();
    return page;
  }
  // Lets the message bar shown go (its time runs on the fake clock), so the next one shows.
  void clearBars() {
    clock.advance(std::chrono::seconds(5));
    drain();
  }
  void shootBoth(Screen& screen, const std::string& name) {
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(name + (dark ? "_dark" : "_light"));
    }
    useTheme(false);
  }
};

TEST_F(InvitationsTest, TheInvitationCardInEachCase) {
  auto alice = server.createAccount("alice");
  Device device(server, clock);
  state::AppState& s = device.start(alice);
  Screen screen(clock);
  AddContactScreen& page = openAddPage(screen, s);
  EXPECT_TRUE(page.email().entry().is_focus()) << "the address is asked first";
  struct Case {
    const char* name;
    std::int64_t quota, used;
    bool closed;
    const char* text;
    std::optional<double> bar;
    const char* count;
  };
  const char* reached = "Limite d'invitations de la semaine atteinte. Réessayez dans quelques jours.";
  const Case cases[] = {
      {"two_of_five", 5, 2, false, "5 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.",
       0.4, "Invitations cette semaine : 2 / 5"},
      {"seven_of_five", 5, 7, false,
       "5 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.", 1.0, reached},
      {"none", 0, 0, false, "0 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.", 1.0,
       reached},
      {"unlimited", -1, 3, false, "Invitations illimitées (administrateur)", std::nullopt, ""},
      {"closed", 5, 0, true,
       "Inscriptions fermées actuellement : les invitations sont désactivées. Vous pouvez ajouter des "
       "utilisateurs déjà inscrits.",
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::Account& a = account(alice);
    a.inviteQuota = c.quota;
    a.invitesClosed = c.closed;
    a.emailAdds.assign(static_cast<std::size_t>(c.used), g_get_real_time() / G_USEC_PER_SEC);
    runUntilDone(s.refreshMe());
    ASSERT_TRUE(waitFor([&] { return textOfLabel(screen, "add-quota-text") == c.text; }));
    screen.settle();
    EXPECT_EQ(shown(screen, "add-quota-bar"), c.bar.has_value());
    if (c.bar) {
      EXPECT_DOUBLE_EQ(screen.get<toolkit::LinearProgress>("add-quota-bar").value().value_or(-1), *c.bar);
      EXPECT_EQ(textOfLabel(screen, "add-quota-count"), c.count);
    }
    shootBoth(screen, std::string("add_contact_quota_") + c.name);
  }
}

TEST_F(InvitationsTest, SendingToAnAddress) {
  auto alice = server.createAccount("alice");
  auto bob = server.createAccount("bob");
  account(alice).inviteQuota = 10;
  Device device(server, clock);
  state::AppState& s = device.start(alice);
  Screen screen(clock);
  AddContactScreen& page = openAddPage(screen, s);
  EXPECT_NE(screen.find("invitations-none"), nullptr);
  EXPECT_EQ(screen.find("sent-archive"), nullptr);

  // An invalid address: the button and the action key are inert; a direct call says why.
  screen.type("add-email", "b@x");
  EXPECT_FALSE(screen.get<Gtk::Widget>("add-send").is_sensitive());
  zunt::testing::pressKey(page.email().entry(), GDK_KEY_Return);
  drain();
  EXPECT_EQ(requestsTo(server, "POST", "/api/contacts/add-by-email"), 0);
  runUntilDone(page._send());
  EXPECT_EQ(page.error(), "Adresse e-mail invalide");
  screen.type("add-email", "b@x.");
  EXPECT_FALSE(page.error()) << "an edit clears the error";

  // Blanks around the address: the trimmed address is sent, once however often Enter is pressed.
  screen.type("add-email", " b@x.test ");
  EXPECT_TRUE(screen.get<Gtk::Widget>("add-send").is_sensitive());
  page.email().entry().grab_focus();
  // The answer held back until both presses are in, however fast the machine.
  server.script({.method = "POST", .path = "/api/contacts/add-by-email", .delay = std::chrono::milliseconds(60000),
                 .times = 1, .runThenDelay = true});
  zunt::testing::pressKey(page.email().entry(), GDK_KEY_Return);
  zunt::testing::pressKey(page.email().entry(), GDK_KEY_Return);
  EXPECT_TRUE(page.busy());
  ASSERT_TRUE(waitFor([&] { return requestsTo(server, "POST", "/api/contacts/add-by-email") == 1; }));
  server.releaseHeld();
  ASSERT_TRUE(waitFor([&] { return !page.busy() && page.email().text().empty(); }));
  EXPECT_EQ(requestsTo(server, "POST", "/api/contacts/add-by-email"), 1);
  EXPECT_EQ(lastBody(server, "POST", "/api/contacts/add-by-email").at("email").as_string(), "b@x.test");
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == "Invitation envoyée à b@x.test"; }));
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-1-false") != nullptr; })) << "the list reloaded";
  EXPECT_EQ(s.me->invitesUsed, 1) << "the account reloaded";

  // A member of the service gets a request, shown first among the sent ones.
  clearBars();
  screen.type("add-email", server.state().account(bob.account->id)->email);
  screen.click("add-send");
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == "Demande envoyée"; }));
  ASSERT_TRUE(waitFor([&] { return screen.find("req-1-false") != nullptr; }));
  EXPECT_NE(screen.find("sent-section-outgoing_requests"), nullptr);

  // A contact already: the server's refusal, the address kept for correction.
  clearBars();
  server.state().people.connect(alice.account->id, bob.account->id);
  const std::string bobEmail = server.state().account(bob.account->id)->email;
  screen.type("add-email", bobEmail);
  screen.click("add-send");
  ASSERT_TRUE(waitFor([&] { return !page.busy() && !screen.messageBarText().empty(); }));
  EXPECT_EQ(screen.messageBarText(), l10n::tr("err_already_contacts"));
  EXPECT_EQ(page.email().text(), bobEmail);

  // A mail that failed, the link handed back: the dialog with its QR code, copy keeps it open.
  clearBars();
  server.state().people.invitationMail = {.fail = true, .withLink = true};
  screen.type("add-email", "c@x.test");
  screen.click("add-send");
  ASSERT_TRUE(waitFor([&] { return screen.find("invitation-dialog") != nullptr; }));
  screen.settle();
  const std::string link = screen.get<Gtk::Label>("invitation-link").get_text();
  EXPECT_EQ(link.rfind("https://parlivox.test/invite/", 0), 0u);
  EXPECT_NE(textsOf(screen.get<Gtk::Widget>("invitation-dialog"))
                .find("Envoi de l'e-mail impossible. Transmettez ce lien à c@x.test :"),
            std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    const auto picture = screen.shoot(std::string("invitation_dialog_") + (dark ? "dark" : "light"));
    EXPECT_EQ(zunt::testing::decodeQr(picture), std::vector<std::string>{link});
  }
  useTheme(false);
  screen.click("invitation-copy");
  drain();
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(), link);
  EXPECT_NE(screen.find("invitation-dialog"), nullptr) << "copying leaves the dialog open";
  screen.click("invitation-ok");
  ASSERT_TRUE(waitFor([&] { return screen.find("invitation-dialog") == nullptr; }));
  clearBars();

  // Neither mailed nor a link: said as a failure, never as sent.
  server.state().people.invitationMail = {.fail = true, .withLink = false};
  screen.type("add-email", "d@x.test");
  screen.click("add-send");
  ASSERT_TRUE(waitFor(
      [&] { return screen.messageBarText() == "L'e-mail d'invitation à d@x.test n'a pas pu être envoyé."; }));
  EXPECT_EQ(screen.find("invitation-dialog"), nullptr);
}

TEST_F(InvitationsTest, TheSentListRowsAndTheirArchive) {
  auto alice = server.createAccount("alice");
  account(alice).inviteQuota = -1;
  Device device(server, clock);
  state::AppState& s = device.start(alice);
  for (const char* email : {"p@x.test", "u@x.test", "z@x.test", "e@x.test"}) runUntilDone(s.addByEmail(email));
  auto& invitations = server.state().people.invitations;
  invitations.at(2).status = "used";
  invitations.at(3).resendsLeft = 0;
  invitations.at(4).status = "expired";
  invitations.at(4).expiresAt = g_date_time_to_unix(g_date_time_new_utc(2027, 3, 5, 9, 0, 0));
  Screen screen(clock);
  AddContactScreen& page = openAddPage(screen, s);
  SentList& list = page.sentList();
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-4-false") != nullptr; }));
  struct Case {
    const char* key;
    const char* state;
    bool resend, revoke;
  };
  const Case cases[] = {
      {"inv-1", "En attente", true, true},
      {"inv-2", "Utilisée", false, false},
      {"inv-3", "En attente", false, true},
      {"inv-4", "Expirée le 05.03.2027", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = std::string(c.key) + "-false";
    EXPECT_NE(textsOf(screen.get<Gtk::Widget>(key)).find(std::string(c.state) + " · "), std::string::npos);
    EXPECT_EQ(screen.find(key + "-resend") != nullptr, c.resend);
    EXPECT_EQ(screen.find(key + "-revoke") != nullptr, c.revoke);
  }
  shootBoth(screen, "sent_list");

  // Closed invitations: no resend anywhere, revoke still there.
  account(alice).invitesClosed = true;
  runUntilDone(s.refreshMe());
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-1-false-resend") == nullptr; }));
  EXPECT_NE(screen.find("inv-1-false-revoke"), nullptr);
  account(alice).invitesClosed = false;
  runUntilDone(s.refreshMe());
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-1-false-resend") != nullptr; }));

  // A used one is archived from its menu (a right click opens it): the archive row counts it.
  zunt::testing::clickAt(*list.row("inv-2-false"), 30, 10, 3);
  drain();
  Gtk::Menu* menu = list.row("inv-2-false")->menu();
  ASSERT_NE(menu, nullptr);
  auto items = menu->get_children();
  ASSERT_EQ(items.size(), 1u);
  static_cast<Gtk::MenuItem*>(items.front())->activate();
  menu->popdown();
  ASSERT_TRUE(waitFor([&] { return screen.find("sent-archive") != nullptr; }));
  EXPECT_NE(textsOf(screen.get<Gtk::Widget>("sent-archive")).find("(1)"), std::string::npos);

  // The only pending one with resends, swiped past 40 % of its width: archived, and the row
  // slides back in place.
  ArchivableRow* row = list.row("inv-1-false");
  ASSERT_NE(row, nullptr);
  const int width = row->get_allocated_width();
  // A real press, moves and release; under reduced motion the row is back in place at once.
  zunt::testing::dragAt(*row, width / 2, row->get_allocated_height() / 2, -static_cast<int>(0.46 * width), 0, 12);
  EXPECT_EQ(row->shift(), 0);
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-1-true") != nullptr || screen.find("inv-1-false") == nullptr; }));
  ASSERT_TRUE(waitFor([&] { return textsOf(screen.get<Gtk::Widget>("sent-archive")).find("(2)") != std::string::npos; }));
  // A short swipe does nothing.
  row = list.row("inv-3-false");
  row->_start();
  row->_update(-0.2 * row->get_allocated_width());
  row->_end(-100);
  ASSERT_TRUE(waitFor([&] { return row->shift() == 0; }));
  drain();
  EXPECT_NE(screen.find("inv-3-false"), nullptr);

  // The archive opens at 80 %; a row there comes back out.
  screen.click("sent-archive");
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-1-true") != nullptr; }));
  EXPECT_DOUBLE_EQ(screen.get<Gtk::Widget>("inv-1-true").get_opacity(), 0.8);
  shootBoth(screen, "sent_list_archive");
  list.row("inv-1-true")->openMenu(5, 5);
  static_cast<Gtk::MenuItem*>(list.row("inv-1-true")->menu()->get_children().front())->activate();
  list.row("inv-1-true")->menu()->popdown();
  ASSERT_TRUE(waitFor([&] { return screen.find("inv-1-false") != nullptr; }));

  // A revoke reloads; a resend whose mail went out says so.
  clearBars();
  screen.click("inv-1-false-resend");
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == "Invitation renvoyée à p@x.test"; }));
  screen.click("inv-1-false-revoke");
  ASSERT_TRUE(waitFor([&] {
    Gtk::Widget* revoked = screen.find("inv-1-false");
    return revoked != nullptr && textsOf(*revoked).find("Révoquée") != std::string::npos;
  }));
  EXPECT_EQ(screen.find("inv-1-false-revoke"), nullptr);

  // A resend whose mail failed opens the link dialog; the expired one is pending again.
  server.state().people.invitationMail = {.fail = true, .withLink = true};
  screen.click("inv-4-false-resend");
  ASSERT_TRUE(waitFor([&] { return screen.find("invitation-dialog") != nullptr; }));
  screen.click("invitation-ok");
  ASSERT_TRUE(waitFor([&] { return screen.find("invitation-dialog") == nullptr; }));
  ASSERT_TRUE(waitFor([&] {
    Gtk::Widget* renewed = screen.find("inv-4-false");
    return renewed != nullptr && textsOf(*renewed).find("En attente") != std::string::npos;
  }));
}

TEST_F(InvitationsTest, ThePersonalQrCode) {
  auto alice = server.createAccount("alice");
  auto bob = server.createAccount("bob");
  Device device(server, clock);
  state::AppState& s = device.start(alice);
  Screen screen(clock);
  screen.setHome(std::make_unique<Gtk::Label>("home"));

  // A first load that fails: the QR icon, every row inert.
  server.script({.method = "GET", .path = "/api/me/contact-link", .status = 500, .body = "{}", .times = 1});
  engine::spawn(screen.navigator.push(std::make_unique<ContactQrPage>(s)), "page");
  ASSERT_TRUE(waitFor([&] { return screen.find("qr-failed") != nullptr; }));
  for (const char* row : {"qr-share", "qr-copy", "qr-reset"}) EXPECT_FALSE(screen.get<Gtk::Widget>(row).is_sensitive());
  screen.navigator.pop();
  clearBars();

  // The server has no link yet: the first load makes one and shows it.
  EXPECT_TRUE(server.state().people.links.empty());
  engine::spawn(screen.navigator.push(std::make_unique<ContactQrPage>(s)), "page");
  ASSERT_TRUE(waitFor([&] { return screen.find("qr-code") != nullptr; }));
  auto& page = screen.get<ContactQrPage>("contact-qr-page");
  const std::string link = *page.link();
  EXPECT_EQ(link, "https://parlivox.test/c/" + server.state().people.links.begin()->first);
  for (const char* row : {"qr-share", "qr-copy", "qr-reset"}) EXPECT_TRUE(screen.get<Gtk::Widget>(row).is_sensitive());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    const auto picture = screen.shoot(std::string("contact_qr_") + (dark ? "dark" : "light"));
    EXPECT_EQ(zunt::testing::decodeQr(picture), std::vector<std::string>{link}) << (dark ? "dark" : "light");
  }
  useTheme(false);
  screen.click("qr-copy");
  drain();
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(), link);
  EXPECT_EQ(screen.messageBarText(), "Copié");

  // A renewal that fails keeps the old link.
  clearBars();
  server.script({.method = "POST", .path = "/api/me/contact-link", .status = 500, .body = "{}", .times = 1});
  engine::spawn(page._renew(), "renew");
  ASSERT_TRUE(waitFor([&] { return screen.find("confirm-ok") != nullptr; }));
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return requestsTo(server, "POST", "/api/me/contact-link") == 1; }));
  drain();
  EXPECT_EQ(page.link(), link);
  // One that succeeds shows the new code; the old link no longer opens anything.
  clearBars();
  engine::spawn(page._renew(), "renew");
  ASSERT_TRUE(waitFor([&] { return screen.find("confirm-ok") != nullptr; }));
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return page.link() != link; }));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == "Nouveau code créé"; }));
  const std::string oldToken = link.substr(link.rfind('/') + 1);
  Device other(server, clock);
  state::AppState& b = other.start(bob);
  Screen landing(clock);
  landing.show<ContactLinkPage>(b, oldToken, [](const std::string&) {});
  ASSERT_TRUE(waitFor([&] { return landing.find("link-invalid") != nullptr; }));
  EXPECT_NE(textsOf(landing.get<Gtk::Widget>("link-invalid")).find("Ce code n'est plus valable."), std::string::npos);
}

TEST_F(InvitationsTest, TheLandingPageOfAContactLink) {
  auto alice = server.createAccount("alice");
  auto bob = server.createAccount("bob");
  auto carol = server.createAccount("carol");
  Device device(server, clock);
  state::AppState& s = device.start(alice);
  const std::string own = server.state().people.linkOf(alice.account->id);
  const std::string bobs = server.state().people.linkOf(bob.account->id);
  const std::string carols = server.state().people.linkOf(carol.account->id);
  server.state().people.connect(alice.account->id, carol.account->id);
  Screen screen(clock);
  std::vector<std::string> went;
  const auto open = [&](const std::string& token) -> ContactLinkPage& {
    auto& page = screen.show<ContactLinkPage>(s, token, [&went](const std::string& to) { went.push_back(to); });
    screen.settle();
    EXPECT_TRUE(waitFor([&] { return page.info() || page.invalid(); }));
    screen.settle();
    return page;
  };

  // A token with a slash goes to the server as one path segment.
  open("a/b");
  EXPECT_EQ(requestsTo(server, "GET", "/api/contact-links/a%2Fb"), 1);
  EXPECT_NE(screen.find("link-invalid"), nullptr);
  shootBoth(screen, "contact_link_invalid");

  open(own);
  EXPECT_EQ(textOfLabel(screen, "link-own"), "C'est votre propre code.");
  EXPECT_EQ(screen.find("link-send"), nullptr);
  EXPECT_EQ(screen.find("link-message"), nullptr);

  open(carols);
  EXPECT_EQ(textOfLabel(screen, "link-already"), "carol est déjà dans vos contacts.");
  shootBoth(screen, "contact_link_contact");
  screen.click("link-message");
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  EXPECT_EQ(went.back().rfind("/c/", 0), 0u);

  // A nameless owner: an empty name; the request is sent once, then said.
  server.state().account(bob.account->id)->displayName = "";
  ContactLinkPage& page = open(bobs);
  EXPECT_EQ(textOfLabel(screen, "link-name"), "");
  ASSERT_NE(screen.find("link-send"), nullptr) << textsOf(page);
  shootBoth(screen, "contact_link_button");
  auto& send = screen.get<Gtk::Button>("link-send");
  send.clicked();
  EXPECT_FALSE(send.is_sensitive()) << "disabled while busy";
  ASSERT_TRUE(waitFor([&] { return page.sent(); }));
  EXPECT_EQ(textOfLabel(screen, "link-sent"), "Demande envoyée à .");
  EXPECT_EQ(s.outgoingRequests.size(), 1u);
  shootBoth(screen, "contact_link_sent");
}

}  // namespace
}  // namespace zunt::screens::testing
