// The chat lock in a real window against the loopback server, on a fake clock: the code dialogs
// with their waits, the first and changed codes, unlocking, the locked gate, the idle relock and
// the app lock. Pictures of the dialogs and gates in both themes go to build/<tree>/screenshots.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <boost/json.hpp>

#include "crypto/chat_lock_code.h"
#include "platform/passkey_exception.h"
#include "platform/passkeys.h"
#include "tests/state/state_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/message_bar.h"
#include "toolkit/motion.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "toolkit/text_field.h"
#include "widgets/brand.h"
#include "widgets/chat_lock.h"
#include "widgets/lock_gates.h"
#include "widgets/locked_chats_idle_watch.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using state::testing::requestsTo;
using zunt::testing::runLoopUntil;
using zunt::testing::findByName;
using zunt::testing::runUntilDone;

// Neither a repeat nor a simple pattern, so the new-code dialog accepts it too. Tests that start
// with a code store its verifier on the server.
constexpr const char* kCode = "480213";

// A key press and a pointer move as the display sends them: through GDK's event queue, where the
// idle watch sees them before GTK.
void fromDisplay(Gtk::Widget& widget, GdkEventType type) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget.gobj()));
  GdkEvent* event = gdk_event_new(type);
  // The event takes over one reference to its window and drops it when freed;
  // gtk_widget_get_window only lends the pointer.
  event->any.window = GDK_WINDOW(g_object_ref(window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // Any type other than a key press is filled in as a pointer move, so pass only these two kinds.
  if (type == GDK_KEY_PRESS) {
    event->key.keyval = GDK_KEY_a;
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  } else {
    event->motion.x = 5;
    event->motion.y = 5;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  }
  // The queue takes a copy, so the original is still ours to free. Draining the loop then delivers
  // the copy before this returns.
  gdk_display_put_event(gdk_display_get_default(), event);
  gdk_event_free(event);
  zunt::testing::drainLoop();
}

// Moves the display's real pointer, so GDK itself produces the motion events. Three different
// points make sure that it moves even if it already rests on one of them: for a window at (100,
// 50) they are (110, 60), (120, 70) and (130, 80).
void movePointerOver(Gtk::Widget& widget) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget.gobj())), &x, &y);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (int step = 1; step <= 3; ++step) {
    gdk_device_warp(pointer, gdk_screen_get_default(), x + 10 * step, y + 10 * step);
    // Waits until the display has handled the warp; the 30 ms of loop after it let the resulting
    // events arrive.
    gdk_display_sync(gdk_display_get_default());
    const gint64 end = g_get_monotonic_time() + 30 * 1000;
    zunt::testing::runLoopUntil([end] { return g_get_monotonic_time() >= end; });
  }
}

// The text of the first label under `root`, or empty.
std::string firstLabel(Gtk::Widget& root) {
  // Searches depth first. Empty labels inside a container are passed over, so an empty result
  // means that no label there has text.
  if (auto* label = dynamic_cast<Gtk::Label*>(&root)) return label->get_text();
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : container->get_children())
      if (std::string text = firstLabel(*child); !text.empty()) return text;
  return {};
}

// A platform that offers the owner check and answers it as told.
struct OwnerCheck : platform::DeviceAuth, platform::Passkeys {
  std::string answer = "ok";
  // Counts calls over the object's whole life; a test compares it before and after an operation.
  int asked = 0;
  engine::Task<std::string> authenticate(std::string, std::string) override {
    ++asked;
    co_return answer;
  }
  // Says yes so that the owner check is offered.
  engine::Task<bool> available() override { co_return true; }
  engine::Task<platform::PasskeyCredential> create(boost::json::object) override {
    // There is no co_return or co_await here, so this is a plain function and throws at the call
    // itself, not when the task is awaited.
    throw platform::PasskeyException("unavailable");
  }
  engine::Task<platform::PasskeyAssertion> get(std::string, platform::Bytes, std::optional<platform::Bytes>) override {
    throw platform::PasskeyException("unavailable");
  }
};

// A call in progress, for the idle relock.
struct CallInProgress : state::IdleCallService {
  // Worked out anew at each question, so a test can start or end a call while the watch is
  // running.
  state::CallPhase phase() const override { return running ? state::CallPhase::active : state::CallPhase::idle; }
  bool running = false;
};

