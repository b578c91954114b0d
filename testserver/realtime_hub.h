// The loopback server's realtime socket "/api/ws": authenticates the first frame against the
// session tokens, answers pings, and fans events out to every socket of an account. Tests can
// drop sockets, stop answering pings, close with a given code and send raw frames.
#pragma once

#include <libsoup/soup.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace zunt::testserver {

struct ServerState;

class RealtimeHub {
 public:
  RealtimeHub(SoupServer* server, ServerState& state);
  ~RealtimeHub();
  RealtimeHub(const RealtimeHub&) = delete;
  RealtimeHub& operator=(const RealtimeHub&) = delete;

  // {"type": type, "data": data} to every authenticated socket of the account.
  void push(std::int64_t accountId, const std::string& type, const boost::json::value& data = nullptr);
  // A frame exactly as given, to every authenticated socket of the account.
  void sendRaw(std::int64_t accountId, const std::string& text);
  // Closes every socket (authenticated or not) with `code`.
  void closeAll(int code, const std::string& reason = "");
  // Cuts every socket's connection without a closing handshake.
  void dropAll();
  void setAnswerPings(bool answer) { answerPings_ = answer; }

  // Sockets opened since start (handshakes completed), and those authenticated now.
  int handshakes() const { return handshakes_; }
  int openSockets(std::int64_t accountId) const;
  int pingsReceived() const { return pings_; }
  // Frames other than auth and ping, in arrival order.
  const std::vector<boost::json::object>& received() const { return received_; }

 private:
  struct Socket;
  static void onSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection*, gpointer self);
  void onFrame(Socket* socket, const std::string& text);
  void forget(Socket* socket);
  // A typing frame of an active member, to the conversation's other members.
  void relayTyping(std::int64_t accountId, const boost::json::object& frame);
  // "presence" to the account's contacts when its first socket opens or its last one closes.
  void tellPresence(std::int64_t accountId, bool online);

  ServerState& state_;
  std::vector<Socket*> sockets_;
  bool answerPings_ = true;
  int handshakes_ = 0;
  int pings_ = 0;
  std::vector<boost::json::object> received_;
};

}  // namespace zunt::testserver
