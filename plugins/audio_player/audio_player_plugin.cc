/*
 * Answers audio player calls by driving one GStreamer playbin per player id, and reports back with
 * "event" calls on a separate channel. A message is decoded, handle finds the player and acts on
 * its pipeline, and onBusMessage turns what the pipeline posts into replies and events. The reply
 * to setSource is held in pendingSource until preroll, an error, a newer source or disposal
 * settles it. Seeks and rates given before preroll are kept and applied when it completes. The pad
 * probe runs on a streaming thread, so the flag it shares with the rest is atomic.
 */
#include "plugins/audio_player/audio_player_plugin.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "plugins/audio_player/channel_audio_player.h"

namespace zunt::audio_player {
namespace {

using engine::MethodResponse;
using engine::Value;
using engine::ValueMap;

constexpr guint kPositionEveryMs = 200;
// playbin's flags: audio with its own volume, nothing of video or subtitles.
constexpr guint kAudioOnlyFlags = 0x2 | 0x10;

void respond(const engine::Messenger::Reply& reply, const MethodResponse& response) {
  if (reply) reply(engine::standard_codec::encodeResponse(response));
}

struct Server;

struct Player {
  // The server owns the player through its map, so this back pointer stays valid for the player's
  // life.
  Server* server = nullptr;
  std::int64_t id = 0;
  GstElement* playbin = nullptr;
  guint busWatch = 0;
  guint positionTimer = 0;
  double rate = 1.0;
  bool ready = false;  // prerolled on a source
  bool playing = false;
  // Only the latest early seek counts. It survives setSource, so a seek made before any source
  // still applies.
  std::optional<std::int64_t> pendingSeek;
  // Set at each resume; the sink's first buffer after it is reported once ("started").
  std::atomic<bool> awaitingBuffer{false};
  // Whoever answers this must also clear it, or a later bus message would answer the same call
  // twice.
  engine::Messenger::Reply pendingSource;