// Runs a chat-lock operation in the background and keeps its answer.
template <typename T>
struct Running {
  // Empty while the operation is still going, which keeps "not answered yet" apart from an answer
  // of false.
  std::optional<T> answer;
};

// Fixture for the lock dialogs. A test prepares the account and state, shows a widget under the
// overlay host, starts an operation with run() and then works the top panel through field() and
// widget(). Waits inside the dialogs follow the fake clock, so they pass only when a test advances
// it.
class ChatLockGui : public state::testing::StateTest {
 protected:
  static void SetUpTestSuite() {
    // Has to happen before the suite's first fixture is made, because the member `page` is a
    // widget and is built with the fixture.
    ASSERT_TRUE(zunt::testing::initGtk());
    setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  }

  void SetUp() override {
    // With motion reduced, tests need not advance the clock for panels to open and close.
    toolkit::setReduceMotion(true);
    useTheme(toolkit::Brightness::light);
  }

  // Takes down the host and then the window while `page` and the state still exist, and drains the
  // loop so that work queued by their closing runs before those go too.
  void TearDown() override {
    host.reset();
    window.reset();
    zunt::testing::drainLoop();
  }

  void useTheme(toolkit::Brightness brightness) {
    applyTheme(screen, buildTheme(brightness, state::AccentColor::blue, true));
  }

  // Signed in and synced once: the lock state is known.
  state::AppState& started(bool withCode) {
    session = server.createAccount("alice");
    // Stored before the sync below, which is what brings the verifier to the client.
    if (withCode) server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier(kCode);
    auto s = services();
    s.makeCalls = [this](state::CallServiceDeps) {
      auto service = std::make_unique<CallInProgress>();
      // The state owns the service; this borrowed pointer lets a test switch the call on and off,
      // and is valid as long as the state is.
      calls = service.get();
      return service;
    };
    state = std::make_unique<state::AppState>(api, prefs, s);
    api.token = session.token;
    runUntilDone(state->sync());
    // Asks for the call service once, so that `calls` is set before a test uses it.
    state->calls();
    return *state;
  }

  // Puts the content under an overlay host, which also carries the dialogs; that is why tests
  // count and find them through `host`. It runs on the fake clock, like the rest of the fixture.
  void show(Gtk::Widget& content, int width = 720, int height = 640) {
    window = std::make_unique<Gtk::Window>();
    host = std::make_unique<toolkit::OverlayHost>(clock);
    page.get_style_context()->add_class("background");
    host->setContent(content);
    zunt::testing::showInWindow(*window, *host, width, height);
  }

  void settle() { zunt::testing::settle(*window); }

  template <typename T>
  std::shared_ptr<Running<T>> run(engine::Task<T> task) {
    // Shared between the test and the background task, so the task has somewhere valid to write
    // even if the test has already ended.
    auto running = std::make_shared<Running<T>>();
    // The lambda captures nothing and takes the task and the result holder as parameters: a
    // coroutine keeps its parameters in its own frame, whereas captures would die with this
    // temporary lambda at the first suspension.
    engine::spawn(
        [](engine::Task<T> t, std::shared_ptr<Running<T>> r) -> engine::Task<void> { r->answer = co_await std::move(t); }(
            std::move(task), running),
        "operation");
    // On return either a dialog is open or the answer is already there; the operation itself may
    // still be running.
    settle();
    return running;
  }

  // Looks only in the topmost panel. It must return a reference, so a missing panel, name or type
  // throws and ends the test instead of going on with null. The reference holds as long as the
  // dialog is open.
  toolkit::TextField& field(const char* name) {
    Gtk::Widget* panel = host->topPanel();
    EXPECT_NE(panel, nullptr);
    auto* f = panel ? dynamic_cast<toolkit::TextField*>(findByName(*panel, name)) : nullptr;
    if (!f) throw std::runtime_error(std::string("no field ") + name);
    return *f;
  }
  Gtk::Widget& widget(const char* name) {
    Gtk::Widget* panel = host->topPanel();
    Gtk::Widget* w = panel ? findByName(*panel, name) : nullptr;
    if (!w) throw std::runtime_error(std::string("no widget ") + name);
    return *w;
  }

