// The composer in a real window on the conversation screen, over a state seeded by hand: controls,
// sending, the filters typed through GTK, Enter, files and paste, failed edits, the emoji panel and
// voice recording with the fake recorder on the fake clock; pictures in both themes.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "platform/fake_audio_recorder.h"
#include "platform/media_picker.h"
#include "screens/chat_view.h"
#include "state/clipboard_files.h"
#include "tests/state/store_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/emoji_picker.h"
#include "toolkit/motion.h"
#include "toolkit/screen_theme.h"
#include "widgets/emoji_field.h"
#include "widgets/theme.h"

namespace zunt::screens {
namespace {

using namespace std::chrono_literals;
using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;
namespace json = boost::json;
namespace fs = std::filesystem;

// The reservation is in bytes while `n` counts repetitions: 20 times "é" makes 40 bytes but 20
// code points, which is why the limit tests compare whole strings or code points.
std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Walks the widget tree depth first and writes one line per label. It does not look at visibility,
// so a text found here proves that a label holds it, not that the user sees it; `shown` answers
// that second question.
std::string textsOf(Gtk::Widget& widget) {
  std::string out;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out += std::string(label->get_text()) + "\n";
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
    for (Gtk::Widget* child : container->get_children()) out += textsOf(*child);
  return out;
}

class ComposerTest : public state::testing::StoreTest {
 protected:
  static void SetUpTestSuite() {
    // GTK's own simple input method, whatever the desktop says: the composition test needs it.
    g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
    // The input method variable is set before GTK starts, so that the first text field already
    // finds it.
    ASSERT_TRUE(zunt::testing::initGtk());
  }
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    api.onUnauthorized = nullptr;
    toolkit::setReduceMotion(true);
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2)}));
    state->contacts[2] = api::UserInfo::fromJson(
        json::object{{"id", 2}, {"username", "u2"}, {"display_name", "Zoé"}});
    state->activityHook = [this] { ++typing; };
    temp = std::make_unique<platform::PrivateTempDir>(tempRoot.path());
  }
  // The view refers to the state and the clock of the fixture, so it is destroyed here, while both
  // still exist. Reduced motion is a process-wide setting and is put back for the tests that
  // follow.
  void TearDown() override {
    view_.reset();
    layers_.close();
    toolkit::setReduceMotion(false);
  }

  ChatComposer& open(int width = 720, int height = 760) {
    view_ = std::make_unique<ChatView>(*state, 1, true, ChatRouting{}, clock);
    ChatComposer::Host hooks;
    hooks.picker = &picker;
    hooks.temp = temp.get();
    // Every recorder made here shares the one `fake` state, so a test can refuse the permission or
    // set a start error after the screen is open, and can count starts over several recordings.
    hooks.recorder = [this] { return std::make_unique<platform::FakeAudioRecorder>(fake); };
    // Answers at once in place of the real page: each file comes back with a numbered caption, and
    // only the first entry has its last field set. The parameters are taken by value, so the
    // coroutine owns what it works on.
    hooks.sendMediaPage = [this](Gtk::Widget&, std::vector<state::OutgoingFile> files, std::vector<std::int64_t>,
                                 std::string title) -> engine::Task<std::optional<std::vector<SendMediaEntry>>> {
      ++pages;
      pageTitle = title;
      std::vector<SendMediaEntry> entries;
      for (std::size_t i = 0; i < files.size(); ++i)
        entries.push_back({"légende " + std::to_string(i), files[i], i == 0});
      co_return entries;
    };
    // The member is read when the paste happens, so a test may change `clipboard` after `open`. An
    // empty optional means no files, and the paste then falls back to text.
    hooks.clipboardFiles = [this]() -> engine::Task<std::optional<state::LocalFiles>> { co_return clipboard; };
    view_->setComposerHooks(hooks);
    layers_.show(*view_, width, height);
    settle();
    EXPECT_NE(view_->composerView(), nullptr);
    // Signals raised while the screen was being built are dropped, so later counts hold only what
    // the test itself causes.
    typing = 0;
    return *view_->composerView();
  }
  void settle() {
    drain();
    zunt::testing::settle(*layers_.window);
    drain();
  }
  // Runs at most 50 pending events without blocking and stops early when none is left. The bound
  // keeps a source that is always ready from holding the test forever. Where tests check that
  // nothing happened, they repeat this 20 times to give a late effect the chance to show.
  void drain() {
    for (int i = 0; i < 50 && Glib::MainContext::get_default()->iteration(false); ++i) {
    }
  }
  // Types through GTK: key events to the window with the field focused.
  void type(ChatComposer& c, std::string_view text) {
    c.field().grab_focus();
    // Each byte becomes one key press, so `text` has to be ASCII: "é" would arrive as two
    // unrelated keys. Other characters go through `userInsert` or `setText`.
    for (const char ch : text) zunt::testing::pressKey(c.field(), gdk_unicode_to_keyval(static_cast<unsigned char>(ch)));
  }
  void key(ChatComposer& c, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    c.field().grab_focus();
    zunt::testing::pressKey(c.field(), keyval, state);
  }
  // One user action, as a paste or a drop of text makes it: the selection replaced by `text`.
  void userInsert(ChatComposer& c, const std::string& text) {
    auto buffer = c.field().get_buffer();
    buffer->begin_user_action();
    buffer->erase_selection(true, true);
    buffer->insert_interactive_at_cursor(text);
    buffer->end_user_action();
  }
  // Offsets here and in `select` and `caret` are GTK character offsets, not bytes: after "é" the
  // caret is at 1, although the text is two bytes long.
  void caretAt(ChatComposer& c, int offset) { c.field().get_buffer()->place_cursor(c.field().get_buffer()->get_iter_at_offset(offset)); }
  void select(ChatComposer& c, int from, int to) {
    auto b = c.field().get_buffer();
    b->select_range(b->get_iter_at_offset(from), b->get_iter_at_offset(to));
  }
  int caret(ChatComposer& c) { return c.field().get_buffer()->get_insert()->get_iter().get_offset(); }
  bool shown(Gtk::Widget& w) { return w.is_visible() && w.get_mapped(); }
  // The pointer leads into the list held by the store, so it is good only until the next change of
  // the messages. The tests therefore call this again for each check.
  const api::Message* newest() {
    const auto& held = state->messages(1);
    return held.empty() ? nullptr : &held.back();
  }
  std::string screenTexts() { return textsOf(*layers_.window); }
  Gtk::Widget* find(const std::string& name) { return zunt::testing::findByName(*layers_.window, name); }
  // Puts a text message from user 1 straight into the store, without the composer, and returns a
  // copy. It adds to the message count, which is why tests that count take their starting number
  // after calling it.
  api::Message mine(std::int64_t id, std::string text) {
    json::object m{{"id", id}, {"conversation_id", 1}, {"sender_id", 1}, {"kind", "text"}, {"text", text},
                   {"created_at", at(1)}};
    state->_upsertMessage(api::Message::fromJson(m));
    return *state->findMessage(1, id);
  }
  // Counts recordings still on disk. The folder may not exist yet, which counts as none; the test
  // of the name adds 0 or 1 for each entry.
  std::size_t voiceFiles() {
    std::size_t n = 0;
    if (!fs::exists(tempRoot.path() / "zunt-tmp")) return 0;
    for (const auto& e : fs::directory_iterator(tempRoot.path() / "zunt-tmp"))
      n += e.path().filename().string().starts_with("zunt-voice-");
    return n;
  }
  void useTheme(toolkit::Brightness brightness) {
    widgets::applyTheme(screen_, widgets::buildTheme(brightness, state::AccentColor::blue, true));
  }

  int typing = 0;
  int pages = 0;
  std::string pageTitle;
  std::optional<state::LocalFiles> clipboard;
  platform::FakeMediaPicker picker;
  std::shared_ptr<platform::FakeAudioRecorderState> fake = std::make_shared<platform::FakeAudioRecorderState>();
  storage::testing::TempDir tempRoot;
  // Declared after `tempRoot`, so it is destroyed first, while the directory it was created in
  // still exists.
  std::unique_ptr<platform::PrivateTempDir> temp;
  std::unique_ptr<ChatView> view_;
  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

