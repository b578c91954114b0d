// The forward page in a real window against the loopback server: the preview and its thumbnail,
// what the page answers when closed or left, and a forward that fails half-way then goes on.
#include <gdkmm/pixbuf.h>

#include "l10n/tr.h"
#include "screens/forward_screen.h"
#include "state/app_state.h"
#include "state/outgoing_file.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"

namespace zunt::screens::testing {
namespace {

using state::testing::requestsTo;
namespace json = boost::json;

// Runs the forward page as alice, whose state holds a direct chat with bob containing one text, a
// group with him, and carol as a bare contact. A test starts the page's task with open, works the
// page through widget names or its own methods, then waits for the task and reads its answer: a
// list of conversation ids, or nothing. The page lies over a home widget made on first use and
// shared by later calls, so one test can open the page twice. Request counts on the server then
// show what was really sent.
class ForwardTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    carol = server.createAccount("carol");
    a.startWithKeys(alice);
    b.startWithKeys(bob);
    c.startWithKeys(carol);
    direct = runUntilDone(a.state->openDirect(bob.account->id));
    runUntilDone(a.state->sendText(direct, "salut"));
    group = runUntilDone(a.state->createGroup("Ski", {bob.account->id}, ""));
    // Carol is a contact without a listed chat.
    api::UserInfo info;
    info.id = carol.account->id;
    info.username = "carol";
    info.displayName = "Carol";
    // Written straight into alice's map without a request, so carol can be picked while no chat
    // with her exists. A plain map write tells no listener, hence the notifyListeners call after
    // it.
    a.state->contacts[info.id] = info;
    a.state->notifyListeners();
  }
  // Refers into the state's own list, so the conversation must hold a message and the reference
  // lasts until that list changes. The page does not depend on it, as open takes its message by
  // value.
  const api::Message& last(std::int64_t conversation) { return a.state->messages(conversation).back(); }
  // Opens the page over an empty home; the task ends when it closes.
  engine::Task<std::optional<std::vector<std::int64_t>>> open(Screen& screen, api::Message message) {
    auto task = forwardMessage(home(screen), *a.state, std::move(message));
    task.start();
    screen.settle();
    return task;
  }
  Gtk::Widget& home(Screen& screen) {
    if (!homeShown) {
      auto box = std::make_unique<Gtk::Box>();
      // The pointer is taken before the move because the screen owns the box afterwards. It stays
      // tied to that screen, so a test using this helper keeps to one Screen.
      homeShown = box.get();
      screen.setHome(std::move(box));
    }
    return *homeShown;
  }

  testserver::TestServer::Session alice, bob, carol;
  Device a{server, clock};
  Device b{server, clock};
  Device c{server, clock};
  std::int64_t direct = 0, group = 0;
  Gtk::Widget* homeShown = nullptr;
};

TEST_F(ForwardTest, PreviewClosedOrLeft) {
  Screen screen(clock, 480, 800);
  // A text: no thumbnail. Closing the preview answers an empty list.
  auto closed = open(screen, last(direct));
  auto* preview = dynamic_cast<_ForwardedMessage*>(screen.find("forward-preview"));
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(preview->hasThumbnail());
  EXPECT_EQ(screen.get<Gtk::Label>("forward-text").get_text(), "salut");
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("forward_text_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.click("forward-cancel");
  ASSERT_TRUE(waitFor([&] { return closed.done(); }));
  // An optional that holds an empty list, which is not equal to an empty optional: cancelling
  // answers "no conversation", while Escape below answers nullopt.
  EXPECT_EQ(closed.result(), std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{}));

  // Left by back: no answer at all.
  auto left = open(screen, last(direct));
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return left.done(); }));
  EXPECT_EQ(left.result(), std::nullopt);
}

