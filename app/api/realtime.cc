/*
 * Keeps one libsoup WebSocket running: connect() drops the current channel and starts a handshake,
 * _onHandshake() hooks up the signals and writes the auth frame, and a "ready" frame marks the
 * connection as up and starts the pings. A failed handshake or a lost socket goes through
 * _scheduleRetry(), whose timer calls connect() again; a missed pong calls connect() directly.
 * Callbacks hold weak references and compare their channel with `_channel`, so late results of a
 * replaced socket change nothing. Once `_closed` is set, nothing here resets it.
 */
#include "api/realtime.h"

#include <glib.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <boost/json.hpp>

namespace zunt::api {

// One socket and what listens to it. Callbacks of a socket that is no longer `_channel` are
// ignored; callbacks that come after the Realtime is gone find `owner` cleared.
struct Realtime::Channel {
  Realtime* owner = nullptr;
  GCancellable* handshake = g_cancellable_new();
  SoupWebsocketConnection* connection = nullptr;
  // Zero means that no handler is connected, which is what release() tests.
  gulong messageId = 0, closedId = 0, errorId = 0;
  // Frames sent before the handshake completed, in order; written right after the auth frame.
  std::vector<std::string> early;

  // The channel owns one reference to the connection and one to the cancellable. release() may
  // already have run from _teardown(); a second run finds no connection and returns early.
  ~Channel() {
    release();
    g_object_unref(handshake);
  }

  // Stops listening and closes the socket without a close code, ignoring any error.
  void release() {
    g_cancellable_cancel(handshake);
    if (!connection) return;
    // Handlers go before the close, so closing the socket here cannot come back as a "closed"
    // signal and start a reconnection.
    for (gulong* id : {&messageId, &closedId, &errorId})
      if (*id) g_signal_handler_disconnect(connection, std::exchange(*id, 0));
    if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_NO_STATUS, nullptr);
    g_clear_object(&connection);
  }
};

namespace {

// GLib callbacks carry a weak reference to their channel.
using WeakChannel = std::weak_ptr<void>;

// Gives null once the channel is gone; otherwise the returned pointer keeps the channel alive for
// the whole callback, even if the callback tears it down. The type is a parameter because Channel
// is private to Realtime and cannot be named here.
template <typename T>
std::shared_ptr<T> lockAs(gpointer data) {
  return std::static_pointer_cast<T>(static_cast<WeakChannel*>(data)->lock());
}

// Each signal handler owns its own WeakChannel; GLib calls this when the handler's closure is
// released.
void freeWeak(gpointer data, GClosure*) { delete static_cast<WeakChannel*>(data); }

// libsoup bounds each incoming frame's payload. Later libsoup releases also bound the message
// assembled from fragments, with the same small default; where that setting exists it gets the
// same bound.
void limitIncoming(SoupWebsocketConnection* connection) {
  soup_websocket_connection_set_max_incoming_payload_size(connection, Realtime::kMaxIncomingFrame);
  constexpr const char* kTotal = "max-total-message-size";
  // g_object_set() warns about an unknown property, so it is looked up first. The value is passed
  // through varargs and needs the exact 64-bit type.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(connection), kTotal))
    g_object_set(connection, kTotal, static_cast<guint64>(Realtime::kMaxIncomingFrame), nullptr);
}

}  // namespace

// Only creates the session; no socket is opened until connect().
Realtime::Realtime(std::string url_, std::string token_, OnEvent onEvent_, OnStatus onStatus_,
                   OnUnauthorized onUnauthorized_, engine::Clock& clock, CountBytes count)
    : url(std::move(url_)),
      token(std::move(token_)),
      onEvent(std::move(onEvent_)),
      onStatus(std::move(onStatus_)),
      onUnauthorized(std::move(onUnauthorized_)),
      clock_(clock),
      count_(std::move(count)),
      session_(soup_session_new()) {}

