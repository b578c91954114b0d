/*
 * Checks the contacts screen's decisions against a signed-in state that each test fills by hand,
 * with no widget involved. Users and requests are built as JSON and parsed by the models' own
 * fromJson. Most tests run a table of named cases, then change the state step by step, so the
 * order of the statements matters: later expectations rely on what earlier lines added or cleared.
 * Row lists are compared by id, which checks both content and order.
 */
#include "screens/contacts_screen_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "tests/state/store_fixture.h"
#include "widgets/formatters.h"

namespace zunt::screens {
namespace {

namespace json = boost::json;

// `extra` is applied last, so it can add optional fields or replace one of the three basic ones.
// Fields left out stay absent from the JSON, which is how the cases without a status or a
// last-seen time are made.
api::UserInfo user(std::int64_t id, const std::string& name, const std::string& username, json::object extra = {}) {
  json::object o{{"id", id}, {"display_name", name}, {"username", username}};
  for (auto& [k, v] : extra) o[k] = v;
  return api::UserInfo::fromJson(o);
}

// Without `sentAt` the key is left out altogether, which gives a request whose last sending time
// is unknown.
api::ContactRequest request(std::int64_t id, const api::UserInfo& from, const api::UserInfo& to,
                            std::optional<std::string> sentAt = std::nullopt) {
  json::object o{{"id", id}, {"from", from.toJson()}, {"to", to.toJson()}, {"status", "pending"}};
  if (sentAt) o["last_sent_at"] = *sentAt;
  return api::ContactRequest::fromJson(o);
}

// The text must be a valid ISO time, because the parse result is dereferenced unchecked.
api::Time time(const char* iso) { return *api::parseIsoTime(iso); }

class ContactsModel : public state::testing::StoreTest {
 protected:
  void SetUp() override {
    // Several expectations are literal French texts, so the language has to be fixed before any
    // test body runs.
    api::setAppLanguage("fr");
    signedInState(1);
    // Has the id of the signed-in user and stands for the near side of each request.
    me = user(1, "Me", "me");
  }
  // Keyed by the user's id: adding the same id again replaces the earlier contact.
  void addContact(const api::UserInfo& u) { state->contacts.insert_or_assign(u.id, u); }
  std::vector<std::int64_t> ids(const std::vector<api::UserInfo>& users) {
    std::vector<std::int64_t> out;
    for (const auto& u : users) out.push_back(u.id);
    return out;
  }
  std::vector<std::int64_t> ids(const std::vector<api::ContactRequest>& list) {
    std::vector<std::int64_t> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
  }
  api::UserInfo me;
};

TEST_F(ContactsModel, MatchesFoldsNameAndUserNameAsOneText) {
  const api::UserInfo zoe = user(2, "Zoé Martin", "zoe.m");
  const api::UserInfo ann = user(3, "Ann", "bob.ann");
  struct Case {
    const char* name;
    // Refers to the users declared above, which outlive the table.
    const api::UserInfo& who;
    const char* query;
    bool found;
  };
  // "ann bob" is found because the name and user name are joined as "Ann bob.ann" before the
  // search. The query of two blanks matches because contactsQuery reduces it to an empty text, not
  // because the name contains blanks.
  const Case cases[] = {
      {"accent folded", zoe, "zoe", true},
      {"capitals folded", zoe, "ZOÉ MAR", true},
      {"name, a space, the user name", ann, "ann bob", true},
      {"blanks only match all", zoe, "  ", true},
      {"user name alone", ann, "bob.a", true},
      {"absent", zoe, "xavier", false},
      {"another's words", zoe, "ann bob", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_matches(c.who, contactsQuery(c.query)), c.found);
  }
  // Mixes ASCII blanks with a no-break space at the front, so the trimming has to step over one
  // and two bytes in turn.
  EXPECT_EQ(contactsQuery(" \xC2\xA0 zoé\t "), "zoé");
}

TEST_F(ContactsModel, TabsRowsAndEmptyStates) {
  // No contact, nobody blocked: the empty state, "no_results" with a query.
  EXPECT_EQ(contactsTabView(*state, "", false).content, ContactsTabView::Content::empty);
  EXPECT_EQ(contactsTabView(*state, "x", false).content, ContactsTabView::Content::noResults);
  // No contacts but one blocked user: "no_contacts" and the section; with a query "no_results";
  // while selecting, no section.
  state->blockedIds = {9};
  auto view = contactsTabView(*state, "", false);
  EXPECT_EQ(view.content, ContactsTabView::Content::list);
  EXPECT_TRUE(view.noContacts);
  EXPECT_TRUE(view.blockedSection);
  EXPECT_EQ(contactsTabView(*state, "x", false).content, ContactsTabView::Content::noResults);
  // The same state showed the section just above; only the selecting flag differs.
  EXPECT_FALSE(contactsTabView(*state, "", true).blockedSection);

  addContact(user(4, "bruno", "b"));
  addContact(user(2, "Zoé", "z"));
  addContact(user(3, "Ann", "bob.ann"));
  // Contacts were added as 4, 2, 3, so neither insertion nor id order would pass. Plain byte order
  // would put "Zoé" before "bruno" and give 3, 2, 4.
  EXPECT_EQ(ids(contactsTabView(*state, "", false).rows), (std::vector<std::int64_t>{3, 4, 2})) << "by name, any case";
  EXPECT_EQ(ids(contactsTabView(*state, "ann bob", false).rows), (std::vector<std::int64_t>{3}));

  // Requests: none at all says "no_requests" whatever the query; none matching "no_results"; only
  // outgoing ones matching: no incoming part.
  EXPECT_EQ(requestsTabView(*state, "zzz").content, RequestsTabView::Content::noRequests);
  // Request ids (10 to 12) differ from user ids (5 to 7), so a mix-up of the two would show in the
  // comparisons below.
  state->incomingRequests = {request(10, user(5, "Élodie Roy", "elo"), me)};
  state->outgoingRequests = {request(11, me, user(6, "Marc", "marc")), request(12, me, user(7, "Léa", "lea"))};
  EXPECT_EQ(requestsTabView(*state, "zzz").content, RequestsTabView::Content::noResults);
  const auto onlyOut = requestsTabView(*state, "marc");
  EXPECT_EQ(onlyOut.content, RequestsTabView::Content::list);
  EXPECT_TRUE(onlyOut.incoming.empty());
  EXPECT_EQ(ids(onlyOut.outgoing), (std::vector<std::int64_t>{11}));
  EXPECT_EQ(ids(requestsTabView(*state, "elodie").incoming), (std::vector<std::int64_t>{10}));
  // Holds because of the incoming request added above, whatever the contacts are.
  EXPECT_EQ(initialContactsTab(*state), kRequestsTab);
}

TEST_F(ContactsModel, SelectionTitleMenuAndTexts) {
  addContact(user(2, "Zoé", "z"));
  addContact(user(3, "Ann", "a"));
  struct Case {
    const char* name;
    int tab;
    std::optional<std::set<std::int64_t>> selected;
    std::string title;
  };
  state->incomingRequests = {request(10, user(5, "Élodie", "elo"), me)};
  // The last case selects 2 and 3, which are ids of existing contacts, on the requests tab: they
  // must count as 0 because only request 10 exists there.
  const Case cases[] = {
      {"no selection", kContactsTab, std::nullopt, "Contacts"},
      {"empty selection: singular with 0", kContactsTab, std::set<std::int64_t>{}, "0 sélectionné"},
      {"two contacts", kContactsTab, std::set<std::int64_t>{2, 3}, "2 sélectionnés"},
      {"one gone from the map drops out", kContactsTab, std::set<std::int64_t>{2, 99}, "1 sélectionné"},
      {"one request", kRequestsTab, std::set<std::int64_t>{10}, "1 sélectionnée"},
      {"request ids are not user ids", kRequestsTab, std::set<std::int64_t>{2, 3}, "0 sélectionnée"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContactsSelection s{c.selected, c.tab};
    // Goes through both calls as a pair: visibleSelection drops the stale ids and contactsTitle
    // only formats the count it is given.
    EXPECT_EQ(contactsTitle(s, visibleSelection(*state, s).size()), c.title);
  }
  // What a bulk action works on: the visible part, in list order.
  ContactsSelection two{std::set<std::int64_t>{2, 3, 99}, kContactsTab};
  // The set iterates as 2, 3, 99, yet the result is 3, 2, because Ann sorts before Zoé and 99 is
  // not a contact.
  EXPECT_EQ(ids(_chosen(*state, two)), (std::vector<std::int64_t>{3, 2}));
  EXPECT_TRUE(_chosenRequests(*state, two).empty());
  EXPECT_EQ(removeConfirmText(_chosen(*state, two)), l10n::tr("contacts_remove_confirm", {{"n", "2"}}));
  // The selection still holds 2, 3 and 99 after this. Only Zoé is left in the state, so the texts
  // below switch from a count to her name.
  state->contacts.erase(3);  // removed by a realtime event
  EXPECT_EQ(removeConfirmText(_chosen(*state, two)), l10n::tr("remove_contact_confirm", {{"name", "Zoé"}}));
  EXPECT_EQ(blockedDoneText(_chosen(*state, two)), l10n::tr("blocked_done", {{"name", "Zoé"}}));
  EXPECT_FALSE(declineConfirmText(1));
  EXPECT_EQ(declineConfirmText(2), "Refuser 2 demandes ?");

  // The menu's "select": contacts on tab 0; incoming requests only on tab 1.
  EXPECT_EQ(selectEntryKey(*state, kContactsTab), "contacts_select");
  EXPECT_EQ(selectEntryKey(*state, kRequestsTab), "requests_select");
  state->incomingRequests.clear();
  // Replaces the incoming request by an outgoing one, to show that the menu entry ignores the
  // latter.
  state->outgoingRequests = {request(11, me, user(6, "Marc", "marc"))};
  EXPECT_FALSE(selectEntryKey(*state, kRequestsTab)) << "outgoing requests alone do not count";
  state->contacts.clear();
  EXPECT_FALSE(selectEntryKey(*state, kContactsTab));
  // Contacts are already cleared and nobody was blocked in this test, so the outgoing request
  // alone holds the pulse back.
  EXPECT_FALSE(addPulseActive(*state)) << "an outgoing request";
  state->outgoingRequests.clear();
  EXPECT_TRUE(addPulseActive(*state));
}

TEST_F(ContactsModel, SubtitlesAndBlockedRows) {
  // A fixed present time keeps the relative texts from depending on the day the test runs.
  const api::Time now = time("2027-03-05T12:00:00Z");
  struct Case {
    const char* name;
    api::UserInfo user;
    std::string subtitle;
  };
  // The first two cases also carry the next source in line, status with online and online with a
  // last-seen time, so they prove the order of preference and not just each text.
  const Case cases[] = {
      {"status first", user(2, "A", "a", {{"status", "En vacances"}, {"online", true}}), "En vacances"},
      {"online", user(2, "A", "a", {{"online", true}, {"last_seen_at", "2027-03-05T11:00:00Z"}}), "en ligne"},
      {"last seen", user(2, "A", "a", {{"online", false}, {"last_seen_at", "2027-03-05T11:55:00Z"}}),
       l10n::tr("last_seen", {{"when", widgets::formatRelative("fr", time("2027-03-05T11:55:00Z"), now)}})},
      {"user name", user(2, "A", "ann"), "@ann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contactSubtitle(c.user, now), c.subtitle);
  }
  EXPECT_EQ(outgoingSubtitle(request(1, me, user(2, "A", "ann")), now), "@ann") << "never sent: the user name alone";
  // Sent 26 hours before `now`, on the previous calendar day.
  EXPECT_EQ(outgoingSubtitle(request(1, me, user(2, "A", "ann"), "2027-03-04T10:00:00Z"), now), "@ann · envoyée hier");

  // The server's order, only those still blocked (a user blocked but not listed is not shown).
  state->blockedIds = {3, 4, 5};
  const std::vector<api::UserInfo> listed{user(4, "D", "d"), user(2, "B", "b"), user(3, "C", "c")};
  // 2 is listed but not blocked, and 5 is blocked but not listed, so both are missing. The rest
  // keeps the listed order, 4 before 3.
  EXPECT_EQ(ids(blockedRows(*state, listed)), (std::vector<std::int64_t>{4, 3}));
}

}  // namespace
}  // namespace zunt::screens
