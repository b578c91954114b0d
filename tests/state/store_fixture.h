// The conversation store under test: a state whose account is set by hand (no server needed), the
// builders of the records the server and the snapshot carry, a fake encryption opener, a desktop
// service that records its notifications, and a blob store whose writes can fail or wait.
#pragma once

#include <boost/json.hpp>

#include <deque>
#include <string>
#include <vector>

#include "api/models/json_read.h"
#include "crypto/errors.h"
#include "e2ee/e2ee_records.h"
#include "engine/completer.h"
#include "storage/blob_store.h"
#include "storage/test_support.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {

namespace json = boost::json;

// Minutes after a fixed day, in the interface's time form.
inline std::string at(int minute) {
  return api::formatIsoTime(api::Time(std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}) +
                            std::chrono::minutes(minute));
}

inline json::object messageJson(std::int64_t id, std::int64_t conversation, std::int64_t sender, int minute = 0) {
  return {{"id", id},         {"conversation_id", conversation}, {"sender_id", sender}, {"kind", "text"},
          {"text", "m" + std::to_string(id)}, {"created_at", at(minute)}, {"seq", 1}};
}

inline api::Message message(std::int64_t id, std::int64_t conversation, std::int64_t sender, int minute = 0) {
  return api::Message::fromJson(messageJson(id, conversation, sender, minute));
}

// A sealed message of payload version `version`, still closed.
inline api::Message sealed(std::int64_t id, std::int64_t conversation, std::int64_t sender, std::int64_t version = 0,
                           std::int64_t seq = 1) {
  json::object m = messageJson(id, conversation, sender);
  m["text"] = "";
  m["seq"] = seq;
  m["e2ee"] = json::object{{"epoch", 1}, {"device_id", 1}, {"version", version}, {"ciphertext", "AA=="},
                           {"signature", "AA=="}};
  return api::Message::fromJson(m);
}

inline json::object memberJson(std::int64_t user) {
  return {{"user_id", user}, {"username", "u" + std::to_string(user)}, {"display_name", "U" + std::to_string(user)},
          {"joined_at", at(0)}};
}

inline api::Conversation conversation(std::int64_t id, std::vector<json::object> members, std::string kind = "direct",
                                      int createdMinute = 0) {
  json::array list;
  for (auto& m : members) list.push_back(std::move(m));
  return api::Conversation::fromJson(
      json::object{{"id", id}, {"kind", kind}, {"created_at", at(createdMinute)}, {"members", std::move(list)}});
}

// The encryption service's opening, answered by the test.
struct FakeOpener {
  struct Call {
    api::Message message;
    engine::Completer<std::optional<json::object>> answer;
  };
  std::deque<Call> calls;

  std::function<engine::Task<std::optional<json::object>>(api::Message)> bind() {
    return [this](api::Message m) -> engine::Task<std::optional<json::object>> {
      return waitFor(this, std::move(m));
    };
  }
  static engine::Task<std::optional<json::object>> waitFor(FakeOpener* self, api::Message m) {
    self->calls.push_back(Call{std::move(m), {}});
    const engine::Completer<std::optional<json::object>> answer = self->calls.back().answer;
    co_return co_await answer.wait();
  }
};

struct Notified {
  std::int64_t messageId = 0;
  bool held = false;
  bool isPrivate = false;
};

struct RecordingDesktop : DesktopService {
  std::vector<Notified> shown;
  void notifyMessage(const api::Message& message, const api::Conversation* conversation, bool isPrivate, bool,
                     const std::string&) override {
    shown.push_back({message.id, conversation != nullptr, isPrivate});
  }

  // The people and reaction notifications, and whether the user is looking.
  struct Reaction {
    std::int64_t conversationId;
    std::string title, body;
  };
  struct Block {
    std::int64_t userId;
    std::string name;
    bool blocked, isPrivate;
  };
  std::vector<Reaction> reactions;
  std::vector<Block> blocks;
  std::vector<std::int64_t> requests, accepted, cleared;
  bool looking = true;
  void notifyReaction(std::int64_t id, const std::string& title, const std::string& body, bool, const std::string&) override {
    reactions.push_back({id, title, body});
  }
  void notifyBlockStatus(std::int64_t user, const std::string& name, bool blocked, bool isPrivate, bool) override {
    blocks.push_back({user, name, blocked, isPrivate});
  }
  void notifyContactAccepted(const api::UserInfo& user, bool, bool) override { accepted.push_back(user.id); }
  void notifyContactRequest(const api::UserInfo& sender, bool, bool) override { requests.push_back(sender.id); }
  void clearConversation(std::int64_t id) override { cleared.push_back(id); }
  bool userIsLooking() const override { return looking; }
};

