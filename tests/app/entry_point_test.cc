// The entry point as the engine calls it: the root view's first frame while the account is still
// being fetched, the byte counters written when the window is hidden, not before traffic, and the
// window's return running the state's resume steps.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/json/serialize.hpp>

#include "engine/engine_host.h"
#include "engine/method_channel.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "tests/support/loop.h"
#include "testserver/test_server.h"

extern "C" void zunt_app_main(zunt::engine::EngineHost& host);

namespace zunt::testing {
namespace {

namespace fs = std::filesystem;

class Host final : public engine::EngineHost {
 public:
  Host() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    view_ = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
  }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  engine::Messenger& messenger() override { return messenger_; }
  std::string assetsPath() const override { return ""; }
  void setRootWidget(GtkWidget* root) override {
    root_ = root;
    gtk_container_add(GTK_CONTAINER(view_), root);
    gtk_widget_show(root);
  }
  GtkWidget* view() override { return view_; }

  GtkWidget* window_;
  GtkWidget* view_;
  GtkWidget* root_ = nullptr;

 private:
  std::vector<std::string> arguments_;
  engine::Messenger messenger_;
};

std::string preferencesText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EntryPoint, TheFirstFrameShowsTheSpinnerAndHidingWritesTheCountersAfterTraffic) {
  gchar* dir = g_dir_make_tmp("zunt-entry-XXXXXX", nullptr);
  const fs::path data = dir;
  g_free(dir);
  // Before anything asks GLib for the user's folders.
  g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs an X display";
  const fs::path prefsFile = data / "app.brelwood.zunt" / "shared_preferences.json";

  testserver::TestServer server;
  server.listen(0);
  g_setenv("ZUNT_SERVER_ORIGIN", server.origin().c_str(), TRUE);
  auto session = server.createAccount("alice");
  testserver::ScriptedReply slow;
  slow.method = "GET";
  slow.path = "/api/me";
  slow.body = boost::json::serialize(session.account->toJson());
  slow.delay = std::chrono::milliseconds(1500);
  server.script(slow);

  Host host;
  auto store = std::make_shared<secure_storage::MemorySecureStore>();
  runUntilDone(store->write("token", session.token));
  secure_storage::serveSecureStore(host.messenger(), store);

  zunt_app_main(host);
  ASSERT_NE(host.root_, nullptr);
  gtk_widget_show(host.window_);
  // Hidden before any byte went out (nothing has run on the loop yet): nothing to write.
  gtk_widget_hide(host.window_);
  drainLoop();
  EXPECT_EQ(preferencesText(prefsFile).find("data_usage"), std::string::npos);

  // The first frames run while the account is on its way: the spinner, never a half-built page.
  gtk_widget_show(host.window_);
  drainLoop();
  EXPECT_STREQ(gtk_stack_get_visible_child_name(GTK_STACK(host.root_)), "spinner");

  ASSERT_TRUE(runLoopUntil([&] { return std::string(gtk_stack_get_visible_child_name(GTK_STACK(host.root_))) == "app"; },
                           10000));
  gtk_widget_hide(host.window_);
  runLoopUntil([&] { return preferencesText(prefsFile).find("data_usage") != std::string::npos; }, 5000);
  EXPECT_NE(preferencesText(prefsFile).find("data_usage"), std::string::npos);

  // The real window drives the state's lifecycle: shown again, the resume steps run (the footer
  // is asked for again).
  const auto abouts = [&] {
    int count = 0;
    for (const auto& request : server.requests()) count += request.method == "GET" && request.path == "/api/about";
    return count;
  };
  const int before = abouts();
  gtk_widget_show(host.window_);
  EXPECT_TRUE(runLoopUntil([&] { return abouts() > before; }, 5000)) << "a return to the window resumes";

  std::error_code ignored;
  fs::remove_all(data, ignored);
}

}  // namespace
}  // namespace zunt::testing