  // Types a code into the code dialog and submits it with Enter; waits for the check to end.
  void submitCode(const std::string& code) {
    toolkit::TextField& f = field("lock-code-field");
    f.entry().grab_focus();
    f.setText(code);
    // Read before Enter, because a change in this count is how a wrong code shows that its check
    // has ended: the first one takes it from 0 to 1. A right code closes the dialog instead.
    // Running out of time is not reported here, so the caller's own checks must catch it.
    const auto failures = prefs.getInt("lock_code_failures");
    zunt::testing::pressKey(f.entry(), GDK_KEY_Return);
    runLoopUntil([&] { return prefs.getInt("lock_code_failures") != failures || host->modalCount() == 0; }, 5000);
    settle();
  }

  void screenshot(const std::string& name) {
    settle();
    zunt::testing::saveScreenshot(*window, name);
  }

  toolkit::ScreenTheme screen;
  testserver::TestServer::Session session{};
  // Null until started() has run; tests that build the state themselves leave it null.
  CallInProgress* calls = nullptr;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<toolkit::OverlayHost> host;
  // Kept in the fixture so that it outlives the window and host, which TearDown resets first.
  Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
};

// One dialog stays open from the first wrong code to the right one, so the reference `f` stays
// good throughout. The fake clock makes each second of waiting exact.
TEST_F(ChatLockGui, AWrongCodeThenTheWaitsCountedDownThenTheRightCode) {
  state::AppState& app = started(true);
  show(page);
  auto verified = run(verifyIdentity(page, app));
  ASSERT_EQ(host->modalCount(), 1u);
  // The wording used when no reason is passed to verifyIdentity; with a reason the button reads
  // "Confirmer".
  EXPECT_EQ(dynamic_cast<toolkit::Button&>(widget("lock-code-submit")).labelText(), "Déverrouiller");

  submitCode("000001");
  toolkit::TextField& f = field("lock-code-field");
  // The check has ended but the clock has not moved, so neither the error nor the button's release
  // is due yet.
  EXPECT_FALSE(f.hasError()) << "the error waits one second";
  EXPECT_FALSE(widget("lock-code-submit").get_sensitive()) << "busy meanwhile";
  clock.advance(1s);
  settle();
  EXPECT_EQ(f.supportingLabel().get_text(), "Code incorrect");
  EXPECT_EQ(f.text(), "");
  EXPECT_TRUE(widget("lock-code-submit").get_sensitive());

  // Failures two to five. Each advance of one second lets the error appear and frees the field for
  // the next try.
  for (int i = 2; i <= 5; ++i) {
    submitCode("000001");
    clock.advance(1s);
    settle();
  }
  EXPECT_EQ(prefs.getInt("lock_code_failures"), 5);
  // The fifth failure starts a wait of 30 s, and the loop's last advance has already used one of
  // them.
  EXPECT_EQ(f.supportingLabel().get_text(), "Trop d'essais. Réessayez dans 29 s.");
  EXPECT_FALSE(f.entry().get_sensitive());
  screenshot("chat_lock_code_wait_light");
  useTheme(toolkit::Brightness::dark);
  screenshot("chat_lock_code_wait_dark");
  useTheme(toolkit::Brightness::light);
  clock.advance(1s);
  settle();
  EXPECT_EQ(f.supportingLabel().get_text(), "Trop d'essais. Réessayez dans 28 s.") << "counts down once a second";

  // A check during the wait counts nothing.
  f.setText(kCode);
  // clicked() runs the button's handler directly. Even the right code is not accepted during the
  // wait: the count stays at 5 and the dialog stays open.
  dynamic_cast<Gtk::Button&>(widget("lock-code-submit")).clicked();
  settle();
  EXPECT_EQ(prefs.getInt("lock_code_failures"), 5);
  EXPECT_EQ(host->modalCount(), 1u);

  // Uses up the rest: 1 + 1 + 28 makes the full 30 s.
  clock.advance(28s);
  settle();
  EXPECT_TRUE(f.entry().get_sensitive());
  EXPECT_EQ(f.supportingLabel().get_text(), "Code incorrect") << "the last error returns";

  submitCode(kCode);
  ASSERT_TRUE(runLoopUntil([&] { return verified->answer.has_value(); }));
  EXPECT_TRUE(*verified->answer);
  // Success clears both the count and the end of the wait, so the next mistake starts again from
  // one.
  EXPECT_FALSE(prefs.contains("lock_code_failures"));
  EXPECT_FALSE(prefs.contains("lock_code_wait_until"));
}

