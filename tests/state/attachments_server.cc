// The loopback server in a process of its own, for the attachments' memory test and benchmarks:
// one account in one conversation, uploads kept on disk. Arguments: the server's file-size limit
// in bytes (optional). Prints "<origin> <token> <conversation id>" and serves until its parent
// goes away.
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "testserver/serve.h"
#include "testserver/test_server.h"

int main(int argc, char** argv) {
  zunt::testserver::TestServer server;
  server.listen();
  if (argc > 1) {
    server.state().attachments.maxFileBytes = std::atoll(argv[1]);
    server.state().attachments.advertisedMaxMb = server.state().attachments.maxFileBytes >> 20;
  }
  const auto session = server.createAccount("alice");
  const std::int64_t conversation = server.state().conversations.add({session.account->id}).id;
  std::printf("%s %s %lld\n", server.origin().c_str(), session.token.c_str(), static_cast<long long>(conversation));
  std::fflush(stdout);
  zunt::testserver::serveUntilStopped();
  return 0;
}
