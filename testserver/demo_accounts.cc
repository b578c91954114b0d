/*
 * Fills the server state with accounts a local run can use at once. Each account is built as a
 * local value, moved into the state, and from then on reached through the stored reference, whose
 * id the chat lock, the welcome conversation and the session token need. Numbered demo accounts
 * return their plain password and secret code to the caller, while the person without a client
 * returns only a name and a token.
 */
#include "testserver/demo_accounts.h"

#include <glib.h>

#include <boost/json.hpp>

#include <string_view>

#include "app/crypto/chat_lock_code.h"

namespace zunt::testserver {

namespace {

// The upper bound of g_random_int_range is exclusive, so this draws 0 to 9. The result stays text,
// which keeps leading zeros: "004271" is a possible code.
std::string randomDigits(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + g_random_int_range(0, 10));
  return out;
}

std::string randomPassword() {
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  // sizeof counts the literal's closing NUL, so one is taken off to keep it from being drawn. The
  // alphabet leaves out l, I, O, 0 and 1, which are easily misread when a password is copied by
  // hand.
  for (int i = 0; i < 16; ++i) out += kAlphabet[g_random_int_range(0, sizeof kAlphabet - 1)];
  return out;
}

// A 16 x 16 PNG of one teal (#00897B): every demo account's photo, so a client shows a picture.
constexpr std::string_view kDemoPhoto{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x02\x00\x00\x00\x90\x91\x68\x36\x00\x00\x00\x15\x49\x44\x41\x54\x78\xda\x63\x60\xe8\xac\x26\x0d\x8d\x6a\x18\xd5\x30\x7c\x35\x00\x00\xbf\x53\x04\x10\xd5\x3a\xce\x20\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    78};

// The account's system conversation with the service's welcome alert, as the server writes it.
void addWelcome(ServerState& state, std::int64_t accountId) {
  // The account is the only member of its system conversation.
  ServerConversation& system = state.conversations.add({accountId}, "system");
  system.title = "Parlivox";
  namespace json = boost::json;
  // The texts are keyed by language, so one stored alert serves readers of French and English
  // alike.
  const json::object alert{
      {"event", "admin_alert"},
      {"kind", "welcome"},
      {"state", "info"},
      {"texts", json::object{{"fr", json::object{{"title", "Bienvenue sur le serveur local"},
                                                 {"body", "Ce serveur sert aux essais : il oublie tout à l'arrêt.\n"
                                                          "https://example.org/aide"}}},
                             {"en", json::object{{"title", "Welcome to the local server"},
                                                 {"body", "This server is for trying things out: it forgets "
                                                          "everything when it stops.\nhttps://example.org/help"}}}}}};
  ServerMessage message;
  message.conversationId = system.id;
  message.kind = "alert";
  // The alert travels as serialised JSON inside the message text, so a reader has to parse the
  // text of a message of kind "alert".
  message.text = json::serialize(alert);
  state.messages.post(std::move(message));
}

}  // namespace

// Numbering starts at 1 and includes count; a count of 0 or less adds nothing and returns an empty
// list.
std::vector<DemoAccount> seedDemoAccounts(ServerState& state, int count) {
  std::vector<DemoAccount> out;
  for (int i = 1; i <= count; ++i) {
    const std::string name = "demo" + std::to_string(i);
    std::string code;
    do {
      // Draws again until the client's own rule accepts the code, so that no demo account holds
      // one the client would call too simple.
      code = randomDigits(6);
    } while (crypto::ChatLockCode::tooSimple(code));
    Account account;
    account.username = name;
    account.email = name + "@example.test";
    account.displayName = "Demo " + std::to_string(i);
    // Kept in a local because the plain text is returned to the caller below.
    const std::string password = randomPassword();
    account.setPassword(password);
    account.termsVersion = 1;
    account.termsRequired = 1;
    // The view carries its explicit length, so the NUL bytes inside the PNG are copied instead of
    // ending the string early.
    account.avatar = std::string(kDemoPhoto);
    account.avatarType = "image/png";
    account.avatarVersion = 1;
    // account has been moved from after this line; everything further on must use stored.
    Account& stored = state.addAccount(std::move(account));
    // Made by the client's own code, so a client checks the code against it as it would its own.
    state.chatLocks.of(stored.id).verifier = crypto::ChatLockCode::verifier(code);
    addWelcome(state, stored.id);
    out.push_back({stored.email, password, code, state.issueToken(stored)});
  }
  return out;
}

// Unlike the numbered accounts, this one gets no photo and no secret code. Its random password is
// not kept, so the returned token is the way in.
std::vector<DemoPerson> seedPeopleWithoutClient(ServerState& state) {
  Account account;
  account.username = "alice.martin";
  account.email = "alice.martin@example.test";
  account.displayName = "Alice Martin";
  account.status = "En randonnée ce week-end, réponse lundi";
  account.setPassword(randomPassword());
  account.termsVersion = 1;
  account.termsRequired = 1;
  GDateTime* now = g_date_time_new_now_utc();
  // g_date_time_add_hours returns a new object and leaves now unchanged, so both need their own
  // unref. At 14:30:05 UTC the text ends in T13:30:05Z.
  GDateTime* hourAgo = g_date_time_add_hours(now, -1);
  gchar* seen = g_date_time_format(hourAgo, "%Y-%m-%dT%H:%M:%SZ");
  account.lastSeenAt = std::string(seen);
  g_free(seen);
  g_date_time_unref(hourAgo);
  g_date_time_unref(now);
  Account& stored = state.addAccount(std::move(account));
  addWelcome(state, stored.id);
  // The name is the short "alice", not the username "alice.martin"; callers looking for this
  // person must match the short form.
  return {{"alice", state.issueToken(stored)}};
}

}  // namespace zunt::testserver
