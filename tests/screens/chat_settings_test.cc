// The per-chat pages and actions in a real window against the loopback server: the mute switch
// and its chooser, the disappearing-message timer by role, deleting and clearing a chat, blocking.
#include "l10n/tr.h"
#include "platform/save_dialog.h"
#include "screens/chat_export.h"
#include "screens/chat_picker_screen.h"
#include "screens/favorites_screen.h"
#include "screens/starred_page.h"
#include "screens/chat_settings_pages.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "engine/completer.h"
#include "toolkit/selection.h"
#include "widgets/dialogs.h"
#include "widgets/message_texts.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;

// The save dialog as the user answers it: saved, cancelled or failing.
struct AnsweringSaveDialog : platform::SaveDialog {
  // Read afresh at each save, so a test can switch it between two exports on the same device.
  enum class Answer { save, cancel, fail } answer = Answer::save;
  std::string name;
  std::string text;
  // The suggested name and the bytes are recorded before the answer is looked at, so both can be
  // read even after a cancel or a failure. As this is a coroutine, the throw goes into the task
  // and reaches whoever awaits it; a cancel is an ordinary result of false.
  engine::Task<bool> save(std::string suggestedName, std::vector<std::uint8_t> bytes) override {
    name = suggestedName;
    text.assign(bytes.begin(), bytes.end());
    if (answer == Answer::fail) throw std::runtime_error("disque plein");
    co_return answer == Answer::save;
  }
};

// Two devices on one loopback server: alice on a, bob on b. They share a one-to-one chat holding
// one message, and a group that alice created with bob as a plain member.
class ChatSettingsTest : public ScreensTest {
 protected:
  // The order matters: accounts exist before the devices start with them, and the chat is opened
  // before a message is sent to it. The text "salut" is what the export test looks for, and
  // opening the chat is one of the two direct-chat requests the picker test counts. The group
  // reaches bob's device on its own time, hence the final wait; a failed assertion here keeps the
  // test body from running.
  void SetUp() override {
    ScreensTest::SetUp();
    a.saveDialog = &dialog;
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    a.startWithKeys(alice);
    b.startWithKeys(bob);
    direct = runUntilDone(a.state->openDirect(bob.account->id));
    runUntilDone(a.state->sendText(direct, "salut"));
    group = runUntilDone(a.state->createGroup("Ski", {bob.account->id}, ""));
    ASSERT_TRUE(waitFor([&] { return b.state->conversations.contains(group); }));
  }
  std::string path(std::int64_t id, const char* what) {
    return "/api/conversations/" + std::to_string(id) + "/" + what;
  }
  // Runs the task until it waits on a dialog or the server.
  template <typename T>
  void begin(engine::Task<T>& task, Screen& screen) {
    // Unlike runUntilDone, this returns while the task may still be suspended, so the caller can
    // act on the dialog. The caller keeps the task as a named local until done() is true, then
    // reads its result.
    task.start();
    screen.settle();
  }

  testserver::TestServer::Session alice, bob;
  // Declared before the devices so that it is destroyed after them: device a holds a raw pointer
  // to it from SetUp on.
  AnsweringSaveDialog dialog;
  Device a{server, clock};
  Device b{server, clock};
  std::int64_t direct = 0, group = 0;
};