Realtime::~Realtime() {
  // Set before the teardown so that the object counts as closed from here on. _teardown() reports
  // no status, so destruction runs none of the user's callbacks.
  _closed = true;
  _retryTimer.cancel();
  _teardown();
  g_object_unref(session_);
}

engine::Duration Realtime::retryDelay(int attempts) {
  // Limiting the exponent keeps the shift in range however many attempts there were: 4 gives 16 s,
  // while 5 and above give 32, cut to 30 s.
  const int exponent = std::min(attempts, 5);
  return std::chrono::seconds(std::min(1 << exponent, 30));
}

void Realtime::connect() {
  if (_closed) return;
  // A direct call, from wake() for instance, replaces the pending retry; otherwise its timer would
  // later tear down the new socket.
  _retryTimer.cancel();
  _teardown();

  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
  if (!message) {
    // A URL that cannot be parsed fails like a refused connection.
    _scheduleRetry();
    return;
  }
  auto channel = std::make_shared<Channel>();
  channel->owner = this;
  // Stored before the handshake starts, so send() can already queue frames in `early`.
  _channel = channel;
  soup_session_websocket_connect_async(
      session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, channel->handshake,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the reference allocated for this call, so it is freed on every path.
        auto weak = std::unique_ptr<WeakChannel>(static_cast<WeakChannel*>(data));
        GError* error = nullptr;
        SoupWebsocketConnection* connection =
            soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
        auto ch = std::static_pointer_cast<Channel>(weak->lock());
        if (ch && ch->owner) {
          ch->owner->_onHandshake(ch, connection, error);
        } else if (connection) {
          // The finish call hands over a reference. With no channel left to take it, it must be
          // dropped here.
          g_object_unref(connection);
        }
        g_clear_error(&error);
      },
      new WeakChannel(channel));
  g_object_unref(message);
}

// Takes over the caller's reference to `connection`, which is null when the handshake failed.
void Realtime::_onHandshake(const std::shared_ptr<Channel>& channel, SoupWebsocketConnection* connection,
                            GError* error) {
  if (channel != _channel) {
    if (connection) g_object_unref(connection);
    return;
  }
  if (!connection) {
    _scheduleRetry();
    return;
  }
  channel->connection = connection;
  // Set before control returns to the main loop, so no frame is read under the default limit.
  limitIncoming(connection);
  channel->messageId = g_signal_connect_data(
      connection, "message",
      G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        if (auto ch = lockAs<Channel>(data); ch && ch->owner) ch->owner->_onFrame(ch, bytes);
      }),
      new WeakChannel(channel), freeWeak, GConnectFlags(0));
  channel->closedId = g_signal_connect_data(
      connection, "closed",
      G_CALLBACK(+[](SoupWebsocketConnection*, gpointer data) {
        if (auto ch = lockAs<Channel>(data); ch && ch->owner) ch->owner->_onClosed(ch);
      }),
      new WeakChannel(channel), freeWeak, GConnectFlags(0));
  channel->errorId = g_signal_connect_data(
      connection, "error",
      G_CALLBACK(+[](SoupWebsocketConnection*, GError* error, gpointer data) {
        if (auto ch = lockAs<Channel>(data); ch && ch->owner) ch->owner->_onError(ch, error);
      }),
      new WeakChannel(channel), freeWeak, GConnectFlags(0));

  // Written straight to the socket: the token frame is not counted as traffic.
  boost::json::object auth{{"type", "auth"}, {"token", token}};
  // The auth frame has to be the first one written; the early frames follow in the order they were
  // sent.
  const std::string text = boost::json::serialize(auth);
  soup_websocket_connection_send_text(connection, text.c_str());
  for (const std::string& frame : std::exchange(channel->early, {}))
    soup_websocket_connection_send_text(connection, frame.c_str());
}

