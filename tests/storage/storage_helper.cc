// A separate process for the storage tests: it reaches the keyring through the secure-storage
// plug-in the way the application does, or writes to a local store until the test kills it.
//
//   storage_helper token-write TOKEN | token-read | token-clear
//   storage_helper token-write -            the token read from standard input (kept off the
//                                           command line, which every local user can read)
//   storage_helper secret-read KEY          prints "value:<text>", "none", "locked" or "unavailable"
//   storage_helper secrets-write            stores each line "KEY VALUE" of the standard input
//   storage_helper lock                     locks the keyring's default collection
//   storage_helper crash-write DIR KEY64    writes conv/5 = {"v":"old"}, then {"v":"new"} but stops
//                                           before the rename and waits to be killed
#include <fcntl.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <cstdio>
#include <iostream>

#include "platform/memory_preferences.h"
#include "engine/method_channel.h"
#include "plugins/secure_storage/channel_secure_store.h"
#include "plugins/secure_storage/libsecret_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "storage/local_db.h"
#include "storage/token_store.h"

namespace {

std::atomic<bool> gStopBeforeRename{false};

template <typename T>
T run(zunt::engine::Task<T> task) {
  task.start();
  while (!task.done()) g_main_context_iteration(nullptr, TRUE);
  return task.result();
}

int secretRead(zunt::secure_storage::SecureStore& store, const std::string& key) {
  try {
    auto value = run(store.read(key));
    std::cout << (value ? "value:" + *value : std::string("none")) << std::endl;
  } catch (const zunt::secure_storage::SecureStoreError& e) {
    const bool locked = e.reason() == zunt::secure_storage::SecureStoreError::Reason::locked;
    std::cout << (locked ? "locked" : "unavailable") << std::endl;
    std::cerr << e.what() << std::endl;
  }
  return 0;
}

int lockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  SecretCollection* collection =
      service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                                 &error)
              : nullptr;
  GList* objects = collection ? g_list_append(nullptr, collection) : nullptr;
  const bool ok = collection && secret_service_lock_sync(service, objects, nullptr, nullptr, &error) >= 0 && !error;
  if (!ok) std::cerr << "lock: " << (error ? error->message : "no default collection") << std::endl;
  g_list_free(objects);
  if (collection) g_object_unref(collection);
  if (service) g_object_unref(service);
  if (error) g_error_free(error);
  return ok ? 0 : 1;
}

int crashWrite(const std::string& dir, const std::string& key64) {
  zunt::platform::MemoryPreferences prefs;
  zunt::secure_storage::MemorySecureStore keyring;
  run(keyring.write("local_db_key", key64));
  auto db = run(zunt::storage::LocalDb::open(prefs, keyring, {.create = false, .directory = dir}));
  if (!db) return 2;
  run(db->writeJson("conv/5", boost::json::object{{"v", "old"}}));
  gStopBeforeRename = true;
  run(db->writeJson("conv/5", boost::json::object{{"v", "new"}}));
  return 3;  // not reached: the test kills this process before the rename
}

}  // namespace

// The file store renames through this: the crash test stops here, between the flushed temporary
// file and its rename, and kills the process.
extern "C" int rename(const char* from, const char* to) {
  if (gStopBeforeRename) {
    std::printf("renaming %d %s\n", static_cast<int>(getpid()), from);
    std::fflush(stdout);
    for (;;) pause();
  }
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 64;
  const std::string& command = args[0];
  if (command == "crash-write" && args.size() == 3) return crashWrite(args[1], args[2]);
  if (command == "lock") return lockDefaultCollection();

  // The application's road to the keyring: the plug-in's channel on the engine's messenger.
  zunt::engine::Messenger messenger;
  zunt::secure_storage::serveSecureStore(messenger, std::make_shared<zunt::secure_storage::LibsecretStore>());
  zunt::secure_storage::ChannelSecureStore store(messenger);
  zunt::platform::MemoryPreferences prefs;
  using zunt::storage::TokenStore;
  if (command == "secret-read" && args.size() == 2) return secretRead(store, args[1]);
  if (command == "secrets-write") {
    std::string key, value;
    while (std::cin >> key >> value) run(store.write(key, value));
    return 0;
  }
  if (command == "token-write" && args.size() == 2) {
    std::string token = args[1];
    if (token == "-" && !std::getline(std::cin, token)) return 64;
    run(TokenStore::write(prefs, store, token));
    return 0;
  }
  if (command == "token-read") {
    const auto token = run(TokenStore::read(prefs, store));
    std::cout << token.value_or("<none>") << std::endl;
    return 0;
  }
  if (command == "token-clear") {
    run(TokenStore::clear(prefs, store));
    return 0;
  }
  return 64;
}
