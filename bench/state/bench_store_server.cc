// The loopback server in a process of its own for the sync benchmark: one account and a peer in
// one conversation holding a backlog of plain messages, served in pages of 500. Message ids start
// above the 5,000 the client may already hold. Prints "<origin> <token> <conversation id> <user id>" and
// serves until its parent goes away.
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "bench/state/realistic.h"
#include "testserver/serve.h"
#include "testserver/test_server.h"

int main(int argc, char** argv) {
  const long backlog = argc > 1 ? std::atol(argv[1]) : 10000;
  zunt::testserver::TestServer server;
  server.listen();
  const auto me = server.createAccount("bench");
  const auto peer = server.createAccount("peer");
  const std::int64_t conversation =
      server.state().conversations.add({me.account->id, peer.account->id}, "direct").id;
  auto& messages = server.state().messages;
  messages.nextId = 5001;
  for (long i = 0; i < backlog; ++i) {
    zunt::testserver::ServerMessage m;
    m.conversationId = conversation;
    m.senderId = peer.account->id;
    m.text = zunt::bench::realisticText(i);
    messages.post(std::move(m));
  }
  std::printf("%s %s %lld %lld\n", server.origin().c_str(), me.token.c_str(), static_cast<long long>(conversation),
              static_cast<long long>(me.account->id));
  std::fflush(stdout);
  zunt::testserver::serveUntilStopped();
  return 0;
}
