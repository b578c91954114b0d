// Entry point of the application library, called once by the engine on the main loop: the
// platform services in a fixed order, the REST client and the state, the root view on screen,
// then the state's initialisation, not awaited.
#include <gtkmm.h>

#include <memory>

#include "api/api_client.h"
#include "api/data_usage.h"
#include "engine/engine_host.h"
#include "engine/task.h"
#include "platform/file_preferences.h"
#include "platform/gtk_save_dialog.h"
#include "platform/push_services.h"
#include "state/share_intent_service.h"
#include "platform/system_locales.h"
#include "platform/voice_playback.h"
#include "plugins/audio_player/channel_audio_player.h"
#include "plugins/secure_storage/channel_secure_store.h"
#include "plugins/url_launcher/channel_url_launcher.h"
#include "plugins/audio_recorder/channel_audio_recorder.h"
#include "state/clipboard_files.h"
#include "state/file_drop.h"
#include "screens/e2ee_screen.h"
#include "screens/start_up.h"
#include "screens/window_lifecycle.h"
#include "screens/zunt_app.h"
#include "state/app_state.h"
#include "storage/blob_store.h"
#include "toolkit/icon.h"
#include "widgets/brand.h"

namespace {

// Created once and kept until the process ends: nothing is disposed on exit.
struct Application {
  std::unique_ptr<zunt::platform::FilePreferences> prefs;
  zunt::platform::DesktopService desktop;
  std::unique_ptr<zunt::secure_storage::ChannelSecureStore> secure;
  std::unique_ptr<zunt::url_launcher::ChannelUrlLauncher> launcher;
  std::unique_ptr<zunt::audio_player::ChannelAudioPlayers> players;
  std::unique_ptr<zunt::platform::GtkSaveDialog> saveDialog;
  std::unique_ptr<zunt::api::ApiClient> api;
  std::unique_ptr<zunt::state::AppState> state;
  std::unique_ptr<zunt::screens::ZuntApp> root;
  std::unique_ptr<zunt::screens::WindowLifecycle> windowLifecycle;
};

Application& application() {
  static auto* app = new Application;
  return *app;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void zunt_app_main(zunt::engine::EngineHost& host) {
  // 1. The bindings, before any channel, preference or lifecycle call.
  Gtk::Main::init_gtkmm_internals();
  zunt::toolkit::setIconThemeDirectory(host.assetsPath() + "/icons");
  zunt::widgets::setAssetsDirectory(host.assetsPath());
  Application& app = application();
  // 2-3. The push service (it does nothing on the desktop); no native cipher here.
  zunt::engine::spawn(zunt::platform::PushService::shared().init(), "push");
  // 4. The preferences store.
  app.prefs = std::make_unique<zunt::platform::FilePreferences>(zunt::storage::applicationSupportDirectory() /
                                                                "shared_preferences.json");
  // 5-6. The desktop service in the start language.
  zunt::engine::spawn(app.desktop.init(zunt::screens::startLanguage(*app.prefs, zunt::platform::desktopLocales())),
                      "desktop-init");
  // 7. The byte counters, before the first request.
  zunt::api::DataUsage::instance().attach(*app.prefs);
  // 8. Hiding the window writes the counters when a write is pending.
  GtkWidget* top = gtk_widget_get_toplevel(host.view());
  GtkWindow* window = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  if (window != nullptr) {
    g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       zunt::engine::spawn(zunt::api::DataUsage::instance().flush(), "data-usage-flush");
                     }),
                     nullptr);
  }
  // 9-10. The REST client, counting, and the state, with the desktop's save dialog over the window.
  app.api = std::make_unique<zunt::api::ApiClient>(zunt::api::serverUrl(), zunt::api::ApiClientOptions{.count = true});
  app.secure = std::make_unique<zunt::secure_storage::ChannelSecureStore>(host.messenger());
  app.launcher = std::make_unique<zunt::url_launcher::ChannelUrlLauncher>(host.messenger());
  zunt::url_launcher::setUrlLauncher(app.launcher.get());
  app.players = std::make_unique<zunt::audio_player::ChannelAudioPlayers>(host.messenger());
  zunt::audio_player::setAudioPlayers(app.players.get());
  // Files dragged onto the window go to the conversation screen that takes them.
  zunt::state::FileDrop::instance().listen(host.messenger());
  zunt::state::ClipboardFiles::instance().listen(host.messenger());
  // Voice messages record through the audio-recorder plug-in.
  zunt::platform::setAudioRecorderFactory([messenger = &host.messenger()] {
    return std::make_unique<zunt::audio_recorder::ChannelAudioRecorder>(*messenger);
  });
  app.saveDialog = std::make_unique<zunt::platform::GtkSaveDialog>([view = host.view()] {
    GtkWidget* parent = gtk_widget_get_toplevel(view);
    return GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr;
  });
  zunt::state::AppStateServices services{*app.secure};
  services.saveDialog = app.saveDialog.get();
  app.state = std::make_unique<zunt::state::AppState>(*app.api, *app.prefs, services);
  // The window's real state is the application's lifecycle: leaving it, coming back, focus.
  if (window != nullptr)
    app.windowLifecycle =
        std::make_unique<zunt::screens::WindowLifecycle>(*Glib::wrap(window), app.state->lifecycle());
  // Quitting pauses: the departure is noted, and the snapshot is on disk before the process ends.
  // A recovery key still on the clipboard leaves with the client, so no clipboard manager keeps it.
  if (GApplication* gapp = g_application_get_default()) {
    g_signal_connect(gapp, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) {
                       Application& running = application();
                       zunt::screens::clearCopiedRecoveryKey();
                       // No decrypted voice message stays on disk after the client.
                       zunt::platform::VoicePlayback::instance().removeFiles();
                       if (!running.state) return;
                       running.state->lifecycle().pause();
                       running.state->dispose();
                     }),
                     nullptr);
  }
  // 11. The root view on screen.
  app.root = std::make_unique<zunt::screens::ZuntApp>(*app.state, app.desktop);
  host.setRootWidget(GTK_WIDGET(app.root->widget().gobj()));
  // 12. Initialisation runs beside the first frames.
  zunt::engine::spawn(app.state->init(), "init");
  // 13. The share-intent service (nothing shares into the client on the desktop).
  zunt::state::ShareIntentService::shared().start();
}
