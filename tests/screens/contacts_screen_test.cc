// The contacts screen in a real window against the loopback server: selection and bulk actions,
// the requests tab and its cards, the blocked users, and two accounts adding, accepting and
// blocking each other.
#include <gtkmm/menuitem.h>
#include <gtkmm/menushell.h>
#include <gtkmm/window.h>

#include "api/api_exception.h"
#include "l10n/tr.h"
#include "screens/app_shell.h"
#include "screens/contacts_screen.h"
#include "state/app_state.h"
#include "testserver/people_store.h"
#include "testserver/server_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "widgets/chat_list_parts.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;

// Alice's account exists from the start, but her device `a` is started by the tests themselves, so
// that they can first arrange people on the server. The routes don't navigate: they write to
// `went`, where the tests read what the screen asked for.
class ContactsScreenTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    // The "push " prefix keeps the two kinds of navigation apart in the one log: go("/x") is
    // stored as "/x", push("/x") as "push /x".
    routes.go = [this](const std::string& to) { went.push_back(to); };
    routes.push = [this](const std::string& to) { went.push_back("push " + to); };
  }
  // Contacts of alice on the server, before her client starts.
  testserver::TestServer::Session contactOfAlice(const std::string& name) {
    // The link is written straight into the server's store and then mirrored for both people. A
    // client that is already running does not learn of it here, so a later call must be followed
    // by a sync, as is done for frank.
    auto session = server.createAccount(name);
    server.state().people.connect(alice.account->id, session.account->id);
    testserver::mirrorPeople(server.state(), alice.account->id);
    testserver::mirrorPeople(server.state(), session.account->id);
    return session;
  }
  // A pending request from `from` to alice, as the server keeps it, then a sync.
  std::int64_t requestToAlice(const testserver::TestServer::Session& from) {
    // The request is put into the store without going through the sender's client, so the sender
    // needs no device. The returned id is what the card's widget names are built from.
    testserver::ServerContactRequest r;
    r.id = server.state().people.nextRequestId++;
    r.fromId = from.account->id;
    r.toId = alice.account->id;
    r.lastSentAt = testserver::isoNow();
    server.state().people.requests[r.id] = r;
    testserver::mirrorPeople(server.state(), alice.account->id);
    testserver::mirrorPeople(server.state(), from.account->id);
    // Before a.start() there is no state to sync, so the pointer is tested first.
    if (a.state) runUntilDone(a.state->sync());
    return r.id;
  }
  // The account id as text, the form used in widget names and request paths: 7 gives "contact-7".
  std::string id(const testserver::TestServer::Session& s) const { return std::to_string(s.account->id); }
  // Takes the picture in both themes and leaves the light one set, so the steps after it don't
  // depend on the call.
  void shoot(Screen& screen, const std::string& name) {
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(name + (dark ? "_dark" : "_light"));
    }
    useTheme(false);
  }

  testserver::TestServer::Session alice;
  Device a{server, clock};
  ContactsScreen::Routes routes;
  std::vector<std::string> went;
};

