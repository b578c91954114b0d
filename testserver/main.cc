// zunt-test-server --port N: the loopback server on its own, for local runs of the client.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "testserver/demo_accounts.h"
#include "testserver/demo_groups.h"
#include "testserver/demo_people.h"
#include "testserver/serve.h"
#include "testserver/test_server.h"

// Runs in a fixed order: read the options, configure the server state, listen, seed the demo data,
// print what a caller needs to know, then serve until stopped. Exit code 2 means bad options, 1 an
// exception while starting or serving, 0 a normal stop.
int main(int argc, char** argv) {
  gint port = 0;
  gint demo = 0;
  gint64 maxFileBytes = 0;
  gint terms = 0;
  // GLib writes a flag as a gboolean, which is as wide as an int; a C++ bool would be too small
  // for it.
  gboolean printMail = FALSE;
  gboolean newAccountsE2EE = FALSE;
  GOptionEntry entries[] = {
      {"port", 'p', 0, G_OPTION_ARG_INT, &port, "Port on 127.0.0.1 (0: any free port)", "N"},
      {"demo", 'd', 0, G_OPTION_ARG_INT, &demo, "Seed N onboarded demo accounts (at most 9)", "N"},
      {"max-file-bytes", 0, 0, G_OPTION_ARG_INT64, &maxFileBytes, "The file-size limit of uploads", "BYTES"},
      {"terms", 0, 0, G_OPTION_ARG_INT, &terms, "The version of the terms in force (0: none)", "N"},
      {"print-mail", 0, 0, G_OPTION_ARG_NONE, &printMail, "Print every mail as a line \"mail <to> <kind> <code>\"",
       nullptr},
      {"e2ee-new-accounts", 0, 0, G_OPTION_ARG_NONE, &newAccountsE2EE,
       "Accounts made by sign-up or registration require end-to-end encryption", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* options = g_option_context_new("- Parlivox loopback test server");
  g_option_context_add_main_entries(options, entries, nullptr);
  GError* error = nullptr;
  // The range checks run only after a successful parse, so error is still null when one of them
  // fails and the fixed text is printed instead.
  if (!g_option_context_parse(options, &argc, &argv, &error) || port < 0 || port > 65535 ||
      demo < 0 || demo > 9 || terms < 0) {
    std::fprintf(stderr, "zunt-test-server: %s\n", error ? error->message : "bad port or demo count");
    return 2;
  }
  g_option_context_free(options);

  try {
    zunt::testserver::TestServer server;
    // Without the option the server keeps its own default limits.
    if (maxFileBytes > 0) {
      server.state().attachments.maxFileBytes = maxFileBytes;
      // Whole mebibytes, rounded down: 5242880 bytes give 5, and anything below 1048576 gives 0.
      server.state().attachments.advertisedMaxMb = maxFileBytes >> 20;
    }
    server.state().seedHooks = demo > 0;
    server.state().signupInfo["terms"] = static_cast<std::int64_t>(terms);
    server.state().newAccountsE2EE = newAccountsE2EE;
    // Installed before the seeding, so mail sent during it would be printed as well.
    if (printMail) {
      // One line a mail: the code, or the location a reset or an invitation opens.
      server.state().auth.onMail = [](const zunt::testserver::Mail& mail) {
        std::string what = mail.code;
        if (mail.kind == "password_reset") what = "/reset-password/" + mail.code;
        if (mail.kind == "invitation") what = "/invite/" + mail.code;
        std::printf("mail %s %s %s\n", mail.to.c_str(), mail.kind.c_str(), what.c_str());
        // Output to a pipe is buffered in blocks; without the flush a waiting reader would not see
        // the mail in time.
        std::fflush(stdout);
      };
    }
    // The range check above makes this cast lossless. Listening comes before the origin is
    // printed, as port 0 leaves the choice of port open until then.
    server.listen(static_cast<std::uint16_t>(port));
    // One line per demo account, before "listening on": e-mail, password, secret code, token.
    const auto accounts = zunt::testserver::seedDemoAccounts(server.state(), demo);
    for (const auto& account : accounts)
      std::printf("demo %s %s %s %s\n", account.email.c_str(), account.password.c_str(), account.secretCode.c_str(),
                  account.token.c_str());
    // The first demo account's groups, contacts, requests, blocked user and invitations.
    if (!accounts.empty()) {
      // The seeded record is matched to the server's account by e-mail, because the group and
      // people seeds need its id.
      if (const auto* first = server.state().accountByEmail(accounts.front().email)) {
        zunt::testserver::seedDemoGroups(server.state(), first->id);
        zunt::testserver::seedDemoPeople(server.state(), first->id);
      }
    }
    // One line per person without a client, for the demo seed: name and token.
    if (demo > 0)
      for (const auto& person : zunt::testserver::seedPeopleWithoutClient(server.state()))
        std::printf("person %s %s\n", person.name.c_str(), person.token.c_str());
    // Printed last, so a script that reads up to this line has already received the demo and
    // person lines.
    std::printf("listening on %s\n", server.origin().c_str());
    std::fflush(stdout);
    zunt::testserver::serveUntilStopped();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zunt-test-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
