/*
 * Runs the server's end of the realtime socket on the main loop. A new connection becomes a Socket
 * in sockets_, its text frames go to onFrame, and its "closed" signal goes to forget. Until a
 * valid token sets accountId, a socket takes part in no event; afterwards events reach it through
 * push and sendRaw, which select by account. Presence depends on openSockets, so the order in
 * which a socket is marked, removed and counted matters.
 */
#include "testserver/realtime_hub.h"

#include <algorithm>
#include <boost/json.hpp>

#include "testserver/server_state.h"

namespace zunt::testserver {

struct RealtimeHub::Socket {
  RealtimeHub* hub;
  SoupWebsocketConnection* connection;  // referenced
  std::int64_t accountId = 0;           // 0 until the auth frame was accepted
  gulong messageId = 0, closedId = 0;

  // The handlers go first: they carry a pointer to this Socket, and the connection may live on
  // through references held elsewhere. The unref matches the reference taken in onSocket.
  ~Socket() {
    g_signal_handler_disconnect(connection, messageId);
    g_signal_handler_disconnect(connection, closedId);
    g_object_unref(connection);
  }
  bool open() const { return soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN; }
  // A closing or closed socket drops the text silently, so callers can loop over sockets_ without
  // checking states.
  void send(const std::string& text) const {
    if (open()) soup_websocket_connection_send_text(connection, text.c_str());
  }
};

// The handler keeps a plain pointer to this hub, with no destroy callback, so the hub must stay
// alive and in place while the server can still accept sockets.
RealtimeHub::RealtimeHub(SoupServer* server, ServerState& state) : state_(state) {
  soup_server_add_websocket_handler(server, "/api/ws", nullptr, nullptr, onSocket, this, nullptr);
}

RealtimeHub::~RealtimeHub() {
  // Deleting a Socket disconnects its signals, so forget isn't called back while this loop runs.
  for (Socket* s : sockets_) delete s;
}

void RealtimeHub::onSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                           gpointer self) {
  auto* hub = static_cast<RealtimeHub*>(self);
  ++hub->handshakes_;
  auto* socket = new Socket{hub, SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))};
  hub->sockets_.push_back(socket);
  socket->messageId = g_signal_connect(
      connection, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
        // Binary frames are ignored: they neither authenticate a socket nor end it.
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        auto* s = static_cast<Socket*>(data);
        s->hub->onFrame(s, std::string(text, size));
      }),
      socket);
  socket->closedId = g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer data) {
                                        auto* s = static_cast<Socket*>(data);
                                        s->hub->forget(s);
                                      }),
                                      socket);
}

// The socket leaves the list before the count, so "offline" is told only when no other open socket
// of the account remains. One that never authenticated is removed without any presence event.
void RealtimeHub::forget(Socket* socket) {
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
  if (socket->accountId != 0 && openSockets(socket->accountId) == 0) tellPresence(socket->accountId, false);
  // Not from inside the connection's own signal emission: later, on the loop.
  g_idle_add(
      [](gpointer data) -> gboolean {
        // The idle callback is now the sole owner: the socket has left sockets_, so the hub's
        // destructor won't delete it a second time.
        delete static_cast<Socket*>(data);
        return G_SOURCE_REMOVE;
      },
      socket);
}