// One long run over a single screen: the selection is opened, changed from outside, cancelled,
// ended in several ways and finally used for a removal that fails halfway. The steps build on each
// other, so the contacts left by one are the start of the next.
TEST_F(ContactsScreenTest, SelectsAndActsOnSeveralContacts) {
  auto carol = contactOfAlice("carol");
  auto dave = contactOfAlice("dave");
  auto erin = contactOfAlice("erin");
  // Carol gets a device of her own because she removes alice later on, from her side.
  Device c{server, clock};
  a.start(alice);
  c.start(carol);
  ASSERT_EQ(a.state->contacts.size(), 3u);

  Screen screen(clock, 600, 760);
  // The screen is placed in the shell because the selection also hides the shell's bar, which
  // can't be seen with the screen alone. It is then fetched by the name of the shell's body.
  auto& shell = screen.show<AppShell>(*a.state, [](const std::string&) {}, ShellSection::contacts,
                                      new ContactsScreen(*a.state, routes, clock));
  auto& contacts = dynamic_cast<ContactsScreen&>(screen.get<Gtk::Widget>("shell-body"));
  screen.settle();
  EXPECT_EQ(contacts.tab(), kContactsTab) << "no incoming request";
  EXPECT_EQ(contacts.header().largeTitle().get_text(), "Contacts");
  EXPECT_TRUE(shell.showsBar());
  for (const auto& s : {carol, dave, erin}) EXPECT_NE(screen.find("contact-" + id(s)), nullptr);

  // A tap outside selection opens the chat (after the server made it).
  screen.click("contact-" + id(carol));
  ASSERT_TRUE(waitFor([&] {
    drain();
    return !went.empty();
  }));
  // rfind with position 0 tests for a prefix: "/c/12" gives 0, while "push /c/12" gives npos. So
  // this also shows that the chat is opened by go and not by push.
  EXPECT_EQ(went.back().rfind("/c/", 0), 0u) << went.back();

  // The menu's select, clicked: an empty selection, singular with 0, no pills; the bar hides.
  const auto entries = contacts.menuEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].second, "contacts_select");
  screen.click("contacts-menu");
  // An open menu lives in a toplevel window of its own, so a search from the screen's window would
  // miss it. All toplevels are walked instead.
  Gtk::MenuItem* select = nullptr;
  for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
    if (auto* found = dynamic_cast<Gtk::MenuItem*>(zunt::testing::findByName(*top, "contacts-menu-select"))) select = found;
  }
  ASSERT_NE(select, nullptr) << "the menu is open";
  EXPECT_NE(textsOf(*select).find(tr("contacts_select")), std::string::npos);
  // Chosen as a click on it does: activated, then the menu closes.
  dynamic_cast<Gtk::MenuShell&>(*select->get_parent()).activate_item(*select, true);
  drain();
  screen.settle();
  // The list is empty but the mode is on: the title already counts, while the pills wait for a
  // first contact.
  EXPECT_EQ(contacts.header().largeTitle().get_text(), "0 sélectionné");
  EXPECT_FALSE(contacts.contactsPills().shown());
  EXPECT_FALSE(shell.showsBar());
  EXPECT_NE(screen.find("contacts-select-done"), nullptr);
  EXPECT_EQ(screen.find("add-contact"), nullptr) << "no actions while selecting";
  // The search field and the tab bar take no input; the blocked section is not placed.
  EXPECT_FALSE(contacts.search().is_sensitive());
  EXPECT_FALSE(contacts.tabButton(kRequestsTab).is_sensitive());

  // While selecting, the same tap that opened a chat before now toggles the contact, so two taps
  // give a count of 2.
  screen.click("contact-" + id(carol));
  screen.click("contact-" + id(dave));
  EXPECT_EQ(contacts.header().largeTitle().get_text(), "2 sélectionnés");
  EXPECT_TRUE(contacts.contactsPills().shown());
  shoot(screen, "contacts_selection");

  // Carol removes alice: a realtime event; the title and the confirmation speak of one.
  runUntilDone(c.state->removeContact(alice.account->id));
  ASSERT_TRUE(waitFor([&] {
    drain();
    return !a.state->contacts.contains(carol.account->id);
  }));
  screen.settle();
  // Carol was selected but is no contact any more, so she drops out of the selection and the count
  // falls from 2 to 1. The question then names dave, the one who is left, rather than giving a
  // number.
  EXPECT_EQ(contacts.header().largeTitle().get_text(), "1 sélectionné");
  screen.click("contacts-remove");
  EXPECT_NE(textsOf(screen.window).find(tr("remove_contact_confirm", {{"name", "dave"}})), std::string::npos);
  screen.click("confirm-cancel");
  EXPECT_TRUE(contacts.selection().selecting()) << "not confirmed: the selection stays";

  // Back ends the selection and nothing else; a tab change does too.
  EXPECT_TRUE(contacts.onBackRequest());
  // The return value tells whether back was used up: true for the call that ended the selection,
  // false for the next one, which finds nothing to end and leaves back to others.
  EXPECT_FALSE(contacts.selection().selecting());
  EXPECT_FALSE(contacts.onBackRequest());
  screen.settle();
  EXPECT_TRUE(shell.showsBar());
  // The selection is opened directly, without the menu, since here only its end matters.
  contacts._select();
  contacts.setTab(kRequestsTab);
  EXPECT_FALSE(contacts.selection().selecting());
  contacts.setTab(kContactsTab);
  // A finger's swipe changes the tab, except while selecting.
  const auto swipe = [&](double vx) { g_signal_emit_by_name(contacts.tabSwipe()->gobj(), "swipe", vx, 0.0); };
  // The arguments are the swipe's speed in pixels per second, negative towards the left. A swipe
  // to the left goes to the requests, one to the right comes back.
  swipe(-900);
  EXPECT_EQ(contacts.tab(), kRequestsTab);
  swipe(900);
  EXPECT_EQ(contacts.tab(), kContactsTab);
  // The same swipe as above is now ignored: neither the tab nor the selection changes.
  contacts._select();
  swipe(-900);
  EXPECT_EQ(contacts.tab(), kContactsTab);
  EXPECT_TRUE(contacts.selection().selecting());
  contacts.endSelection();

  // Two removals where the second fails: the first stays removed, the third is never tried.
  auto frank = contactOfAlice("frank");
  // Frank was added to the server while alice's client was running, so she has to sync before he
  // can be selected.
  runUntilDone(a.state->sync());
  screen.settle();
  contacts._select();
  for (const auto& s : {dave, erin, frank}) contacts._toggle(s.account->id);
  // Only the removal of erin, the second of the three, is answered with an error. That splits the
  // outcome into one done, one failed and one not tried.
  server.script({"DELETE", "/api/contacts/" + id(erin), 500, "application/json", R"({"error":"boom"})"});
  auto removing = contacts._removeSelected();
  // The task is held in a local and started by hand, so the test can press the dialog's button
  // while the task is waiting for it and ask afterwards whether it is done.
  removing.start();
  screen.settle();
  EXPECT_NE(textsOf(screen.window).find(tr("contacts_remove_confirm", {{"n", "3"}})), std::string::npos);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return removing.done(); }));
  drain();
  EXPECT_FALSE(contacts.selection().selecting()) << "ended once confirmed";
  // Dave's removal is not rolled back by the failure after it. Erin is kept because the server
  // refused.
  EXPECT_FALSE(a.state->contacts.contains(dave.account->id));
  EXPECT_TRUE(a.state->contacts.contains(erin.account->id));
  EXPECT_TRUE(a.state->contacts.contains(frank.account->id));
  // Frank still being a contact would not be enough, as his removal could have failed too. The
  // count of 0 shows that no request was sent for him.
  EXPECT_EQ(requestsTo(server, "DELETE", "/api/contacts/" + id(frank)), 0);
}

