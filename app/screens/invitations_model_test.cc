// What the add-contact page and the sent list show, without a display.
#include "screens/invitations_model.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/models/json_read.h"

namespace zunt::screens {
namespace {

namespace json = boost::json;

// The smallest account the tests need; fields in `extra` are added or replace these, so a case
// names just what matters to it.
api::Me account(json::object extra) {
  json::object o{{"id", 1}, {"email", "a@x.test"}, {"username", "a"}, {"display_name", "A"}, {"role", "user"}};
  for (auto& [k, v] : extra) o[k] = v;
  return api::Me::fromJson(o);
}

// Goes through the same JSON reader as the models, so test times and parsed times are of one kind.
api::Time at(const char* iso) { return api::json_read::time(json::object{{"t", iso}}, "t"); }

// Sent on 26 February and expiring on 5 March 2027. No "resends_left" is given, and the plain
// pending case below expects a resend to be offered, so an absent field must read as more than 0.
api::Invitation invitation(std::int64_t id, const char* status, json::object extra = {}) {
  json::object o{{"id", id},
                 {"email", "b@x.test"},
                 {"status", status},
                 {"created_at", "2027-02-26T09:00:00Z"},
                 {"expires_at", "2027-03-05T09:00:00Z"}};
  for (auto& [k, v] : extra) o[k] = v;
  return api::Invitation::fromJson(o);
}

TEST(InvitationsModel, QuotaCardCases) {
  struct Case {
    const char* name;
    json::object account;
    QuotaCard::Kind kind;
    double fraction;
    bool reached;
    const char* text;
    const char* count;
  };
  // The expected texts are French although no language is set here: the cases rest on that being
  // what tr() answers in a test run. The order goes from ordinary use to the limits: over the
  // quota, no quota, a negative count, then the two kinds without a bar.
  const Case cases[] = {
      {"two of five", {{"invite_quota", 5}, {"invites_used", 2}}, QuotaCard::Kind::weekly, 0.4, false,
       "5 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.",
       "Invitations cette semaine : 2 / 5"},
      {"seven of five: full and red", {{"invite_quota", 5}, {"invites_used", 7}}, QuotaCard::Kind::weekly, 1.0, true,
       "5 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.",
       "Limite d'invitations de la semaine atteinte. Réessayez dans quelques jours."},
      {"quota absent counts as 0", {}, QuotaCard::Kind::weekly, 1.0, true,
       "0 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.",
       "Limite d'invitations de la semaine atteinte. Réessayez dans quelques jours."},
      {"negative used is none", {{"invite_quota", 4}, {"invites_used", -3}}, QuotaCard::Kind::weekly, 0.0, false,
       "4 invitations maximum sur 7 jours glissants, ajouts par adresse e-mail compris.",
       "Invitations cette semaine : 0 / 4"},
      {"unlimited", {{"invite_quota", -1}, {"invites_used", 9}}, QuotaCard::Kind::unlimited, 0, false,
       "Invitations illimitées (administrateur)", ""},
      {"closed whatever the quota", {{"invite_quota", -1}, {"invites_closed", true}}, QuotaCard::Kind::closed, 0,
       false,
       "Inscriptions fermées actuellement : les invitations sont désactivées. Vous pouvez ajouter des utilisateurs "
       "déjà inscrits.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuotaCard card = quotaCard(account(c.account));
    EXPECT_EQ(card.kind, c.kind);
    // 2 / 5 is compared with a tolerance of a few units in the last place rather than bit by bit.
    EXPECT_DOUBLE_EQ(card.fraction, c.fraction);
    EXPECT_EQ(card.reached, c.reached);
    EXPECT_EQ(card.text, c.text);
    // For the unlimited and closed cards this is empty, which shows that the early returns leave
    // the weekly fields alone.
    EXPECT_EQ(card.countText, c.count);
  }
}

TEST(InvitationsModel, WhatAnAddAndAnInvitationSay) {
  struct AddCase {
    const char* name;
    AddOutcome outcome;
    std::optional<std::string> text;
  };
  // The two "invitation" cases differ in `hasInvitation`: with one, the result is no text at all,
  // since the report speaks for it; without one, the sent mail decides. "later" stands for a kind
  // the model does not name and ends at the last text.
  const AddCase adds[] = {
      {"a request", {"request", false, false, "b@x.test"}, "Demande envoyée"},
      {"accepted at once", {"accepted", false, false, "b@x.test"}, "Contact ajouté"},
      {"an invitation tells through its report", {"invitation", true, true, "b@x.test"}, std::nullopt},
      {"an invitation without one, mailed", {"invitation", true, false, "b@x.test"}, "Invitation envoyée à b@x.test"},
      {"another kind, not mailed", {"later", false, false, "b@x.test"},
       "Invitation créée, mais l'e-mail n'a pas pu être envoyé. Le lien se trouve dans Invitations."},
  };
  for (const AddCase& c : adds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addResultText(c.outcome), c.text);
  }

  // One invitation with a link and one without. The report cases below hold references to them, so
  // both must stay in scope as long as the table.
  const api::Invitation linked = invitation(1, "pending", {{"link", "https://p.test/invite/x"}});
  const api::Invitation bare = invitation(2, "pending");
  struct ReportCase {
    const char* name;
    const api::Invitation& invitation;
    bool mailed, resent, dialog;
    const char* text;
  };
  // Covers the order of the decisions: a mail that went out wins even when there is a link, the
  // link counts only without a mail, and a resend changes the wording just for a mail that was
  // sent.
  const ReportCase reports[] = {
      {"mailed", linked, true, false, false, "Invitation envoyée à b@x.test"},
      {"mailed again", bare, true, true, false, "Invitation renvoyée à b@x.test"},
      {"not mailed, with a link: the dialog", linked, false, false, true, ""},
      {"not mailed, with a link, resent: the dialog", linked, false, true, true, ""},
      {"neither mailed nor a link: the failure", bare, false, false, false,
       "L'e-mail d'invitation à b@x.test n'a pas pu être envoyé."},
      {"a resend neither mailed nor a link", bare, false, true, false,
       "L'e-mail d'invitation à b@x.test n'a pas pu être envoyé."},
  };
  for (const ReportCase& c : reports) {
    SCOPED_TRACE(c.name);
    const InvitationReport report = invitationReport(c.invitation, c.mailed, c.resent);
    EXPECT_EQ(report.dialog, c.dialog);
    // In the dialog cases the text must be empty, so that a message bar is not shown as well.
    EXPECT_EQ(report.text, c.text);
  }
}

TEST(InvitationsModel, InvitationRowStateAndActions) {
  // Five days after the expiry date of these invitations. The pending cases still expect "En
  // attente": the status decides, not a comparison with the clock.
  const api::Time now = at("2027-03-10T12:00:00Z");
  struct Case {
    const char* name;
    api::Invitation invitation;
    bool closed;
    const char* icon;
    const char* state;
    bool resend, revoke;
  };
  // Resending needs three things at once: a pending or expired status, resends left, and
  // invitations not closed. The first three cases take away one of the last two in turn while
  // revoking stays possible throughout; the expired case shows the reverse, resend without revoke.
  const Case cases[] = {
      {"pending", invitation(1, "pending"), false, "schedule", "En attente", true, true},
      {"pending without resends", invitation(2, "pending", {{"resends_left", 0}}), false, "schedule", "En attente",
       false, true},
      {"pending while closed", invitation(3, "pending"), true, "schedule", "En attente", false, true},
      {"used: only its state", invitation(4, "used"), false, "check_circle", "Utilisée", false, false},
      {"expired with its date", invitation(5, "expired"), false, "block", "Expirée le 05.03.2027", true, false},
      {"revoked", invitation(6, "revoked"), false, "block", "Révoquée", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InvitationRow row = invitationRow(c.invitation, c.closed, "fr", now);
    EXPECT_EQ(row.icon, c.icon);
    // Compares the part before the first separator, the state, and leaves the wording of the
    // sending time out of it.
    EXPECT_EQ(row.subtitle.substr(0, row.subtitle.find(" · ")), c.state);
    // Needed beside the line above: without a separator, find() gives npos, substr() returns the
    // whole text, and a subtitle lacking its time would pass.
    EXPECT_NE(row.subtitle.find(" · "), std::string::npos);
    EXPECT_EQ(row.resend, c.resend);
    EXPECT_EQ(row.revoke, c.revoke);
  }
  // The flag is written as a word in the key, not as 1 or 0.
  EXPECT_EQ(invitationRow(invitation(7, "used", {{"archived", true}}), false, "fr", now).key, "inv-7-true");
}

TEST(InvitationsModel, SentListEntries) {
  using K = SentEntry::Kind;
  // The field is left out rather than set to false, so the open requests also check that an absent
  // "archived" reads as not archived.
  const auto request = [](std::int64_t id, bool archived) {
    json::object o{{"id", id}, {"from", json::object{{"id", 1}}}, {"to", json::object{{"id", 10 + id}}}};
    if (archived) o["archived"] = true;
    return api::ContactRequest::fromJson(o);
  };
  // Writes the entries as one line, so that a failure shows the whole order at once. "R1a" is the
  // request at position 1 drawn in the archive, "I0" the first invitation, "archive2" the archive
  // row counting two.
  const auto kinds = [](const std::vector<SentEntry>& entries) {
    std::string out;
    for (const SentEntry& e : entries) {
      out += e.kind == K::header       ? "H:" + e.headerKey
             : e.kind == K::request    ? "R" + std::to_string(e.index) + (e.archived ? "a" : "")
             : e.kind == K::invitation ? "I" + std::to_string(e.index) + (e.archived ? "a" : "")
             : e.kind == K::loading    ? std::string("loading")
             : e.kind == K::none       ? std::string("none")
                                       : "archive" + std::to_string(e.count);
      // A space follows every entry, the last one too, hence the blank at the end of each expected
      // text.
      out += " ";
    }
    return out;
  };
  using Invitations = std::optional<std::vector<api::Invitation>>;
  // No list yet gives the loading entry, while a list that has arrived empty gives none.
  EXPECT_EQ(kinds(sentEntries({}, std::nullopt, false)), "H:invitations loading ");
  EXPECT_EQ(kinds(sentEntries({}, Invitations{{}}, false)), "H:invitations none ");
  // The middle one is archived, so the open ones must come out as R0 and R2: positions in the full
  // list, with a gap, not renumbered.
  const std::vector<api::ContactRequest> requests{request(1, false), request(2, true), request(3, false)};
  EXPECT_EQ(kinds(sentEntries(requests, std::nullopt, false)),
            "H:outgoing_requests R0 R2 H:invitations loading archive1 ")
      << "archived requests count before the first load";
  const Invitations invitations{{invitation(1, "pending"), invitation(2, "used", {{"archived", true}})}};
  // One archived request and one archived invitation make 2. Closed, the archive shows its count
  // but no rows.
  EXPECT_EQ(kinds(sentEntries(requests, invitations, false)), "H:outgoing_requests R0 R2 H:invitations I0 archive2 ");
  // Opened, its rows follow the count, requests before invitations.
  EXPECT_EQ(kinds(sentEntries(requests, invitations, true)),
            "H:outgoing_requests R0 R2 H:invitations I0 archive2 R1a I1a ");
  // With nothing open on either side the invitations title remains, with the none entry under it.
  EXPECT_EQ(kinds(sentEntries({request(2, true)}, Invitations{{invitation(2, "used", {{"archived", true}})}}, false)),
            "H:invitations none archive2 ")
      << "no outgoing title when every request is archived";
}

TEST(InvitationsModel, RequestSubtitle) {
  const api::Time now = at("2027-03-10T12:00:00Z");
  json::object o{{"id", 1}, {"from", json::object{{"id", 1}}}, {"to", json::object{{"id", 2}}}};
  // Without a sending time there is no date to show, so the state text takes its place.
  EXPECT_EQ(requestSubtitle(api::ContactRequest::fromJson(o), "fr", now), "En attente");
  o["last_sent_at"] = "2027-03-01T10:00:00Z";
  // rfind() from position 0 is a test for the beginning of the text; the way the date itself is
  // written is left open.
  EXPECT_EQ(requestSubtitle(api::ContactRequest::fromJson(o), "fr", now).rfind("envoyée le ", 0), 0u);
}

}  // namespace
}  // namespace zunt::screens
