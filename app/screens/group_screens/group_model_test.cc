// What the group pages decide without a display: "create", the members' order, the photo's size,
// my role, the member menu by role, the add-members candidates and the page's rows.
#include "screens/group_screens/group_model.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace zunt::screens {
namespace {

// Calls the group_model functions on hand-built conversations, contacts and messages and compares
// the answers. The two helpers fill in an id, a name made from it and what the model decides by:
// role and leaving time for a member, the contact flag for a contact. Where a rule depends on
// several inputs, a table lists the combinations and SCOPED_TRACE names the failing one. The tests
// share no state, so their order does not matter.
api::Member member(std::int64_t id, std::string role, bool left = false) {
  api::Member m;
  m.userId = id;
  m.displayName = "M" + std::to_string(id);
  m.role = std::move(role);
  if (left) m.leftAt = api::timeNow();
  return m;
}

api::UserInfo contact(std::int64_t id) {
  api::UserInfo u;
  u.id = id;
  u.displayName = "C" + std::to_string(id);
  u.isContact = true;
  return u;
}

// Each refused case breaks one condition and meets the other two, so a failure points at the rule
// concerned.
TEST(GroupModel, CreateNeedsANameAMemberAndNoRun) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t members;
    bool busy;
    bool enabled;
  };
  const Case cases[] = {
      {"named with a member", "Ski", 1, false, true},  {"blanks only", " \t ", 1, false, false},
      {"empty", "", 3, false, false},                   {"no member", "Ski", 0, false, false},
      {"while creating", "Ski", 2, true, false},        {"blanks around", "  Ski  ", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(createEnabled(c.text, c.members, c.busy), c.enabled);
  }
}

TEST(GroupModel, TicksKeepTheirOrderAndATickAgainGoesLast) {
  std::vector<std::int64_t> selected;
  for (std::int64_t id : {3, 1, 2}) tickMember(selected, id, true);
  // The list goes from 3, 1, 2 to 1, 2 here; the next tick appends, which gives 1, 2, 3.
  tickMember(selected, 3, false);
  tickMember(selected, 3, true);
  EXPECT_EQ(selected, (std::vector<std::int64_t>{1, 2, 3}));
  tickMember(selected, 1, true);  // ticked twice: once, at the end
  EXPECT_EQ(selected, (std::vector<std::int64_t>{2, 3, 1}));
}

// The limit is 5 × 1024 × 1024 = 5242880 bytes and is itself accepted; one byte more is refused.
TEST(GroupModel, PhotoUpToFiveMebibytes) {
  EXPECT_TRUE(photoAccepted(5242880));
  EXPECT_FALSE(photoAccepted(5242881));
}

// An empty or unknown role and a missing entry fall back to "member", so none of them brings an
// administrator's controls.
TEST(GroupModel, MyRoleFromMyEntryEvenAfterLeaving) {
  api::Conversation c;
  c.members = {member(1, "owner"), member(2, "admin", true), member(3, ""), member(4, "chief")};
  EXPECT_EQ(myRole(c, 1), "owner");
  EXPECT_EQ(myRole(c, 2), "admin");   // left: the controls of the last role
  EXPECT_EQ(myRole(c, 3), "member");  // no role
  EXPECT_EQ(myRole(c, 4), "member");  // a role the client does not know
  EXPECT_EQ(myRole(c, 9), "member");  // no entry
  EXPECT_TRUE(isAdministrator("owner"));
  EXPECT_TRUE(isAdministrator("admin"));
  EXPECT_FALSE(isAdministrator("member"));
}

// Joins in menu order, so the table below checks the order of the items as well as their presence.
std::string values(const std::vector<MemberMenuItem>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item.value;
  return out;
}

// The owner is offered the role the other person lacks: "admin" for a member, "member" for an
// admin. An admin can remove plain members, but neither another admin nor the owner.
TEST(GroupModel, MemberMenuByRole) {
  struct Case {
    const char* mine;
    const char* theirs;
    const char* items;
  };
  const Case cases[] = {
      {"member", "member", "report"},
      {"member", "admin", "report"},
      {"member", "owner", "report"},
      {"admin", "member", "remove,report"},
      {"admin", "admin", "report"},
      {"admin", "owner", "report"},
      {"owner", "member", "admin,owner,remove,report"},
      {"owner", "admin", "member,owner,remove,report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mine) + " on " + c.theirs);
    EXPECT_EQ(values(memberMenu(c.mine, c.theirs)), c.items);
  }
  const auto owner = memberMenu("owner", "member");
  EXPECT_EQ(owner.front().textKey, "make_admin");
  EXPECT_TRUE(owner[2].danger);   // remove
  EXPECT_FALSE(owner[1].danger);  // transfer
}

TEST(GroupModel, CandidatesAreContactsNotActiveMembers) {
  api::Conversation c;
  c.members = {member(1, "owner"), member(2, "member"), member(3, "member", true)};
  const auto candidates = addMembersCandidates({contact(2), contact(3), contact(4)}, c);
  // ASSERT rather than EXPECT: a shorter list must end the test before it is indexed.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].id, 3);  // left: offered again
  EXPECT_EQ(candidates[1].id, 4);
  EXPECT_EQ(addMembersEmptyKey(false), "no_contacts");
  EXPECT_EQ(addMembersEmptyKey(true), "no_more_contacts");
}

// Member 7 has left and the second 5 is dropped, so 5, 1, 3 remain, sorted neither by id nor by
// role.
TEST(GroupModel, RowsListActiveMembersInServerOrder) {
  api::Conversation c;
  c.members = {member(5, "member"), member(1, "owner"), member(7, "admin", true), member(3, "admin"),
               member(5, "member")};  // repeated by the server: one row
  const auto rows = groupInfoRows(c, false);
  std::vector<std::string> keys;
  for (const auto& row : rows) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"group-header", "group-settings", "group-members", "member-5", "member-1",
                                            "member-3", "group-last"}));
  // Three fixed rows come first, so index 3 is member-5 and index 5 is member-3, the ends of the
  // card.
  EXPECT_TRUE(rows[3].first);
  EXPECT_TRUE(rows[5].lastOfCard);
  EXPECT_EQ(groupInfoRows(c, true)[1].key, "group-media-card");
}

TEST(GroupModel, MediaCountsFilesAndLinks) {
  const auto make = [](boost::json::object fields) {
    boost::json::object m{{"id", 10}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", ""},
                          {"created_at", "2026-01-01T10:00:00Z"}};
    // A given field replaces the default of the same name, so "image" takes the place of "text".
    for (auto& [k, v] : fields) m[k] = v;
    return api::Message::fromJson(m);
  };
  const boost::json::array two{boost::json::object{{"id", 1}}, boost::json::object{{"id", 2}}};
  const api::Message photo = make({{"kind", "image"}, {"attachments", two}});
  const api::Message link = make({{"text", "voir https://example.org et www.example.com"}});
  const api::Message gone = make({{"kind", "image"}, {"attachments", two}, {"deleted_at", "2026-01-01T11:00:00Z"}});
  // Two attachments and two links make 4; the deleted message adds nothing although it still
  // carries its attachments.
  EXPECT_EQ(mediaCount({photo, link, gone}, api::timeNow()), 4u);
}

}  // namespace
}  // namespace zunt::screens