// ---- controls, banner, sending ----

TEST_F(ComposerTest, ControlsFollowTheTextAndTheEdit) {
  ChatComposer& c = open();
  struct Expect {
    const char* name;
    bool photo, mic, send, attach;
    const char* sendIcon;
  };
  const auto check = [&](const Expect& e) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(shown(c.photoButton()), e.photo);
    EXPECT_EQ(shown(c.micButton()), e.mic);
    EXPECT_EQ(shown(c.sendButton()), e.send);
    EXPECT_EQ(c.attachButton().get_sensitive(), e.attach);
    // The icon is compared only when the button is shown, so the expectation without a send button
    // can leave its name empty.
    if (e.send) EXPECT_EQ(static_cast<toolkit::IconButton&>(c.sendButton()).iconName(), e.sendIcon);
    EXPECT_TRUE(shown(c.emojiToggle()));
  };
  check({"blank", true, true, false, true, ""});
  type(c, "mot");
  settle();
  check({"text", false, false, true, true, "send"});
  c.startEdit(mine(5, "bonjour"));
  settle();
  EXPECT_EQ(c.text(), "bonjour");
  check({"editing", false, false, true, false, "check"});
  c.setText("");
  settle();
  // An emptied edit still shows the check button instead of going back to photo and microphone.
  // The click below changes nothing: the edit stays open and the store keeps its one message.
  check({"editing, emptied", false, false, true, false, "check"});
  static_cast<Gtk::Button&>(c.sendButton()).clicked();  // does nothing
  EXPECT_TRUE(c.editing());
  EXPECT_EQ(state->messages(1).size(), 1u);

  // Closing the banner: an edit empties the field, a reply keeps the text.
  c.setText("bonjour");
  static_cast<Gtk::Button&>(c.bannerClose()).clicked();
  EXPECT_FALSE(c.editing());
  EXPECT_EQ(c.text(), "");
  c.setText("ma réponse");
  c._startReply(mine(6, "question ?"));
  settle();
  EXPECT_NE(screenTexts().find(l10n::tr("replying_to", {{"name", state->memberName(1, 1)}})), std::string::npos);
  EXPECT_NE(screenTexts().find("question ?"), std::string::npos);
  static_cast<Gtk::Button&>(c.bannerClose()).clicked();
  EXPECT_FALSE(c.replyTo());
  EXPECT_EQ(c.text(), "ma réponse");
}

TEST_F(ComposerTest, SendTrimsRepliesAndCapitalisesAgain) {
  ChatComposer& c = open();
  // Text made only of blanks is not sent and is also left in the field exactly as typed; the
  // trimming applies to what is posted, as "mot" shows below.
  c.setText(" \n \n ");
  c._send();
  EXPECT_EQ(c.text(), " \n \n ");
  EXPECT_EQ(newest(), nullptr);

  c.setText(" \n mot \n ");
  c._send();
  EXPECT_EQ(c.text(), "");
  ASSERT_NE(newest(), nullptr);
  EXPECT_EQ(newest()->text, "mot");
  EXPECT_FALSE(newest()->replyToId);

  const api::Message question = mine(7, "question ?");
  c._startReply(question);
  type(c, "oui");
  EXPECT_EQ(c.text(), "Oui");  // capitalised again after the send
  c._send();
  EXPECT_FALSE(c.replyTo());
  ASSERT_NE(newest(), nullptr);
  EXPECT_EQ(newest()->text, "Oui");
  EXPECT_EQ(newest()->replyToId, 7);

  // Files sent while replying keep the reply.
  c._startReply(question);
  storage::testing::TempDir dir;
  std::ofstream(dir.path() / "a.txt") << "a";
  c._sendPicked({state::OutgoingFile::local((dir.path() / "a.txt").string())});
  runLoopUntil([&] { return pages == 1; });
  EXPECT_TRUE(c.replyTo());
}