// An account without a code passes verifyIdentity at once, while confirmSensitive first has a code
// created and succeeds only when the server has stored it.
TEST_F(ChatLockGui, WithoutACodeNothingIsAskedAndSensitiveActionsCreateOne) {
  state::AppState& app = started(false);
  show(page);
  auto verified = run(verifyIdentity(page, app));
  ASSERT_TRUE(verified->answer.has_value());
  EXPECT_TRUE(*verified->answer);
  EXPECT_EQ(host->modalCount(), 0u);

  auto confirmed = run(confirmSensitive(page, app));
  ASSERT_EQ(host->modalCount(), 1u);
  ASSERT_NE(findByName(*host->topPanel(), "new-code-dialog"), nullptr);
  screenshot("chat_lock_new_code_light");

  // Invalid, too simple, mismatching: in that order, and nothing is sent.
  struct Case {
    const char* code;
    const char* repeat;
    const char* error;
  };
  // The first two rows break the matching rule as well, so they pass only if length is checked
  // before simplicity and simplicity before matching.
  const Case cases[] = {
      {"123", "999", "Le code doit comporter 4 à 12 chiffres"},
      {"1212", "9999", "Code trop simple : évitez 1111, 1234 ou 1212"},
      {"480213", "480214", "Les codes ne correspondent pas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    field("new-code-field").setText(c.code);
    field("new-code-confirm").setText(c.repeat);
    dynamic_cast<Gtk::Button&>(widget("new-code-save")).clicked();
    settle();
    EXPECT_EQ(field("new-code-confirm").supportingLabel().get_text(), c.error);
  }
  EXPECT_EQ(requestsTo(server, "PUT", "/api/me/chat-lock-code"), 0);
  screenshot("chat_lock_new_code_error_light");
  useTheme(toolkit::Brightness::dark);
  screenshot("chat_lock_new_code_error_dark");
  useTheme(toolkit::Brightness::light);
  // The whole text is refused, not filtered: dropping the letters would have left "1234".
  field("new-code-field").setText("12ab34");
  EXPECT_EQ(field("new-code-field").text(), "") << "letters never reach the field";

  // The server refuses once: the dialog stays open and usable, with the runner's error.
  server.script({.method = "PUT", .path = "/api/me/chat-lock-code", .status = 500,
                 .body = R"({"error":"server_error","message":"boom"})", .times = 1});
  field("new-code-field").setText(kCode);
  field("new-code-confirm").setText(kCode);
  dynamic_cast<Gtk::Button&>(widget("new-code-save")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return host->messageBars().current() != nullptr; }));
  settle();
  EXPECT_EQ(host->modalCount(), 1u);
  EXPECT_TRUE(widget("new-code-save").get_sensitive());
  // The client keeps no verifier that the server has not accepted, so a failed save leaves the
  // account without a code on both sides.
  EXPECT_FALSE(app.lockVerifier);

  // Nothing is typed again: the fields kept their text after the failure, and the scripted error
  // was for one request only.
  dynamic_cast<Gtk::Button&>(widget("new-code-save")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return confirmed->answer.has_value(); }));
  EXPECT_TRUE(*confirmed->answer);
  ASSERT_TRUE(app.lockVerifier);
  // Client and server hold the same verifier, and the code typed in the dialog passes against it.
  EXPECT_EQ(*app.lockVerifier, server.state().chatLocks.of(session.account->id).verifier);
  EXPECT_TRUE(crypto::ChatLockCode::check(kCode, *app.lockVerifier));
}

