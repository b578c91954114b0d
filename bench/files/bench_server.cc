// The loopback server in a process of its own for the upload benchmark: one account in one
// conversation, keeping only the size of what it receives (no disk, no hashing, so that the client
// is what is measured). Prints "<origin> <token> <conversation id>" and serves until its parent
// goes away.
#include <glib.h>

#include <cstdio>

#include "testserver/serve.h"
#include "testserver/test_server.h"

int main() {
  zunt::testserver::TestServer server;
  server.listen();
  const auto session = server.createAccount("bench");
  const std::int64_t conversation = server.state().conversations.add({session.account->id}).id;
  server.state().attachments.discardBodies = true;
  std::printf("%s %s %lld\n", server.origin().c_str(), session.token.c_str(), static_cast<long long>(conversation));
  std::fflush(stdout);
  zunt::testserver::serveUntilStopped();
  return 0;
}