TEST_F(ComposerTest, FirstLetterAndTypingSignals) {
  ChatComposer& c = open();
  type(c, "b");
  EXPECT_EQ(c.text(), "B");
  // One key gives one signal, even though the filter turns the typed "b" into "B".
  EXPECT_EQ(typing, 1);
  // Emptying the field by hand switches the capital off, unlike a send, after which the next first
  // letter is raised again. So the same key gives "B" first and "b" now.
  key(c, GDK_KEY_BackSpace);
  EXPECT_EQ(c.text(), "");
  type(c, "b");
  EXPECT_EQ(c.text(), "b");  // a field emptied by hand is left as typed

  // Edit mode of a lower-case text keeps it and sends no typing signal; an emoji sends one.
  ChatComposer& again = open();
  again.startEdit(mine(5, "bonjour"));
  EXPECT_EQ(again.text(), "bonjour");
  EXPECT_EQ(typing, 0);
  EXPECT_TRUE(again._insertEmoji("😀"));
  EXPECT_EQ(again.text(), "bonjour😀");
  EXPECT_EQ(typing, 1);
}

// ---- the limit and the counter ----

TEST_F(ComposerTest, CounterFromAThousandCodePoints) {
  ChatComposer& c = open();
  c.setText(repeat("a", 999));
  settle();
  EXPECT_FALSE(c.counterShown());
  // 999 letters and one emoji make 1000 code points but 1003 bytes, so a counter working on bytes
  // would already have appeared earlier and would show another number.
  c.setText(repeat("a", 999) + "😀");  // an astral character counts once
  settle();
  EXPECT_TRUE(c.counterShown());
  EXPECT_EQ(c.counter().get_text(), "1000 / 10000");
  EXPECT_FALSE(c.counter().get_style_context()->has_class("alarm"));
  // The alarm style is absent at 1000 and present at 9500; the test leaves open where between them
  // it begins.
  c.setText(repeat("a", 9500));
  settle();
  EXPECT_TRUE(c.counter().get_style_context()->has_class("alarm"));
}

TEST_F(ComposerTest, LimitShortensInsertionsAndKeepsTheText) {
  ChatComposer& c = open();
  // 9,000 code points, caret in the middle, 2,000 pasted: the old text whole, the first 1,000 in.
  c.setText(repeat("x", 9000));
  caretAt(c, 4500);
  userInsert(c, repeat("y", 2000));
  // The field has room for 10000 - 9000 = 1000, so half of the paste is dropped from its end and
  // nothing after the caret is pushed out. The caret lands behind the inserted part, at 4500 +
  // 1000 = 5500.
  EXPECT_EQ(c.text(), repeat("x", 4500) + repeat("y", 1000) + repeat("x", 4500));
  EXPECT_EQ(caret(c), 5500);

  // A replaced selection counts as removed.
  c.setText(repeat("x", 10000));
  select(c, 100, 110);
  userInsert(c, repeat("é", 20));
  // Removing the 10 selected characters first leaves 9990, so 10 of the 20 new ones fit: 100 + 10
  // + 9890 = 10000. Were the selection not deducted, nothing could be inserted.
  EXPECT_EQ(c.text(), repeat("x", 100) + repeat("é", 10) + repeat("x", 9890));

  // At 10,000: a typed character is refused, a deletion accepted.
  caretAt(c, 10000);
  type(c, "z");
  EXPECT_EQ(widgets::codePointCount(c.text()), 10000);
  EXPECT_EQ(c.text().back(), 'x');
  key(c, GDK_KEY_BackSpace);
  EXPECT_EQ(widgets::codePointCount(c.text()), 9999);

  // A 12,000-code-point message in edit mode: all of it shown, one backspace refused, 2,000 at
  // once accepted.
  c.startEdit(mine(5, repeat("m", 12000)));
  EXPECT_EQ(widgets::codePointCount(c.text()), 12000);
  caretAt(c, 12000);
  // What decides is the length after the change. One backspace would leave 11999, still over the
  // limit, and is refused; deleting the 2000 selected ones leaves exactly 10000 and passes.
  key(c, GDK_KEY_BackSpace);
  EXPECT_EQ(widgets::codePointCount(c.text()), 12000);
  select(c, 10000, 12000);
  key(c, GDK_KEY_BackSpace);
  EXPECT_EQ(widgets::codePointCount(c.text()), 10000);

  // 20 MB pasted into an empty field fills it to the limit.
  c.setText("");
  // The letter is a single byte, so the size in bytes checked below equals the number of code
  // points.
  userInsert(c, std::string(20 * 1000 * 1000, 'p'));
  EXPECT_EQ(c.text().size(), 10000u);
  EXPECT_EQ(c.text().find_first_not_of('p'), std::string::npos);
}

// ---- Enter ----

