// The loopback server: the server's REST interface under /api/ with its state in memory, for
// integration tests and local runs (later also its realtime socket).
//
// Besides its real routes, tests can script replies per route (status, headers, body, delay, a
// dropped connection) and read back every request it received. It runs on the main context that
// is the thread default when listen() is called.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testserver/http.h"
#include "testserver/realtime_hub.h"
#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

struct ReceivedRequest {
  std::string method;
  std::string path;   // as sent, percent-encoding kept
  std::string query;  // raw, without "?"; empty when there was none
  HeaderList headers;
  std::string body;

  // Case-insensitive; none when the request did not carry the header.
  std::optional<std::string> header(std::string_view name) const;
};

// An answer that takes the place of the route for matching requests.
struct ScriptedReply {
  std::string method;  // empty: any method
  std::string path;    // exact path, query not included
  guint status = 200;
  std::string contentType = "application/json";  // empty: no Content-Type header
  std::string body;
  HeaderList headers;
  std::chrono::milliseconds delay{0};
  bool drop = false;         // close the connection without answering (after the delay)
  std::optional<int> times;  // how many requests it answers; none: every one
  // Runs the route as usual, then closes the connection without its answer: a change that landed
  // whose reply was lost.
  bool runThenDrop = false;
  // Runs the route as usual when the request arrives and holds its answer back for `delay` (or
  // until releaseHeld()): a change that landed whose reply comes late.
  bool runThenDelay = false;
};

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port). Throws std::runtime_error on failure.
  void listen(std::uint16_t port = 0);
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  ServerState& state() { return state_; }
  RealtimeHub& realtime() { return *realtime_; }
  const RealtimeHub& realtime() const { return *realtime_; }

  struct Session {
    Account* account;
    std::string token;
    std::string password;
  };
  // A new account (user name and e-mail derived from `username`) with a valid session token.
  Session createAccount(const std::string& username = "alice");

  // Scripts are tried in the order they were added; the first that matches answers.
  void script(ScriptedReply reply);
  void clearScripts() { scripts_.clear(); }

  // Answers every reply still held back by a delay at once (each as it would have gone); how many.
  int releaseHeld();
  // Replies held back by a delay and not sent yet.
  std::size_t held() const { return delayed_.size(); }

  const std::vector<ReceivedRequest>& requests() const { return requests_; }
  // Throws std::logic_error when nothing was received yet.
  const ReceivedRequest& lastRequest() const;
  void clearRequests() { requests_.clear(); }

 private:
  struct Delayed;

  static void onRequest(SoupServer* server, SoupServerMessage* msg, const char* path, GHashTable* query,
                        gpointer self);
  void handle(SoupServerMessage* msg, GHashTable* query);
  std::optional<ScriptedReply> takeScript(const std::string& method, const std::string& path);
  void later(SoupServerMessage* msg, std::chrono::milliseconds delay, Reply reply, bool drop);
  // Sends (or drops) a held reply and forgets it.
  static void answerHeld(Delayed* delayed);
  static void respond(SoupServerMessage* msg, const Reply& reply);
  static void dropConnection(SoupServerMessage* msg);

  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
  ServerState state_;
  Router router_;
  std::vector<ScriptedReply> scripts_;
  std::vector<ReceivedRequest> requests_;
  std::list<Delayed*> delayed_;
  std::unique_ptr<RealtimeHub> realtime_;
};

}  // namespace zunt::testserver
