// The group pages in a real window against the loopback server: the new group page (name,
// members in tick order, photo, one creation at a time, a page left during creation), the group
// page by role (the member menu's table, the controls of administrators, leaving and the server's
// refusals, the add-members dialog) and the lock toggle that keeps the other locked chats closed.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>

#include "l10n/tr.h"
#include "platform/private_temp.h"
#include "screens/group_screens/group_screens.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/people_store.h"
#include "toolkit/text_field.h"
#include "toolkit/windowed_list.h"
#include "widgets/photo_crop.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;

// Builds group pages over the app state of a device, presses widgets by name or runs the page's
// own coroutines, then compares the page, the state and the requests the server received. The
// fixture links alice to bob, carol and dave, and waits for her three contacts because the pages
// take their rows from the state. Navigation goes through callbacks that record paths in a vector,
// so a test can tell where a page went, or that it stayed. Actions that open a dialog are started
// by hand, answered with a click, and then awaited.
class GroupScreensTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    carol = server.createAccount("carol");
    dave = server.createAccount("dave");
    // Two passes, so that each link exists before the first account is mirrored, and both come
    // before alice's device starts and loads her contacts.
    for (const auto* other : {&bob, &carol, &dave}) server.state().people.connect(alice.account->id, other->account->id);
    for (const auto* each : {&alice, &bob, &carol, &dave}) testserver::mirrorPeople(server.state(), each->account->id);
    a.start(alice);
    ASSERT_TRUE(waitFor([&] { return a.state->contacts.size() == 3; }));
  }
  // The chooser is set through a free function and outlives the page, while the tests' lambdas
  // capture local variables by reference. Clearing it here keeps a later test from calling one
  // whose variables are gone.
  void TearDown() override { widgets::setPhotoChooser(nullptr); }

  // A group run by alice: bob admin, carol member; dave stays out.
  std::int64_t adminGroup() {
    // The creator is not in the id list, yet belongs to the group as its owner: two ids give three
    // members, one of each role.
    const std::int64_t id = runUntilDone(a.state->createGroup("Ski", {bob.account->id, carol.account->id}, ""));
    runUntilDone(a.state->setMemberRole(id, bob.account->id, "admin"));
    return id;
  }
  // Joins the values in menu order, so one comparison checks content and order together, as in
  // "admin,owner,remove,report". An empty menu gives "".
  std::string values(const std::vector<MemberMenuItem>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item.value;
    return out;
  }
  std::string pictureFile(const std::string& name, int width, int height) {
    const std::string path = dir.path() / name;
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(picture, 0x1E88E5FF);
    gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return path;
  }
  // Counts by file name prefix, each match adding 1. The folder is shared through a singleton, so
  // a photo file left by any page of the process would be counted.
  std::size_t photoFilesLeft() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateTempDir::instance().path()))
      n += entry.path().filename().string().starts_with("zunt-photo-");
    return n;
  }

  testserver::TestServer::Session alice, bob, carol, dave;
  storage::testing::TempDir dir;
  Device a{server, clock};
};