  ~Player();
  void emit(const char* kind, Value value = {});
  void seekTo(std::int64_t ms);
  std::int64_t position() const;
  void startTimer();
  void stopTimer();
};

struct Server {
  engine::Messenger* messenger = nullptr;
  AudioPlayerOptions options;
  std::map<std::int64_t, std::unique_ptr<Player>> players;
};

// The value stays null for kinds that carry nothing, such as "started" and "complete".
void Player::emit(const char* kind, Value value) {
  ValueMap args{{"id", id}, {"kind", kind}, {"value", std::move(value)}};
  server->messenger->send(kEventChannelName, engine::standard_codec::encodeMethodCall({"event", Value(std::move(args))}));
}

// Milliseconds, or 0 while the pipeline cannot tell: 1,500,000,000 ns gives 1500.
std::int64_t Player::position() const {
  gint64 ns = 0;
  if (!gst_element_query_position(playbin, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
  return ns / GST_MSECOND;
}

// The rate travels with the seek, so a change of speed is also made by seeking. The flush drops
// sound already queued at the old position or speed, and a negative position becomes 0.
void Player::seekTo(std::int64_t ms) {
  gst_element_seek(playbin, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                   GST_SEEK_TYPE_SET, std::max<std::int64_t>(ms, 0) * GST_MSECOND, GST_SEEK_TYPE_NONE, -1);
}

void Player::startTimer() {
  // A second resume while playing must not add a second timer, whose id would then be lost.
  if (positionTimer) return;
  positionTimer = g_timeout_add(
      kPositionEveryMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Player*>(data);
        self->emit("position", Value(self->position()));
        return G_SOURCE_CONTINUE;
      },
      this);
}

void Player::stopTimer() {
  // The callback keeps its source alive, so the id stays valid until this removal; the zero lets
  // startTimer arm it again.
  if (positionTimer) g_source_remove(positionTimer);
  positionTimer = 0;
}

// The timer and the bus watch hold a raw pointer to this player, so they go first. A caller still
// waiting for its source gets an answer, and the pipeline must reach NULL, with its streaming
// threads stopped, before its last reference is dropped.
Player::~Player() {
  stopTimer();
  if (busWatch) g_source_remove(busWatch);
  if (pendingSource) respond(pendingSource, MethodResponse::error("disposed", "lecteur fermé"));
  if (playbin) {
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
  }
}

gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* player = static_cast<Player*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE: {
      // A flushing seek prerolls again and posts another ASYNC_DONE. Without this guard a rate of
      // 2.0 would cause a new seek to 0 each time, without end.
      if (!player->ready) {
        player->ready = true;
        gint64 ns = 0;
        if (gst_element_query_duration(player->playbin, GST_FORMAT_TIME, &ns) && ns > 0)
          player->emit("duration", Value(std::int64_t(ns / GST_MSECOND)));
        // A fresh pipeline already stands at 0 with rate 1.0 and needs no seek. A kept seek of 600
        // goes to 600; a rate of 2.0 alone seeks to 0 just to take effect.
        if (player->pendingSeek || player->rate != 1.0) player->seekTo(player->pendingSeek.value_or(0));
        player->pendingSeek.reset();
        if (player->pendingSource) {
          respond(player->pendingSource, MethodResponse::success(Value()));
          player->pendingSource = nullptr;
        }
      }
      break;
    }
    case GST_MESSAGE_APPLICATION: {
      const GstStructure* s = gst_message_get_structure(message);
      // Posted by the probe in makePlayer; the name tells it from other application messages.
      if (s && gst_structure_has_name(s, "zunt-first-buffer")) player->emit("started");
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED: {
      gint64 ns = 0;
      if (gst_element_query_duration(player->playbin, GST_FORMAT_TIME, &ns) && ns > 0)
        player->emit("duration", Value(std::int64_t(ns / GST_MSECOND)));
      break;
    }
    case GST_MESSAGE_EOS: {
      // Stops at the end and keeps the source: the next resume plays from the start.
      player->stopTimer();
      player->playing = false;
      gint64 ns = 0;
      if (gst_element_query_duration(player->playbin, GST_FORMAT_TIME, &ns) && ns > 0)
        player->emit("duration", Value(std::int64_t(ns / GST_MSECOND)));
      // Paused before the rewind, since a pipeline still playing would sound again from the start
      // after the flush.
      gst_element_set_state(player->playbin, GST_STATE_PAUSED);
      player->seekTo(0);
      // Sent before "complete", so a listener that reacts to the end has already been told of the
      // rewound position.
      player->emit("position", Value(std::int64_t(0)));
      player->emit("complete");
      player->emit("state", Value("completed"));
      break;
    }
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      // Copied, because the message belongs to the GError freed on the next line.
      const std::string text = error ? error->message : "erreur de lecture";
      if (error) g_error_free(error);
      g_message("lecteur audio : %s", text.c_str());
      player->stopTimer();
      player->playing = false;
      player->ready = false;
      gst_element_set_state(player->playbin, GST_STATE_NULL);
      // Before preroll the error becomes the answer to setSource; later there is no call to answer
      // and only the "stopped" event tells of it.
      if (player->pendingSource) {
        respond(player->pendingSource, MethodResponse::error("source", text));
        player->pendingSource = nullptr;
      }
      player->emit("state", Value("stopped"));
      break;
    }
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

// Returns null with error filled in when an element is missing; the early returns leave the
// cleanup to ~Player.
std::unique_ptr<Player> makePlayer(Server& server, std::int64_t id, std::string& error) {
  auto player = std::make_unique<Player>();
  player->server = &server;
  player->id = id;
  player->playbin = gst_element_factory_make("playbin", nullptr);
  if (!player->playbin) {
    error = "playbin absent";
    return nullptr;
  }
  // The factory returns a floating reference. Taking it over gives the player one of its own,
  // which its destructor releases.
  gst_object_ref_sink(player->playbin);
  GError* parseError = nullptr;
  // TRUE exposes the unlinked pad of the description on the bin, where it is found below as
  // "sink". The parser can return a bin and an error together, so the bin decides and the error is
  // only freed.
  GstElement* sink = gst_parse_bin_from_description(server.options.sink.c_str(), TRUE, &parseError);
  if (!sink) {
    error = parseError ? parseError->message : "sortie audio absente";
    if (parseError) g_error_free(parseError);
    return nullptr;
  }
  if (parseError) g_error_free(parseError);
  // The first buffer that reaches the sink after a resume, told through the bus (the probe runs on
  // a streaming thread; the bus delivers on the main loop).
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        +[](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
          auto* p = static_cast<Player*>(data);
          // Tests and clears in one step, so of all the buffers after a resume only the first
          // posts a message.
          if (p->awaitingBuffer.exchange(false))
            gst_element_post_message(p->playbin, gst_message_new_application(
                                                     GST_OBJECT(p->playbin), gst_structure_new_empty("zunt-first-buffer")));
          return GST_PAD_PROBE_OK;
        },
        player.get(), nullptr);
    gst_object_unref(pad);
  }
  GstElement* tempo = gst_element_factory_make("scaletempo", nullptr);
  g_object_set(player->playbin, "flags", kAudioOnlyFlags, "audio-sink", sink, nullptr);
  // The filter is optional: without scaletempo the player still works, but the pitch is no longer
  // corrected when the rate changes.
  if (tempo) g_object_set(player->playbin, "audio-filter", tempo, nullptr);
  GstBus* bus = gst_element_get_bus(player->playbin);
  player->busWatch = gst_bus_add_watch(bus, onBusMessage, player.get());
  gst_object_unref(bus);
  return player;
}

void handle(Server& server, const engine::MethodCall& call, engine::Messenger::Reply reply) {
  const Value* idValue = call.arguments.find("id");
  const std::int64_t* id = idValue ? idValue->get<std::int64_t>() : nullptr;
  if (!id) return respond(reply, MethodResponse::error("bad_arguments", "argument id manquant"));
  if (call.method == "create") {
    std::string error;
    auto player = makePlayer(server, *id, error);
    if (!player) return respond(reply, MethodResponse::error("create", error));
    // Creating an id that already exists destroys the former player, which also answers its
    // waiting setSource.
    server.players[*id] = std::move(player);
    return respond(reply, MethodResponse::success(Value()));
  }
  if (call.method == "dispose") {
    // An unknown id erases nothing and still succeeds, so disposing twice is no error.
    server.players.erase(*id);
    return respond(reply, MethodResponse::success(Value()));
  }
  const auto found = server.players.find(*id);
  if (found == server.players.end()) return respond(reply, MethodResponse::error("unknown", "lecteur inconnu"));
  Player& player = *found->second;
  if (call.method == "setSource") {
    const Value* pathValue = call.arguments.find("path");
    const std::string* path = pathValue ? pathValue->get<std::string>() : nullptr;
    if (!path || path->empty()) return respond(reply, MethodResponse::error("bad_arguments", "argument path manquant"));
    GError* error = nullptr;
    // Needs an absolute path; a relative one fails here and is answered as a source error.
    gchar* uri = gst_filename_to_uri(path->c_str(), &error);
    if (!uri) {
      const std::string text = error ? error->message : "chemin invalide";
      if (error) g_error_free(error);
      return respond(reply, MethodResponse::error("source", text));
    }
    // Back to the state before preroll: with ready false, the next ASYNC_DONE counts as the first
    // one of the new source.
    player.stopTimer();
    player.playing = false;
    player.ready = false;
    gst_element_set_state(player.playbin, GST_STATE_NULL);
    // The older call is answered before its reply is overwritten, or its caller would wait
    // forever.
    if (player.pendingSource) respond(player.pendingSource, MethodResponse::error("source", "source remplacée"));
    player.pendingSource = std::move(reply);
    g_object_set(player.playbin, "uri", uri, nullptr);
    g_free(uri);
    player.emit("state", Value("stopped"));
    // PAUSED starts the preroll, which normally ends later on the bus, where the reply is sent. An
    // immediate failure is answered here and the reply cleared, so the error message that may
    // follow does not answer again.
    if (gst_element_set_state(player.playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE && player.pendingSource) {
      respond(player.pendingSource, MethodResponse::error("source", "fichier illisible"));
      player.pendingSource = nullptr;
    }
    return;
  }
  if (call.method == "seek") {
    const Value* msValue = call.arguments.find("ms");
    const std::int64_t* ms = msValue ? msValue->get<std::int64_t>() : nullptr;
    if (!ms) return respond(reply, MethodResponse::error("bad_arguments", "argument ms manquant"));
    if (player.ready)
      player.seekTo(*ms);
    else
      player.pendingSeek = *ms;
    // Reported at once in both cases, even when the seek itself has to wait; -50 is reported as 0,
    // as seekTo would clamp it.
    player.emit("position", Value(std::max<std::int64_t>(*ms, 0)));
    return respond(reply, MethodResponse::success(Value()));
  }
  if (call.method == "resume") {
    // Set before the state change, because a streaming thread may deliver the first buffer before
    // the call below returns.
    player.awaitingBuffer = true;
    if (gst_element_set_state(player.playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      return respond(reply, MethodResponse::error("play", "lecture impossible"));
    player.playing = true;
    player.startTimer();
    player.emit("state", Value("playing"));
    return respond(reply, MethodResponse::success(Value()));
  }
  if (call.method == "pause") {
    gst_element_set_state(player.playbin, GST_STATE_PAUSED);
    player.playing = false;
    player.stopTimer();
    // The timer's last report can be up to 200 ms old, so the resting position is sent, and before
    // "paused".
    player.emit("position", Value(player.position()));
    player.emit("state", Value("paused"));
    return respond(reply, MethodResponse::success(Value()));
  }
  if (call.method == "setRate") {
    const Value* rateValue = call.arguments.find("rate");
    const double* rate = rateValue ? rateValue->get<double>() : nullptr;
    // Written as a negation so that NaN is refused too. 4.0 passes, 0 does not, and an integer 2
    // is refused because only a double is read.
    if (!rate || !(*rate > 0.0 && *rate <= 4.0))
      return respond(reply, MethodResponse::error("bad_arguments", "vitesse invalide"));
    player.rate = *rate;
    // Seeks in place to apply the new rate; before preroll the stored rate is enough, as
    // ASYNC_DONE applies it.
    if (player.ready) player.seekTo(player.position());
    return respond(reply, MethodResponse::success(Value()));
  }
  respond(reply, MethodResponse::notImplemented());
}

}  // namespace

void serveAudioPlayer(engine::Messenger& messenger, AudioPlayerOptions options) {
  gst_init(nullptr, nullptr);
  // The handler's closure shares ownership, so the server and its players live as long as the
  // handler does. The messenger is held by plain pointer and must outlive them.
  auto server = std::make_shared<Server>();
  server->messenger = &messenger;
  server->options = std::move(options);
  messenger.setHandler(kChannelName, [server](engine::Bytes message, engine::Messenger::Reply reply) {
    engine::MethodCall call;
    try {
      call = engine::standard_codec::decodeMethodCall(message);
    } catch (const engine::CodecError& e) {
      respond(reply, MethodResponse::error("codec", e.what()));
      return;
    }
    handle(*server, call, std::move(reply));
  });
}

void registerAudioPlayerPlugin(engine::PluginRegistrar& registrar) { serveAudioPlayer(registrar.messenger()); }

}  // namespace zunt::audio_player
