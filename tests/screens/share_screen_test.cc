// The share page in a real window against the loopback server: what a share shows, the order in
// which it goes out, the size check, a share arriving during a send, and a failed send resumed.
#include <gdkmm/pixbuf.h>

#include <filesystem>
#include <fstream>

#include "l10n/tr.h"
#include "screens/share_screen.h"
#include "state/app_state.h"
#include "state/share_intent_service.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "widgets/avatar.h"
#include "widgets/emoji_field.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;

// Two accounts with encryption set up, and on alice's device a direct chat with bob and a group,
// "Ski". The tests put a share into service, open the page on alice's state and tap a chat's row.
// They then read the routes the page asked for in went and the messages that left in sent().
class ShareScreenTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    // Both devices have their keys before the first message is written.
    a.startWithKeys(alice);
    b.startWithKeys(bob);
    direct = runUntilDone(a.state->openDirect(bob.account->id));
    // Each chat starts with one message, so the lists that sent() gives begin with "text:salut" or
    // "text:on part ?", and one POST to each chat is already counted.
    runUntilDone(a.state->sendText(direct, "salut"));
    group = runUntilDone(a.state->createGroup("Ski", {bob.account->id}, ""));
    runUntilDone(a.state->sendText(group, "on part ?"));
  }
  // The content is size times the letter x whatever the name says, so file("b.png", 50) makes a
  // picture that cannot be decoded.
  state::OutgoingFile file(const std::string& name, std::size_t size) {
    const std::filesystem::path path = dir.path() / name;
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
    return state::OutgoingFile::local(path.string());
  }
  // A real 8 by 8 PNG. Given the name of an earlier file() it overwrites that file on disk, which
  // is how the tests mend a broken picture.
  state::OutgoingFile picture(const std::string& name) {
    const std::filesystem::path path = dir.path() / name;
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 8, 8);
    pixbuf->fill(0x3366ccff);
    pixbuf->save(path.string(), "png");
    return state::OutgoingFile::local(path.string());
  }
  ShareScreen& open(Screen& screen) {
    // Routes are recorded instead of followed, so the page stays up after it has asked to leave.
    ShareScreen& page = screen.show<ShareScreen>(*a.state, [this](const std::string& to) { went.push_back(to); },
                                                 service);
    screen.settle();
    return page;
  }
  std::string row(std::int64_t id) { return "share-chat-" + std::to_string(id); }
  // The messages of that chat the server took, by the names of their files (text messages: their text).
  std::vector<std::string> sent(std::int64_t chat) {
    std::vector<std::string> out;
    for (const api::Message& m : a.state->messages(chat)) {
      // A message counts once it has a positive id and the state sent; those still waiting or
      // failed are left out.
      if (m.id <= 0 || m.sendState != api::SendState::sent) continue;
      // Gives "text:salut" for a text, "a.txt" for a bare file and "vue.png|regarde" for a file
      // with a caption. Only the first attachment is named.
      out.push_back(m.attachments.empty() ? "text:" + m.text : m.attachments[0].name + (m.text.empty() ? "" : "|" + m.text));
    }
    return out;
  }
  std::string messagesPath(std::int64_t chat) { return "/api/conversations/" + std::to_string(chat) + "/messages"; }

  testserver::TestServer::Session alice, bob;
  Device a{server, clock};
  Device b{server, clock};
  std::int64_t direct = 0, group = 0;
  state::ShareIntentService service;
  std::vector<std::string> went;
  // The shared files have a directory of their own, apart from the one in Device that holds the
  // local store.
  storage::testing::TempDir dir;
};

// Nothing was received, so the page shows its empty text without chat rows, and closing asks for
// the route "/".
TEST_F(ShareScreenTest, WithoutAShareThereIsNothingToShareAndCloseGoesHome) {
  Screen screen(clock);
  open(screen);
  EXPECT_NE(textsOf(screen.window).find(tr("share_nothing")), std::string::npos);
  EXPECT_EQ(screen.find(row(direct)), nullptr);
  screen.click("share-close");
  EXPECT_EQ(went, (std::vector<std::string>{"/"}));
}