TEST_F(GroupScreensTest, NewGroup) {
  Screen screen(clock);
  std::vector<std::string> went;
  auto& page = screen.show<NewGroupScreen>(*a.state, GroupRouting{[&](const std::string& l) { went.push_back(l); }});
  auto& create = screen.get<Gtk::Widget>("create");
  const std::int64_t b = bob.account->id, c = carol.account->id;
  // Blanks or nobody ticked: disabled.
  screen.type("group-name", "   ");
  // The two conditions are broken one at a time: first a member with a name of three spaces, then
  // a good name with nobody ticked. Either alone must keep the button disabled.
  screen.click("contact-" + std::to_string(c));
  EXPECT_FALSE(create.is_sensitive());
  screen.type("group-name", "Ski");
  screen.click("contact-" + std::to_string(c));  // unticked again
  EXPECT_FALSE(create.is_sensitive());
  // Carol, then Bob, then Carol unticked and ticked again: she goes last.
  screen.click("contact-" + std::to_string(c));
  screen.click("contact-" + std::to_string(b));
  screen.click("contact-" + std::to_string(c));
  screen.click("contact-" + std::to_string(c));
  // The selection passes through [c], [c, b], [b] and [b, c]. Sending it later as member_ids must
  // keep this order.
  EXPECT_EQ(page.selected(), (std::vector<std::int64_t>{b, c}));
  EXPECT_TRUE(create.is_sensitive());
  page.picker().list().jumpTo(0);

  // A picture, cropped and shown; then one that is none: "crop_failed", the first one kept.
  std::string chosen = pictureFile("wide.png", 900, 300);
  // Captures the string by reference, so assigning another path to chosen changes the next pick
  // without installing the chooser again.
  widgets::setPhotoChooser([&chosen]() -> engine::Task<std::optional<std::string>> { co_return chosen; });
  runUntilDone(page._pickPhoto());
  screen.settle();
  EXPECT_TRUE(screen.get<_GroupPhotoButton>("group-photo").showsPhoto());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("new_group_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  chosen = dir.path() / "notes.png";
  // Text under a .png name, so the failure has to come from decoding and not from the extension.
  // The temporary stream is closed at the end of the statement, which puts the bytes on disk
  // before the pick reads them.
  std::ofstream(chosen) << "pas une image";
  runUntilDone(page._pickPhoto());
  EXPECT_EQ(screen.messageBarText(), tr("crop_failed"));
  EXPECT_TRUE(screen.get<_GroupPhotoButton>("group-photo").showsPhoto());

  // Blanks as the description; a second press while the first runs does nothing.
  screen.get<GroupTextArea>("group-description").setText("   ");
  auto first = page.create();
  // Started by hand so that it stays pending on the server's answer: the page is busy as soon as
  // start returns, and the next create call meets a creation still running.
  first.start();
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(create.is_sensitive());
  runUntilDone(page.create());
  ASSERT_TRUE(waitFor([&] { return first.done(); }));
  ASSERT_EQ(went.size(), 1u);
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/group"), 1);
  const auto body = lastBody(server, "POST", "/api/conversations/group");
  EXPECT_EQ(body.at("title"), "Ski");
  EXPECT_EQ(body.at("description"), "");
  EXPECT_EQ(body.at("member_ids"), (boost::json::array{b, c}));
  // Drops the three characters of "/c/", so "/c/42" gives 42. Building the path again from that
  // number then proves that nothing follows the id, which stoll would have ignored.
  const std::int64_t id = std::stoll(went[0].substr(3));
  EXPECT_EQ(went[0], "/c/" + std::to_string(id));
  EXPECT_EQ(a.state->conversations.at(id).avatarVersion, 1) << "the cropped photo went up";
  EXPECT_EQ(photoFilesLeft(), 0u) << "the photo file goes once the upload ended";
}

TEST_F(GroupScreensTest, LeavingDuringCreationGoesNowhere) {
  Screen screen(clock);
  std::vector<std::string> went;
  auto& page = screen.show<NewGroupScreen>(*a.state, GroupRouting{[&](const std::string& l) { went.push_back(l); }});
  screen.type("group-name", "Parti");
  screen.click("contact-" + std::to_string(bob.account->id));
  auto task = page.create();
  task.start();
  // The test owns the task, so it can finish after its page is destroyed. The page reference is
  // dangling from here on and must not be used again.
  screen.setHome(std::make_unique<Gtk::Box>());  // the page goes
  ASSERT_TRUE(waitFor([&] { return task.done(); }));
  // Runs what is still queued, so that a late navigation would be recorded before the list is
  // checked. The group itself must still reach the state: leaving the page does not cancel the
  // creation.
  drain();
  EXPECT_TRUE(went.empty());
  bool listed = false;
  for (const auto& [cid, conversation] : a.state->conversations) listed |= conversation.title == "Parti";
  EXPECT_TRUE(listed);
}

TEST_F(GroupScreensTest, ARefusalKeepsThePageAndItsInputs) {
  // Carol blocked Alice meanwhile: the server refuses her, the page stays as it was.
  server.state().people.blocks[carol.account->id].insert(alice.account->id);
  Screen screen(clock);
  std::vector<std::string> went;
  auto& page = screen.show<NewGroupScreen>(*a.state, GroupRouting{[&](const std::string& l) { went.push_back(l); }});
  screen.type("group-name", "Chorale");
  screen.click("contact-" + std::to_string(bob.account->id));
  screen.click("contact-" + std::to_string(carol.account->id));
  runUntilDone(page.create());
  screen.settle();
  EXPECT_EQ(screen.messageBarText(), tr("err_group_refused"));
  EXPECT_TRUE(went.empty());
  EXPECT_FALSE(page.busy());
  // The button is enabled again with name and ticks intact, so the user can untick someone and
  // retry without typing anything again.
  EXPECT_TRUE(screen.get<Gtk::Widget>("create").is_sensitive());
  EXPECT_EQ(screen.get<toolkit::TextField>("group-name").text(), "Chorale");
  EXPECT_EQ(page.selected().size(), 2u);
}

TEST_F(GroupScreensTest, NoContactsNoCreate) {
  auto lone = server.createAccount("lone");
  Device d{server, clock};
  d.start(lone);
  Screen screen(clock);
  screen.show<NewGroupScreen>(*d.state, GroupRouting{});
  EXPECT_NE(textsOf(screen.window).find(tr("no_contacts")), std::string::npos);
  // A valid name leaves the missing member as the sole reason for the disabled button.
  screen.type("group-name", "Seul");
  EXPECT_FALSE(screen.get<Gtk::Widget>("create").is_sensitive());
}

TEST_F(GroupScreensTest, GroupPageByRole) {
  const std::int64_t id = adminGroup();
  const std::int64_t me = alice.account->id, b = bob.account->id, c = carol.account->id;
  Device bd{server, clock}, cd{server, clock};
  bd.start(bob);
  cd.start(carol);
  // Each device learns of the group on its own, and the pages below need it in their state when
  // they are built.
  ASSERT_TRUE(waitFor([&] { return bd.state->conversations.contains(id) && cd.state->conversations.contains(id); }));

  // The owner: everything on a member, no "make_admin" on an admin, nothing on the own row.
  Screen owner(clock);
  auto& page = owner.show<GroupInfoScreen>(*a.state, id);
  EXPECT_EQ(values(page.menuFor(c)), "admin,owner,remove,report");
  // The role item offers the change from the present role: "admin" for a plain member, "member"
  // for someone who is already an admin.
  EXPECT_EQ(values(page.menuFor(b)), "member,owner,remove,report");
  EXPECT_EQ(values(page.menuFor(me)), "");
  EXPECT_EQ(owner.find("member-menu-" + std::to_string(me)), nullptr);
  EXPECT_NE(owner.find("member-menu-" + std::to_string(c)), nullptr);
  const std::string texts = textsOf(owner.window);
  EXPECT_NE(texts.find("alice (Vous)"), std::string::npos) << texts;
  EXPECT_NE(texts.find(tr("members") + " (3)"), std::string::npos);
  EXPECT_NE(texts.find(tr("role_owner")), std::string::npos) << texts;
  EXPECT_NE(texts.find(tr("role_admin")), std::string::npos);
  for (const char* name : {"edit-group", "change-photo", "add-description", "add-members", "group-favorite",
                           "group-notifications", "group-ephemeral", "group-lock", "leave-group"})
    EXPECT_TRUE(owner.find(name) && owner.find(name)->is_visible()) << name;
  EXPECT_EQ(owner.find("group-media"), nullptr) << "no media yet";
  owner.click("member-menu-" + std::to_string(c));
  ASSERT_NE(page.openMenu(), nullptr);
  EXPECT_NE(textsOf(*page.openMenu()).find("Nommer carol administrateur"), std::string::npos)
      << textsOf(*page.openMenu());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    owner.shoot(std::string("group_info_owner_") + (dark ? "dark" : "light"));
    zunt::testing::saveScreenshot(*page.openMenu(), std::string("group_member_menu_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  page.openMenu()->popdown();
  page.list()->jumpTo(page.list()->maxOffset());
  owner.shoot("group_info_owner_end_light");
  page.list()->jumpTo(0);
  // A level chip follows the name; the role chip stays at the end.
  for (api::Member& m : a.state->conversations.at(id).members)
    if (m.userId == b) m.badge = "team";
  a.state->notifyListeners();
  drain();
  owner.settle();
  EXPECT_NE(owner.find("member-" + std::to_string(b)), nullptr);
  owner.shoot("group_info_owner_level_light");

  // An admin: removes plain members only; no role or ownership items.
  Screen admin(clock);
  auto& adminPage = admin.show<GroupInfoScreen>(*bd.state, id);
  EXPECT_EQ(values(adminPage.menuFor(c)), "remove,report");
  // The id is still alice's, now seen from bob's device, so this is the owner's row and not the
  // viewer's own: an admin cannot remove the owner.
  EXPECT_EQ(values(adminPage.menuFor(me)), "report");
  EXPECT_TRUE(admin.find("edit-group")->is_visible());

  // A plain member: no controls, only "report".
  Screen member(clock);
  auto& memberPage = member.show<GroupInfoScreen>(*cd.state, id);
  EXPECT_EQ(values(memberPage.menuFor(b)), "report");
  EXPECT_EQ(values(memberPage.menuFor(me)), "report");
  for (const char* name : {"edit-group", "change-photo", "add-description", "add-members"}) {
    // A control may be left out or built hidden, and both count as absent. The null test must come
    // first, before is_visible is called on the pointer.
    Gtk::Widget* found = member.find(name);
    EXPECT_TRUE(found == nullptr || !found->is_visible()) << name;
  }
  member.click("member-menu-" + std::to_string(b));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    member.shoot(std::string("group_info_member_") + (dark ? "dark" : "light"));
    zunt::testing::saveScreenshot(*memberPage.openMenu(), std::string("group_member_menu_member_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  memberPage.openMenu()->popdown();

  // The owner's leave is refused while others remain: the error shows, the page stays.
  std::vector<std::string> went;
  // A second page for alice, this time with routing: the first was built without any, so it could
  // not show whether a refused leave navigates.
  Screen again(clock);
  auto& ownerPage = again.show<GroupInfoScreen>(*a.state, id, GroupRouting{[&](const std::string& l) { went.push_back(l); }});
  // Leaving waits for a confirmation, so the task is started and the button clicked before
  // waiting. Running it to its end in one call would wait for an answer that no one gives.
  auto refused = ownerPage.leave();
  refused.start();
  again.settle();
  again.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return refused.done(); }));
  again.settle();
  EXPECT_EQ(again.messageBarText(), tr("err_last_admin"));
  EXPECT_TRUE(went.empty());

  // A member leaves: the page goes to "/"; on the owner's page she is neither listed nor
  // counted, and she is a candidate again.
  std::vector<std::string> memberWent;
  Screen leaving(clock);
  auto& leavingPage =
      leaving.show<GroupInfoScreen>(*cd.state, id, GroupRouting{[&](const std::string& l) { memberWent.push_back(l); }});
  auto left = leavingPage.leave();
  left.start();
  leaving.settle();
  leaving.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return left.done(); }));
  EXPECT_EQ(memberWent, (std::vector<std::string>{"/"}));
  // Someone who left keeps an entry in the member list, with leftAt set. The page therefore has to
  // filter on it: the entries stay at three while the heading goes from (3) to (2).
  ASSERT_TRUE(waitFor([&] { return a.state->conversations.at(id).member(c)->leftAt.has_value(); }));
  drain();
  again.settle();
  EXPECT_EQ(again.find("member-" + std::to_string(c)), nullptr);
  EXPECT_NE(textsOf(again.window).find(tr("members") + " (2)"), std::string::npos);
  auto dialog = ownerPage.addMembersDialog();
  dialog.start();
  again.settle();
  EXPECT_NE(again.find("contact-" + std::to_string(c)), nullptr);
  EXPECT_NE(again.find("contact-" + std::to_string(dave.account->id)), nullptr);
  EXPECT_EQ(again.find("contact-" + std::to_string(b)), nullptr);
  EXPECT_FALSE(again.get<Gtk::Widget>("add-confirm").is_sensitive());
  // Dave is ticked before carol, the reverse of the order in which their accounts were made, so
  // the request checked below shows tick order and not creation order.
  again.click("contact-" + std::to_string(dave.account->id));
  again.click("contact-" + std::to_string(c));
  for (const bool dark : {false, true}) {
    useTheme(dark);
    again.shoot(std::string("group_add_members_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  again.click("add-confirm");
  ASSERT_TRUE(waitFor([&] { return dialog.done(); }));
  EXPECT_EQ(lastBody(server, "POST", "/api/conversations/" + std::to_string(id) + "/members").at("user_ids"),
            (boost::json::array{dave.account->id, c}));

  // Every contact a member: "no_more_contacts" and only "close".
  auto full = ownerPage.addMembersDialog();
  full.start();
  again.settle();
  EXPECT_NE(textsOf(again.window).find(tr("no_more_contacts")), std::string::npos);
  EXPECT_EQ(again.find("add-confirm"), nullptr);
  again.click("add-close");
  ASSERT_TRUE(waitFor([&] { return full.done(); }));
}

TEST_F(GroupScreensTest, EditAndPhotoOfTheGroup) {
  const std::int64_t id = adminGroup();
  Screen screen(clock);
  auto& page = screen.show<GroupInfoScreen>(*a.state, id);
  const std::string group = "/api/conversations/" + std::to_string(id);

  // An empty name saves nothing; a name and a description go trimmed.
  auto blank = page.editGroup();
  blank.start();
  screen.settle();
  screen.type("edit-group-name", "   ");
  screen.click("edit-save");
  ASSERT_TRUE(waitFor([&] { return blank.done(); }));
  // Saving a blank name closes the dialog like any other save, so the absence of a PATCH is what
  // shows that nothing went. The next dialog opening with "Ski" confirms it.
  EXPECT_EQ(requestsTo(server, "PATCH", group), 0);
  auto edit = page.editGroup();
  edit.start();
  screen.settle();
  EXPECT_EQ(screen.get<toolkit::TextField>("edit-group-name").text(), "Ski");
  screen.type("edit-group-name", " Ski de fond ");
  screen.get<GroupTextArea>("edit-group-description").setText("Le samedi  ");
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("group_edit_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("edit-save");
  // Waits for the closed dialog and the new title together, so the checks below do not rely on
  // which of the two comes first.
  ASSERT_TRUE(waitFor([&] { return edit.done() && a.state->conversations.at(id).title == "Ski de fond"; }));
  EXPECT_EQ(a.state->conversations.at(id).description, "Le samedi");
  drain();
  screen.settle();
  EXPECT_NE(textsOf(screen.window).find("Le samedi"), std::string::npos);
  Gtk::Widget* add = screen.find("add-description");
  EXPECT_TRUE(add == nullptr || !add->is_visible()) << "a description: no more \"add_description\"";

  // No photo: straight to the picker; the photo goes up with "saved".
  std::string chosen = pictureFile("square.png", 600, 600);
  int picks = 0;
  widgets::setPhotoChooser([&]() -> engine::Task<std::optional<std::string>> {
    ++picks;
    co_return chosen;
  });
  // Can run in one call because a group without a photo opens no sheet to answer. The counter
  // tells this path from the sheet, where the chooser is not called until a choice is made.
  runUntilDone(page.photoMenu());
  EXPECT_EQ(picks, 1);
  ASSERT_TRUE(waitFor([&] { return a.state->conversations.at(id).avatarVersion == 1; }));
  EXPECT_EQ(screen.messageBarText(), tr("saved"));
  EXPECT_EQ(photoFilesLeft(), 0u);
  // With a photo: the sheet; dismissed, nothing; "remove_photo" removes without asking.
  auto dismissed = page.photoMenu();
  dismissed.start();
  screen.settle();
  EXPECT_NE(screen.find("photo-change"), nullptr);
  ASSERT_NE(screen.find("photo-remove"), nullptr);
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return dismissed.done(); }));
  EXPECT_EQ(picks, 1);
  auto removal = page.photoMenu();
  removal.start();
  screen.settle();
  screen.click("photo-remove");
  // Removal raises the number as an upload does: 1 after the first photo, 2 once it is gone. It
  // does not fall back to 0, so it cannot be read as "has no photo".
  ASSERT_TRUE(waitFor([&] { return removal.done() && a.state->conversations.at(id).avatarVersion == 2; }));
  EXPECT_EQ(requestsTo(server, "DELETE", group + "/avatar"), 1);
}

