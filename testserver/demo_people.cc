/*
 * Surrounds one existing account with contacts, requests in both directions, a blocked user and
 * invitations in several states. Times are stored relative to the moment of seeding, so the data
 * looks equally fresh on every run. Relations are written straight into the people and auth
 * stores, and mirrorPeople then runs for each account involved, once they are all in place.
 */
#include "testserver/demo_people.h"

#include <glib.h>

#include <string>
#include <vector>

namespace zunt::testserver {

namespace {

constexpr std::int64_t kDay = 24 * 3600;

// GLib's clock counts microseconds; the integer division drops the fraction.
std::int64_t nowSeconds() { return g_get_real_time() / G_USEC_PER_SEC; }

struct Person {
  const char* username;
  const char* name;
  const char* status;
  std::int64_t seenMinutesAgo;  // 0: never told
};

// Sets no password, and issues no token either.
Account& person(ServerState& state, const Person& p) {
  Account account;
  account.username = p.username;
  account.email = std::string(p.username) + "@example.test";
  account.displayName = p.name;
  account.status = p.status;
  account.termsVersion = 1;
  account.termsRequired = 1;
  // With 0 the last-seen time stays unset. A value of 90 gives a time 5400 seconds back.
  if (p.seenMinutesAgo > 0) account.lastSeenAt = isoAt(nowSeconds() - p.seenMinutesAgo * 60);
  return state.addAccount(std::move(account));
}

// Files the invitation in two stores: by code in auth and by id in people. These are separate
// copies, and the returned reference is to the one in people, so a change made through it does not
// reach auth.
ServerEmailInvitation& invite(ServerState& state, std::int64_t inviter, const std::string& email,
                              std::int64_t sentDaysAgo) {
  ServerEmailInvitation invitation;
  invitation.id = state.people.nextInvitationId++;
  invitation.inviterId = inviter;
  invitation.email = email;
  // The id has to be assigned first, as the code is obtained from its negated value.
  invitation.code = state.people.linkOf(-invitation.id);
  invitation.createdAt = isoAt(nowSeconds() - sentDaysAgo * kDay);
  // The lifetime runs from the sending time, not from now, so an old enough invitation is already
  // expired when stored. createdAt is text, while this is a number of seconds.
  invitation.expiresAt = nowSeconds() - sentDaysAgo * kDay + ServerEmailInvitation::kLifetimeSeconds;
  state.auth.invitations[invitation.code] = Invitation{inviter, false, email};
  return state.people.invitations[invitation.id] = invitation;
}

}  // namespace

void seedDemoPeople(ServerState& state, std::int64_t demoId) {
  Account* demo = state.account(demoId);
  // An unknown account id leaves the state untouched, since nothing has been added yet. The
  // pointer is used again near the end, so adding accounts must not move the existing ones.
  if (demo == nullptr) return;
  // The last figure is in minutes: 60 * 26 is 26 hours ago and 3 * 24 * 60 is three days ago. The
  // three contacts with 0 show no last-seen time.
  const Person contacts[] = {
      {"zoe.martin", "Zoé Martin", "En vacances 🌴", 5},
      {"elodie.roy", "Élodie Roy", "Disponible", 90},
      {"anna.keller", "Anna Keller", "", 60 * 26},
      {"bruno.costa", "Bruno Costa", "Au bureau", 12},
      {"chloe.dubois", "Chloé Dubois", "", 0},
      {"david.nguyen", "David Nguyen", "Ne pas déranger", 3 * 24 * 60},
      {"emma.schmidt", "Emma Schmidt", "", 45},
      {"felix.bauer", "Félix Bauer", "À la montagne", 0},
      {"giulia.rossi", "Giulia Rossi", "Ciao!", 7},
      {"hugo.lambert", "Hugo Lambert", "", 60 * 8},
      {"ines.moreau", "Inès Moreau", "En réunion", 30},
      {"jonas.weber", "Jonas Weber", "", 0},
      {"lea.fontaine", "Léa Fontaine", "Bientôt de retour", 2},
      {"marco.bianchi", "Marco Bianchi", "", 60 * 50},
      {"oscar.petit", "Oscar Petit", "", 20},
      {"studio42", "42 Studio", "Le studio du coin", 15},
  };
  // Remembers the contacts for the mirroring at the end, when requests and blocks exist too.
  std::vector<std::int64_t> ids;
  for (const Person& p : contacts) {
    const Account& made = person(state, p);
    state.people.connect(demoId, made.id);
    ids.push_back(made.id);
  }

  // Requests: one waiting for demo1, one demo1 sent yesterday, one it put aside.
  const auto request = [&](std::int64_t from, std::int64_t to, std::int64_t sentHoursAgo, bool archived) {
    // The id is both the map key and a field of the request, so the two must stay equal.
    ServerContactRequest r;
    r.id = state.people.nextRequestId++;
    r.fromId = from;
    r.toId = to;
    r.lastSentAt = isoAt(nowSeconds() - sentHoursAgo * 3600);
    r.archived = archived;
    state.people.requests[r.id] = r;
  };
  const Account& asker = person(state, {"nadia.haddad", "Nadia Haddad", "Salut !", 10});
  request(asker.id, demoId, 2, false);
  const Account& asked = person(state, {"paul.girard", "Paul Girard", "", 0});
  request(demoId, asked.id, 26, false);
  const Account& aside = person(state, {"rita.marino", "Rita Marino", "", 0});
  // Sent to the demo account 216 hours, or nine days, ago; the last argument puts it among the
  // archived ones.
  request(demoId, aside.id, 24 * 9, true);

  // A blocked user.
  const Account& blocked = person(state, {"spam.bot", "Spam Bot", "Offre exceptionnelle", 0});
  // The set is keyed by the account that blocks, so this records the block in one direction only.
  state.people.blocks[demoId].insert(blocked.id);

  // Invitations in each state; the two of this week count against a quota of 5.
  invite(state, demoId, "sophie@example.test", 1);
  // Changes the stored invitation through the returned reference, leaving it no resends.
  invite(state, demoId, "tom@example.test", 2).resendsLeft = 0;
  invite(state, demoId, "ugo@example.test", 10);  // past its week: expired
  ServerEmailInvitation& used = invite(state, demoId, "vera@example.test", 12);
  used.status = "used";
  // The copy in auth has its own used flag, so it is set beside the status in people to keep the
  // two in agreement.
  state.auth.invitations[used.code].used = true;
  ServerEmailInvitation& archived = invite(state, demoId, "walter@example.test", 20);
  archived.status = "revoked";
  archived.archived = true;
  demo->inviteQuota = 5;
  // The times match the first three invitations. Those of 1 and 2 days ago fall within the week
  // and the one of 10 days ago does not, so 2 of the 5 are used.
  demo->emailAdds = {nowSeconds() - 1 * kDay, nowSeconds() - 2 * kDay, nowSeconds() - 10 * kDay};

  // Each account made here is mirrored as well as the demo account, since a contact, request or
  // block concerns both sides.
  mirrorPeople(state, demoId);
  for (const std::int64_t id : ids) mirrorPeople(state, id);
  mirrorPeople(state, asker.id);
  mirrorPeople(state, asked.id);
  mirrorPeople(state, aside.id);
  mirrorPeople(state, blocked.id);
}

}  // namespace zunt::testserver
