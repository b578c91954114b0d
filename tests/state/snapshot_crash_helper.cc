// A process that saves a conversation snapshot into a local store and stops at a chosen point of
// its disk work, waiting to be killed (SIGKILL) by the snapshot crash test.
//
//   snapshot_crash_helper DIR KEY64 POINT
//
// It writes a base (cursor 100) and one journal frame (cursor 101), printing "confirmed <cursor>"
// after each, then stops at POINT and prints "stopping <pid>":
//   append                 a journal frame for cursor 102 cut short, before its flush
//   compact-before-rename  a compaction's new base flushed, not renamed yet
//   compact-after-rename   a compaction's new base renamed, the journal not emptied yet
//   wipe-first, wipe-second  a wipe before its first or its second deletion
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/memory_preferences.h"
#include "plugins/secure_storage/secure_store.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace {

using namespace zunt;
namespace json = boost::json;

enum class Stop { none, fdatasync, rename, folderSync, unlinkFirst, unlinkSecond };
std::atomic<Stop> gStop{Stop::none};
std::atomic<int> gUnlinks{0};

[[noreturn]] void stopHere() {
  std::printf("stopping %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  for (;;) pause();
}

template <typename T>
T run(engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

json::object conversationJson(std::int64_t id) {
  const auto member = [](std::int64_t user) {
    return json::object{{"user_id", user}, {"username", "u" + std::to_string(user)},
                        {"display_name", "U" + std::to_string(user)}, {"joined_at", "2026-01-01T00:00:00Z"}};
  };
  return {{"id", id}, {"kind", "direct"}, {"created_at", "2026-01-01T00:00:00Z"},
          {"members", json::array{member(1), member(100 + id)}}};
}

api::Message messageOf(std::int64_t id, std::int64_t conversation) {
  return api::Message::fromJson(json::object{{"id", id},
                                             {"conversation_id", conversation},
                                             {"sender_id", 100 + conversation},
                                             {"kind", "text"},
                                             {"text", "message " + std::to_string(id)},
                                             {"created_at", "2026-01-02T10:00:00Z"},
                                             {"seq", 1}});
}

void confirmed(state::AppState& app) {
  std::printf("confirmed %lld\n", static_cast<long long>(app._cursor));
  std::fflush(stdout);
}

int crash(const std::string& dir, const std::string& key64, const std::string& point) {
  api::ApiClient api("http://127.0.0.1:9");
  platform::MemoryPreferences prefs;
  secure_storage::MemorySecureStore secure;
  run(secure.write("local_db_key", key64));
  state::PlatformServices platform;
  state::AppStateServices services{secure};
  services.platform = &platform;
  services.localStoreDirectory = dir;
  services.systemLocales = [] { return std::vector<std::string>{"fr_FR.UTF-8"}; };
  state::AppState app(api, prefs, services);
  app.me = api::Me::fromJson(
      json::object{{"id", 1}, {"email", "a@x"}, {"username", "a"}, {"display_name", "A"}, {"role", "user"}});
  run(app._ensureLocalStore());
  if (!app.localDb()) return 2;
  for (std::int64_t c = 1; c <= 20; ++c) {
    app._upsertConversation(api::Conversation::fromJson(conversationJson(c)));
    for (std::int64_t i = 1; i <= 20; ++i) app._upsertMessage(messageOf(c * 1000 + i, c));
  }
  app._cursor = 100;
  app._metaDirty = true;
  run(app._flushLocal());
  confirmed(app);
  app._upsertMessage(messageOf(1021, 1));
  app._cursor = 101;
  app._metaDirty = true;
  run(app._flushLocal());
  confirmed(app);

  if (point == "append") {
    app._upsertMessage(messageOf(1022, 1));
    app._cursor = 102;
    app._metaDirty = true;
    gStop = Stop::fdatasync;
    run(app._flushLocal());
  } else if (point == "compact-before-rename" || point == "compact-after-rename") {
    gStop = point == "compact-before-rename" ? Stop::rename : Stop::folderSync;
    run(app._compactSnapshot());
  } else if (point == "wipe-first" || point == "wipe-second") {
    gStop = point == "wipe-first" ? Stop::unlinkFirst : Stop::unlinkSecond;
    run(app.localDb()->wipe());
  }
  return 3;  // not reached: the test kills this process at its point
}

}  // namespace

// The store's disk calls pass through these; each stops the process at its point when armed.
extern "C" int fdatasync(int fd) {
  if (gStop == Stop::fdatasync) {
    // Killed in the middle of writing the frame: only a part of it reached the file.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 10) (void)::ftruncate(fd, st.st_size - 10);
    stopHere();
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
  struct stat st {};
  if (gStop == Stop::folderSync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) stopHere();
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
  if (gStop == Stop::rename) stopHere();
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int unlink(const char* path) {
  if (gStop == Stop::unlinkFirst || gStop == Stop::unlinkSecond) {
    const int done = gUnlinks++;
    if ((gStop == Stop::unlinkFirst && done == 0) || (gStop == Stop::unlinkSecond && done == 1)) stopHere();
  }
  return unlinkat(AT_FDCWD, path, 0);
}

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  return crash(argv[1], argv[2], argv[3]);
}