TEST_F(ForwardTest, ThePhotoAfterAPdfIsTheThumbnail) {
  // A real photo, uploaded: its bytes are kept.
  auto picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 48);
  picture->fill(0xD0402AFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  picture->save_to_buffer(buffer, size, "jpeg");
  // The bytes are copied out before g_free, since save_to_buffer hands over a GLib allocation that
  // the caller must release.
  files::Bytes jpeg(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  runUntilDone(a.state->sendFiles(direct, {state::OutgoingFile::inMemory("rouge.jpg", jpeg)}));
  const api::AttachmentRef photo = last(direct).attachments.at(0);
  ASSERT_EQ(photo.mime, "image/jpeg");
  json::object pdf{{"id", photo.id + 1000}, {"name", "notes.pdf"}, {"mime", "application/pdf"}};
  json::object m = last(direct).toJson();
  // The PDF comes first and has another id, so picking simply the first attachment would fail the
  // check on photo.id. The message is rebuilt through JSON and stays out of the state; only the
  // photo exists on the server.
  m["attachments"] = json::array{pdf, photo.toJson()};
  const api::Message both = api::Message::fromJson(m);
  ASSERT_EQ(forwardThumbnailOf(both)->id, photo.id);

  Screen screen(clock, 480, 800);
  auto page = open(screen, both);
  auto* preview = dynamic_cast<_ForwardedMessage*>(screen.find("forward-preview"));
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->hasThumbnail());
  ASSERT_TRUE(waitFor([&] { return preview->thumbnailLoaded(); }));
  // The picture's red covers the thumbnail.
  screen.settle();
  const auto shot = zunt::testing::renderWidget(screen.get<Gtk::Widget>("forward-thumbnail"));
  const auto centre = zunt::testing::pixelAt(shot, 28, 28);
  // The fill is red 208, green 64. The bounds of 150 and 120 leave more than 50 levels each way
  // for JPEG loss and scaling, yet a light grey placeholder would fail on green.
  EXPECT_GT(centre.r, 150);
  EXPECT_LT(centre.g, 120);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("forward_photo_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
}

TEST_F(ForwardTest, AFailedForwardGoesOnWithTheRestOnly) {
  Screen screen(clock, 480, 800);
  auto page = open(screen, last(direct));
  auto* picker = dynamic_cast<ForwardScreen*>(screen.find("forward-screen"));
  ASSERT_NE(picker, nullptr);
  const std::string carolRow = "contact-" + std::to_string(carol.account->id);
  screen.click(carolRow);
  screen.click("chat-" + std::to_string(group));
  screen.click("chat-" + std::to_string(direct));
  // The forward to bob's chat fails once.
  const std::string directPosts = "/api/conversations/" + std::to_string(direct) + "/messages";
  testserver::ScriptedReply refused;
  refused.method = "POST";
  refused.path = directPosts;
  refused.status = 500;
  refused.body = R"({"error":"internal"})";
  // One refusal only: the second confirm sends to the same path and must reach the real handler.
  refused.times = 1;
  server.script(refused);
  // SetUp already posted "salut" to this path, so the final check compares with this count instead
  // of zero.
  const int directBefore = requestsTo(server, "POST", directPosts);
  auto first = picker->confirm();
  first.start();
  ASSERT_TRUE(waitFor([&] { return first.done(); }));
  EXPECT_FALSE(page.done());
  ASSERT_EQ(picker->selection().size(), 1u) << "what went leaves the selection";
  EXPECT_EQ(picker->selection()[0].convId, direct);
  auto second = picker->confirm();
  second.start();
  ASSERT_TRUE(waitFor([&] { return page.done(); }));
  ASSERT_TRUE(page.result().has_value());
  // The answer names what the last round sent, not the whole choice: three chats were ticked, two
  // went in the first round, and the list holds just direct.
  EXPECT_EQ(*page.result(), std::vector<std::int64_t>{direct});
  // Each forward went once: carol's chat made once, one post there and in the group, and bob's
  // chat refused once then posted once.
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/direct"), 2) << "bob's at set-up, carol's once";
  // The forward itself created carol's chat, so its id has to be looked up in the state; 0 means
  // none was found.
  std::int64_t carolChat = 0;
  for (const auto& [id, conversation] : a.state->conversations)
    if (!conversation.isGroup() && conversation.member(carol.account->id)) carolChat = id;
  ASSERT_NE(carolChat, 0);
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/" + std::to_string(carolChat) + "/messages"), 1);
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/" + std::to_string(group) + "/messages"), 1);
  EXPECT_EQ(requestsTo(server, "POST", directPosts) - directBefore, 2);
}

}  // namespace
}  // namespace zunt::screens::testing
