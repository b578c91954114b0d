// The attachments share of the state against the loopback server: alice signed in on the client,
// bob sending her files from his own REST client, a conversation of the two on both sides, the
// media area's services scripted.
#pragma once

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "files/file_cipher.h"
#include "files/file_stream.h"
#include "platform/save_dialog.h"
#include "storage/local_db.h"
#include "tests/state/store_fixture.h"

namespace zunt::state::testing {

// Posters and a gallery as the test says; everything else as the desktop does it.
struct ScriptedMedia : MediaServices {
  ScriptedMedia() : MediaServices(&temp) {}
  storage::testing::TempDir tempRoot;
  platform::PrivateTempDir temp{tempRoot.path()};

  struct ScriptedGallery : Gallery {
    bool isSupported = true;
    std::vector<std::string> names;
    std::vector<files::Bytes> contents;
    std::vector<GalleryResult> answers;  // taken in order; `added` when none is left
    std::vector<bool> failures;          // taken in order; no failure when none is left
    engine::Task<bool> supported() override { co_return isSupported; }
    engine::Task<GalleryResult> add(std::string name, std::string, files::ByteStreamPtr stream) override {
      if (!failures.empty()) {
        const bool fail = failures.front();
        failures.erase(failures.begin());
        if (fail) throw std::runtime_error("galerie pleine");
      }
      contents.push_back(co_await files::readAll(*stream));
      names.push_back(name);
      if (answers.empty()) co_return GalleryResult::added;
      const GalleryResult answer = answers.front();
      answers.erase(answers.begin());
      co_return answer;
    }
  };

  std::optional<VideoPosterData> poster;
  int posterCalls = 0;
  ScriptedGallery scriptedGallery;

  Gallery& gallery() override { return scriptedGallery; }
  bool makes = true;
  bool makesPosters() const override { return makes; }
  engine::Task<std::optional<VideoPosterData>> videoPosterFromSource(std::string) override {
    ++posterCalls;
    co_return poster;
  }
  engine::Task<std::optional<VideoPosterData>> videoPosterFromBytes(files::ByteSlice, std::string) override {
    ++posterCalls;
    co_return poster;
  }
};

// The save dialog: answers a path (or cancels) and keeps what a whole save hands it.
struct ScriptedDialog : platform::SaveDialog {
  std::optional<std::string> path;
  bool cancel = false;
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> saved;
  engine::Task<bool> save(std::string name, std::vector<std::uint8_t> bytes) override {
    names.push_back(name);
    if (cancel) co_return false;
    saved.push_back(std::move(bytes));
    co_return true;
  }
  engine::Task<std::optional<std::string>> choosePath(std::string name) override {
    names.push_back(name);
    if (cancel) co_return std::nullopt;
    co_return path;
  }
};

inline files::Bytes patterned(std::size_t size, std::uint8_t seed = 1) {
  files::Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

class AttachmentsTest : public StoreTest {
 protected:
  AttachmentsTest() {
    alice = signedIn("alice");
    bob = server.createAccount("bob");
    conversationId = server.state().conversations.add({alice.account->id, bob.account->id}).id;
    bobApi.token = bob.token;
  }
  // The state goes first: its last save writes into the blobs and services declared after it.
  ~AttachmentsTest() override {
    if (state) {
      state->dispose();
      zunt::testing::drainLoop();
      state.reset();
    }
  }

  // Signed in as alice with the conversation held.
  AppState& start() {
    AppStateServices services = StoreTest::services();
    services.desktop = &desktop;
    services.media = &media;
    services.saveDialog = &dialog;
    services.openLocalStore = [this]() -> engine::Task<std::shared_ptr<storage::LocalDb>> {
      return openMemoryStore(this);
    };
    state = std::make_unique<AppState>(api, prefs, std::move(services));
    state->storeLog = [this](const std::string& line) { logs.push_back(line); };
    state->opener = opener.bind();
    runUntilDone(state->init());
    settle();
    AppState& s = *state;
    s.conversations.insert_or_assign(
        conversationId, conversation(conversationId, {memberJson(alice.account->id), memberJson(bob.account->id)}));
    return s;
  }

  // A file bob sent into the conversation; its attachment record with the key.
  api::AttachmentRef fromBob(const files::Bytes& plain, std::string name, std::string mime) {
    const files::Bytes key = crypto::randomBytes(32);
    auto source = std::make_shared<files::BytesSource>(plain);
    const boost::json::object reply = runUntilDone(bobApi.uploadSealedStream(
        conversationId, AppState::uploadCategory(mime, false),
        static_cast<std::int64_t>(files::sealedSize(plain.size())),
        [key, source] { return files::sealStream(key, source); }));
    api::AttachmentRef a;
    a.id = reply.at("id").as_int64();
    a.name = std::move(name);
    a.mime = std::move(mime);
    a.size = static_cast<std::int64_t>(plain.size());
    a.key = crypto::base64Encode(key);
    return a;
  }

  // Holds a message of bob's carrying the attachments, created `minute` minutes into the day.
  api::Message hold(std::int64_t id, std::vector<api::AttachmentRef> attachments, int minute = 0,
                    std::optional<std::int64_t> sender = std::nullopt) {
    boost::json::object m = messageJson(id, conversationId, sender.value_or(bob.account->id), minute);
    boost::json::array list;
    for (const auto& a : attachments) list.push_back(a.toJson());
    m["attachments"] = std::move(list);
    api::Message message = api::Message::fromJson(m);
    state->_upsertMessage(message);
    return message;
  }

  std::shared_ptr<storage::LocalDb> db() { return state->localDb(); }

  // Requests to a path, any method.
  int requestsFor(const std::string& path) const {
    int n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  testserver::AttachmentStore& serverFiles() { return server.state().attachments; }

  testserver::TestServer::Session alice{}, bob{};
  std::int64_t conversationId = 0;
  api::ApiClient bobApi{server.origin()};
  ScriptedMedia media;
  ScriptedDialog dialog;
};

}  // namespace zunt::state::testing