// Walks one switch through dismissed, muted for good, unmuted and muted for a time, checking both
// what was sent and what the page then shows.
TEST_F(ChatSettingsTest, MuteSwitchFollowsTheState) {
  Screen screen(clock);
  screen.show<ChatNotificationsPage>(*a.state, direct);
  auto& control = screen.get<toolkit::Switch>("mute-switch");
  EXPECT_FALSE(control.get_active());
  EXPECT_NE(textsOf(screen.window).find(tr("notif_sound_android_only")), std::string::npos);

  // Switched on, then the chooser dismissed: nothing sent, the switch off again.
  zunt::testing::clickAt(control, control.get_allocated_width() / 2, control.get_allocated_height() / 2);
  screen.settle();
  // The row names end in the duration in seconds: 28800 is 8 x 3600, 604800 is 7 x 86400, and the
  // double dash in the last one is the prefix followed by the value -1.
  for (const char* row : {"mute-28800", "mute-604800", "mute--1"}) EXPECT_NE(screen.find(row), nullptr) << row;
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("chat_mute_chooser_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  // Pending work has to run before the count below; otherwise a request still on its way would let
  // the check for zero pass.
  drain();
  screen.settle();
  EXPECT_EQ(requestsTo(server, "PUT", path(direct, "mute")), 0);
  EXPECT_FALSE(screen.get<toolkit::Switch>("mute-switch").get_active());

  // Always: the server's year 9999 reads as "Toujours", not a date.
  screen.click("mute-notifications");
  screen.click("mute--1");
  // The state changes first and the window follows, so the wait is on the state, and the drain and
  // settle then let the page catch up before its text is read.
  ASSERT_TRUE(waitFor([&] { return a.state->isMuted(direct); }));
  drain();
  screen.settle();
  EXPECT_TRUE(screen.get<toolkit::Switch>("mute-switch").get_active());
  EXPECT_NE(textsOf(screen.window).find("Toujours"), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("chat_notifications_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  // Off at once, without a chooser.
  screen.click("mute-notifications");
  ASSERT_TRUE(waitFor([&] { return !a.state->isMuted(direct); }));
  drain();
  screen.settle();
  EXPECT_EQ(screen.find("mute-28800"), nullptr);
  EXPECT_FALSE(screen.get<toolkit::Switch>("mute-switch").get_active());
  // One request for muting for good and one for unmuting; the dismissed chooser added none.
  EXPECT_EQ(requestsTo(server, "PUT", path(direct, "mute")), 2);

  // For 8 hours: a date.
  screen.click("mute-notifications");
  screen.click("mute-28800");
  ASSERT_TRUE(waitFor([&] { return a.state->isMuted(direct); }));
  drain();
  screen.settle();
  // Just the fixed start of the sentence is matched, since the date after it depends on the clock.
  EXPECT_NE(textsOf(screen.window).find("Jusqu'au "), std::string::npos);
}

// An id that SetUp did not create. Both pages must still build without throwing, and leave out the
// controls that would need a conversation.
TEST_F(ChatSettingsTest, UnknownConversationIsAnEmptyFrame) {
  Screen screen(clock);
  screen.show<ChatNotificationsPage>(*a.state, 987654);
  EXPECT_EQ(screen.find("mute-notifications"), nullptr);
  Screen other(clock);
  other.show<EphemeralPage>(*a.state, 987654);
  EXPECT_EQ(other.find("ephemeral-delay"), nullptr);
}

TEST_F(ChatSettingsTest, TimerByRole) {
  {
    Screen screen(clock);
    screen.show<EphemeralPage>(*a.state, direct);
    EXPECT_NE(textsOf(screen.window).find("Vous, bob"), std::string::npos) << textsOf(screen.window);
    screen.click("ephemeral-delay");
    Gtk::Widget* last = nullptr;
    // Listed in the expected order on screen: one hour, then 1, 7, 30 and 90 days in seconds
    // (7776000 is 90 x 86400), with zero last although it is the smallest value.
    for (const char* row : {"ephemeral-3600", "ephemeral-86400", "ephemeral-604800", "ephemeral-2592000",
                            "ephemeral-7776000", "ephemeral-0"}) {
      Gtk::Widget* found = screen.find(row);
      ASSERT_NE(found, nullptr) << row;
      if (last) {
        int x = 0, y = 0;
        // Gives the top left corner of this row in the coordinates of the previous one, so a
        // positive y means it lies lower. The call returns false when the two widgets have no
        // common ancestor, which the assertion catches.
        ASSERT_TRUE(found->translate_coordinates(*last, 0, 0, x, y));
        EXPECT_GT(y, 0) << row << " comes after the one before";
      }
      last = found;
    }
    screen.click("ephemeral-0");  // the current value: nothing sent
    drain();
    // The new chat's timer is already 0, so choosing 0 again must not reach the server. The drain
    // above makes the zero meaningful.
    EXPECT_EQ(requestsTo(server, "PUT", path(direct, "ephemeral")), 0);
    screen.click("ephemeral-delay");
    screen.click("ephemeral-86400");
    ASSERT_TRUE(waitFor([&] { return a.state->conversations.at(direct).ephemeralSeconds == 86400; }));
    drain();
    screen.settle();
    // The expected text comes from the label helper, so a change of wording or language does not
    // break this check.
    EXPECT_NE(textsOf(screen.window).find(widgets::ephemeralLabel(86400)), std::string::npos);
    for (const bool dark : {false, true}) {
      useTheme(dark);
      screen.shoot(std::string("chat_ephemeral_") + (dark ? "dark" : "light"));
    }
    useTheme(false);
  }
  // The other person of a one-to-one chat may change it too; a group's plain member may not.
  ASSERT_TRUE(waitFor([&] { return b.state->conversations.contains(direct); }));
  // SetUp waited for the group alone on bob's device, so the one-to-one chat needs its own wait
  // before a page is built on it.
  Screen peer(clock);
  peer.show<EphemeralPage>(*b.state, direct);
  EXPECT_TRUE(peer.get<Gtk::Widget>("ephemeral-delay").is_sensitive());
  Screen member(clock);
  member.show<EphemeralPage>(*b.state, group);
  // The row is present but insensitive. is_sensitive also takes the parents into account, so the
  // check holds whether the row itself or a container around it is disabled.
  EXPECT_FALSE(member.get<Gtk::Widget>("ephemeral-delay").is_sensitive());
  EXPECT_NE(textsOf(member.window).find(tr("ephemeral_admins_only")), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    member.shoot(std::string("chat_ephemeral_member_") + (dark ? "dark" : "light"));
  }
}

// Looks in the sorted list rather than in the conversations map, because that list is where a
// deleted chat must disappear and a cleared one must stay.
bool listed(state::AppState& state, std::int64_t id) {
  for (const api::Conversation* c : state.sortedConversations())
    if (c->id == id) return true;
  return false;
}

// Deleting and clearing post to the same address, so one request count covers both, and the
// difference between them shows in the local list and in the confirmation text.
TEST_F(ChatSettingsTest, DeleteAndClear) {
  Screen screen(clock);
  // A plain box is enough: the actions just need a widget in the window from which to open their
  // dialogs and messages.
  auto& home = screen.show<Gtk::Box>();
  screen.settle();
  const std::string clear = path(direct, "clear");

  auto dismissed = deleteChat(home, *a.state, direct);
  begin(dismissed, screen);
  EXPECT_NE(textsOf(screen.window).find(tr("clear_chat_confirm")), std::string::npos);
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return dismissed.done(); }));
  EXPECT_FALSE(dismissed.result());
  auto declined = deleteChat(home, *a.state, direct);
  begin(declined, screen);
  screen.click("confirm-cancel");
  ASSERT_TRUE(waitFor([&] { return declined.done(); }));
  EXPECT_FALSE(declined.result());
  // Checked after both refusals: Escape and the cancel button each end the task with false and
  // send nothing.
  EXPECT_EQ(requestsTo(server, "POST", clear), 0);

  // Clearing keeps the chat listed; deleting takes it off the list until a message arrives.
  auto kept = clearChat(home, *a.state, direct);
  begin(kept, screen);
  EXPECT_NE(textsOf(screen.window).find(tr("clear_chat_keep_confirm")), std::string::npos);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return kept.done(); }));
  EXPECT_EQ(requestsTo(server, "POST", clear), 1);
  EXPECT_TRUE(a.state->messages(direct).empty());
  // The messages are gone but the chat is still listed; the deletion below starts from this same
  // chat and must take the further step.
  EXPECT_TRUE(listed(*a.state, direct));

  auto deleted = deleteChat(home, *a.state, direct);
  begin(deleted, screen);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return deleted.done(); }));
  EXPECT_TRUE(deleted.result());
  EXPECT_FALSE(listed(*a.state, direct));
  runUntilDone(b.state->sendText(direct, "encore"));
  // A new message from bob is enough to bring the chat back, without alice reopening it. It also
  // gives the failing deletion below a listed chat to work on.
  ASSERT_TRUE(waitFor([&] { return listed(*a.state, direct); }));

  // A failure: false, shown by the runner, nothing thrown.
  server.script({"POST", clear, 500});
  auto failed = deleteChat(home, *a.state, direct);
  begin(failed, screen);
  screen.click("confirm-ok");
  ASSERT_TRUE(waitFor([&] { return failed.done(); }));
  // Reading the result would rethrow had the error escaped the action, so this line covers both
  // the value and the absence of an exception.
  EXPECT_FALSE(failed.result());
}