TEST_F(ComposerTest, EnterRulesAndTheInputMethod) {
  struct Mod {
    const char* name;
    GdkModifierType state;
  };
  const Mod mods[] = {{"none", GdkModifierType(0)},
                      {"shift", GDK_SHIFT_MASK},
                      {"control", GDK_CONTROL_MASK},
                      {"meta", GDK_META_MASK}};
  ChatComposer& c = open();
  for (const bool setting : {true, false}) {
    runUntilDone(state->device().setEnterSends(setting));
    for (const guint enter : {GDK_KEY_Return, GDK_KEY_KP_Enter}) {
      for (const Mod& m : mods) {
        SCOPED_TRACE(::testing::Message() << "enter_sends " << setting << ", key " << enter << ", " << m.name);
        // With the setting on, every tested combination except Shift sends; with it off, only
        // Control and Meta do. Plain Enter after "mot" therefore sends in the first case and gives
        // "mot" with a line break in the second. Both Enter keys must behave alike, which makes 16
        // cases.
        const bool sends = setting ? m.state != GDK_SHIFT_MASK : (m.state == GDK_CONTROL_MASK || m.state == GDK_META_MASK);
        c.setText("mot");
        caretAt(c, 3);
        key(c, enter, m.state);
        EXPECT_EQ(c.text(), sends ? "" : "mot\n");
        // A consumed Enter on an empty field inserts and sends nothing.
        if (sends) {
          const std::size_t before = state->messages(1).size();
          // The first press has emptied the field, so this one meets nothing to send. It must
          // still be consumed, or a line break would be left behind.
          key(c, enter, m.state);
          EXPECT_EQ(c.text(), "");
          EXPECT_EQ(state->messages(1).size(), before);
        }
      }
    }
  }
  // A composition ended by Enter belongs to the input method: Ctrl+Shift+U 4 1 Enter gives "A".
  runUntilDone(state->device().setEnterSends(true));
  c.setText("");
  const std::size_t before = state->messages(1).size();
  // GTK's simple input method starts a hexadecimal entry on this chord; 41 is the code of "A".
  // Enter sends is switched on beforehand, so an Enter that reached the composer would post a
  // message and change the count.
  key(c, GDK_KEY_U, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  // The modifiers let go, as fingers do.
  key(c, GDK_KEY_Control_L, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  key(c, GDK_KEY_Shift_L, GDK_SHIFT_MASK);
  key(c, GDK_KEY_4);
  key(c, GDK_KEY_1);
  key(c, GDK_KEY_Return);
  EXPECT_EQ(c.text(), "A");
  EXPECT_EQ(state->messages(1).size(), before);
}

// ---- files and paste ----

TEST_F(ComposerTest, PickedFilesCheckedAgainstTheLimitThenThePage) {
  runUntilDone(state->prefs.setInt("max_upload_bytes", 250LL * 1024 * 1024));
  storage::testing::TempDir dir;
  const auto make = [&](const std::string& name, std::uintmax_t size) {
    const fs::path p = dir.path() / name;
    std::ofstream(p) << "x";
    // Growing the file by its size leaves a hole on usual Linux file systems, so 101 MiB costs
    // almost no disk space or time.
    fs::resize_file(p, size);
    return p.string();
  };
  picker.next = {make("a.txt", 10), make("b.png", 101ull * 1024 * 1024), make("c.txt", 10)};
  ChatComposer& c = open();
  static_cast<Gtk::Button&>(c.attachButton()).clicked();
  EXPECT_TRUE(runLoopUntil([&] { return screenTexts().find("Fichier trop volumineux") != std::string::npos; }));
  EXPECT_NE(screenTexts().find("Fichier trop volumineux (100 Mo maximum) : b.png"), std::string::npos);
  EXPECT_EQ(picker.documentCalls, 1);
  // One file that is too large stops the whole selection: the page does not open for the two small
  // ones either. The stored limit of 250 MiB does not raise the 100 Mo named in the message.
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(newest(), nullptr);

  // Under the limit: the page's entries reach the store with their captions.
  picker.next = {make("a.txt", 10), make("c.txt", 10)};
  static_cast<Gtk::Button&>(c.photoButton()).clicked();
  EXPECT_TRUE(runLoopUntil([&] { return pages == 1 && !state->messages(1).empty(); }));
  EXPECT_EQ(picker.galleryCalls, 1);
  EXPECT_EQ(pageTitle, state->conversations.at(1).displayTitle(1));
  EXPECT_EQ(state->messages(1)[0].text, "📎 a.txt");
}

TEST_F(ComposerTest, TheSendMediaPageAnswersItsEntries) {
  storage::testing::TempDir dir;
  std::ofstream(dir.path() / "a.txt") << "abc";
  std::ofstream(dir.path() / "b.txt") << "defg";
  ChatComposer& c = open();
  // The real page this time.
  ChatComposer::Host hooks;
  // Without a `sendMediaPage` hook the composer opens its real page. The hooks are replaced as a
  // whole, so the picker has to be given again.
  hooks.picker = &picker;
  view_->setComposerHooks(hooks);
  settle();
  // The composer is fetched anew after the hooks were changed, and the earlier reference is not
  // used any more.
  ChatComposer& real = *view_->composerView();
  (void)c;
  real._sendPicked({state::OutgoingFile::local((dir.path() / "a.txt").string()),
                    state::OutgoingFile::local((dir.path() / "b.txt").string())});
  ASSERT_TRUE(runLoopUntil([&] { return find("send-media-page") != nullptr; }));
  settle();
  const std::string texts = screenTexts();
  EXPECT_NE(texts.find("a.txt"), std::string::npos);
  EXPECT_NE(texts.find("b.txt"), std::string::npos);
  EXPECT_TRUE(zunt::testing::accessibilityFindings(*find("send-media-page")).empty());
  // Closed: nothing sent.
  static_cast<Gtk::Button*>(find("send-media-close"))->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return find("send-media-page") == nullptr; }));
  // Nothing signals that a message was not sent, so the loop gets time to deliver one before the
  // store is checked.
  for (int i = 0; i < 20; ++i) drain();
  EXPECT_EQ(newest(), nullptr);
  // Sent: the files go to the store in order.
  real._sendPicked({state::OutgoingFile::local((dir.path() / "a.txt").string())});
  ASSERT_TRUE(runLoopUntil([&] { return find("send-media-page") != nullptr; }));
  static_cast<Gtk::Switch*>(find("send-media-hd"))->set_active(true);
  static_cast<Gtk::Button*>(find("send-media-send"))->clicked();
  EXPECT_TRUE(runLoopUntil([&] { return newest() != nullptr; }));
  EXPECT_EQ(newest()->text, "📎 a.txt");
}