// Blobs in memory whose writes can be made to fail or to wait for the test.
class ControlledBlobStore final : public storage::BlobStore {
 public:
  explicit ControlledBlobStore(storage::testing::MemoryBlobStore& inner) : inner_(inner) {}
  engine::Task<std::optional<storage::Bytes>> read(std::string name) override { return inner_.read(std::move(name)); }
  engine::Task<void> write(std::string name, storage::Bytes bytes) override { return writeImpl(this, std::move(name), std::move(bytes)); }
  engine::Task<void> remove(std::string name) override { return inner_.remove(std::move(name)); }
  engine::Task<std::int64_t> length(std::string name) override { return inner_.length(std::move(name)); }
  engine::Task<std::vector<std::string>> keys() override { return inner_.keys(); }
  engine::Task<void> clear() override { return inner_.clear(); }
  engine::Task<void> removeLeftovers() override { co_return; }
  std::string location() const override { return inner_.location(); }

  static engine::Task<void> writeImpl(ControlledBlobStore* self, std::string name, storage::Bytes bytes) {
    if (self->hold && name != "_key") {
      const engine::Signal gate = *self->hold;
      co_await gate.wait();
    }
    if (self->failWrites && name != "_key") throw std::runtime_error("disque plein");
    self->written.push_back(name);
    co_await self->inner_.write(std::move(name), std::move(bytes));
  }

  bool failWrites = false;
  std::optional<engine::Signal> hold;
  std::vector<std::string> written;

 private:
  storage::testing::MemoryBlobStore& inner_;
};

class StoreTest : public StateTest {
 protected:
  // The state's last flush writes into `blobs`, which goes before the base class would dispose it.
  ~StoreTest() override { disposeState(); }

  // A state signed in as user `me` without asking the server, over a local store in memory.
  AppState& signedInState(std::int64_t meId = 1) {
    makeState();
    state->me = api::Me::fromJson(json::object{{"id", meId}, {"email", "a@x"}, {"username", "me"},
                                               {"display_name", "Me"}, {"role", "user"}});
    return *state;
  }

  AppState& makeState() {
    AppStateServices s = services();
    s.desktop = &desktop;
    s.openLocalStore = [this]() -> engine::Task<std::shared_ptr<storage::LocalDb>> { return openMemoryStore(this); };
    s.makeCalls = makeCalls;
    state = std::make_unique<AppState>(api, prefs, std::move(s));
    state->storeLog = [this](const std::string& line) { logs.push_back(line); };
    if (fakeOpener) state->opener = opener.bind();
    return *state;
  }

  // Signed in against the loopback server as `account` (its token in the keyring), started.
  AppState& startedState() {
    makeState();
    runUntilDone(state->init());
    // The link's "ready" starts a sync of its own: it has run before the test goes on.
    zunt::testing::runLoopUntil([this] { return state->connected; });
    settle();
    return *state;
  }

  static engine::Task<std::shared_ptr<storage::LocalDb>> openMemoryStore(StoreTest* self) {
    auto store = std::make_unique<ControlledBlobStore>(self->blobs);
    self->controlled = store.get();
    co_return co_await storage::LocalDb::openOn(std::move(store), self->prefs, self->secure, true, self->clock);
  }

  bool logged(const std::string& text) const {
    for (const std::string& line : logs)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::int64_t> ids(std::int64_t conversationId) const {
    std::vector<std::int64_t> out;
    for (const api::Message& m : state->messages(conversationId)) out.push_back(m.id);
    return out;
  }

  bool fakeOpener = true;
  // The call service the next state builds; empty: the idle one.
  CallServiceFactory makeCalls;
  ControlledBlobStore* controlled = nullptr;
  FakeOpener opener;
  RecordingDesktop desktop;
  storage::testing::MemoryBlobStore blobs;
  std::vector<std::string> logs;
};

}  // namespace zunt::state::testing