// The same call is made three times, and the current block state decides what it does: ask when
// the person is not blocked, act at once when they are.
TEST_F(ChatSettingsTest, BlockAsksUnblockDoesNot) {
  Screen screen(clock);
  auto& home = screen.show<Gtk::Box>();
  screen.settle();
  const std::int64_t bobId = bob.account->id;
  auto dismissed = toggleBlock(home, *a.state, bobId, "bob");
  begin(dismissed, screen);
  EXPECT_NE(textsOf(screen.window).find(tr("block_confirm", {{"name", "bob"}})), std::string::npos);
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return dismissed.done(); }));
  EXPECT_FALSE(a.state->isBlocked(bobId));
  EXPECT_EQ(requestsTo(server, "POST", "/api/blocks"), 0);

  auto blocking = toggleBlock(home, *a.state, bobId, "bob");
  begin(blocking, screen);
  screen.click("confirm-ok");
  // Waits for the end of the task as well as for the new state, since the message bar is read
  // right after.
  ASSERT_TRUE(waitFor([&] { return blocking.done() && a.state->isBlocked(bobId); }));
  EXPECT_NE(screen.messageBarText().find(tr("blocked_done", {{"name", "bob"}})), std::string::npos);

  auto unblocking = toggleBlock(home, *a.state, bobId, "bob");
  begin(unblocking, screen);
  // begin has already let the window settle, so a dialog would be found here if one had been
  // opened.
  EXPECT_EQ(screen.find("confirm-ok"), nullptr) << "no dialog";
  ASSERT_TRUE(waitFor([&] { return unblocking.done() && !a.state->isBlocked(bobId); }));
  clock.advance(std::chrono::seconds(5));  // the first bar's time is over; the next one shows
  screen.settle();
  EXPECT_NE(screen.messageBarText().find(tr("unblocked_done", {{"name", "bob"}})), std::string::npos);
}