TEST_F(ComposerTest, PasteTakesFilesAsADropAndTextOtherwise) {
  storage::testing::TempDir dir;
  const std::string file = (dir.path() / "a.txt").string(), folder = (dir.path() / "d").string(),
                    fifo = (dir.path() / "p").string();
  std::ofstream(file) << "x";
  ::mkdir(folder.c_str(), 0700);
  ::mkfifo(fifo.c_str(), 0600);
  // Opening a pipe without a writer can block, so it must be left out by its type. The folder is
  // left out as well but is remembered, which brings up the notice checked below.
  clipboard = state::localFiles({file, folder, fifo});
  ASSERT_EQ(clipboard->files.size(), 1u);  // the pipe is skipped
  ChatComposer& c = open();
  // Text lies on the clipboard together with the files, so the empty field at the end shows that
  // the files were preferred and the text was not pasted too.
  Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text("du texte");
  key(c, GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(runLoopUntil([&] { return pages == 1; }));
  EXPECT_NE(screenTexts().find("Les dossiers ne peuvent pas être envoyés."), std::string::npos);
  EXPECT_EQ(c.text(), "");

  // No files: the text is pasted. While editing only text is pasted, files or not.
  clipboard.reset();
  key(c, GDK_KEY_v, GDK_CONTROL_MASK);
  // The same clipboard text gets a capital in an empty field, but stays "du texte" after "avant "
  // in the edit below.
  EXPECT_TRUE(runLoopUntil([&] { return c.text() == "Du texte"; }));
  clipboard = state::localFiles({file});
  c.startEdit(mine(5, "avant "));
  caretAt(c, 6);
  key(c, GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(runLoopUntil([&] { return c.text() == "avant du texte"; }));
  EXPECT_EQ(pages, 1);
}

// The clipboard channel answered by a test double.
TEST(ClipboardFiles, ReadsFilesThenAnImageUnlessTheTextIsMore) {
  engine::Messenger messenger;
  engine::MethodChannel runner(messenger, "app.brelwood.zunt/clipboard");
  engine::ValueMap reply;
  int imageCalls = 0;
  runner.setMethodCallHandler([&](const engine::MethodCall& call, std::unique_ptr<engine::MethodChannel::Result> r) {
    // The double answers "read" with whatever `reply` holds at that moment and counts any other
    // call as a request for the image, so the test can tell whether the image was fetched at all.
    if (call.method == "read") return r->success(reply);
    ++imageCalls;
    r->success(engine::ValueMap{{"png", engine::Value(engine::Bytes{0x89, 'P', 'N', 'G'})}});
  });
  state::ClipboardFiles files;
  files.listen(messenger);
  std::string text;
  const auto plain = [&]() -> engine::Task<std::string> { co_return text; };

  storage::testing::TempDir dir;
  const std::string file = (dir.path() / "a.txt").string();
  std::ofstream(file) << "x";
  reply = {{"files", engine::Value(engine::ValueList{engine::Value(file), engine::Value((dir.path()).string())})},
           {"text", engine::Value(true)},
           {"image", engine::Value(true)}};
  auto read = zunt::testing::runUntilDone(files.read(plain));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->files.size(), 1u);
  EXPECT_TRUE(read->skippedFolders);
  // All three kinds are on offer, yet the files win and the image is not even requested. The
  // directory in the list is skipped and only sets the flag.
  EXPECT_EQ(imageCalls, 0);

  reply = {{"files", engine::Value(engine::ValueList{})}, {"text", engine::Value(true)}, {"image", engine::Value(true)}};
  // Text with more than an address in it is taken as what the user meant to paste, so the read
  // gives nothing and the image is left alone. When the text is just an address, blanks aside, the
  // image counts as the content.
  text = "regarde ça https://exemple.fr";
  EXPECT_FALSE(zunt::testing::runUntilDone(files.read(plain)));
  text = "  https://exemple.fr/image.png \n";
  read = zunt::testing::runUntilDone(files.read(plain));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->files.size(), 1u);
  const std::string name = read->files[0].name();
  EXPECT_TRUE(name.starts_with("image-") && name.ends_with(".png"));
  // The name is 25 characters long: 6 for the prefix, 15 in between and 4 for the extension.
  EXPECT_EQ(name.size(), std::string("image-").size() + 15 + 4);
  EXPECT_EQ(zunt::testing::runUntilDone(read->files[0].length()), 4);

  EXPECT_TRUE(state::ClipboardFiles::onlyAddress(" data:image/png;base64,AAAA "));
  EXPECT_FALSE(state::ClipboardFiles::onlyAddress("ftp://exemple.fr"));
  EXPECT_FALSE(state::ClipboardFiles::onlyAddress("https://a.fr https://b.fr"));
  // No channel: none.
  state::ClipboardFiles unwired;
  EXPECT_FALSE(zunt::testing::runUntilDone(unwired.read(plain)));
}

// ---- a failed edit ----