// Two requests come in and one goes out, so both kinds of card are on the tab together. Only the
// incoming ones can be selected.
TEST_F(ContactsScreenTest, RequestsTabTilesAndSelection) {
  auto bea = server.createAccount("bea");
  auto cleo = server.createAccount("cleo");
  auto max = server.createAccount("max");
  a.start(alice);
  const std::int64_t fromBea = requestToAlice(bea);
  const std::int64_t fromCleo = requestToAlice(cleo);
  // This request is alice's own, so it goes through her client, unlike the incoming ones that are
  // written on the server.
  runUntilDone(a.state->requestContact(max.account->id));
  ASSERT_EQ(a.state->outgoingRequests.size(), 1u);
  const std::int64_t toMax = a.state->outgoingRequests.front().id;

  Screen screen(clock, 600, 760);
  auto& contacts = screen.show<ContactsScreen>(*a.state, routes, clock);
  EXPECT_EQ(contacts.tab(), kRequestsTab) << "opens on the requests while some came in";
  EXPECT_NE(screen.find("incoming-title"), nullptr);
  EXPECT_NE(screen.find("request-" + std::to_string(fromBea) + "-accept"), nullptr);
  EXPECT_NE(screen.find("request-" + std::to_string(toMax) + "-resend"), nullptr);
  shoot(screen, "contacts_requests");

  // A tap on an incoming card outside its buttons does nothing; a long press selects it.
  auto& card = screen.get<Gtk::Widget>("request-" + std::to_string(fromBea));
  // The point is halfway across and 12 pixels below the card's top edge. The long press uses the
  // same point, so only the kind of press makes the difference.
  zunt::testing::clickAt(card, card.get_allocated_width() / 2, 12);
  EXPECT_FALSE(contacts.selection().selecting());
  zunt::testing::longPressAt(card, card.get_allocated_width() / 2, 12);
  screen.settle();
  ASSERT_TRUE(contacts.selection().selecting());
  // The word is feminine here, "sélectionnée", as it counts requests; the contacts tab has the
  // masculine form.
  EXPECT_EQ(contacts.header().largeTitle().get_text(), "1 sélectionnée");
  EXPECT_EQ(screen.find("request-" + std::to_string(fromBea) + "-accept"), nullptr) << "no actions while selecting";
  EXPECT_FALSE(screen.get<Gtk::Widget>("request-" + std::to_string(toMax)).is_sensitive()) << "outgoing inert";
  // Once the mode is on, a plain tap is enough to add the second card.
  screen.click("request-" + std::to_string(fromCleo));
  EXPECT_EQ(contacts.header().largeTitle().get_text(), "2 sélectionnées");
  EXPECT_TRUE(contacts.requestsPills().shown());
  shoot(screen, "contacts_requests_selection");

  // Declining two asks; one is declined without asking.
  auto declining = contacts._declineSelected();
  // Declining is started by hand like the removal of contacts, so that the test can answer the
  // question while the task waits.
  declining.start();
  screen.settle();
  EXPECT_NE(textsOf(screen.window).find("Refuser 2 demandes ?"), std::string::npos);
  screen.click("confirm-cancel");
  ASSERT_TRUE(waitFor([&] { return declining.done(); }));
  // Cancelling kept both requests selected, so this toggle takes cleo out and leaves bea alone.
  // Had the selection been cleared, it would have put cleo in instead.
  contacts._toggle(fromCleo);
  auto one = contacts._declineSelected();
  one.start();
  screen.settle();
  EXPECT_EQ(screen.find("confirm-ok"), nullptr) << "one request: no question";
  ASSERT_TRUE(waitFor([&] { return one.done(); }));
  drain();
  // One of the two incoming requests is gone; cleo's was neither confirmed nor selected at the
  // end.
  EXPECT_EQ(a.state->incomingRequests.size(), 1u);

  // Resending says so and shows the new time; cancelling removes the card.
  screen.click("request-" + std::to_string(toMax) + "-resend");
  ASSERT_TRUE(waitFor([&] {
    drain();
    return screen.messageBarText() == tr("request_resent");
  }));
  // The resent request keeps its id, so the same card name still finds the cancel button.
  screen.click("request-" + std::to_string(toMax) + "-cancel");
  ASSERT_TRUE(waitFor([&] {
    drain();
    return a.state->outgoingRequests.empty();
  }));
  screen.settle();
  EXPECT_EQ(screen.find("request-" + std::to_string(toMax)), nullptr);
}