// Builds the state by hand instead of with started(), because the services need the owner check.
// Each row gives the platform's answer and what must follow from it.
TEST_F(ChatLockGui, WhereTheOwnerCheckIsOfferedItsAnswerDecides) {
  OwnerCheck owner;
  session = server.createAccount("alice");
  server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier(kCode);
  auto s = services();
  s.deviceAuth = &owner;
  s.passkeys = &owner;
  state = std::make_unique<state::AppState>(api, prefs, s);
  api.token = session.token;
  runUntilDone(state->sync());
  state::AppState& app = *state;
  show(page);
  struct Case {
    const char* answer;
    bool useCode;
    bool dialog;
    std::optional<bool> result;  // none: still asking
  };
  const Case cases[] = {
      {"ok", false, false, true},
      {"cancelled", false, false, false},
      {"unavailable", false, true, std::nullopt},
      {"ok", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.useCode ? " with the code" : ""));
    owner.answer = c.answer;
    const int asked = owner.asked;
    auto verified = run(verifyIdentity(page, app, std::nullopt, c.useCode));
    // The difference is taken because `asked` keeps growing from row to row. Asking for the code
    // outright must skip the owner check, even one that would say "ok".
    EXPECT_EQ(owner.asked - asked, c.useCode ? 0 : 1);
    EXPECT_EQ(host->modalCount(), c.dialog ? 1u : 0u);
    // An empty result is part of the check: with the code dialog open, the operation must not have
    // answered yet.
    EXPECT_EQ(verified->answer, c.result);
    if (c.dialog) {
      // Ends the open question, so that the next row starts without a dialog and without an
      // operation still waiting.
      host->dismissTop();
      ASSERT_TRUE(runLoopUntil([&] { return verified->answer.has_value(); }));
    }
  }
  LockedGate gate(app, "Discussions verrouillées", {}, {});
  // Whether the owner check is offered is found out asynchronously, so the gate has to be given
  // time before its buttons are looked at.
  ASSERT_TRUE(runLoopUntil([&] { return gate.deviceAuthOffered(); }));
  ASSERT_NE(findByName(gate, "locked-gate-use-code"), nullptr);
  EXPECT_TRUE(findByName(gate, "locked-gate-use-code")->get_visible()) << "the code stays at hand beside the owner check";
}

// Escape and the cancel button both end the question with false; neither leaves the operation
// waiting.
TEST_F(ChatLockGui, DismissingTheCodeDialogAnswersFalse) {
  state::AppState& app = started(true);
  show(page);
  auto escaped = run(verifyIdentity(page, app, std::string("Confirmez votre identité")));
  ASSERT_EQ(host->modalCount(), 1u);
  EXPECT_EQ(dynamic_cast<toolkit::Button&>(widget("lock-code-submit")).labelText(), "Confirmer");
  zunt::testing::pressKey(field("lock-code-field").entry(), GDK_KEY_Escape);
  ASSERT_TRUE(runLoopUntil([&] { return escaped->answer.has_value(); }));
  EXPECT_FALSE(*escaped->answer);

  auto cancelled = run(verifyIdentity(page, app));
  dynamic_cast<Gtk::Button&>(widget("lock-code-cancel")).clicked();
  ASSERT_TRUE(runLoopUntil([&] { return cancelled->answer.has_value(); }));
  EXPECT_FALSE(*cancelled->answer);
}

TEST_F(ChatLockGui, UnlockingAChatAsksTheCodeThenTellsItIsDone) {
  state::AppState& app = started(true);
  auto& chat = server.state().conversations.add({session.account->id});
  // Locks the chat through the state, so the later unlock has a real lock to remove.
  runUntilDone(app.setLocked(chat.id, true));
  ASSERT_TRUE(app.isLocked(chat.id));
  show(page);
  // unlockChat hands back no answer that run() could keep, so this wrapper gives true once it has
  // finished. It takes its arguments as parameters for the same reason as the lambda in run().
  auto done = run([](Gtk::Widget& p, state::AppState& a, std::int64_t id) -> engine::Task<bool> {
    co_await unlockChat(p, a, id);
    co_return true;
  }(page, app, chat.id));
  submitCode(kCode);
  ASSERT_TRUE(runLoopUntil([&] { return done->answer.has_value(); }));
  ASSERT_TRUE(runLoopUntil([&] { return host->messageBars().current() != nullptr; }));
  EXPECT_FALSE(app.isLocked(chat.id));
  // The stored list must be emptied too, not only the state in memory, or the lock would still be
  // on record.
  EXPECT_EQ(prefs.getStringList("locked_conversations"), std::vector<std::string>{});
  EXPECT_EQ(firstLabel(*host->messageBars().current()), "Discussion déverrouillée");
}