TEST_F(ComposerTest, AFailedEditComesBackInEditModeOnlyWhenNothingMovedOn) {
  // The store refuses edits of messages that are not sealed: every edit here fails.
  ChatComposer& c = open();
  c.startEdit(mine(5, "avant"));
  c.setText("après");
  c._send();
  EXPECT_TRUE(runLoopUntil([&] { return c.editing().has_value(); }));
  EXPECT_EQ(c.editing()->id, 5);
  EXPECT_EQ(c.text(), "après");
  c._send();  // Enter again edits again, never posts a new message
  EXPECT_TRUE(runLoopUntil([&] { return c.editing().has_value(); }));
  // The count stays at 1, so the repeated Enter went to message 5 again instead of adding a
  // message.
  EXPECT_EQ(state->messages(1).size(), 1u);

  // What the user did meanwhile wins: typed text, a reply, another edit; a deleted message stays
  // gone.
  const api::Message edited = *state->findMessage(1, 5);
  static_cast<Gtk::Button&>(c.bannerClose()).clicked();
  c.setText("n");
  c.restoreFailedEdit(edited, "après");
  EXPECT_FALSE(c.editing());
  EXPECT_EQ(c.text(), "n");
  c.setText("");
  c._startReply(mine(7, "q"));
  c.restoreFailedEdit(edited, "après");
  EXPECT_FALSE(c.editing());
  static_cast<Gtk::Button&>(c.bannerClose()).clicked();
  api::Message deleted = edited;
  deleted.deletedAt = deleted.createdAt;
  // The deletion is recorded only in the store; `edited` is still the copy from before. The
  // composer must go by the stored message to leave this edit closed.
  state->_upsertMessage(deleted);
  c.restoreFailedEdit(edited, "après");
  EXPECT_FALSE(c.editing());
  EXPECT_EQ(c.text(), "");
}

// ---- the emoji panel ----

TEST_F(ComposerTest, EmojiPanelOpensOnRecentOnceThereAreSome) {
  ChatComposer& c = open(600, 760);
  c._toggleEmoji();
  settle();
  ASSERT_TRUE(c.emojiOpen());
  toolkit::EmojiPicker* picker = c.emojiPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(c.emojiCategory(), widgets::EmojiCategory::smileys);
  EXPECT_EQ(picker->category(), widgets::EmojiCategory::smileys);
  EXPECT_EQ(c.emojiPanel()->get_allocated_height(), 320);
  EXPECT_EQ(static_cast<toolkit::IconButton&>(c.emojiToggle()).iconName(), "keyboard");
  // The grid draws only the rows in view.
  EXPECT_GT(picker->rowsDrawn(), 0);
  EXPECT_LT(picker->rowsDrawn(), 12);
  static_cast<Gtk::Button&>(picker->tab(widgets::EmojiCategory::recent)).clicked();
  EXPECT_TRUE(picker->emptyShown());
  EXPECT_NE(screenTexts().find("Aucun emoji récent"), std::string::npos);
  // Searching in French.
  picker->search("chat");
  const auto& cells = picker->cells();
  // The picker chooses by position among the cells shown, so the search result is turned into an
  // index first. Any later search or change of category gives the positions a new meaning.
  const auto cat = std::find(cells.begin(), cells.end(), "🐱");
  ASSERT_NE(cat, cells.end());
  picker->choose(static_cast<std::size_t>(cat - cells.begin()));
  EXPECT_EQ(c.text(), "🐱");
  EXPECT_EQ(typing, 1);
  // A chosen skin tone inserts the toned sequence.
  picker->search("pouce vers le haut");
  ASSERT_FALSE(picker->cells().empty());
  EXPECT_EQ(picker->cells().front(), "👍");
  EXPECT_TRUE(picker->openTones(0));
  // The second argument picks the skin tone counted from 0, so 2 is the third, medium tone.
  picker->choose(0, 2);
  EXPECT_EQ(c.text(), "🐱👍🏽");
  drain();
  c._toggleEmoji();
  EXPECT_FALSE(c.emojiOpen());
  c._toggleEmoji();
  // Opening the panel again lands on the recent page because the choices above filled it; at the
  // first opening it was empty and the smileys came up.
  EXPECT_EQ(c.emojiCategory(), widgets::EmojiCategory::recent);
  EXPECT_EQ(c.emojiPicker()->cells().front(), "👍🏽");
  // The back request closes the panel first.
  EXPECT_TRUE(view_->onBackRequest());
  EXPECT_FALSE(c.emojiOpen());

  // 29 distinct choices keep 28, newest first.
  c._toggleEmoji();
  c.emojiPicker()->showCategory(widgets::EmojiCategory::smileys);
  for (std::size_t i = 0; i < 29; ++i) {
    c.emojiPicker()->choose(i);
    drain();
  }
  EXPECT_EQ(c.recentEmoji().size(), 28u);
  // The last of the 29 choices had index 28, so that cell comes first. The cap of 28 has pushed
  // out the oldest entries, the two emoji chosen earlier among them.
  EXPECT_EQ(c.recentEmoji().front(), c.emojiPicker()->cells()[28]);

  // Backspace of the panel takes the whole cluster; an emoji past the limit is refused.
  c.setText("a👨‍👩‍👧");
  static_cast<Gtk::Button*>(c.emojiPicker()->backspaceKey())->clicked();
  EXPECT_EQ(c.text(), "a");
  c.setText(repeat("a", 9999));
  // A flag is two code points: 9999 + 2 = 10001 is over the limit, and it is refused whole instead
  // of being cut as pasted text is. The cat is one code point and fits exactly.
  EXPECT_FALSE(c._insertEmoji("🇫🇷"));
  EXPECT_TRUE(c._insertEmoji("🐱"));

  // One pixel narrower than the first window, which was 600 wide: the panel drops from 320 to 290,
  // so the change of size lies exactly there.
  ChatComposer& narrow = open(599, 760);
  narrow._toggleEmoji();
  settle();
  EXPECT_EQ(narrow.emojiPanel()->get_allocated_height(), 290);
}