// The layout depends on the width of the card's content, not of the window. The test therefore
// measures what the card adds around its content and picks the window to match.
TEST_F(ContactsScreenTest, RequestCardPutsItsButtonsBesideFrom560) {
  auto bea = server.createAccount("bea");
  a.start(alice);
  runUntilDone(a.state->requestContact(bea.account->id));
  // Without a sending time the subtitle has nothing to add after the user name, which makes its
  // text fixed.
  a.state->outgoingRequests.front().lastSentAt.reset();
  const widgets::BlocksState blocks = widgets::blocksStateOf(*a.state);
  // The two widths on either side of the limit: 560 still puts the buttons beside the name, 559
  // already puts them below.
  for (const int content : {560, 559}) {
    // The card is given a pointer to `blocks`, which is declared outside the loop and so outlives
    // it.
    _RequestTile tile(&blocks, nullptr, clock);
    const auto& request = a.state->outgoingRequests.front();
    tile.bind("request-x", request.to, outgoingSubtitle(request, api::timeNow()),
              {{"cancel", toolkit::ButtonStyle::text, tr("cancel"), "", [] {}},
               {"resend", toolkit::ButtonStyle::outlined, tr("resend"), "notifications_active", [] {}}},
              std::nullopt, nullptr, nullptr);
    EXPECT_EQ(tile.subtitle(), "@bea") << "never sent: the user name alone";
    // The space around the content is measured in a first window of 700 pixels. If the content
    // gets 668 there, the margin is 32, and the second window must be 560 + 32 = 592 wide to give
    // exactly 560.
    int margin = 0;
    {
      Gtk::Window probe;
      zunt::testing::showInWindow(probe, tile, 700, 200);
      margin = 700 - tile.content().get_allocated_width();
      // A widget can have only one parent, so the card is taken out before it goes into the second
      // window.
      probe.remove();
    }
    // A window whose width gives the card's content exactly `content` pixels.
    Gtk::Window window;
    zunt::testing::showInWindow(window, tile, content + margin, 200);
    // Makes sure the measured margin also holds at this width; otherwise the checks below would
    // run on the wrong side of the limit.
    ASSERT_EQ(tile.content().get_allocated_width(), content);
    const Gtk::Allocation actions = tile.actionsBox().get_allocation();
    const Gtk::Allocation content_ = tile.content().get_allocation();
    // The actions' top is measured from the content's top: less than 20 pixels down is still the
    // name's own line, 36 or more is below it.
    if (content == 560) {
      EXPECT_LT(actions.get_y() - content_.get_y(), 20) << "beside the name";
    } else {
      EXPECT_GE(actions.get_y() - content_.get_y(), 36) << "under the name";
      // Equal right edges mean that the buttons end flush with the content.
      EXPECT_EQ(actions.get_x() + actions.get_width(), content_.get_x() + content_.get_width()) << "to the right";
    }
    window.remove();
  }
}

