// The encryption screens in a real window against the loopback server: devices with their own
// application state (each its preferences, keyring and local store), a window with the root
// view's overlays and a navigator, the application's theme in light or dark, and a fake clock.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <boost/json/object.hpp>

#include <memory>
#include <string>

#include "engine/clock.h"
#include "platform/save_dialog.h"
#include "tests/state/state_fixture.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"

namespace zunt::screens::testing {

using state::testing::ListeningServer;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// One installation of the client: its own services around one application state.
struct Device {
  Device(testserver::TestServer& server, engine::Clock& clock);
  ~Device();
  // Signs in with the session's token and runs the start-up until the socket is connected and the
  // encryption refresh has ended.
  state::AppState& start(const testserver::TestServer::Session& session);
  // Starts, then sets up the account's encryption, so that messages to and from it are sealed.
  state::AppState& startWithKeys(const testserver::TestServer::Session& session);

  engine::Clock& clock;
  api::ApiClient api;
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  state::testing::CountingPlatform platform;
  platform::ExternalActivity activity;
  // The platform's passkeys, when a test gives some; none: the desktop's (unavailable).
  platform::Passkeys* passkeys = nullptr;
  storage::testing::TempDir dir;
  // Opens the local store in place of LocalDb::open on `dir` when set (before start()).
  std::function<engine::Task<std::shared_ptr<storage::LocalDb>>()> openLocalStore;
  // The save dialog the state uses when set (before start()).
  platform::SaveDialog* saveDialog = nullptr;
  std::unique_ptr<state::AppState> state;
};

// A window holding the overlays of a root view over a navigator whose home is the page shown.
class Screen {
 public:
  explicit Screen(engine::Clock& clock, int width = 440, int height = 900);
  ~Screen();
  template <typename Page, typename... Args>
  Page& show(Args&&... args) {
    auto page = std::make_unique<Page>(std::forward<Args>(args)...);
    Page& shown = *page;
    setHome(std::move(page));
    return shown;
  }
  void setHome(std::unique_ptr<Gtk::Widget> page);
  // A descendant by widget name, in the page, the pushed pages and the dialogs; null when none.
  Gtk::Widget* find(const std::string& name);
  template <typename W>
  W& get(const std::string& name) {
    Gtk::Widget* found = find(name);
    if (found == nullptr) throw std::runtime_error("no widget named " + name);
    W* typed = dynamic_cast<W*>(found);
    if (typed == nullptr) throw std::runtime_error("widget " + name + " is of another type");
    return *typed;
  }
  // Clicks a button (through GTK's own "clicked") or activates a tap target by name.
  void click(const std::string& name);
  // Types into the entry of the text field of that name.
  void type(const std::string& fieldName, const std::string& text);
  // Lays out and draws what changed.
  void settle();
  // Saves a picture of the window under the screenshots folder; returns the picture.
  Glib::RefPtr<Gdk::Pixbuf> shoot(const std::string& name);
  // The text of every message bar shown.
  std::string messageBarText();

  Gtk::Window window;
  toolkit::OverlayHost host;
  toolkit::Navigator navigator;

 private:
  std::unique_ptr<Gtk::Widget> home_;
};

class ScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  ~ScreensTest() override;
  // The application's theme, light or dark.
  void useTheme(bool dark);
  // Runs the loop until the condition holds (the test fails after 10 s).
  bool waitFor(const std::function<bool()>& condition) { return runLoopUntil(condition); }
  // Runs whatever is ready on the loop.
  void drain();
  // Passes the identity check of a sensitive action with the account's secret code.
  void proveIdentity(Screen& screen, const std::string& code);

  ListeningServer server;
  engine::FakeClock clock;
  toolkit::ScreenTheme theme;
};

// The JSON body of the last request of that method to that path (an empty object when none).
boost::json::object lastBody(const testserver::TestServer& server, const std::string& method, const std::string& path);

// Every label text under the widget, joined by newlines (what the page says).
std::string textsOf(Gtk::Widget& widget);

}  // namespace zunt::screens::testing
