/*
 * Connects a libsoup server to the router and the in-memory state. Each request is copied into a
 * plain Request and recorded, then answered by the first matching script or, failing that, by its
 * route. The answer goes out at once, is replaced by a closed connection, or is held while its
 * message stays paused. Held answers sit in delayed_ until their timer, releaseHeld() or the
 * destructor frees them.
 */
#include "testserver/test_server.h"

#include "testserver/message_store.h"

#include <algorithm>
#include <stdexcept>

namespace zunt::testserver {

// A reply held back for a while; the message stays paused meanwhile.
struct TestServer::Delayed {
  TestServer* server;
  SoupServerMessage* msg;  // referenced
  // Null once the timer has fired, which tells the destructor that there is nothing left to
  // cancel.
  GSource* source = nullptr;
  gulong disconnectedHandler = 0;
  // Set by the "disconnected" signal; the answer is then discarded without touching the
  // connection.
  bool clientGone = false;
  Reply reply;
  bool drop = false;

  // The timer and the signal handler both carry this object as their data, so both have to be
  // detached before its memory goes. The message reference is released last, since disconnecting
  // the handler still needs it.
  ~Delayed() {
    if (source) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    g_signal_handler_disconnect(msg, disconnectedHandler);
    g_object_unref(msg);
  }
};

// When a header was sent more than once, the first value is returned.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  }
  return std::nullopt;
}

TestServer::TestServer() {
  // Raw paths: a real server routes on the path as sent, and "%2F" must stay inside its segment.
  server_ = soup_server_new("server-header", "zunt-test-server", "raw-paths", TRUE, nullptr);
  // A null path registers the handler for all paths; choosing a route is left to the router.
  soup_server_add_handler(server_, nullptr, onRequest, this, nullptr);
  realtime_ = std::make_unique<RealtimeHub>(server_, state_);
  // The hub is looked up at each call, not captured, so this function must not be called once
  // realtime_ is reset.
  state_.push = [this](std::int64_t accountId, const std::string& type, const boost::json::value& data) {
    realtime_->push(accountId, type, data);
  };
  addServiceRoutes(router_);
  addAccountRoutes(router_);
  addSessionRoutes(router_);
  addSyncRoutes(router_);
  addMessageRoutes(router_);
  addAttachmentRoutes(router_);
  addStorageRoutes(router_);
  addConversationRoutes(router_);
  addKeyRoutes(router_);
  addMessagePostRoutes(router_);
  addPeopleRoutes(router_);
  addGroupRoutes(router_);
  addMessageActionRoutes(router_);
  addChatLockRoutes(router_);
  addAuthRoutes(router_);
  addAccountPageRoutes(router_);
  addAssistantRoutes(router_);
  addSeedRoutes(router_);
  addDemoPeopleRoutes(router_);
  streamAttachmentBodies(server_, state_.attachments);
}

TestServer::~TestServer() {
  // The order matters: the push function goes first because it uses the hub, and the hub goes
  // before the server it was built on.
  state_.push = nullptr;
  realtime_.reset();
  // Held replies are deleted unanswered. Going through answerHeld() here would remove entries from
  // the list during the loop.
  for (Delayed* d : delayed_) delete d;
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

void TestServer::listen(std::uint16_t port) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  GError* error = nullptr;
  const gboolean ok = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!ok) {
    // The text is copied first, as clearing the error frees it.
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot listen: " + message);
  }
  // With port 0 the system picks the port, so the real one is read back from the listening address
  // for port() and origin().
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

std::string TestServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The account pointer in the result refers to the object owned by state_, so changes made through
// it are what the routes see.
TestServer::Session TestServer::createAccount(const std::string& username) {
  Account account;
  account.username = username;
  account.email = username + "@example.test";
  account.displayName = username;
  const std::string password = "password-of-" + username;
  account.setPassword(password);
  Account& stored = state_.addAccount(std::move(account));
  return Session{&stored, state_.issueToken(stored), password};
}

void TestServer::script(ScriptedReply reply) { scripts_.push_back(std::move(reply)); }

// The reference lasts until the next request arrives or clearRequests() runs, since either may
// move or destroy the element.
const ReceivedRequest& TestServer::lastRequest() const {
  if (requests_.empty()) throw std::logic_error("the test server received no request");
  return requests_.back();
}

// libsoup calls a plain C function, so the server object travels as the user data. The path
// argument is ignored because handle() reads it from the URI.
void TestServer::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer self) {
  static_cast<TestServer*>(self)->handle(msg, query);
}

std::optional<ScriptedReply> TestServer::takeScript(const std::string& method, const std::string& path) {
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (it->path != path || (!it->method.empty() && it->method != method)) continue;
    // Copied before the count is touched, because erasing destroys the script. With times at 2,
    // the first match leaves 1 and keeps it, the second reaches 0 and removes it.
    ScriptedReply found = *it;
    if (it->times && --*it->times <= 0) scripts_.erase(it);
    return found;
  }
  return std::nullopt;
}