TEST_F(ShareScreenTest, WhatAShareShows) {
  // The text field is missing only for several files without text. Blanks alone show the field but
  // leave the rows disabled, as there is nothing to send. An empty more skips the check of that
  // label; for eight files it reads 3, as five are listed and 8 - 5 = 3.
  struct Case {
    std::string name;
    std::size_t files;
    std::string text;
    bool textField;
    bool rowsEnabled;
    std::string more;
  } cases[] = {
      {"three files without text", 3, "", false, true, ""},
      {"blanks only", 0, "   ", true, false, ""},
      {"eight files", 8, "", false, true, "et 3 de plus"},
      {"one file", 1, "", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<state::OutgoingFile> files;
    for (std::size_t i = 0; i < c.files; ++i) files.push_back(file("f" + std::to_string(i) + ".txt", 5));
    // No case sends anything, so the share of the case before is still pending here and the new
    // one has to take its place.
    service.receive(c.text, files);
    Screen screen(clock);
    open(screen);
    EXPECT_EQ(screen.find("emoji-pill") != nullptr, c.textField);
    // Goes one past the five tiles the page lists: with eight files, 0 to 4 must be there and 5
    // must not.
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_EQ(screen.find("share-file-" + std::to_string(i)) != nullptr, i < std::min<std::size_t>(c.files, 5)) << i;
    if (!c.more.empty()) EXPECT_EQ(screen.get<Gtk::Label>("share-more-files").get_text(), c.more);
    ASSERT_NE(screen.find(row(direct)), nullptr);
    EXPECT_EQ(screen.find(row(direct))->is_sensitive(), c.rowsEnabled);
    if (c.name == "eight files" || c.name == "one file") {
      for (const bool dark : {false, true}) {
        useTheme(dark);
        // Only the eight-file and the one-file case get here, so the file count is enough to pick
        // the picture's name.
        screen.shoot(std::string(c.files == 8 ? "share_page_files_" : "share_page_caption_") + (dark ? "dark" : "light"));
      }
      useTheme(false);
    }
  }
  // The query narrows the list by title, in any case.
  service.receive("texte");
  Screen screen(clock);
  open(screen);
  auto& search = screen.get<Gtk::Entry>("share-search");
  search.grab_focus();
  // Typed in capitals while the group is called "Ski", so a match shows that case is ignored.
  for (const guint key : {GDK_KEY_S, GDK_KEY_K, GDK_KEY_I}) zunt::testing::pressKey(search, key);
  screen.settle();
  EXPECT_EQ(search.get_text(), "SKI");
  EXPECT_EQ(screen.find(row(direct)), nullptr);
  ASSERT_NE(screen.find(row(group)), nullptr);
  // The list's rows are bound again to what stays: the group's own name, avatar and spoken name.
  Gtk::Widget& skiing = *screen.find(row(group));
  // The direct chat carries bob's name; finding it here would mean the row kept a label from its
  // former chat.
  EXPECT_EQ(textsOf(skiing).find("bob"), std::string::npos) << textsOf(skiing);
  EXPECT_NE(textsOf(skiing).find("Ski"), std::string::npos) << textsOf(skiing);
  EXPECT_EQ(skiing.get_accessible()->get_name(), "Ski");
  // A std::function, because the lambda calls itself and needs a name with a declared type to do
  // so.
  std::function<widgets::Avatar*(Gtk::Widget&)> avatarIn = [&](Gtk::Widget& w) -> widgets::Avatar* {
    if (auto* found = dynamic_cast<widgets::Avatar*>(&w)) return found;
    if (auto* container = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : container->get_children())
        if (auto* hit = avatarIn(*child)) return hit;
    return nullptr;
  };
  widgets::Avatar* face = avatarIn(skiing);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->params().name, "Ski");
  EXPECT_TRUE(face->params().group);
  search.set_text("zzz");
  screen.settle();
  EXPECT_NE(textsOf(screen.window).find(tr("no_results")), std::string::npos);
}

TEST_F(ShareScreenTest, OnePhotoGoesWithTheTextAsItsCaptionThenTheChatOpens) {
  // The blanks around the text are there to be trimmed: the caption expected below is "regarde".
  service.receive("  regarde  ", {picture("vue.png")});
  Screen screen(clock);
  ShareScreen& page = open(screen);
  screen.click(row(direct));
  // A route is asked for only when the whole share has gone, so a filled went marks the end of the
  // send.
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  EXPECT_EQ(went, (std::vector<std::string>{"/c/" + std::to_string(direct)}));
  // One new message, not two: a single picture carries the text itself.
  EXPECT_EQ(sent(direct), (std::vector<std::string>{"text:salut", "vue.png|regarde"}));
  EXPECT_EQ(service.pending(), nullptr) << "the share ends once sent";
  EXPECT_FALSE(page.sending());
}

// With more than one file the text is no caption but a message of its own, after the last file.
// The list compared below checks the order as well as the content.
TEST_F(ShareScreenTest, SeveralFilesGoOneByOneThenTheText) {
  service.receive("pour toi", {file("a.txt", 5), file("b.txt", 6), file("c.txt", 7)});
  Screen screen(clock);
  open(screen);
  screen.click(row(group));
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  EXPECT_EQ(sent(group), (std::vector<std::string>{"text:on part ?", "a.txt", "b.txt", "c.txt", "text:pour toi"}));
}