TEST_F(ComposerTest, PanelAndPillForOtherFields) {
  // As the send-media page uses them: no limit, focus back on the field.
  widgets::EmojiPill pill({Gdk::RGBA("#eeeeee"), Gdk::RGBA("#111111"), Gdk::RGBA("#555555")}, "Légende", 4, false);
  toolkit::MemoryRecentEmoji recent;
  widgets::EmojiPanel panel(pill.field(), pill.field(), widgets::EmojiCategory::smileys, std::nullopt, recent, 1000,
                            500);
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  box.pack_start(pill, Gtk::PACK_SHRINK);
  box.pack_start(panel, Gtk::PACK_SHRINK);
  layers_.show(box, 1000, 500);
  settle();
  EXPECT_EQ(panel.get_allocated_height(), 225);
  int toggles = 0;
  pill.onToggle = [&] { ++toggles; };
  pill.toggle().clicked();
  EXPECT_EQ(toggles, 1);
  pill.setEmojiOpen(true);
  EXPECT_EQ(pill.toggle().iconName(), "keyboard");
  // The pill has no limit, so the emoji chosen next brings the field to 10001 characters, where
  // the composer would refuse it.
  pill.field().get_buffer()->set_text(repeat("a", 10000));
  panel.picker().choose(0);
  EXPECT_EQ(pill.field().get_buffer()->get_char_count(), 10001);
  EXPECT_TRUE(pill.field().is_focus());
  static_cast<Gtk::Button*>(panel.picker().backspaceKey())->clicked();
  EXPECT_EQ(pill.field().get_buffer()->get_char_count(), 10000);
  EXPECT_TRUE(zunt::testing::accessibilityFindings(box).empty());
  // The box, the pill and the panel are locals and end with this body, before the teardown runs,
  // so the window has to let go of them here.
  layers_.close();
}

// ---- voice recording ----

TEST_F(ComposerTest, VoiceClipsLengthPausesAndTheLimit) {
  ChatComposer& c = open();
  c._startRecording();
  drain();
  ASSERT_TRUE(c.recording());
  EXPECT_TRUE(shown(c.recordingBar()));
  // One millisecond under half a second is still too short for a clip. It is thrown away without a
  // message even though it was finished for sending, and its file is removed.
  clock.advance(499ms);
  c._finishRecording(true);
  for (int i = 0; i < 20; ++i) drain();
  EXPECT_EQ(newest(), nullptr);  // dropped silently
  EXPECT_EQ(voiceFiles(), 0u);

  c._startRecording();
  drain();
  clock.advance(10s);
  c._pauseRecording();
  drain();
  // Ten seconds recorded would fall on a lit phase of the blink, so the dot is dark here because
  // of the pause.
  EXPECT_FALSE(c.dotShown());
  clock.advance(30s);
  c._pauseRecording();
  drain();
  clock.advance(5s);
  // The 30 s between the two pause calls do not count: 10 + 5 = 15. The second call resumes the
  // recording.
  EXPECT_EQ(c.recordingTime(), "0:15");
  EXPECT_TRUE(c.dotShown());  // 15000 mod 1000 = 0
  clock.advance(600ms);
  // 15600 ms recorded leaves 600 after whole seconds, which is in the dark part of the blink.
  EXPECT_FALSE(c.dotShown());
  c._finishRecording(true);
  EXPECT_TRUE(runLoopUntil([&] { return newest() != nullptr; }));
  EXPECT_EQ(newest()->kind, "voice");
  EXPECT_EQ(voiceFiles(), 0u);

  // At 600 s recorded, the clip sends itself.
  const std::size_t before = state->messages(1).size();
  c._startRecording();
  drain();
  clock.advance(600s);
  // No call finished this recording; reaching the limit did. Exactly one message must follow, so
  // the automatic end may not send the clip twice.
  EXPECT_FALSE(c.recording());
  EXPECT_TRUE(runLoopUntil([&] { return state->messages(1).size() == before + 1; }));
}

TEST_F(ComposerTest, VoiceRepliesFailuresAndClosing) {
  ChatComposer& c = open();
  const api::Message question = mine(7, "question ?");
  c._startReply(question);
  // Discarded: the reply stays.
  c._startRecording();
  drain();
  clock.advance(2s);
  c._finishRecording(false);
  for (int i = 0; i < 20; ++i) drain();
  EXPECT_TRUE(c.replyTo());
  // Sent: a reply, the banner gone.
  c._startRecording();
  drain();
  clock.advance(2s);
  c._finishRecording(true);
  EXPECT_TRUE(runLoopUntil([&] { return newest()->kind == "voice"; }));
  EXPECT_EQ(newest()->replyToId, 7);
  EXPECT_FALSE(c.replyTo());

  fake->permission = false;
  c._startRecording();
  EXPECT_TRUE(runLoopUntil([&] { return screenTexts().find("Accès au micro refusé") != std::string::npos; }));
  EXPECT_FALSE(c.recording());
  fake->permission = true;
  fake->startError = "source introuvable";
  c._startRecording();
  EXPECT_TRUE(runLoopUntil([&] {
    return screenTexts().find("Enregistrement impossible : source introuvable") != std::string::npos;
  }));
  EXPECT_FALSE(c.recording());
  fake->startError.clear();

  // A start that completes after finishing began starts no ticker.
  const std::size_t pending = clock.pendingTimers();
  c._startRecording();
  // Called without letting the loop run in between, so the start may still be under way when the
  // recording ends.
  c._finishRecording(false);
  for (int i = 0; i < 20; ++i) drain();
  EXPECT_EQ(clock.pendingTimers(), pending);

  // Closing the screen while recording: no file, nothing sent.
  const std::size_t held = state->messages(1).size();
  c._startRecording();
  drain();
  clock.advance(3s);
  EXPECT_EQ(voiceFiles(), 1u);
  // Destroys the screen in the middle of a recording. From here on `c` may not be used; only the
  // store and the folder are checked.
  view_.reset();
  EXPECT_TRUE(runLoopUntil([&] { return voiceFiles() == 0; }));
  EXPECT_EQ(state->messages(1).size(), held);
}

