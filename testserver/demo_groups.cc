/*
 * Builds five contacts around demo1 and two groups that show demo1 in different roles. Accounts
 * come first, because connections and group members are given by account id; the groups are then
 * created and filled in through references into the conversation store. The change notice for both
 * groups comes last, when their titles, roles and picture are in place.
 */
#include "testserver/demo_groups.h"

#include <glib.h>

#include <string_view>

#include "testserver/people_store.h"

namespace zunt::testserver {

namespace {

// A 16 x 16 PNG of one green (#43A047): the run group's picture.
constexpr std::string_view kGroupPicture{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x02\x00"
    "\x00\x00\x90\x91\x68\x36\x00\x00\x00\x16\x49\x44\x41\x54\x78\xda\x63\x70\x5e\xe0\x4e\x12\x62\x18\xd5\x30\xaa"
    "\x61\xf8\x6a\x00\x00\x69\xc8\x2a\x10\x48\xdd\x22\x89\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    79};

// Someone who never signs in: a random password nobody knows.
std::int64_t person(ServerState& state, const std::string& username, const std::string& name) {
  Account account;
  account.username = username;
  account.email = username + "@example.test";
  account.displayName = name;
  // The UUID text belongs to this function and is freed once the password is set. No copy is
  // returned, so nobody can sign in with it.
  gchar* secret = g_uuid_string_random();
  account.setPassword(secret);
  g_free(secret);
  account.termsVersion = 1;
  account.termsRequired = 1;
  return state.addAccount(std::move(account)).id;
}

}  // namespace

DemoGroups seedDemoGroups(ServerState& state, std::int64_t demo1) {
  DemoGroups out;
  const std::int64_t ines = person(state, "ines.moreau", "Inès Moreau");
  const std::int64_t hugo = person(state, "hugo.lefevre", "Hugo Lefèvre");
  const std::int64_t zoe = person(state, "zoe.bernard", "Zoé Bernard");
  const std::int64_t karim = person(state, "karim.haddad", "Karim Haddad");
  const std::int64_t lena = person(state, "lena.petit", "Léna Petit");
  out.people = {ines, hugo, zoe, karim, lena};
  for (const std::int64_t other : out.people) state.people.connect(demo1, other);
  // Mirroring waits until every connection exists, so demo1 is mirrored once with all five
  // contacts rather than after each one.
  for (const std::int64_t each : out.people) mirrorPeople(state, each);
  mirrorPeople(state, demo1);

  ServerConversation& run = state.conversations.add({demo1, ines, hugo, zoe, karim}, "group");
  run.title = "Randonnée du dimanche";
  run.description = "Sorties le dimanche matin, départ 8 h devant la gare. Prévoir de l'eau !";
  // Indexes follow the id list passed to add: 0 is demo1 and 1 is the first contact. Reordering
  // that list would hand these roles to other people.
  run.members[0].role = "owner";
  run.members[1].role = "admin";
  run.avatar = std::string(kGroupPicture);
  run.avatarType = "image/png";
  run.avatarVersion = 1;
  out.runGroup = run.id;

  ServerConversation& choir = state.conversations.add({lena, demo1, hugo}, "group");
  choir.title = "Chorale du quartier";
  choir.description = "Répétitions le jeudi à 19 h.";
  // Index 0 is a contact here, so demo1, at index 1, keeps the default role "member". This group
  // gets no picture, so its avatar route answers 404.
  choir.members[0].role = "owner";
  out.memberGroup = choir.id;

  // Announced only after the direct edits above, which tell nobody by themselves.
  for (const std::int64_t id : {run.id, choir.id}) state.messages.conversationChanged(id);
  return out;
}

}  // namespace zunt::testserver
