/*
 * Drives audio players that live in a plug-in by sending encoded method calls tagged with a player
 * id, and turns the plug-in's events back into callbacks. The factory numbers its players and
 * keeps a table from id to player, which a player joins on construction and leaves in dispose().
 * Commands go through call(), which waits for the reply and throws PlayerError on failure, while
 * "create" and "dispose" are sent without waiting. Events arrive at the factory's handler, which
 * finds the player by id and hands it the kind and value.
 */
#include "plugins/audio_player/channel_audio_player.h"

#include "engine/completer.h"

namespace zunt::audio_player {

namespace {
// Not owned, and null until setAudioPlayers() is called; whoever sets it keeps the factory alive
// for as long as it is used.
AudioPlayerFactory* gFactory = nullptr;
}  // namespace

AudioPlayerFactory* audioPlayers() { return gFactory; }
void setAudioPlayers(AudioPlayerFactory* factory) { gFactory = factory; }

class ChannelAudioPlayer final : public AudioPlayer {
 public:
  ChannelAudioPlayer(ChannelAudioPlayers& owner, std::int64_t id) : owner_(&owner), id_(id) {
    // Registered before "create" goes out, so an event sent in answer to it already finds the
    // player.
    owner.players_[id] = this;
    send("create", {});
  }
  ~ChannelAudioPlayer() override { dispose(); }

  engine::Task<void> setSource(std::string path, std::string mime) override {
    co_await call("setSource", {{"path", std::move(path)}, {"mime", std::move(mime)}});
  }
  engine::Task<void> seek(std::int64_t ms) override { co_await call("seek", {{"ms", ms}}); }
  engine::Task<void> resume() override { co_await call("resume", {}); }
  engine::Task<void> pause() override { co_await call("pause", {}); }
  engine::Task<void> setRate(double rate) override { co_await call("setRate", {{"rate", rate}}); }

  // Runs from the caller, from the destructor or from the factory's destructor, whichever comes
  // first; the null owner_ makes later runs do nothing. The message must go before owner_ is
  // cleared, since send() needs it.
  void dispose() override {
    if (!owner_) return;
    send("dispose", {});
    owner_->players_.erase(id_);
    owner_ = nullptr;
  }

  void onEvent(const std::string& kind, const engine::Value* value) {
    if (kind == "complete") {
      if (completed) completed();
      return;
    }
    if (kind == "started") {
      if (started) started();
      return;
    }
    // "complete" and "started" are handled above because they carry no value; the kinds below need
    // one.
    if (!value) return;
    if (kind == "state") {
      const std::string* name = value->get<std::string>();
      if (!name) return;
      static const std::pair<const char*, PlayerState> kStates[] = {{"stopped", PlayerState::stopped},
                                                                     {"playing", PlayerState::playing},
                                                                     {"paused", PlayerState::paused},
                                                                     {"completed", PlayerState::completed}};
      // A state name outside the table reports nothing.
      for (const auto& [text, state] : kStates)
        if (*name == text && stateChanged) stateChanged(state);
      return;
    }
    const std::int64_t* ms = value->get<std::int64_t>();
    if (!ms || *ms < 0) return;
    if (kind == "position" && positionChanged) positionChanged(*ms);
    if (kind == "duration" && durationChanged) durationChanged(*ms);
  }

 private:
  engine::Bytes encode(const std::string& method, engine::ValueMap arguments) const {
    arguments.insert(arguments.begin(), {"id", id_});
    return engine::standard_codec::encodeMethodCall({method, engine::Value(std::move(arguments))});
  }

  // Asks for no reply, so it can serve the constructor and the destructor, where nothing can be
  // awaited. Without an owner it is silent, whereas call() throws.
  void send(const std::string& method, engine::ValueMap arguments) {
    if (owner_) owner_->messenger_.send(kChannelName, encode(method, std::move(arguments)));
  }

  // A plain send rather than a MethodChannel: the plug-in's handler sits on the same messenger
  // under the same name, and a MethodChannel removes that handler when it goes.
  engine::Task<void> call(std::string method, engine::ValueMap arguments) {
    if (!owner_) throw PlayerError("lecteur fermé");
    engine::Completer<engine::Bytes> reply;
    owner_->messenger_.send(kChannelName, encode(method, std::move(arguments)),
                            [reply](engine::Bytes bytes) mutable { reply.complete(std::move(bytes)); });
    const engine::Bytes bytes = co_await reply.wait();
    // An empty reply is taken as no plug-in answering on the channel.
    if (bytes.empty()) throw PlayerError("lecteur audio absent");
    engine::MethodResponse response;
    try {
      response = engine::standard_codec::decodeResponse(bytes);
    } catch (const engine::CodecError& e) {
      throw PlayerError(e.what());
    }
    if (response.kind == engine::MethodResponse::Kind::NotImplemented) throw PlayerError("lecteur audio absent");
    if (response.kind == engine::MethodResponse::Kind::Error) throw PlayerError(response.message);
  }

  ChannelAudioPlayers* owner_;
  std::int64_t id_;
};

ChannelAudioPlayers::ChannelAudioPlayers(engine::Messenger& messenger) : messenger_(messenger) {
  messenger_.setHandler(kEventChannelName, [this](engine::Bytes message, engine::Messenger::Reply reply) {
    try {
      const engine::MethodCall call = engine::standard_codec::decodeMethodCall(message);
      if (call.method == "event") onEvent(call.arguments);
    } catch (const engine::CodecError&) {
    }
    // Replied to even when the message was malformed or of another method, so the sender is not
    // left waiting.
    if (reply) reply({});
  });
}

ChannelAudioPlayers::~ChannelAudioPlayers() {
  // The handler captures this, so it goes first. The loop then walks a copy of the table, because
  // dispose() erases from players_ and would invalidate the iteration.
  messenger_.setHandler(kEventChannelName, nullptr);
  for (auto& [id, player] : std::map(players_)) player->dispose();
}

std::unique_ptr<AudioPlayer> ChannelAudioPlayers::create() {
  return std::make_unique<ChannelAudioPlayer>(*this, nextId_++);
}

void ChannelAudioPlayers::onEvent(const engine::Value& arguments) {
  const engine::Value* id = arguments.find("id");
  const engine::Value* kind = arguments.find("kind");
  if (!id || !kind || !id->get<std::int64_t>() || !kind->get<std::string>()) return;
  const auto found = players_.find(*id->get<std::int64_t>());
  // An event may still arrive for a player already disposed; it is dropped.
  if (found == players_.end()) return;
  found->second->onEvent(*kind->get<std::string>(), arguments.find("value"));
}

}  // namespace zunt::audio_player