// bob is already in alice's one group, so there is nothing to offer for him; carol is not, so the
// same group is offered for her.
TEST_F(ChatSettingsTest, AddToGroupOffersMyGroups) {
  Screen screen(clock);
  auto& home = screen.show<Gtk::Box>();
  screen.settle();
  auto carol = server.createAccount("carol");
  auto none = addToGroup(home, *a.state, bob.account->id, "bob");
  begin(none, screen);
  EXPECT_NE(screen.find("add-to-group-none"), nullptr);
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return none.done(); }));

  auto adding = addToGroup(home, *a.state, carol.account->id, "carol");
  begin(adding, screen);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("chat_add_to_group_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("add-group-" + std::to_string(group));
  ASSERT_TRUE(waitFor([&] { return adding.done(); }));
  ASSERT_TRUE(waitFor([&] {
    // Looked up again on each poll, because the member list can change between two tries and an
    // old pointer might no longer be valid. An entry can carry a leaving time, so being found is
    // not enough: leftAt must be empty too.
    const api::Member* m = a.state->conversations.at(group).member(carol.account->id);
    return m != nullptr && !m->leftAt;
  }));
  EXPECT_NE(screen.messageBarText().find(tr("added_to_group", {{"name", "carol"}, {"group", "Ski"}})),
            std::string::npos);
}