// The new-code dialog is the first thing changeLockCode opens; the old code is not asked for at
// this level.
TEST_F(ChatLockGui, ChangingTheCodeStoresTheNewOneAndSaysSo) {
  state::AppState& app = started(true);
  show(page);
  auto changed = run([](Gtk::Widget& p, state::AppState& a) -> engine::Task<bool> {
    co_await changeLockCode(p, a);
    co_return true;
  }(page, app));
  ASSERT_EQ(host->modalCount(), 1u);
  EXPECT_NE(findByName(*host->topPanel(), "new-code-dialog"), nullptr);
  field("new-code-field").setText("715930");
  field("new-code-confirm").setText("715930");
  // Activating the second field, as Enter does, saves without the button.
  field("new-code-confirm").entry().activate();
  ASSERT_TRUE(runLoopUntil([&] { return changed->answer.has_value(); }));
  ASSERT_TRUE(runLoopUntil([&] { return host->messageBars().current() != nullptr; }));
  EXPECT_EQ(firstLabel(*host->messageBars().current()), "Code secret modifié");
  ASSERT_TRUE(app.lockVerifier);
  EXPECT_TRUE(crypto::ChatLockCode::check("715930", *app.lockVerifier));
  // The old code must stop working, so the verifier was replaced and not merely joined by a second
  // one.
  EXPECT_FALSE(crypto::ChatLockCode::check(kCode, *app.lockVerifier));
}

// Signed in but never synced, so whether the account has a code is unknown. That must not be taken
// for "no code": the answer is false and no dialog opens.
TEST_F(ChatLockGui, NoFirstCodeIsOfferedBeforeTheLockStateIsKnown) {
  session = server.createAccount("alice");
  state = std::make_unique<state::AppState>(api, prefs, services());
  api.token = session.token;
  show(page);
  auto ensured = run(ensureLockCode(page, *state));
  ASSERT_TRUE(ensured->answer.has_value());
  EXPECT_FALSE(*ensured->answer);
  EXPECT_EQ(host->modalCount(), 0u) << "a code saved now could replace the account's own";
}

TEST_F(ChatLockGui, TheLockedAreaClosesAfterTwoIdleMinutesButNeverDuringACall) {
  state::AppState& app = started(false);
  int idles = 0;
  Gtk::Button inside("inside");
  // The watch wraps the button and is given what to do when time runs out; here that counts the
  // event and closes the area.
  LockedChatsIdleWatch watch(app, [&] { ++idles; app.closeLocks(); }, inside);
  show(watch);
  EXPECT_FALSE(watch.timing()) << "closed area: no timer";
  app.openLocks();
  EXPECT_TRUE(watch.timing());

  // The limit is 120 s. Two stretches of 119 s make 238 s in all, so the area stays open only if
  // the key press between them restarted the time.
  clock.advance(119s);
  fromDisplay(inside, GDK_KEY_PRESS);
  clock.advance(119s);
  EXPECT_EQ(idles, 0) << "a key press restarted the time";
  // A pointer move restarts it too: the display's own, with the pointer warped over the window.
  int moves = 0;
  // Returns false so that the event goes on to other handlers; the comma counts the move first.
  auto counted = inside.signal_motion_notify_event().connect([&](GdkEventMotion*) { return ++moves, false; });
  // A widget gets plain motion events only if it asks for them, and without them the count would
  // stay at 0.
  inside.add_events(Gdk::POINTER_MOTION_MASK);
  movePointerOver(inside);
  counted.disconnect();
  EXPECT_GT(moves, 0) << "the view under the pointer still gets its moves";
  clock.advance(119s);
  EXPECT_EQ(idles, 0);
  app.activityHook();
  clock.advance(119s);
  EXPECT_EQ(idles, 0) << "the state's hook restarted it";

  calls->running = true;
  // The last restart was 119 s ago, so this second reaches the limit while the call is running.
  clock.advance(1s);
  EXPECT_EQ(idles, 0) << "never during a call";
  EXPECT_TRUE(watch.timing()) << "the time starts again instead";
  calls->running = false;
  // The time began again in full at the moment the call held it back, so another 120 s are needed,
  // not just one more second.
  clock.advance(120s);
  EXPECT_EQ(idles, 1);
  EXPECT_FALSE(app.locksOpen);
  EXPECT_FALSE(watch.timing());
}