// Two real clients act on each other through the server, so the waits often ask about both states.
// The direct chat and the group are made before the block, because the test goes on to show that
// the first refuses messages and the second stays as it was.
TEST_F(ContactsScreenTest, AddAcceptBlockEndToEnd) {
  auto bob = server.createAccount("bob");
  auto carol = server.createAccount("carol");
  Device b{server, clock};
  a.start(alice);
  b.start(bob);
  // Both sides get their keys before the first message is sent.
  runUntilDone(a.state->activateE2EE());
  runUntilDone(b.state->activateE2EE());

  // A adds B by e-mail; B accepts from the requests tab.
  const auto added = runUntilDone(a.state->addByEmail(" " + bob.account->email + " "));
  // The address was given with a space on either side and is still found. The result is a request,
  // not yet a contact: B has to accept.
  EXPECT_EQ(added.result, "request");
  ASSERT_TRUE(waitFor([&] { return !b.state->incomingRequests.empty(); }));
  const std::int64_t requestId = b.state->incomingRequests.front().id;
  {
    // B's screen lives in a block of its own, so it is gone before alice's screen is opened on the
    // other state.
    Screen screen(clock, 600, 760);
    auto& contacts = screen.show<ContactsScreen>(*b.state, routes, clock);
    EXPECT_EQ(contacts.tab(), kRequestsTab);
    screen.click("request-" + std::to_string(requestId) + "-accept");
    ASSERT_TRUE(waitFor([&] {
      drain();
      return b.state->contacts.contains(alice.account->id) && a.state->contacts.contains(bob.account->id);
    }));
    screen.settle();
    EXPECT_EQ(screen.find("request-" + std::to_string(requestId)), nullptr);
  }
  // The calls run one after the other, and the wait below lets B catch up with both conversations.
  // B needs the direct one later to write into it.
  const std::int64_t direct = runUntilDone(a.state->openDirect(bob.account->id));
  runUntilDone(a.state->sendText(direct, "salut"));
  const std::int64_t group = runUntilDone(a.state->createGroup("Ski", {bob.account->id}, ""));
  ASSERT_TRUE(waitFor([&] { return b.state->conversations.contains(group) && b.state->conversations.contains(direct); }));

  // A blocks B from the contact sheet: both lists lose the other; B shows among A's blocked.
  Screen screen(clock, 600, 760);
  auto& contacts = screen.show<ContactsScreen>(*a.state, routes, clock);
  auto& row = screen.get<Gtk::Widget>("contact-" + id(bob));
  // The sheet's answer is passed in directly, as if "block" had been chosen there; the question
  // that follows is the real one.
  auto sheet = contacts._contactAnswer(row, a.state->contacts.at(bob.account->id), "block");
  sheet.start();
  screen.settle();
  EXPECT_NE(textsOf(screen.window).find(tr("block_confirm", {{"name", "bob"}})), std::string::npos);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] {
    drain();
    return sheet.done() && !a.state->contacts.contains(bob.account->id) && !b.state->contacts.contains(alice.account->id);
  }));
  // The contact disappears before the blocked list is filled, so the section gets a wait of its
  // own.
  ASSERT_TRUE(waitFor([&] {
    drain();
    return screen.find("blocked-" + id(bob)) != nullptr;
  }));
  EXPECT_NE(screen.find("no-contacts"), nullptr) << "no contacts, one blocked: the note and the section";
  shoot(screen, "contacts_blocked");
  // "bo" is the start of bob's name, so he is missing because a query hides the whole blocked
  // section, not because he doesn't match.
  contacts.setSearch("bo");
  screen.settle();
  EXPECT_NE(screen.find("no-results"), nullptr);
  EXPECT_EQ(screen.find("blocked-" + id(bob)), nullptr) << "no section with a query";
  contacts.setSearch("");

  // B writes to A anyway (the composer would hide; the state call does not): refused, failed.
  bool refused = false;
  // `refused` turns true only for status 403 with the error "blocked". A message that goes
  // through, or another API error, leaves it false and fails the check after the block.
  try {
    runUntilDone(b.state->sendText(direct, "tu es là ?"));
  } catch (const api::ApiException& e) {
    refused = e.status == 403 && e.error == "blocked";
  }
  EXPECT_TRUE(refused);
  const auto& held = b.state->messages(direct);
  // The list is tested first because back() on an empty one is undefined. The refused message
  // stays in B's chat, marked as failed, instead of vanishing.
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held.back().sendState, api::SendState::failed);
  // The shared group is unchanged.
  EXPECT_EQ(a.state->conversations.at(group).activeMembers().size(), 2u);
  // Two active members on both sides: a block cuts the direct chat, not a group the two share.
  EXPECT_EQ(b.state->conversations.at(group).activeMembers().size(), 2u);

  // Blocked elsewhere (a profile): listed once the next fetch answers. Unblocked: gone at once.
  runUntilDone(a.state->blockUser(carol.account->id));
  // The screen did not start this block itself, so it has to notice the change in the state and
  // show carol while it stays open.
  ASSERT_TRUE(waitFor([&] {
    drain();
    return screen.find("blocked-" + id(carol)) != nullptr;
  }));
  screen.click("unblock-" + id(bob));
  ASSERT_TRUE(waitFor([&] { return !a.state->isBlocked(bob.account->id); }));
  // There is no wait for the section here: bob's row must be gone as soon as the state no longer
  // has him blocked. Carol's row shows that only his was taken away.
  drain();
  EXPECT_EQ(screen.find("blocked-" + id(bob)), nullptr);
  EXPECT_NE(screen.find("blocked-" + id(carol)), nullptr);
}