TEST_F(ShareScreenTest, AFileOverItsLimitStopsEverythingBeforeTheFirstGoes) {
  // With a limit of 1000 bytes a.txt (10) passes and b.pdf (2000) does not. The good file comes
  // first, so a check made file by file during the send would already have posted it.
  runUntilDone(a.prefs.setInt("max_upload_bytes", 1000));
  service.receive("", {file("a.txt", 10), file("b.pdf", 2000)});
  Screen screen(clock);
  ShareScreen& page = open(screen);
  // The message from SetUp is in this count, so the test compares with it rather than with zero.
  const int before = requestsTo(server, "POST", messagesPath(direct));
  screen.click(row(direct));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText().find("b.pdf") != std::string::npos; }));
  EXPECT_NE(screen.messageBarText().find("Fichier trop volumineux"), std::string::npos);
  EXPECT_EQ(requestsTo(server, "POST", messagesPath(direct)), before);
  EXPECT_FALSE(page.sending());
  EXPECT_TRUE(went.empty());
  // The share is kept after the refusal.
  EXPECT_NE(service.pending(), nullptr);
}

TEST_F(ShareScreenTest, AShareArrivingDuringASendIsTakenAndThePageStays) {
  service.receive("premier");
  Screen screen(clock);
  ShareScreen& page = open(screen);
  // The server handles the message but holds back its answer, which keeps the page in the sending
  // state until releaseHeld(). The 60 s are not waited out.
  server.script({.method = "POST", .path = messagesPath(direct), .delay = std::chrono::milliseconds(60000),
                 .times = 1, .runThenDelay = true});
  screen.click(row(direct));
  // The first POST is the one from SetUp, the second is this send.
  ASSERT_TRUE(waitFor([&] { return requestsTo(server, "POST", messagesPath(direct)) >= 2; }));
  EXPECT_TRUE(page.sending());
  EXPECT_FALSE(screen.get<Gtk::Widget>(row(direct)).is_sensitive()) << "no second send while one runs";
  service.receive("second");
  EXPECT_EQ(page.share()->text, "premier") << "not during the send";
  server.releaseHeld();
  // When the send ends, the page moves on to the waiting share instead of opening the chat, so
  // went stays empty.
  ASSERT_TRUE(waitFor([&] { return !page.sending(); }));
  EXPECT_TRUE(went.empty());
  EXPECT_EQ(page.share()->text, "second");
  auto* pill = dynamic_cast<widgets::EmojiPill*>(screen.find("emoji-pill"));
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->field().get_buffer()->get_text(), "second");
}

// What has gone is remembered per chat and per share: another chat gets all the files, the same
// chat only the rest.
TEST_F(ShareScreenTest, AFailedSendResumesWithWhatDidNotGo) {
  // The second file is a picture that cannot be read: it never leaves, and the send stops there.
  service.receive("", {file("a.txt", 5), file("b.png", 50), file("c.txt", 7)});
  Screen screen(clock);
  ShareScreen& page = open(screen);
  screen.click(row(direct));
  // The end of sending alone does not tell success from failure; the message bar shows that the
  // send stopped with an error.
  ASSERT_TRUE(waitFor([&] { return !page.sending() && !screen.messageBarText().empty(); }));
  EXPECT_EQ(sent(direct), (std::vector<std::string>{"text:salut", "a.txt"}));
  EXPECT_TRUE(went.empty());
  // Mended on disk: another chat gets all of it.
  picture("b.png");
  // a.txt goes again, because it had reached the direct chat and not this one.
  screen.click(row(group));
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  EXPECT_EQ(sent(group), (std::vector<std::string>{"text:on part ?", "a.txt", "b.png", "c.txt"}));

  // The same chat tapped again gets only what did not go.
  went.clear();
  // A new share with new names takes the place of the one before, again with a broken picture in
  // the middle.
  service.receive("", {file("d.txt", 5), file("e.png", 50), file("f.txt", 7)});
  screen.settle();
  screen.click(row(direct));
  // Three messages are the greeting, a.txt from the first share and d.txt from this one.
  ASSERT_TRUE(waitFor([&] { return !page.sending() && sent(direct).size() == 3; }));
  // Lets a route that was still queued arrive before went is checked to be empty.
  drain();
  EXPECT_TRUE(went.empty());
  picture("e.png");
  screen.click(row(direct));
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  // d.txt is listed once, so the second tap took up the send at e.png.
  EXPECT_EQ(sent(direct), (std::vector<std::string>{"text:salut", "a.txt", "d.txt", "e.png", "f.txt"}));
}

TEST_F(ShareScreenTest, BackClosesTheEmojiPanelFirstThenDropsTheShare) {
  service.receive("salut");
  Screen screen(clock);
  ShareScreen& page = open(screen);
  auto& pill = screen.get<widgets::EmojiPill>("emoji-pill");
  zunt::testing::clickAt(pill.toggle(), 4, 4);
  screen.settle();
  ASSERT_TRUE(page.emojiOpen());
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("share_page_emoji_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  // True means that the page used up the request itself, here by closing the panel. The next call
  // returns false, leaving the way back open, and by then the share has been dropped.
  EXPECT_TRUE(page.onBackRequest());
  EXPECT_FALSE(page.emojiOpen());
  EXPECT_NE(service.pending(), nullptr);
  EXPECT_FALSE(page.onBackRequest());
  EXPECT_EQ(service.pending(), nullptr);
}

}  // namespace
}  // namespace zunt::screens::testing