// The same export three times with a different answer from the dialog: saved and cancelled both
// count as success for the runner, while a thrown error gives false and a message.
TEST_F(ChatSettingsTest, ExportSavesOrCancelsQuietly) {
  Screen screen(clock);
  auto& home = screen.show<Gtk::Box>();
  screen.settle();
  // A copy, so the three exports work from the same data even if the state changes in between.
  const api::Conversation conversation = a.state->conversations.at(direct);
  EXPECT_TRUE(runUntilDone(widgets::runAction(home, exportChat(*a.state, conversation))));
  EXPECT_EQ(dialog.name, "Parlivox - " + conversation.displayTitle(a.state->myId()) + ".txt");
  // Matches from the separator to the line end and leaves out what comes before, such as the
  // sender.
  EXPECT_NE(dialog.text.find(" : salut\n"), std::string::npos) << dialog.text;
  // 0xEF is the first byte of the UTF-8 byte-order mark EF BB BF. The cast is needed where char is
  // signed: the byte would then compare as -17, not 239, and the check would pass even with a mark
  // present.
  EXPECT_NE(static_cast<unsigned char>(dialog.text.front()), 0xEF) << "no byte-order mark";

  dialog.answer = AnsweringSaveDialog::Answer::cancel;
  EXPECT_TRUE(runUntilDone(widgets::runAction(home, exportChat(*a.state, conversation))));
  screen.settle();
  EXPECT_EQ(screen.messageBarText(), "") << "a cancel is no failure";

  dialog.answer = AnsweringSaveDialog::Answer::fail;
  EXPECT_FALSE(runUntilDone(widgets::runAction(home, exportChat(*a.state, conversation))));
  screen.settle();
  EXPECT_NE(screen.messageBarText(), "");
}