TEST_F(ComposerTest, MicrophoneGestures) {
  ChatComposer& c = open();
  // A mouse click: tap mode; a mouse press never holds.
  Gtk::Widget& mic = c.micButton();
  zunt::testing::clickAt(mic, 24, 24);
  EXPECT_TRUE(runLoopUntil([&] { return c.recording(); }));
  EXPECT_FALSE(c.holding());
  c._finishRecording(false);
  for (int i = 0; i < 20; ++i) drain();

  // A touch released at 200 ms: tap mode.
  c._holdDown(false, 500);
  clock.advance(200ms);
  c._holdUp(true);
  // A click follows the release of a button, so each gesture here calls `_tapMic` after `_holdUp`.
  // After a short touch that click starts the recording; after a hold it has to be ignored, or a
  // second recording would begin.
  c._tapMic();
  drain();
  EXPECT_TRUE(c.recording());
  EXPECT_FALSE(c.holding());
  c._finishRecording(false);
  for (int i = 0; i < 20; ++i) drain();

  // Held 2 s: hold mode from 250 ms, a clip of 1.75 s, no second recording.
  const int ticks = toolkit::hapticTicks();
  c._holdDown(false, 500);
  clock.advance(250ms);
  EXPECT_TRUE(c.holding());
  EXPECT_EQ(toolkit::hapticTicks(), ticks + 1);
  drain();
  clock.advance(1750ms);
  c._holdUp(true);
  c._tapMic();
  EXPECT_FALSE(c.recording());
  EXPECT_TRUE(runLoopUntil([&] { return newest() != nullptr && newest()->kind == "voice"; }));
  // The mouse click, the short touch and the hold make three starts. A fourth would mean that the
  // click after the hold was not ignored.
  EXPECT_EQ(fake->starts, 3);

  // Held 600 ms: dropped.
  const std::size_t held = state->messages(1).size();
  c._holdDown(false, 500);
  // Recording begins only once 250 ms have passed, so this clip is 350 ms long, below the half
  // second that a clip needs.
  clock.advance(600ms);
  c._holdUp(true);
  c._tapMic();
  for (int i = 0; i < 20; ++i) drain();
  EXPECT_EQ(state->messages(1).size(), held);

  // Sliding: 119 px keeps recording, faded to 0.2 from 96 px; 120 px discards with one tick.
  c._holdDown(false, 500);
  clock.advance(250ms);
  drain();
  // The finger went down at 500, so the slide is the distance to the left of it: 404 is 96 px, 381
  // is 119 px and 380 is 120 px. The hint is already at its faintest while the recording still
  // goes on.
  c._holdMove(500 - 96);
  EXPECT_DOUBLE_EQ(c.hintOpacity(), 0.2);
  c._holdMove(500 - 119);
  EXPECT_TRUE(c.recording());
  const int before = toolkit::hapticTicks();
  c._holdMove(500 - 120);
  EXPECT_FALSE(c.recording());
  // The tick comes with the discard, not with the moves before it, and it comes once.
  EXPECT_EQ(toolkit::hapticTicks(), before + 1);
  for (int i = 0; i < 20; ++i) drain();
  EXPECT_EQ(state->messages(1).size(), held);
}

// ---- accessibility ----

TEST_F(ComposerTest, EveryControlIsNamedAndReachable) {
  ChatComposer& c = open();
  c._startReply(mine(7, "question ?"));
  settle();
  // Comparing with an empty list, rather than asking whether the result is empty, makes a failure
  // print the findings. The same check runs for the reply banner, the emoji panel and the
  // recording bar, since each brings other controls.
  EXPECT_EQ(zunt::testing::accessibilityFindings(c), std::vector<std::string>{});
  c._toggleEmoji();
  settle();
  EXPECT_EQ(zunt::testing::accessibilityFindings(c), std::vector<std::string>{});
  c._toggleEmoji();
  c._startRecording();
  drain();
  settle();
  EXPECT_EQ(zunt::testing::accessibilityFindings(c), std::vector<std::string>{});
  c._finishRecording(false);
  for (int i = 0; i < 20; ++i) drain();
}

// ---- pictures ----

TEST_F(ComposerTest, Screenshots) {
  // Nothing is compared here; the test only writes pictures. Each theme opens a new view, but the
  // store keeps its messages, so the second pass updates messages 7 and 8 instead of adding them.
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    const std::string tone = brightness == toolkit::Brightness::light ? "light" : "dark";
    ChatComposer& c = open(720, 520);
    zunt::testing::saveScreenshot(*layers_.window, "composer-neutral-" + tone);
    c._startReply(mine(7, "Tu viens ce soir ?"));
    c.setText("Oui, vers huit heures");
    settle();
    zunt::testing::saveScreenshot(*layers_.window, "composer-replying-" + tone);
    // Eleven characters repeated 880 times make 9680, past the 9500 at which the counter is known
    // to be in its alarm style, so the picture shows it.
    c.startEdit(mine(8, repeat("long texte ", 880)));
    settle();
    zunt::testing::saveScreenshot(*layers_.window, "composer-editing-" + tone);
    static_cast<Gtk::Button&>(c.bannerClose()).clicked();
    c._startRecording();
    drain();
    clock.advance(4300ms);
    settle();
    zunt::testing::saveScreenshot(*layers_.window, "composer-recording-tap-" + tone);
    c._finishRecording(false);
    for (int i = 0; i < 20; ++i) drain();
    c._holdDown(false, 500);
    // The first 250 ms only turn the touch into a hold, which leaves one second recorded. The move
    // to 440 is a slide of 60 px, short of the 120 that discard, so the bar is still there for the
    // picture.
    clock.advance(1250ms);
    c._holdMove(440);
    settle();
    zunt::testing::saveScreenshot(*layers_.window, "composer-recording-hold-" + tone);
    c._holdUp(false);
    for (int i = 0; i < 20; ++i) drain();
    c._toggleEmoji();
    settle();
    zunt::testing::saveScreenshot(*layers_.window, "composer-emoji-" + tone);
  }
}

}  // namespace
}  // namespace zunt::screens
