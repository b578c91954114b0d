/*
 * Builds what the screen tests run on: a signed-in application state per device, and a real window
 * whose widgets are found, clicked, filled and photographed by name. A test starts a Device first
 * and then shows a page on its state in a Screen, so that the page goes before the state it refers
 * to. Lookups lay the window out first and see mapped widgets only, so a test reads what is on
 * show at that moment. The destructors run the loop dry while the objects that queued callbacks
 * may use still exist.
 */
#include "tests/screens/screens_fixture.h"

#include <boost/json/parse.hpp>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "tests/support/gui.h"
#include "toolkit/card.h"
#include "toolkit/list_tile.h"
#include "toolkit/message_bar.h"
#include "toolkit/motion.h"
#include "toolkit/text_field.h"
#include "widgets/password_field.h"
#include "widgets/theme.h"

namespace zunt::screens::testing {

Device::Device(testserver::TestServer& server, engine::Clock& c)
    : clock(c), api(server.origin()), activity(c) {}

// A device that was never started has no state to dispose. After dispose() the loop is drained
// here because the services the state refers to are members, still alive in this body.
Device::~Device() {
  if (state) {
    state->dispose();
    zunt::testing::drainLoop();
  }
}

// The recovery key that activateE2EE() yields is dropped; a test that needs it calls start() and
// activates the encryption itself.
state::AppState& Device::startWithKeys(const testserver::TestServer::Session& session) {
  start(session);
  runUntilDone(state->activateE2EE());
  return *state;
}

state::AppState& Device::start(const testserver::TestServer::Session& session) {
  // The token has to be in the secure store before init() runs, as that is how the new state
  // learns of the session.
  runUntilDone(secure.write("token", session.token));
  state::AppStateServices s{secure};
  s.clock = &clock;
  s.platform = &platform;
  s.activity = &activity;
  s.passkeys = passkeys;
  // A fixed French system, so that texts do not depend on the machine running the tests.
  s.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8", "fr", "C"}; };
  s.localStoreDirectory = dir.path();
  s.openLocalStore = openLocalStore;
  s.saveDialog = saveDialog;
  state = std::make_unique<state::AppState>(api, prefs, std::move(s));
  runUntilDone(state->init());
  runLoopUntil([this] { return state->connected; });
  runUntilDone(state->refreshE2EE());
  return *state;
}

Screen::Screen(engine::Clock& clock, int width, int height) : host(clock) {
  host.setContent(navigator);
  // The root view paints the page colour; GtkOverlay draws none of its own.
  window.get_style_context()->add_class("m3-root");
  host.get_style_context()->add_class("m3-root");
  zunt::testing::showInWindow(window, host, width, height);
}

// Pushed pages are popped one by one until pop() reports none left, then the loop runs while
// window, host and navigator are still there.
Screen::~Screen() {
  while (navigator.pop()) {
  }
  zunt::testing::drainLoop();
}

void Screen::setHome(std::unique_ptr<Gtk::Widget> page) {
  // The navigator only gets a reference; home_ owns the page. Switching the navigator first means
  // the former page is destroyed once it is no longer the home.
  navigator.setHome(*page);
  home_ = std::move(page);
  home_->show_all();
  settle();
}

namespace {

// Depth first, the first match wins. An unmapped widget of that name does not end the search, so a
// hidden twin cannot shadow the one on show.
Gtk::Widget* findIn(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name && root.get_mapped()) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* hit = findIn(*child, name)) return hit;
    }
  }
  return nullptr;
}

// Skips an unmapped widget with all its children, and ends each label with a newline.
void collectTexts(Gtk::Widget& root, std::string& out) {
  if (!root.get_mapped()) return;
  if (auto* label = dynamic_cast<Gtk::Label*>(&root)) {
    out += label->get_text();
    out += '\n';
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) collectTexts(*child, out);
  }
}

}  // namespace

Gtk::Widget* Screen::find(const std::string& name) {
  settle();
  return findIn(host, name);
}

void Screen::click(const std::string& name) {
  Gtk::Widget* widget = find(name);
  if (widget == nullptr) throw std::runtime_error("nothing to click named " + name);
  if (auto* button = dynamic_cast<Gtk::Button*>(widget)) {
    // clicked() is called in code rather than by a pointer event, so the disabled state is checked
    // by hand.
    if (!button->is_sensitive()) throw std::runtime_error(name + " is disabled");
    button->clicked();
  } else if (auto* tile = dynamic_cast<toolkit::ListTile*>(widget)) {
    tile->signalActivate().emit();
  } else if (auto* card = dynamic_cast<toolkit::Card*>(widget)) {
    card->signalActivate().emit();
  } else {
    // Any other widget gets a pointer click at its centre.
    zunt::testing::clickAt(*widget, widget->get_allocated_width() / 2, widget->get_allocated_height() / 2);
  }
  settle();
}

void Screen::type(const std::string& fieldName, const std::string& text) {
  // The entry sits one level deeper in a password field. Otherwise get() throws when the name is
  // missing or belongs to another type. The text is replaced in one go, without key events.
  if (auto* password = dynamic_cast<widgets::PasswordField*>(find(fieldName))) {
    password->field().entry().set_text(text);
  } else {
    get<toolkit::TextField>(fieldName).entry().set_text(text);
  }
  settle();
}

void Screen::settle() { zunt::testing::settle(window); }

Glib::RefPtr<Gdk::Pixbuf> Screen::shoot(const std::string& name) {
  settle();
  zunt::testing::saveScreenshot(host, name);
  return zunt::testing::renderWidget(host);
}

std::string Screen::messageBarText() {
  Gtk::Widget* bar = host.messageBars().current();
  if (bar == nullptr) return "";
  std::string out;
  collectTexts(*bar, out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Searches from the newest request back. The first match decides: if its body is not a JSON object
// the result is empty, and no older request is tried.
boost::json::object lastBody(const testserver::TestServer& server, const std::string& method, const std::string& path) {
  const auto& requests = server.requests();
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (it->method != method || it->path != path) continue;
    boost::system::error_code error;
    boost::json::value body = boost::json::parse(it->body, error);
    if (!error && body.is_object()) return body.as_object();
    break;
  }
  return {};
}

// A failed ASSERT leaves this method only, so the calling test runs on after it.
void ScreensTest::proveIdentity(Screen& screen, const std::string& code) {
  ASSERT_TRUE(waitFor([&] { return screen.find("lock-code-field") != nullptr; }));
  screen.type("lock-code-field", code);
  screen.click("lock-code-submit");
  ASSERT_TRUE(waitFor([&] { return screen.find("lock-code-field") == nullptr; }));
}

std::string textsOf(Gtk::Widget& widget) {
  std::string out;
  collectTexts(widget, out);
  return out;
}

void ScreensTest::SetUpTestSuite() {
  ASSERT_TRUE(zunt::testing::initGtk());
}

void ScreensTest::SetUp() {
  toolkit::setReduceMotion(true);
  useTheme(false);
}

// Members of a derived test are already gone here, while server, clock and theme still exist for
// the callbacks the loop runs.
ScreensTest::~ScreensTest() { zunt::testing::drainLoop(); }

void ScreensTest::useTheme(bool dark) {
  widgets::applyTheme(theme, widgets::buildTheme(dark ? toolkit::Brightness::dark : toolkit::Brightness::light,
                                                 state::AccentColor::blue, true));
}

void ScreensTest::drain() { zunt::testing::drainLoop(); }

}  // namespace zunt::screens::testing
