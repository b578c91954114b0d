// The loopback server: the server's REST interface under /api/ (and later its realtime socket)
// with its state in memory, for integration tests and local runs.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <string>

namespace zunt::testserver {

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

 private:
  static void handleApi(SoupServer* server, SoupServerMessage* msg, const char* path, GHashTable* query,
                        gpointer self);

  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace zunt::testserver
