/*
 * Starts a PulseAudio daemon whose home, runtime folder and socket all lie in one temporary
 * folder, then watches for the socket file. A missing folder or program ends the constructor early
 * with `ready_` still false. The destructor stops the daemon before it deletes the folder.
 */
#include "tests/support/sound_server.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>

namespace zunt::testing {

SoundServer::SoundServer() {
  gchar* dir = g_dir_make_tmp("zunt-sound-XXXXXX", nullptr);
  if (dir == nullptr) return;
  dir_ = dir;
  g_free(dir);
  socket_ = dir_ + "/native";
  gchar* daemon = g_find_program_in_path("pulseaudio");
  if (daemon == nullptr) return;
  const std::string program = daemon;
  g_free(daemon);
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--system=no", "--log-target=stderr",
                               "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                               "--load=module-null-sink sink_name=quiet",
                               "--load=module-null-source source_name=silence"},
      std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", dir_},
                                                        {"HOME", dir_},
                                                        {"PULSE_RUNTIME_PATH", dir_ + "/pulse"},
                                                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  // The socket file is the sign of readiness: looked for every 20 ms, for about five seconds, so a
  // daemon that dies at once costs the full wait.
  const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until && !std::filesystem::exists(socket_)) g_usleep(20000);
  ready_ = std::filesystem::exists(socket_);
}

SoundServer::~SoundServer() {
  if (daemon_) {
    daemon_->terminate();
    daemon_->waitExit(3000);
  }
  // With an error code, remove_all reports a file it cannot delete without throwing out of the
  // destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace zunt::testing