// The gate holds back its prompt only when it knows better: when the route is said not to be
// current, or the location lies outside the locked area. An unknown route or location still
// prompts.
TEST_F(ChatLockGui, TheGatePromptsAtOnceOnlyOnTheCurrentRoute) {
  state::AppState& app = started(true);
  auto& chat = server.state().conversations.add({session.account->id});
  runUntilDone(app.setLocked(chat.id, true));
  // For chat 7 this is "/c/7", the address of a locked chat.
  const std::string location = "/c/" + std::to_string(chat.id);
  struct Case {
    const char* name;
    std::optional<std::string> location;
    std::optional<bool> current;
    bool prompts;
  };
  const Case cases[] = {
      {"current route", location, true, true},
      {"no enclosing route", location, std::nullopt, true},
      {"route below another", location, false, false},
      {"location outside the locked area", std::string("/"), true, false},
      {"location unknown", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LockedGate gate(app, "Discussions verrouillées", [] {}, {[&] { return c.location; }, [&] { return c.current; }});
    show(gate);
    settle();
    EXPECT_EQ(host->modalCount(), c.prompts ? 1u : 0u);
    if (c.prompts && std::string(c.name) == "current route") {
      // The prompt would cover the gate, so it is closed before the pictures are taken.
      host->dismissTop();
      settle();
      screenshot("chat_lock_gate_light");
      useTheme(toolkit::Brightness::dark);
      screenshot("chat_lock_gate_dark");
      useTheme(toolkit::Brightness::light);
    }
    // The host and window go before the gate, a local of this round that they are showing.
    host.reset();
    window.reset();
  }
}

// The gate carries its own dialogs, so this test asks the gate for panels and does not use the
// fixture's host, show() or submitCode().
TEST_F(ChatLockGui, TheAppLockWaitsForTheLockStateThenAsksTheCode) {
  session = server.createAccount("alice");
  server.state().chatLocks.of(session.account->id).verifier = crypto::ChatLockCode::verifier(kCode);
  state = std::make_unique<state::AppState>(api, prefs, services());
  api.token = session.token;
  state::AppState& app = *state;
  app.appLocked = true;
  AppLockGate gate(app);
  window = std::make_unique<Gtk::Window>();
  zunt::testing::showInWindow(*window, gate, 720, 640);
  settle();
  EXPECT_TRUE(gate.screen().busy()) << "the attempt waits for the lock state";
  EXPECT_EQ(gate.modalCount(), 0u) << "nothing is opened without a check";
  EXPECT_TRUE(app.appLocked);
  // A second attempt while the first is waiting must be ignored; otherwise two dialogs could open
  // once the state arrives.
  gate.screen().attempt(false);
  EXPECT_EQ(gate.modalCount(), 0u) << "a tap does not start a second attempt";

  // The waiting attempt goes on by itself when the sync brings the verifier; no new tap is made.
  runUntilDone(app.sync());
  settle();
  ASSERT_EQ(gate.modalCount(), 1u) << "the verifier arrived: the code is asked";
  auto* f = dynamic_cast<toolkit::TextField*>(findByName(*gate.topPanel(), "lock-code-field"));
  ASSERT_NE(f, nullptr);
  f->entry().grab_focus();
  f->setText(kCode);
  zunt::testing::pressKey(f->entry(), GDK_KEY_Return);
  ASSERT_TRUE(runLoopUntil([&] { return !app.appLocked; }));
  // Closed here because the gate is a local and would otherwise be gone before TearDown takes the
  // window down.
  window.reset();
}

// The counterpart without a code: the app stays locked until the sync shows that there is none,
// then opens without asking anything.
TEST_F(ChatLockGui, AnAccountWithoutACodeOpensTheAppOnceItsStateIsKnown) {
  session = server.createAccount("alice");
  state = std::make_unique<state::AppState>(api, prefs, services());
  api.token = session.token;
  state::AppState& app = *state;
  app.appLocked = true;
  AppLockGate gate(app);
  window = std::make_unique<Gtk::Window>();
  zunt::testing::showInWindow(*window, gate, 720, 640);
  settle();
  zunt::testing::saveScreenshot(*window, "app_lock_screen_light");
  useTheme(toolkit::Brightness::dark);
  settle();
  zunt::testing::saveScreenshot(*window, "app_lock_screen_dark");
  EXPECT_TRUE(app.appLocked) << "no verifier yet is no proof of no code";
  runUntilDone(app.sync());
  ASSERT_TRUE(runLoopUntil([&] { return !app.appLocked; }));
  window.reset();
}

}  // namespace
}  // namespace zunt::widgets
