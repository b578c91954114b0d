// The realtime socket: one WebSocket to the server while a session runs.
//
// It authenticates with the session token, pings every 25 s, replaces a socket whose pong does
// not come, reconnects after any loss with delays of 1, 2, 4, 8, 16 and then 30 s, and closes for
// good when the server says the session is no longer authorised (close code 4001). It does not
// interpret events: every frame but "pong" goes to onEvent.
#pragma once

#include <libsoup/soup.h>

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/clock.h"

namespace zunt::api {

class Realtime {
 public:
  using OnEvent = std::function<void(const std::string& type, const std::optional<boost::json::value>& data)>;
  using OnStatus = std::function<void(bool connected)>;
  using OnUnauthorized = std::function<void()>;
  // Bytes of frames sent and received, for the data-usage counters (kind messages).
  using CountBytes = std::function<void(std::size_t sent, std::size_t received)>;

  static constexpr engine::Duration kPingPeriod = std::chrono::seconds(25);
  static constexpr engine::Duration kPongTimeout = std::chrono::seconds(10);
  static constexpr engine::Duration kWakePongTimeout = std::chrono::seconds(3);
  static constexpr int kUnauthorizedCode = 4001;
  // The largest frame accepted from the server. Events carry whole messages and lists, well
  // beyond libsoup's own default of 128 KiB; a larger frame is logged and the socket replaced.
  static constexpr std::size_t kMaxIncomingFrame = std::size_t{16} << 20;

  Realtime(std::string url, std::string token, OnEvent onEvent, OnStatus onStatus, OnUnauthorized onUnauthorized,
           engine::Clock& clock = engine::Clock::system(), CountBytes count = {});
  ~Realtime();
  Realtime(const Realtime&) = delete;
  Realtime& operator=(const Realtime&) = delete;

  void connect();
  // Sends one JSON object; never fails. A frame sent while the socket is still connecting is
  // written once the handshake completes, after the auth frame; one sent without a socket, or
  // waiting on a handshake that fails, is lost. Either way it is counted.
  void send(const boost::json::object& message);
  // After coming back to the foreground or a push: check the socket, or reconnect at once.
  void wake();
  // Ends the channel for good; no callback runs afterwards.
  void close();

  bool connected() const { return _connected; }
  bool closed() const { return _closed; }
  int attempts() const { return _attempts; }

  // The delay before the next reconnection after `attempts` earlier ones: 1, 2, 4, 8, 16, 30 s...
  static engine::Duration retryDelay(int attempts);

 private:
  struct Channel;

  void _onHandshake(const std::shared_ptr<Channel>& channel, SoupWebsocketConnection* connection, GError* error);
  void _onFrame(const std::shared_ptr<Channel>& channel, GBytes* bytes);
  void _onClosed(const std::shared_ptr<Channel>& channel);
  void _onError(const std::shared_ptr<Channel>& channel, const GError* error);
  void _scheduleRetry();
  void _teardown();
  void _sendPing(engine::Duration timeout);

  std::string url;
  std::string token;
  OnEvent onEvent;
  OnStatus onStatus;
  OnUnauthorized onUnauthorized;
  std::shared_ptr<Channel> _channel;
  engine::Timer _pingTimer;
  engine::Timer _pongTimer;
  engine::Timer _retryTimer;
  bool _closed = false;
  bool _connected = false;
  int _attempts = 0;

  engine::Clock& clock_;
  CountBytes count_;
  SoupSession* session_;
};

}  // namespace zunt::api