TEST_F(GroupScreensTest, UnknownGroupIsAnEmptyPage) {
  Screen screen(clock);
  screen.show<GroupInfoScreen>(*a.state, 987654);
  EXPECT_NE(screen.find("back"), nullptr);
  EXPECT_EQ(screen.find("group-lock"), nullptr);
  EXPECT_EQ(screen.find("leave-group"), nullptr);
}

TEST_F(GroupScreensTest, LockFromTheGroupPageKeepsTheOthersClosed) {
  Device bd{server, clock}, cd{server, clock};
  bd.start(bob);
  cd.start(carol);
  // Done on all three devices before the group and the direct chats are made, so that no chat here
  // predates it.
  for (Device* device : {&a, &bd, &cd}) runUntilDone(device->state->activateE2EE());
  const std::int64_t id = adminGroup();
  // The link is what gives the group its media row: the group without messages in the role test
  // has none. The later checks on group-media depend on it.
  runUntilDone(a.state->sendText(id, "https://example.org"));
  const std::int64_t other1 = runUntilDone(a.state->openDirect(bob.account->id));
  const std::int64_t other2 = runUntilDone(a.state->openDirect(carol.account->id));
  runUntilDone(a.state->setLockCode("246810"));
  // The code is set before the first lock. Both direct chats are locked and the locked area is
  // closed before the page opens, otherwise the test could not tell whether toggling the group's
  // lock opens them.
  runUntilDone(a.state->setLocked(other1, true));
  runUntilDone(a.state->setLocked(other2, true));
  ASSERT_FALSE(a.state->locksOpen);

  Screen screen(clock);
  const std::string at = "/c/" + std::to_string(id) + "/info";
  auto& page = screen.show<GroupInfoScreen>(*a.state, id, GroupRouting{nullptr, nullptr, [at] { return at; }});
  EXPECT_NE(screen.find("group-favorite"), nullptr);
  EXPECT_NE(screen.find("group-media"), nullptr);
  // Finishes without a click or a typed code, although a code exists: locking from the page asks
  // nothing.
  runUntilDone(page.toggleLock());
  ASSERT_TRUE(waitFor([&] { return a.state->isLocked(id); }));
  drain();
  screen.settle();
  EXPECT_FALSE(a.state->locksOpen) << "the locked area still asks for the code";
  // Locked and sealed differ: the group is locked but kept shown, so its page still has content,
  // while the other two are locked and not kept shown, hence sealed.
  EXPECT_TRUE(a.state->isSealed(other1));
  EXPECT_TRUE(a.state->isSealed(other2));
  EXPECT_TRUE(a.state->chatKeptShown(id)) << "this chat stays shown";
  EXPECT_NE(screen.find("group-media"), nullptr);
  EXPECT_EQ(screen.find("group-favorite"), nullptr) << "a locked group has no favourite row";
  EXPECT_EQ(screen.messageBarText(), tr("chat_locked_done"));

  // Leaving the chat ends it: the group is sealed like the others, without its media row.
  a.state->keepChatsShownOnly(std::nullopt);
  a.state->notifyListeners();
  drain();
  screen.settle();
  EXPECT_TRUE(a.state->isSealed(id));
  EXPECT_EQ(screen.find("group-media"), nullptr) << "a sealed group has no media row";
}

}  // namespace
}  // namespace zunt::screens::testing
