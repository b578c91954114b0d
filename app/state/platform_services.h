// The desktop services around the application state: update offers, the client's own
// description, the push services (mobile only: here they complete at once without effect), the
// gallery and temporary videos of the media area, and the desktop call integration.
//
// The state calls them through this one interface so that tests count and script them; the base
// class is what the desktop does. The areas that own them (notifications, media, calls) override
// what they build.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/task.h"
#include "state/call_service.h"

namespace zunt::api {
class ApiClient;
}
namespace zunt::platform {
class Preferences;
}

namespace zunt::state {

// This client, as it reports itself.
inline constexpr const char* kClientVersion = "2.3.2";
inline constexpr std::int64_t kClientBuild = 87;

// An offered update.
struct AppUpdate {
  std::string version;
  std::int64_t build = 0;
  std::string url;
  std::string sha256;
  bool inApp = false;
};

// What the desktop call integration shows of the current call.
struct CallPlatformUpdate {
  std::optional<Call> call;
  std::string language;
  std::optional<std::string> outcome;
  std::string title;
  CallPhase phase = CallPhase::idle;
  bool viewVisible = true;
  bool privatePreviews = false;
  bool speakerOn = false;
  bool videoShown = false;
  bool resumed = true;
};

// The newest offer of GET "/api/app/linux" when its build is above this client's; none for no
// offer and for every failure.
engine::Task<std::optional<AppUpdate>> checkUpdateOffer(api::ApiClient& api);

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  // ---- updates and the client's description ----
  virtual engine::Task<std::optional<AppUpdate>> checkUpdate(api::ApiClient& api) { return checkUpdateOffer(api); }
  // (model, system): no model on the desktop; the distribution's name from "/etc/os-release".
  virtual engine::Task<std::pair<std::string, std::string>> readClientInfo();
  // The time zone's name; the desktop reports none.
  virtual engine::Task<std::optional<std::string>> timeZoneName();

  // ---- push services: nothing to register with on the desktop ----
  virtual void pushRegister(api::ApiClient&) {}
  virtual engine::Task<void> pushUnregister();
  virtual void webPushRefresh() {}
  // Preference "web_push" = false.
  virtual engine::Task<void> webPushDisable(platform::Preferences& preferences);
  virtual engine::Task<void> appleInstallSound(std::string sound);
  virtual engine::Task<void> appleClearKeyring();

  // ---- media ----
  virtual engine::Task<bool> gallerySupported();
  // Deletes leftover decrypted videos and voice files; nobody waits for it and it never fails.
  virtual void cleanVideoSources();

  // ---- the desktop call integration ----
  virtual void callPlatformUpdate(const CallPlatformUpdate&) {}
  std::function<void(bool)> onPictureInPicture;
  std::function<void()> onHangUp;
  std::function<void(const std::string& callId)> telecomEnd;
  std::function<void(const std::string& callId, bool on)> telecomSpeaker;
};

}  // namespace zunt::state