void TestServer::handle(SoupServerMessage* msg, GHashTable* query) {
  Request request;
  request.method = soup_server_message_get_method(msg);
  // The path as sent, still encoded: a "%2F" inside a segment must not split it.
  GUri* uri = soup_server_message_get_uri(msg);
  request.path = g_uri_get_path(uri);
  if (const char* raw = g_uri_get_query(uri)) request.query = raw;
  // The table holds the decoded parameters and is null when there are none. A name without a value
  // is stored as an empty string.
  if (query) {
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      request.params[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
    }
  }
  SoupMessageHeadersIter headers;
  soup_message_headers_iter_init(&headers, soup_server_message_get_request_headers(msg));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&headers, &name, &value)) request.headers.emplace_back(name, value);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  // An empty body can come with a null pointer, which assign() must not be given.
  request.body.assign(data ? data : "", size);
  g_bytes_unref(body);

  // Recorded before any answer is chosen, so scripted and dropped requests show up in requests()
  // too.
  requests_.push_back(ReceivedRequest{request.method, request.path, request.query, request.headers, request.body});

  if (auto scripted = takeScript(request.method, request.path)) {
    // The route's reply is thrown away, but what the route changed in the state stays. This flag
    // wins over runThenDelay when both are set.
    if (scripted->runThenDrop) {
      router_.dispatch(request, state_);
      dropConnection(msg);
      return;
    }
    if (scripted->runThenDelay) {
      // The route runs right here, while the arguments are evaluated; only its finished reply
      // waits.
      later(msg, scripted->delay, router_.dispatch(request, state_), scripted->drop);
      return;
    }
    Reply reply{scripted->status, scripted->contentType, scripted->body, scripted->headers};
    if (scripted->delay.count() > 0) {
      later(msg, scripted->delay, std::move(reply), scripted->drop);
    } else if (scripted->drop) {
      dropConnection(msg);
    } else {
      respond(msg, reply);
    }
    return;
  }
  respond(msg, router_.dispatch(request, state_));
}

void TestServer::later(SoupServerMessage* msg, std::chrono::milliseconds delay, Reply reply, bool drop) {
  // The extra reference keeps the message alive even if the client disconnects during the wait.
  auto* d = new Delayed{this, SOUP_SERVER_MESSAGE(g_object_ref(msg)), nullptr, 0, false, std::move(reply), drop};
  d->disconnectedHandler = g_signal_connect(msg, "disconnected", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                                              static_cast<Delayed*>(data)->clientGone = true;
                                            }),
                                            d);
  // Without the pause, libsoup would send the still empty response as soon as the request handler
  // returns.
  soup_server_message_pause(msg);
  d->source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(
      d->source,
      [](gpointer data) -> gboolean {
        auto* delayed = static_cast<Delayed*>(data);
        g_source_unref(delayed->source);
        delayed->source = nullptr;  // the context drops it once this returns
        // This deletes the held reply, so nothing may use it afterwards.
        answerHeld(delayed);
        return G_SOURCE_REMOVE;
      },
      d, nullptr);
  // The timer joins the thread's default context, where g_timeout_add() would have used the global
  // one. A null result here means that global one.
  g_source_attach(d->source, g_main_context_get_thread_default());
  delayed_.push_back(d);
}

// Reached from the timer or from releaseHeld(). If the client has left, nothing is sent and only
// the cleanup below takes place.
void TestServer::answerHeld(Delayed* delayed) {
  if (!delayed->clientGone) {
    if (delayed->drop) {
      dropConnection(delayed->msg);
    } else {
      respond(delayed->msg, delayed->reply);
      // Resumes sending, so the response has to be complete by now. A dropped connection needs no
      // resuming.
      soup_server_message_unpause(delayed->msg);
    }
  }
  // Unlisted before deletion, so the server's destructor cannot free it a second time.
  delayed->server->delayed_.remove(delayed);
  // Its timer, when it has not fired, goes with it.
  delete delayed;
}

int TestServer::releaseHeld() {
  // Works on a copy because answerHeld() removes each entry from delayed_. The count includes
  // replies whose client had already gone.
  const std::list<Delayed*> held = delayed_;
  for (Delayed* d : held) answerHeld(d);
  return static_cast<int>(held.size());
}

void TestServer::respond(SoupServerMessage* msg, const Reply& reply) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Appending keeps repeated names, so a reply can carry several Set-Cookie headers.
  for (const auto& [name, value] : reply.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_server_message_set_status(msg, reply.status, nullptr);
  if (reply.contentType.empty()) {
    // A body without any Content-Type: libsoup's setter insists on one.
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, reply.body.data(),
                             reply.body.size());
    return;
  }
  // libsoup writes the body after this returns, when the reply may be destroyed, so it takes its
  // own copy.
  soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                   reply.body.size());
}

void TestServer::dropConnection(SoupServerMessage* msg) {
  // Taking the connection away from libsoup keeps it from writing any response. The stream then
  // belongs to this function, which closes and releases it.
  GIOStream* stream = soup_server_message_steal_connection(msg);
  if (!stream) return;
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
}

}  // namespace zunt::testserver