// Starts with nobody at all and then adds one contact, so the pulse of the add button is seen both
// on and off.
TEST_F(ContactsScreenTest, ContactSheetAndEmptyState) {
  a.start(alice);
  {
    // The block ends this first screen before the contact is added, so the second one opens on the
    // filled list.
    Screen screen(clock, 600, 760);
    auto& contacts = screen.show<ContactsScreen>(*a.state, routes, clock);
    EXPECT_NE(screen.find("contacts-empty"), nullptr);
    EXPECT_TRUE(contacts.addPulse().active()) << "nothing at all: the add button pulses";
    shoot(screen, "contacts_empty");
    screen.click("add-contact");
    drain();
    ASSERT_FALSE(went.empty());
    // Adding a contact goes on top of the screen by push, so back returns to the list.
    EXPECT_EQ(went.back(), "push /contacts/add");
  }
  auto zoe = contactOfAlice("zoe");
  // The shown name is changed on the server only, which is why a sync comes before the new screen.
  server.state().accounts.at(zoe.account->id)->displayName = "Zoé Martin";
  runUntilDone(a.state->sync());
  Screen screen(clock, 600, 760);
  auto& contacts = screen.show<ContactsScreen>(*a.state, routes, clock);
  EXPECT_FALSE(contacts.addPulse().active());
  contacts.setSearch("zoe");
  screen.settle();
  EXPECT_NE(screen.find("contact-" + id(zoe)), nullptr) << "accents folded";
  contacts.setSearch("");
  // The query is cleared first, so the row is taken from the full list.
  auto& row = screen.get<ContactRow>("contact-" + id(zoe));
  // The last argument is the mouse button: 3 is the right one.
  zunt::testing::clickAt(row, row.get_allocated_width() / 2, row.get_allocated_height() / 2, 3);
  screen.settle();
  EXPECT_NE(screen.find("contact-sheet-header"), nullptr) << "a right click opens the sheet";
  // The sheet speaks of the contact by the shown name, "Zoé Martin", and not by the user name
  // "zoe".
  EXPECT_NE(textsOf(screen.window).find(tr("block_name", {{"name", "Zoé Martin"}})), std::string::npos);
  shoot(screen, "contacts_sheet");
  // The key goes to the window, as a real key press would, and the sheet must be gone once the
  // pending work has run.
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  drain();
  screen.settle();
  EXPECT_EQ(screen.find("contact-sheet-header"), nullptr);
}

}  // namespace
}  // namespace zunt::screens::testing
