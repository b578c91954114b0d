// The loopback server in a process of its own for the sending benchmark: two contacts in one
// direct conversation, with the per-account message rate turned off so that a thousand posts in a
// row are never told "too_fast". The conversation starts empty and without a key epoch; the
// benchmark makes both. Prints "<origin> <sender's token> <peer's token> <conversation id>" and
// serves until its parent goes away.
#include <glib.h>

#include <cstdio>

#include "testserver/serve.h"
#include "testserver/test_server.h"

int main() {
  zunt::testserver::TestServer server;
  server.listen();
  server.state().sendRateLimit = 0;
  const auto me = server.createAccount("bench");
  const auto peer = server.createAccount("peer");
  server.state().people.connect(me.account->id, peer.account->id);
  const std::int64_t conversation =
      server.state().conversations.add({me.account->id, peer.account->id}, "direct").id;
  std::printf("%s %s %s %lld\n", server.origin().c_str(), me.token.c_str(), peer.token.c_str(),
              static_cast<long long>(conversation));
  std::fflush(stdout);
  zunt::testserver::serveUntilStopped();
  return 0;
}
