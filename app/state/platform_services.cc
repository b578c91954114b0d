/*
 * Supplies the desktop behaviour behind the service interface: the update query, the system
 * description and the temporary-file sweep do real work, one method stores a preference, and the
 * others complete at once. When the query or the description fails with a standard exception, the
 * result is a log line and an empty answer. Reading the system file and sweeping the temporary
 * directory run on a worker.
 */
#include "state/platform_services.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/api_client.h"
#include "engine/worker.h"
#include "platform/private_temp.h"
#include "platform/preferences.h"
#include "platform/voice_playback.h"
#include "state/client_names.h"

namespace zunt::state {

namespace json = boost::json;

engine::Task<std::optional<AppUpdate>> checkUpdateOffer(api::ApiClient& api) {
  try {
    const json::value reply = co_await api.get("/api/app/linux");
    const json::object* offer = reply.if_object();
    if (!offer) co_return std::nullopt;
    const json::value* build = offer->if_contains("build");
    const json::value* version = offer->if_contains("version");
    // An offer needs a whole-number build and a text version; the fields read further down are
    // optional and keep their defaults when absent or of another type.
    if (!build || !build->is_int64() || !version || !version->is_string()) co_return std::nullopt;
    // Only a strictly higher build counts: for this client at 87, an offer of 87 yields nothing
    // and one of 88 yields an update.
    if (build->get_int64() <= kClientBuild) co_return std::nullopt;
    AppUpdate update;
    update.version = version->get_string();
    update.build = build->get_int64();
    if (const auto* url = offer->if_contains("url"); url && url->is_string()) update.url = url->get_string();
    if (const auto* sha = offer->if_contains("sha256"); sha && sha->is_string()) update.sha256 = sha->get_string();
    if (const auto* inApp = offer->if_contains("in_app"); inApp && inApp->is_bool()) update.inApp = inApp->get_bool();
    co_return update;
  } catch (const std::exception& e) {
    g_message("mise à jour : %s", e.what());
  }
  co_return std::nullopt;
}

engine::Task<std::pair<std::string, std::string>> PlatformServices::readClientInfo() {
  try {
    std::string text = co_await engine::onWorker([] {
      std::ifstream in("/etc/os-release");
      if (!in) throw std::runtime_error("/etc/os-release illisible");
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    });
    co_return std::pair<std::string, std::string>{"", linuxName(text)};
  } catch (const std::exception& e) {
    g_warning("client: %s", e.what());
  }
  co_return std::pair<std::string, std::string>{"", ""};
}

// tellNotify takes this as an unknown zone: it sends "UTC" and leaves the quiet hours out.
engine::Task<std::optional<std::string>> PlatformServices::timeZoneName() { co_return std::nullopt; }

engine::Task<void> PlatformServices::pushUnregister() { co_return; }

engine::Task<void> PlatformServices::webPushDisable(platform::Preferences& preferences) {
  co_await preferences.setBool("web_push", false);
}

engine::Task<void> PlatformServices::appleInstallSound(std::string) { co_return; }

engine::Task<void> PlatformServices::appleClearKeyring() { co_return; }

engine::Task<bool> PlatformServices::gallerySupported() { co_return false; }

void PlatformServices::cleanVideoSources() {
  // Voice messages' playable files go with the videos: at the start (a crash's leftovers) and at
  // the end of a session.
  platform::VoicePlayback::instance().forgetFiles();
  // The lambda captures nothing because it is destroyed at the end of this statement while its
  // coroutine may still be running; a capture would dangle.
  engine::spawn(
      []() -> engine::Task<void> {
        co_await engine::onWorker([] {
          auto& temp = platform::PrivateTempDir::instance();
          temp.removeAll("zunt-video-");
          // A voice recording that a crash left behind.
          temp.removeAll("zunt-voice-");
          temp.removeAll(platform::kVoicePlayPrefix);
          temp.removeAll("zunt-share-");
        });
      }(),
      "cleanVideoSources");
}

}  // namespace zunt::state