void RealtimeHub::onFrame(Socket* socket, const std::string& text) {
  boost::system::error_code ec;
  boost::json::value frame = boost::json::parse(text, ec);
  // Text that isn't a JSON object is dropped without an answer, even before authentication; the
  // socket then goes on waiting for its first usable frame.
  if (ec || !frame.is_object()) return;
  auto& object = frame.get_object();
  const auto* type = object.if_contains("type");
  const std::string name = type && type->is_string() ? std::string(type->get_string()) : std::string();

  if (socket->accountId == 0) {
    // The first frame must authenticate the socket; anything else ends it as unauthorised.
    const auto* token = object.if_contains("token");
    Account* account = nullptr;
    if (name == "auth" && token && token->is_string()) account = state_.accountForToken(token->get_string());
    if (!account) {
      soup_websocket_connection_close(socket->connection, 4001, "unauthorized");
      return;
    }
    // Counted before accountId is set, otherwise this socket would count itself and the result
    // would never be 0. With a phone already connected the count is 1, and a second device causes
    // no new "online" event.
    const bool firstSocket = openSockets(account->id) == 0;
    socket->accountId = account->id;
    if (firstSocket) tellPresence(account->id, true);
    socket->send(R"({"type":"ready","data":{"user_id":)" + std::to_string(account->id) + "}}");
    return;
  }
  if (name == "ping") {
    // Counted even when answers are switched off, so a test can see that the client still pings a
    // silent server.
    ++pings_;
    if (answerPings_) socket->send(R"({"type":"pong"})");
    return;
  }
  // Recorded before it is handled, so a typing frame that relayTyping refuses still shows up in
  // received().
  received_.push_back(object);
  if (name == "typing") relayTyping(socket->accountId, object);
}

// An unusable conversation id, an unknown conversation or a sender who isn't an active member ends
// this silently; the client gets no error frame. A missing activity is relayed as "typing".
void RealtimeHub::relayTyping(std::int64_t accountId, const boost::json::object& frame) {
  const auto* id = frame.if_contains("conversation_id");
  ServerConversation* c = id && id->is_int64() ? state_.conversations.find(id->get_int64()) : nullptr;
  if (c == nullptr || !c->isActiveMember(accountId)) return;
  const auto* activity = frame.if_contains("activity");
  const std::string what = activity && activity->is_string() ? std::string(activity->get_string()) : "typing";
  const boost::json::object data{{"conversation_id", c->id}, {"user_id", accountId}, {"activity", what}};
  for (const std::int64_t member : c->activeMemberIds()) {
    // The sender is skipped by account, so its other devices get no echo either.
    if (member != accountId) push(member, "typing", data);
  }
}

void RealtimeHub::tellPresence(std::int64_t accountId, bool online) {
  boost::json::object data{{"user_id", accountId}, {"online", online}};
  // Only an offline event has a time: the moment of closing is the last time seen.
  if (!online) data.emplace("last_seen_at", isoNow());
  for (const std::int64_t contact : state_.people.contactsOf(accountId)) push(contact, "presence", data);
}

void RealtimeHub::push(std::int64_t accountId, const std::string& type, const boost::json::value& data) {
  boost::json::object frame{{"type", type}, {"data", data}};
  sendRaw(accountId, boost::json::serialize(frame));
}

// Nothing is queued: an account without an open socket misses the frame.
void RealtimeHub::sendRaw(std::int64_t accountId, const std::string& text) {
  for (Socket* s : sockets_)
    if (s->accountId == accountId) s->send(text);
}

void RealtimeHub::closeAll(int code, const std::string& reason) {
  // Walks a copy, because closing can lead to forget, which erases from sockets_ and would
  // invalidate the loop's iterators. The pointers in the copy stay valid, since forget leaves the
  // deletion to the loop.
  for (Socket* s : std::vector<Socket*>(sockets_))
    if (s->open()) soup_websocket_connection_close(s->connection, static_cast<gushort>(code), reason.c_str());
}

void RealtimeHub::dropAll() {
  // Closes the stream underneath, so the client gets no close code. The copy is needed for the
  // same reason as in closeAll.
  for (Socket* s : std::vector<Socket*>(sockets_))
    g_io_stream_close(soup_websocket_connection_get_io_stream(s->connection), nullptr, nullptr);
}

int RealtimeHub::openSockets(std::int64_t accountId) const {
  // The state is checked too, so a socket that is still listed but already closing doesn't keep
  // its account online.
  return static_cast<int>(
      std::count_if(sockets_.begin(), sockets_.end(), [&](const Socket* s) { return s->accountId == accountId && s->open(); }));
}

}  // namespace zunt::testserver