void Realtime::_onFrame(const std::shared_ptr<Channel>& channel, GBytes* bytes) {
  if (channel != _channel) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Counted before parsing, so pongs and malformed frames are included.
  if (count_) count_(0, size);

  boost::system::error_code ec;
  boost::json::value frame = boost::json::parse(boost::json::string_view(data, size), ec);
  if (ec || !frame.is_object()) return;
  const auto& object = frame.get_object();
  const auto* type = object.if_contains("type");
  if (!type || !type->is_string()) return;
  const std::string name(type->get_string());

  if (name == "pong") {
    // Any pong ends the current wait; pings carry no identifier to match.
    _pongTimer.cancel();
    return;
  }
  if (name == "ready") {
    // Only "ready" resets the backoff, not the handshake: a server that accepts sockets but drops
    // them before "ready" still meets growing delays. The frame then goes on to onEvent like the
    // others.
    _attempts = 0;
    _connected = true;
    if (onStatus) onStatus(true);
    if (channel != _channel) return;  // the status callback may have closed us
    _pingTimer = clock_.startPeriodic(kPingPeriod, [this] { _sendPing(kPongTimeout); });
  }
  std::optional<boost::json::value> payload;
  if (const auto* d = object.if_contains("data")) payload = *d;
  if (onEvent) onEvent(name, payload);
}

void Realtime::_onClosed(const std::shared_ptr<Channel>& channel) {
  if (channel != _channel) return;
  // The code has to be read before close(), which releases the connection.
  const int code = channel->connection ? soup_websocket_connection_get_close_code(channel->connection) : 0;
  if (code == kUnauthorizedCode) {
    // Closing first rules out a retry, and closed() is already true when onUnauthorized runs.
    close();
    if (onUnauthorized) onUnauthorized();
    return;
  }
  _scheduleRetry();
}

void Realtime::_onError(const std::shared_ptr<Channel>& channel, const GError* error) {
  if (channel != _channel) return;
  if (g_error_matches(error, SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG))
    g_warning("temps réel : trame au-delà de la limite de %zu octets, reconnexion", kMaxIncomingFrame);
  // The teardown disconnects the handlers, so a "closed" signal that follows the error does not
  // schedule a second retry.
  _scheduleRetry();
}

void Realtime::_scheduleRetry() {
  _teardown();
  if (onStatus) onStatus(false);
  // Checked after onStatus, because that callback may have called close().
  if (_closed) return;
  if (_retryTimer.active()) return;
  const auto delay = retryDelay(_attempts);
  // The delay is taken before the increment, so the first loss waits 1 s and the second 2 s.
  ++_attempts;
  _retryTimer = clock_.startTimer(delay, [this] { connect(); });
}

void Realtime::_teardown() {
  _connected = false;
  _pingTimer.cancel();
  _pongTimer.cancel();
  // The move empties `_channel` first, so anything that runs during the release already sees no
  // current channel.
  if (auto channel = std::move(_channel)) {
    channel->owner = nullptr;
    channel->release();
  }
}

void Realtime::_sendPing(engine::Duration timeout) {
  send(boost::json::object{{"type", "ping"}});
  // A deadline already running is kept. Restarting it at each ping would let repeated wake() calls
  // put off the detection of a dead socket.
  if (_pongTimer.active()) return;
  _pongTimer = clock_.startTimer(timeout, [this] {
    _attempts = 0;
    connect();
  });
}

void Realtime::send(const boost::json::object& message) {
  std::string text;
  try {
    text = boost::json::serialize(message);
  } catch (...) {
    return;
  }
  // Counted even when there is no channel and the frame is dropped.
  if (count_) count_(text.size(), 0);
  if (!_channel) return;
  if (!_channel->connection)
    _channel->early.push_back(std::move(text));
  else if (soup_websocket_connection_get_state(_channel->connection) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_send_text(_channel->connection, text.c_str());
}

void Realtime::wake() {
  if (_closed) return;
  // `_connected` means that "ready" has arrived. A socket still in its handshake or waiting for
  // "ready" is abandoned below and replaced without delay.
  if (_connected) {
    _sendPing(kWakePongTimeout);
    return;
  }
  _attempts = 0;
  connect();
}

void Realtime::close() {
  _closed = true;
  _retryTimer.cancel();
  _teardown();
}

}  // namespace zunt::api