TEST_F(ChatSettingsTest, StarredPageOpensAndUnstars) {
  const std::int64_t id = a.state->messages(direct).back().id;
  ASSERT_GT(id, 0);
  runUntilDone(a.state->setStarred(id, true));
  Screen screen(clock);
  std::string went;
  screen.show<StarredPage>(*a.state, std::nullopt, [&](const std::string& location) { went = location; });
  screen.settle();
  const std::string row = "starred-" + std::to_string(id);
  ASSERT_NE(screen.find(row), nullptr);
  EXPECT_NE(textsOf(screen.window).find("Vous \u203A bob"), std::string::npos) << textsOf(screen.window);
  EXPECT_NE(textsOf(screen.window).find(tr("starred_note")), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("starred_page_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click(row);
  // The location names the chat alone; which message to scroll to travels separately through the
  // state, as the next check shows.
  EXPECT_EQ(went, "/c/" + std::to_string(direct));
  EXPECT_EQ(a.state->takeMessageJump(direct), id);

  // Unstarring from the keyboard (the long press's key): the row goes, the empty view shows.
  auto& tile = screen.get<Gtk::Widget>(row);
  // The key goes to the row that has the focus. After the wait below the row has left the page, so
  // the checks use its name and no longer this reference.
  tile.grab_focus();
  zunt::testing::pressKey(tile, GDK_KEY_Delete);
  ASSERT_TRUE(waitFor([&] { return !a.state->starredIds.contains(id); }));
  drain();
  screen.settle();
  EXPECT_EQ(screen.find(row), nullptr);
  EXPECT_NE(screen.find("starred-empty"), nullptr);
  EXPECT_NE(screen.messageBarText().find(tr("star_removed")), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("starred_empty_") + (dark ? "dark" : "light"));
  }
}

// The picker with an action that records each id, fails once for `failOnce`, and waits for the
// test while `hold` is set.
struct PickerRun {
  // Holds the ids whose action succeeded, in the order they ran; a refused id is absent until its
  // retry.
  std::vector<std::int64_t> picked;
  std::optional<std::int64_t> failOnce;
  std::optional<engine::Completer<bool>> hold;
  std::optional<std::vector<std::int64_t>> closedWith;
  // The callbacks keep a pointer to this object, so it must outlive the picker. The tests ensure
  // that by declaring the run before the screen, which is then destroyed first.
  ChatPickerScreen::Params params() {
    ChatPickerScreen::Params p;
    p.titleKey = "favorites_add";
    p.actionKey = "favorites_add";
    p.actionIcon = "check";
    // The lambda is not a coroutine itself; it passes the pointer to a static one as a parameter.
    // Parameters are copied into the coroutine's frame, whereas captures would be read through the
    // lambda object after a suspension.
    p.onPick = [this](std::int64_t id) -> engine::Task<void> { return pick(this, id); };
    p.onDone = [this](std::vector<std::int64_t> ids) { closedWith = std::move(ids); };
    return p;
  }
  // First the wait, then the failure, then the record. Clearing failOnce before the throw is what
  // lets a second attempt at the same id succeed, and an empty failOnce equals no id.
  static engine::Task<void> pick(PickerRun* self, std::int64_t id) {
    if (self->hold) co_await self->hold->wait();
    if (self->failOnce == id) {
      self->failOnce.reset();
      throw std::runtime_error("refusé");
    }
    self->picked.push_back(id);
  }
};

// Traced: carol, bob's chat and the group are chosen. The first run handles carol and stops at
// bob's chat, leaving two selected; the second run handles those two and closes. A picker that
// started over would record carol twice.
TEST_F(ChatSettingsTest, PickerRunsEachActionOnceInOrder) {
  auto carol = server.createAccount("carol");
  auto dave = server.createAccount("dave");
  for (const auto* user : {&carol, &dave}) {
    api::UserInfo info;
    info.id = user->account->id;
    info.username = user->account->username;
    info.displayName = user->account->username;
    a.state->contacts[info.id] = info;
  }
  // The contacts were written straight into the map, which tells no one, so the listeners must be
  // notified by hand.
  a.state->notifyListeners();
  PickerRun run;
  Screen screen(clock);
  auto& picker = screen.show<ChatPickerScreen>(*a.state, run.params());
  screen.settle();
  const std::string carolRow = "contact-" + std::to_string(carol.account->id);
  ASSERT_NE(screen.find(carolRow), nullptr);
  EXPECT_EQ(screen.find("contact-" + std::to_string(bob.account->id)), nullptr) << "bob's chat is listed";
  EXPECT_EQ(screen.find("picker-bottom"), nullptr) << "no bar before a choice";

  // A contact, then a chat whose action fails, then a group.
  screen.click(carolRow);
  screen.click("chat-" + std::to_string(direct));
  screen.click("chat-" + std::to_string(group));
  EXPECT_EQ(screen.get<Gtk::Label>("picker-count").get_text(), tr("n_selected", {{"n", "3"}}));
  // The names follow the order of the clicks, which is also the order in which the actions run.
  EXPECT_EQ(screen.get<Gtk::Label>("picker-names").get_text(), "carol, bob, Ski");
  run.failOnce = direct;
  // Keeps the first action suspended, so the busy look of the picker can be examined for as long
  // as the test needs.
  run.hold = engine::Completer<bool>();
  auto first = picker.confirm();
  first.start();
  screen.settle();
  EXPECT_TRUE(picker.busy());
  EXPECT_EQ(screen.find("picker-confirm"), nullptr) << "the spinner in its place";
  EXPECT_NE(screen.find("picker-busy"), nullptr);
  screen.click("chat-" + std::to_string(group));  // ignored while busy
  EXPECT_EQ(picker.selection().size(), 3u);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("chat_picker_busy_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  run.hold->complete(true);
  // Without a completer in place, the later actions of both runs go through without waiting.
  run.hold.reset();
  ASSERT_TRUE(waitFor([&] { return first.done(); }));
  // Contact rows are named by account id, but the action receives a conversation id. carol's chat
  // is created during the confirmation, so its id can be learnt only from the run.
  const std::int64_t carolChat = run.picked.at(0);
  EXPECT_EQ(run.picked, (std::vector<std::int64_t>{carolChat}));
  EXPECT_FALSE(picker.busy());
  ASSERT_EQ(picker.selection().size(), 2u) << "the contact whose action ran leaves the selection";
  EXPECT_EQ(picker.selection()[0].convId, direct);

  auto second = picker.confirm();
  second.start();
  ASSERT_TRUE(waitFor([&] { return second.done(); }));
  EXPECT_EQ(run.picked, (std::vector<std::int64_t>{carolChat, direct, group})) << "each action ran once";
  ASSERT_TRUE(run.closedWith);
  // Closing reports the ids of the run that succeeded as a whole; carol's chat, done in the
  // earlier run, is not among them.
  EXPECT_EQ(*run.closedWith, (std::vector<std::int64_t>{direct, group}));
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/direct"), 2) << "bob's at set-up, carol's once";
}

TEST_F(ChatSettingsTest, PickerSearchAndNothingFound) {
  PickerRun run;
  Screen screen(clock);
  screen.show<ChatPickerScreen>(*a.state, run.params());
  screen.settle();
  screen.click("picker-search-toggle");
  auto& entry = screen.get<Gtk::Entry>("picker-search");
  // Spaces around the query and its case must not matter: this has to find the group named Ski.
  entry.set_text("  SKI ");
  screen.settle();
  EXPECT_NE(screen.find("chat-" + std::to_string(group)), nullptr);
  EXPECT_EQ(screen.find("chat-" + std::to_string(direct)), nullptr);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("chat_picker_search_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  entry.set_text("zzz");
  screen.settle();
  // Asks whether its container shows it, as a widget can be in the tree while hidden.
  EXPECT_TRUE(screen.get<Gtk::Widget>("picker-no-results").get_child_visible());
  screen.click("picker-search-toggle");  // leaving clears the query
  EXPECT_EQ(entry.get_text(), "");
  EXPECT_NE(screen.find("chat-" + std::to_string(direct)), nullptr);
}

TEST_F(ChatSettingsTest, FavouritesRemoveAndAddThroughThePicker) {
  runUntilDone(a.state->setFavorite(direct, true));
  runUntilDone(a.state->setFavorite(group, true));
  Screen screen(clock);
  screen.show<FavoritesScreen>(*a.state);
  screen.settle();
  const std::string directRow = "favorite-" + std::to_string(direct);
  const std::string groupRow = "favorite-" + std::to_string(group);
  ASSERT_NE(screen.find(directRow), nullptr);
  ASSERT_NE(screen.find(groupRow), nullptr);
  EXPECT_FALSE(screen.get<toolkit::ListTile>(directRow).activatable()) << "rows are inert";
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("favorites_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  // A locked favourite is not listed, though it stays a favourite.
  a.state->lockedIds.insert(group);
  a.state->notifyListeners();
  drain();
  EXPECT_EQ(screen.find(groupRow), nullptr);
  EXPECT_TRUE(a.state->isFavorite(group));

  // Removing the last one leaves the add row and the footer, without a success text.
  screen.click("favorite-remove-" + std::to_string(direct));
  ASSERT_TRUE(waitFor([&] { return !a.state->isFavorite(direct); }));
  drain();
  EXPECT_EQ(screen.find(directRow), nullptr);
  EXPECT_NE(screen.find("favorites-add"), nullptr);
  EXPECT_NE(screen.find("favorites-footer"), nullptr);
  EXPECT_EQ(screen.messageBarText(), "");

  // Adding through the picker: the chat is offered again, picked, made a favourite.
  screen.click("favorites-add");
  drain();
  ASSERT_NE(screen.find("chat-picker"), nullptr);
  EXPECT_EQ(screen.find("chat-" + std::to_string(group)), nullptr) << "locked";
  screen.click("chat-" + std::to_string(direct));
  screen.click("picker-confirm");
  // The favourite is set by the action itself; the drain and settle after it give the picker time
  // to close and the page beneath time to list the chat again.
  ASSERT_TRUE(waitFor([&] { return a.state->isFavorite(direct); }));
  drain();
  screen.settle();
  EXPECT_EQ(screen.find("chat-picker"), nullptr) << "closed once all succeeded";
  EXPECT_NE(screen.find(directRow), nullptr);
}

}  // namespace
}  // namespace zunt::screens::testing
