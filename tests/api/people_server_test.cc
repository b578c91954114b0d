// The loopback server's people, group and message routes as a client meets them: the checks a
// real server makes, and the events each change pushes (recorded on their way to the sockets).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/realtime.h"
#include "engine/clock.h"
#include "tests/api/server_fixture.h"
#include "testserver/demo_groups.h"

namespace zunt::api::testing {
namespace {

namespace json = boost::json;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

// One event as the server pushed it, with account being the one it is meant for, not the one who
// caused it.
struct Pushed {
  std::int64_t account;
  std::string type;
  json::value data;
};

// Tests act as several users, each with a client and token of their own, and check a change from
// three sides: the reply, the server's state, and the events recorded in pushed. Calls that should
// succeed go through ok, refused ones through status or apiError.
class PeopleServerTest : public ServerTest {
 protected:
  PeopleServerTest() {
    // The hook in place is copied before it is replaced, and the new one calls it after recording.
    // Without that the sockets would no longer get any events, which the typing and presence test
    // needs.
    auto hub = server.state().push;
    server.state().push = [this, hub](std::int64_t account, const std::string& type, const json::value& data) {
      pushed.push_back(Pushed{account, type, data});
      hub(account, type, data);
    };
  }

  struct User {
    std::int64_t id;
    std::unique_ptr<ApiClient> api;
  };
  // Creates the account and hands back a client that is already signed in with its token.
  User user(const std::string& name) {
    auto session = server.createAccount(name);
    auto client = std::make_unique<ApiClient>(server.origin());
    client->token = session.token;
    return User{session.account->id, std::move(client)};
  }
  // The events of that type pushed to the account.
  std::vector<json::value> to(std::int64_t account, const std::string& type) const {
    // Copies come in the order of pushing: [0] is the oldest, back() the latest. Neither may be
    // used on an empty result, which is why several tests assert the size first.
    std::vector<json::value> out;
    for (const auto& p : pushed)
      if (p.account == account && p.type == type) out.push_back(p.data);
    return out;
  }
  // Gives 0 when the call does not fail, so comparing with a 4xx code also catches a call that was
  // wrongly allowed.
  static int status(engine::Task<json::value> call) {
    const auto e = apiError(std::move(call));
    return e ? e->status : 0;
  }
  // An ApiException is not caught here, so an unexpected refusal fails the test at once.
  json::value ok(engine::Task<json::value> call) { return runUntilDone(std::move(call)); }

  std::vector<Pushed> pushed;
};

// Joins base, id and tail: path("/api/contacts/", 7) gives /api/contacts/7. A second id has to be
// appended by the caller.
std::string path(std::string_view base, std::int64_t id, std::string_view tail = "") {
  return std::string(base) + std::to_string(id) + std::string(tail);
}

// Follows one request from sending to acceptance and removal. The recipient may accept or decline;
// the sender may cancel, archive or resend; anybody else, and either of them in the other's role,
// gets 403.
TEST_F(PeopleServerTest, ContactRequestsFollowTheRulesOfWhoMayDoWhat) {
  auto alice = user("alice"), bob = user("bob"), carol = user("carol");
  EXPECT_EQ(status(alice.api->post("/api/contact-requests", json::object{{"user_id", alice.id}})), 400) << "oneself";

  const json::value sent = ok(alice.api->post("/api/contact-requests", json::object{{"user_id", bob.id}}));
  const std::int64_t id = sent.at("id").as_int64();
  ASSERT_EQ(to(bob.id, "contact_request").size(), 1u);
  EXPECT_EQ(to(bob.id, "contact_request")[0].at("from").at("id").as_int64(), alice.id);
  // The same id comes back, so asking twice cannot pile up requests.
  EXPECT_EQ(ok(alice.api->post("/api/contact-requests", json::object{{"user_id", bob.id}})).at("id"), id)
      << "asking again answers the open request";

  EXPECT_EQ(status(alice.api->post(path("/api/contact-requests/", id, "/accept"))), 403)
      << "only the recipient answers";
  EXPECT_EQ(status(carol.api->post(path("/api/contact-requests/", id, "/decline"))), 403);
  EXPECT_EQ(status(bob.api->del(path("/api/contact-requests/", id))), 403) << "only the sender cancels";
  EXPECT_EQ(status(bob.api->put(path("/api/contact-requests/", id, "/archive"), json::object{{"archived", true}})),
            403);
  EXPECT_EQ(status(bob.api->post(path("/api/contact-requests/", id, "/resend"))), 403);
  // The sender may archive the request that the recipient was just refused, and it stays open: it
  // is accepted next.
  EXPECT_EQ(ok(alice.api->put(path("/api/contact-requests/", id, "/archive"), json::object{{"archived", true}}))
                .at("archived"),
            true);

  ok(bob.api->post(path("/api/contact-requests/", id, "/accept")));
  EXPECT_TRUE(server.state().people.areContacts(alice.id, bob.id));
  // Accepting tells both sides, and each event names the other person: Alice's carries Bob, Bob's
  // carries Alice.
  ASSERT_EQ(to(alice.id, "contact").size(), 1u);
  EXPECT_EQ(to(alice.id, "contact")[0].at("accepted"), true);
  EXPECT_EQ(to(alice.id, "contact")[0].at("user").at("id").as_int64(), bob.id);
  EXPECT_EQ(to(bob.id, "contact")[0].at("user").at("id").as_int64(), alice.id);
  // 409 and not 403: Bob is the right person, but the request is no longer open.
  EXPECT_EQ(status(bob.api->post(path("/api/contact-requests/", id, "/accept"))), 409) << "answered once";
  EXPECT_EQ(status(alice.api->post("/api/contact-requests", json::object{{"user_id", bob.id}})), 409) << "a contact";

  // Cancelled by its sender: the recipient hears it.
  const std::int64_t second =
      ok(carol.api->post("/api/contact-requests", json::object{{"user_id", bob.id}})).at("id").as_int64();
  ok(carol.api->del(path("/api/contact-requests/", second)));
  // Bob already has Alice's request among his events, so the latest one is read.
  EXPECT_EQ(to(bob.id, "contact_request").back().at("status"), "cancelled");

  // Either side can end the contact without the other's consent; the other one is told with the
  // status "removed".
  ok(bob.api->del(path("/api/contacts/", alice.id)));
  EXPECT_FALSE(server.state().people.areContacts(alice.id, bob.id));
  EXPECT_EQ(to(alice.id, "contact").back().at("status"), "removed");
}

// A block works in both directions: once Alice has blocked Bob, neither can send the other a
// contact request, and Bob cannot open a direct conversation with her. The request he had pending
// is cancelled, not left for her to answer.
TEST_F(PeopleServerTest, ABlockEndsPendingRequestsAndStopsNewOnes) {
  auto alice = user("alice"), bob = user("bob");
  const std::int64_t id =
      ok(bob.api->post("/api/contact-requests", json::object{{"user_id", alice.id}})).at("id").as_int64();
  ok(alice.api->post("/api/blocks", json::object{{"user_id", bob.id}}));
  EXPECT_EQ(server.state().people.requests.at(id).status, "cancelled");
  EXPECT_EQ(status(bob.api->post("/api/contact-requests", json::object{{"user_id", alice.id}})), 403);
  EXPECT_EQ(status(alice.api->post("/api/contact-requests", json::object{{"user_id", bob.id}})), 403);
  EXPECT_EQ(status(bob.api->post("/api/conversations/direct", json::object{{"user_id", alice.id}})), 403);
  // The blocked person gets two events: block_status about this one pair, and blocks with the
  // whole list of those who block him. Alice's blocks event lists whom she has blocked.
  ASSERT_EQ(to(bob.id, "block_status").size(), 1u);
  EXPECT_EQ(to(bob.id, "block_status")[0], (json::object{{"user_id", alice.id}, {"blocked", true}}));
  EXPECT_EQ(to(bob.id, "blocks").back().at("blocked_by_user_ids"), json::array{alice.id});
  EXPECT_EQ(to(alice.id, "blocks").back().at("user_ids"), json::array{bob.id});
  EXPECT_EQ(ok(alice.api->get("/api/blocks")).as_array().size(), 1u);

  ok(alice.api->del(path("/api/blocks/", bob.id)));
  EXPECT_EQ(to(bob.id, "block_status").back().at("blocked"), false);
  // The block is already gone, so lifting it a second time finds nothing.
  EXPECT_EQ(status(alice.api->del(path("/api/blocks/", bob.id))), 404);
}

TEST_F(PeopleServerTest, ContactLinksAndAddingByEmail) {
  auto alice = user("alice"), bob = user("bob");
  // The reply is a temporary that lives to the end of the statement, long enough for its text to
  // be copied into url.
  const std::string url = ok(bob.api->get("/api/me/contact-link")).at("url").as_string().c_str();
  // The token is the part after the last slash.
  const std::string token = url.substr(url.rfind('/') + 1);
  EXPECT_EQ(ok(bob.api->get("/api/me/contact-link")).at("url"), url.c_str()) << "the same until renewed";
  const json::value read = ok(alice.api->get("/api/contact-links/" + token));
  EXPECT_EQ(read.at("user_id").as_int64(), bob.id);
  EXPECT_EQ(read.at("self"), false);
  EXPECT_EQ(ok(bob.api->get("/api/contact-links/" + token)).at("self"), true);
  EXPECT_EQ(status(bob.api->post("/api/contact-links/" + token)), 400) << "one's own link";
  // Using the link makes a request and not a contact: Bob still has to agree.
  EXPECT_EQ(ok(alice.api->post("/api/contact-links/" + token)).at("status"), "pending");
  const std::string renewed = ok(bob.api->post("/api/me/contact-link")).at("url").as_string().c_str();
  EXPECT_NE(renewed, url);
  // Renewing is how a link that was passed on gets withdrawn: the earlier token stops working at
  // once.
  EXPECT_EQ(status(alice.api->get("/api/contact-links/" + token)), 404) << "the old link is gone";

  // Bob asked nothing, Alice did: Bob adding Alice by e-mail accepts her request.
  EXPECT_EQ(
      ok(bob.api->post("/api/contacts/add-by-email", json::object{{"email", " ALICE@example.test "}})).at("result"),
      "accepted");
  // The address was given in capitals and with spaces around it, and still found Alice's account.
  EXPECT_TRUE(server.state().people.areContacts(alice.id, bob.id));
  const json::value invited =
      ok(alice.api->post("/api/contacts/add-by-email", json::object{{"email", "new@example.test"}}));
  EXPECT_EQ(invited.at("result"), "invitation");
  EXPECT_EQ(invited.at("email_sent"), true);
  const std::int64_t invitation = invited.at("invitation").at("id").as_int64();
  EXPECT_EQ(ok(alice.api->get("/api/me/invitations")).as_array().size(), 1u);
  // 404 and not 403, so Bob does not learn that an invitation with this id exists.
  EXPECT_EQ(status(bob.api->post(path("/api/me/invitations/", invitation, "/resend"))), 404) << "someone else's";
  EXPECT_EQ(ok(alice.api->post(path("/api/me/invitations/", invitation, "/resend"))).at("email_sent"), true);
  // One resend is allowed; the second is refused as too many.
  EXPECT_EQ(status(alice.api->post(path("/api/me/invitations/", invitation, "/resend"))), 429);
  ok(alice.api->del(path("/api/me/invitations/", invitation)));
  const json::value listed = ok(alice.api->get("/api/me/invitations"));
  ASSERT_EQ(listed.as_array().size(), 1u) << "a revoked invitation stays listed";
  EXPECT_EQ(listed.at(0).at("status"), "revoked");
  // Already revoked: the invitation is still there, but there is nothing left to revoke, hence
  // 409.
  EXPECT_EQ(status(alice.api->del(path("/api/me/invitations/", invitation))), 409);
}

// The quota counts adds by e-mail over the last 7 days, whether or not the mail went out. The test
// moves stored times back instead of waiting, and changes the server's account and invitations
// directly.
TEST_F(PeopleServerTest, AddsByEmailKeepToTheWeeklyQuota) {
  auto alice = user("alice"), bob = user("bob"), carol = user("carol");
  // A reference into the server's state: what is set through it takes effect with the next
  // request.
  testserver::Account& a = *server.state().account(alice.id);
  a.inviteQuota = 3;
  // Returns the call without running it, so each use can pick ok or status.
  const auto add = [&](const std::string& email) {
    return alice.api->post("/api/contacts/add-by-email", json::object{{"email", email}});
  };
  // Asks afresh each time, because the counters change between the checks.
  const auto me = [&] { return ok(alice.api->get("/api/me")); };
  const std::string bobEmail = server.state().account(bob.id)->email;
  const std::string carolEmail = server.state().account(carol.id)->email;
  EXPECT_EQ(me().at("invite_quota"), 3);
  EXPECT_EQ(me().at("invites_used"), 0);
  EXPECT_EQ(me().at("invites_closed"), false);

  // An invitation: mailed, a week to live, counted.
  const json::value first = ok(add("one@example.test"));
  EXPECT_EQ(first.at("email_sent"), true);
  // Refers into first, which therefore has to stay alive; its id is used again much further down.
  const json::value& made = first.at("invitation");
  EXPECT_EQ(made.at("status"), "pending");
  EXPECT_NE(server.state().auth.lastMail("one@example.test", "invitation"), nullptr);
  const std::int64_t week = server.state().people.invitations.at(made.at("id").as_int64()).expiresAt;
  // g_get_real_time gives microseconds, hence the division. 7 * 24 * 3600 is 604800 seconds, and 5
  // seconds are allowed for the time the test itself takes.
  EXPECT_NEAR(week - g_get_real_time() / G_USEC_PER_SEC, 7 * 24 * 3600, 5);
  EXPECT_EQ(me().at("invites_used"), 1);

  // A mail that fails, with and without the link handed back.
  server.state().people.invitationMail = {.fail = true, .withLink = true};
  // The add succeeds although the mail failed: the invitation exists, and with the link the user
  // can pass it on by other means.
  const json::value failed = ok(add("two@example.test"));
  EXPECT_EQ(failed.at("email_sent"), false);
  EXPECT_TRUE(failed.at("invitation").as_object().contains("link"));
  EXPECT_EQ(server.state().auth.lastMail("two@example.test", "invitation"), nullptr);
  server.state().people.invitationMail = {.fail = true, .withLink = false};
  EXPECT_FALSE(ok(add("three@example.test")).at("invitation").as_object().contains("link"));
  server.state().people.invitationMail = {};

  // Quota reached: refused for everybody; older adds leave the count after 7 days.
  EXPECT_EQ(me().at("invites_used"), 3);
  // Bob has an account and would need no mail, yet the quota stops this too.
  EXPECT_EQ(status(add(bobEmail)), 429);
  EXPECT_EQ(status(add("four@example.test")), 429);
  // Eight days back puts each add outside the 7-day window, and the count falls from 3 to 0.
  for (auto& at : a.emailAdds) at -= 8 * 24 * 3600;
  EXPECT_EQ(me().at("invites_used"), 0);

  // Closed: addresses without account refused, users still asked; a contact is refused.
  a.invitesClosed = true;
  EXPECT_EQ(me().at("invites_closed"), true);
  EXPECT_EQ(status(add("five@example.test")), 403);
  // Closing stops invitations to strangers only; an existing user still gets a contact request.
  EXPECT_EQ(ok(add(bobEmail)).at("result"), "request");
  server.state().people.connect(alice.id, carol.id);
  EXPECT_EQ(status(add(carolEmail)), 409) << "already contacts";

  // An expired invitation reads so; a resend renews it (not while closed), a used one is used.
  a.invitesClosed = false;
  // Also a reference into the server's state, so the new expiry that the resend sets can be read
  // through it below.
  auto& stored = server.state().people.invitations.at(made.at("id").as_int64());
  // One second in the past is enough to count as expired.
  stored.expiresAt = g_get_real_time() / G_USEC_PER_SEC - 1;
  EXPECT_EQ(ok(alice.api->get("/api/me/invitations")).at(0).at("status"), "expired");
  const json::value renewed = ok(alice.api->post(path("/api/me/invitations/", stored.id, "/resend")));
  EXPECT_EQ(renewed.at("invitation").at("status"), "pending");
  // The renewal used up the only resend, which is why the next attempt gets 429.
  EXPECT_EQ(renewed.at("invitation").at("resends_left"), 0);
  // More than 6 days ahead means that a new week was granted, with a day's margin for the
  // comparison.
  EXPECT_GT(stored.expiresAt, g_get_real_time() / G_USEC_PER_SEC + 6 * 24 * 3600);
  EXPECT_EQ(status(alice.api->post(path("/api/me/invitations/", stored.id, "/resend"))), 429);
  // Whether an invitation was used is kept with the sign-up data under its code, and the listing
  // has to take it from there.
  server.state().auth.invitations.at(stored.code).used = true;
  EXPECT_EQ(ok(alice.api->get("/api/me/invitations")).at(0).at("status"), "used");
}

// Fixes who may change a group: a plain member gets 403, an outsider 404 as if the group did not
// exist, an admin may rename it and remove a plain member, and only the owner may hand it over.
TEST_F(PeopleServerTest, OnlyTheOwnerOrAnAdminChangesAGroup) {
  auto owner = user("owner"), admin = user("admin"), plain = user("plain"), out = user("out");
  const json::value group =
      ok(owner.api->post("/api/conversations/group",
                         json::object{{"title", "Club"}, {"description", ""}, {"member_ids", {admin.id, plain.id}}}));
  const std::int64_t id = group.at("id").as_int64();
  EXPECT_EQ(group.at("kind"), "group");
  EXPECT_EQ(to(plain.id, "conversation").size(), 1u);
  ok(owner.api->patch(path("/api/conversations/", id, "/members/") + std::to_string(admin.id),
                      json::object{{"role", "admin"}}));

  const json::object rename{{"title", "Cercle"}, {"description", "d"}};
  EXPECT_EQ(status(plain.api->patch(path("/api/conversations/", id), rename)), 403);
  EXPECT_EQ(status(out.api->patch(path("/api/conversations/", id), rename)), 404);
  EXPECT_EQ(ok(admin.api->patch(path("/api/conversations/", id), rename)).at("title"), "Cercle");
  EXPECT_EQ(to(plain.id, "conversation").back().at("title"), "Cercle");
  EXPECT_EQ(status(plain.api->post(path("/api/conversations/", id, "/members"), json::object{{"user_ids", {out.id}}})),
            403);
  EXPECT_EQ(status(admin.api->post(path("/api/conversations/", id, "/owner"), json::object{{"user_id", plain.id}})),
            403)
      << "only the owner hands over";
  // An admin's right to remove members stops at the owner.
  EXPECT_EQ(status(admin.api->del(path("/api/conversations/", id, "/members/") + std::to_string(owner.id))), 403);

  ok(admin.api->del(path("/api/conversations/", id, "/members/") + std::to_string(plain.id)));
  EXPECT_FALSE(server.state().conversations.find(id)->isActiveMember(plain.id));
  // Four events: the creation, the admin's new role, the renaming and his own removal. The last
  // one must still be sent to him, or his client would go on showing the group.
  EXPECT_EQ(to(plain.id, "conversation").size(), 4u) << "the removed member hears of it too";

  // The handover swaps the two roles: the new owner was admin before, and the old one stays as
  // admin.
  ok(owner.api->post(path("/api/conversations/", id, "/owner"), json::object{{"user_id", admin.id}}));
  EXPECT_EQ(server.state().conversations.find(id)->activeMember(admin.id)->role, "owner");
  EXPECT_EQ(server.state().conversations.find(id)->activeMember(owner.id)->role, "admin");

  const std::string picture = path("/api/conversations/", id, "/avatar");
  // The type alone is reason enough to refuse; HEIC is not accepted for group pictures.
  EXPECT_EQ(apiError(owner.api->putBytes(picture, "image/heic", files::Bytes(10, 1)))->error, "invalid_image");
  // The limit is 5 MiB, or 5242880 bytes: one byte more is refused with 413, exactly that size is
  // accepted in the next line.
  EXPECT_EQ(apiError(owner.api->putBytes(picture, "image/gif", files::Bytes(5242881, 1)))->status, 413);
  EXPECT_EQ(ok(owner.api->putBytes(picture, "image/gif", files::Bytes(5242880, 1))).at("avatar_version"), 1);
  // Deleting raises the version as well, so clients notice that the picture they hold is out of
  // date.
  EXPECT_EQ(ok(owner.api->del(picture)).at("avatar_version"), 2);
}

// Goes through who may remove whom, down to a group with only its owner. The order matters: each
// removal works on the members left by the ones before, and the owner can leave only at the end.
TEST_F(PeopleServerTest, GroupRoleTable) {
  auto owner = user("owner"), admin = user("admin"), other = user("other"), plain = user("plain"),
       second = user("second"), blocker = user("blocker");
  const std::int64_t id =
      ok(owner.api->post("/api/conversations/group",
                         json::object{{"title", "Club"}, {"member_ids", {admin.id, other.id, plain.id, second.id}}}))
          .at("id")
          .as_int64();
  // The address of one membership in this group, used for changing a role and for removing.
  const auto member = [&](std::int64_t user) { return path("/api/conversations/", id, "/members/") + std::to_string(user); };
  ok(owner.api->patch(member(admin.id), json::object{{"role", "admin"}}));
  ok(owner.api->patch(member(other.id), json::object{{"role", "admin"}}));
  EXPECT_EQ(status(admin.api->patch(member(plain.id), json::object{{"role", "admin"}})), 403)
      << "only the owner promotes";

  EXPECT_EQ(apiError(plain.api->del(member(second.id)))->error, "forbidden") << "a member removes nobody";
  EXPECT_EQ(apiError(admin.api->del(member(other.id)))->error, "forbidden") << "an admin removes no admin";
  // Refused although two other admins are in the group: the owner cannot leave while there are
  // still members.
  const auto lastAdmin = apiError(owner.api->del(member(owner.id)));
  ASSERT_TRUE(lastAdmin);
  EXPECT_EQ(lastAdmin->status, 409);
  EXPECT_EQ(lastAdmin->error, "last_admin");
  ok(plain.api->del(member(plain.id)));  // any member leaves
  ok(other.api->del(member(other.id)));  // an admin too
  ok(admin.api->del(member(second.id)));
  ok(owner.api->del(member(admin.id)));  // the owner removes an admin
  const auto& held = *server.state().conversations.find(id);
  // Looks at the stored group and not at the replies, so a removal that only claimed to work would
  // show up here.
  for (const std::int64_t gone : {plain.id, other.id, second.id, admin.id}) EXPECT_FALSE(held.isActiveMember(gone));
  ok(owner.api->del(member(owner.id)));  // alone: the owner may go

  // A chosen person behind a block, either way, cannot join.
  ok(blocker.api->post("/api/blocks", json::object{{"user_id", owner.id}}));
  // The blocker blocked the owner, not the other way round, and plain is no obstacle: one such
  // person among those chosen refuses the whole group.
  EXPECT_EQ(apiError(owner.api->post("/api/conversations/group",
                                     json::object{{"title", "Non"}, {"member_ids", {plain.id, blocker.id}}}))
                ->error,
            "group_refused");
  // The same call without the blocker succeeds, which shows that he was the reason; the group then
  // serves to try adding him later.
  const std::int64_t other_group =
      ok(owner.api->post("/api/conversations/group", json::object{{"title", "Oui"}, {"member_ids", {plain.id}}}))
          .at("id")
          .as_int64();
  const auto refused =
      apiError(owner.api->post(path("/api/conversations/", other_group, "/members"), json::object{{"user_ids", {blocker.id}}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->error, "group_refused");
  // A direct conversation has a code of its own for the same block, so clients must know both.
  EXPECT_EQ(apiError(owner.api->post("/api/conversations/direct", json::object{{"user_id", blocker.id}}))->error,
            "blocked");
}

// Checks what seeding leaves for a developer's account: contacts, one group it owns and one where
// it is a plain member.
TEST_F(PeopleServerTest, DemoGroupsOfALocalRun) {
  auto demo = user("demo1");
  const testserver::DemoGroups seeded = testserver::seedDemoGroups(server.state(), demo.id);
  auto& state = server.state();
  EXPECT_EQ(state.people.contactsOf(demo.id).size(), 5u);
  auto* run = state.conversations.find(seeded.runGroup);
  // Without the group the lines below would follow a null pointer, so the test ends here.
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->activeMemberIds().size(), 5u);
  EXPECT_EQ(run->activeMember(demo.id)->role, "owner");
  int admins = 0;
  // A comparison adds 1 when true and 0 when false, so this counts the members with that role.
  for (const auto& m : run->members) admins += m.role == "admin";
  EXPECT_EQ(admins, 1);
  EXPECT_FALSE(run->description.empty());
  EXPECT_EQ(run->avatarVersion, 1);
  EXPECT_EQ(state.conversations.find(seeded.memberGroup)->activeMember(demo.id)->role, "member");
  // The server writes no message in anybody's name: what demo1 says is sealed by its client.
  const json::value sync = ok(demo.api->get("/api/sync"));
  int mine = 0;
  for (const json::value& m : sync.at("messages").as_array()) mine += m.at("sender_id") == demo.id;
  EXPECT_EQ(mine, 0);
}

// Takes two messages from posting to the read mark. Messages must arrive sealed, posting again
// must not duplicate them, and both sides must get the events.
TEST_F(PeopleServerTest, SealedMessagesAndReceiptsReachEveryMember) {
  auto alice = user("alice"), bob = user("bob"), eve = user("eve");
  const std::int64_t id =
      ok(alice.api->post("/api/conversations/direct", json::object{{"user_id", bob.id}})).at("id").as_int64();
  EXPECT_EQ(server.state().conversations.find(id)->kind, "direct");
  // Bob opens it from his side and gets the conversation that Alice made.
  EXPECT_EQ(ok(bob.api->post("/api/conversations/direct", json::object{{"user_id", alice.id}})).at("id"), id)
      << "one direct conversation per pair";

  // Posts need an approved device of the sender and the current epoch, made for both members.
  auto& keys = server.state().keys;
  auto& device = keys.addDevice(alice.id, "AAAA", "AAAA", "linux", "linux");
  device.signature = "AAAA";
  auto* chat = server.state().conversations.find(id);
  chat->e2ee = true;
  chat->keyEpoch = 1;
  // One wrapped key per member for epoch 1, matching the conversation's keyEpoch and the epoch in
  // the sealed message below.
  for (const std::int64_t member : {alice.id, bob.id}) keys.wraps.push_back({id, 1, member, 1, "AAAA", "AAAA", alice.id, device.id});
  const json::object sealed{{"epoch", 1}, {"device_id", device.id}, {"version", 0}, {"ciphertext", "AAAA"}, {"signature", "AAAA"}};
  const std::string messages = path("/api/conversations/", id, "/messages");
  EXPECT_EQ(status(eve.api->post(messages, json::object{{"client_id", "1-1"}, {"kind", "text"}, {"e2ee", sealed}})),
            404);
  // Readable text is refused with a code of its own, and a message with neither text nor sealed
  // content gets another, so the client can tell the two mistakes apart.
  EXPECT_EQ(
      apiError(alice.api->post(messages, json::object{{"client_id", "1-1"}, {"kind", "text"}, {"text", "hi"}}))->error,
      "plain_text_refused");
  EXPECT_EQ(apiError(alice.api->post(messages, json::object{{"client_id", "1-1"}, {"kind", "text"}}))->error,
            "e2ee_required");

  const json::value first =
      ok(alice.api->post(messages, json::object{{"client_id", "1-1"}, {"kind", "text"}, {"e2ee", sealed}}));
  // A client that missed the reply can post again with the same client_id: it gets the stored id,
  // and as the counts below show, no second event goes out.
  EXPECT_EQ(
      ok(alice.api->post(messages, json::object{{"client_id", "1-1"}, {"kind", "text"}, {"e2ee", sealed}})).at("id"),
      first.at("id"))
      << "a repeated client id answers the stored message";
  EXPECT_EQ(to(alice.id, "message").size(), 1u) << "the sender's sockets too";
  EXPECT_EQ(to(bob.id, "message").size(), 1u);
  const json::value second =
      ok(alice.api->post(messages, json::object{{"client_id", "1-2"}, {"kind", "text"}, {"e2ee", sealed}}));

  const std::string read = path("/api/conversations/", id, "/read");
  EXPECT_EQ(status(eve.api->post(read, json::object{{"message_id", second.at("id")}})), 404);
  ok(bob.api->post(read, json::object{{"message_id", second.at("id")}}));
  // Sent on purpose after the newer mark. The call succeeds but changes nothing: the mark stays at
  // the second message, and Alice gets one receipt, not two.
  ok(bob.api->post(read, json::object{{"message_id", first.at("id")}}));
  EXPECT_EQ(server.state().conversations.find(id)->activeMember(bob.id)->lastReadMessageId, second.at("id").as_int64())
      << "marks never move back";
  ASSERT_EQ(to(alice.id, "receipt").size(), 1u);
  EXPECT_EQ(to(alice.id, "receipt")[0].at("last_read_message_id"), second.at("id"));
  EXPECT_EQ(to(alice.id, "receipt")[0].at("user_id").as_int64(), bob.id);

  const std::int64_t other =
      ok(alice.api->post("/api/conversations/direct", json::object{{"user_id", eve.id}})).at("id").as_int64();
  // The message exists and Alice may see it, but it belongs to her conversation with Bob; the
  // server has to check that the two fit together.
  EXPECT_EQ(status(alice.api->post(path("/api/conversations/", other, "/delivered"),
                                   json::object{{"message_id", second.at("id")}})),
            404)
      << "a message of another conversation";
}

// Membership can have gaps, and messages sent during one stay hidden after the return, while those
// from before remain visible. History and sync are separate routes, so both are checked against
// the same expected list.
TEST_F(PeopleServerTest, AMemberAddedAgainSeesNothingSentWhileOut) {
  auto owner = user("owner"), plain = user("plain");
  const std::int64_t id =
      ok(owner.api->post("/api/conversations/group",
                         json::object{{"title", "Club"}, {"description", ""}, {"member_ids", {plain.id}}}))
          .at("id")
          .as_int64();
  // Puts the message straight into the server's store, so no device or sealing is needed, and
  // returns its id for the comparison.
  const auto say = [&](const char* text) {
    testserver::ServerMessage m;
    m.conversationId = id;
    m.senderId = owner.id;
    m.text = text;
    return server.state().messages.post(std::move(m)).id;
  };
  const std::string member = path("/api/conversations/", id, "/members/") + std::to_string(plain.id);
  const std::int64_t before = say("before");
  ok(owner.api->del(member));
  // These two ids are not kept, because they must not turn up in either list.
  say("while out");
  say("still out");
  ok(owner.api->post(path("/api/conversations/", id, "/members"), json::object{{"user_ids", {plain.id}}}));
  const std::int64_t after = say("after");

  std::vector<std::int64_t> history;
  const json::value page = ok(plain.api->get(path("/api/conversations/", id, "/messages")));
  for (const json::value& m : page.as_array()) history.push_back(m.at("id").as_int64());
  EXPECT_EQ(history, (std::vector<std::int64_t>{before, after}));
  std::vector<std::int64_t> synced;
  // Since 0 asks for everything from the start, so a gap in the result can only come from the
  // membership.
  const json::value sync = ok(plain.api->get("/api/sync", Query{{"since", "0"}}));
  for (const json::value& m : sync.at("messages").as_array())
    if (m.at("conversation_id").as_int64() == id) synced.push_back(m.at("id").as_int64());
  EXPECT_EQ(synced, (std::vector<std::int64_t>{before, after}));
}

// Three relations are set up: Bob is a contact, Carol only shares a conversation, and Dave has no
// link to Alice. The first two must hear of her new name, and so must Alice's own devices.
TEST_F(PeopleServerTest, AProfileChangeReachesContactsAndFellowMembers) {
  auto alice = user("alice"), bob = user("bob"), carol = user("carol"), dave = user("dave");
  server.state().people.connect(alice.id, bob.id);
  server.state().conversations.add({alice.id, carol.id});
  ok(alice.api->patch("/api/me", json::object{{"display_name", "Alice B."}}));
  for (const std::int64_t viewer : {alice.id, bob.id, carol.id}) {
    ASSERT_EQ(to(viewer, "user").size(), 1u) << viewer;
    EXPECT_EQ(to(viewer, "user")[0].at("display_name"), "Alice B.");
  }
  EXPECT_TRUE(to(dave.id, "user").empty());
  ok(alice.api->putBytes("/api/me/avatar", "image/png", files::Bytes(8, 1)));
  EXPECT_EQ(to(bob.id, "user").back().at("avatar_version"), 1);
  ok(alice.api->patch("/api/me", json::object{{"locale", "de"}}));
  // Two events: the name and the picture. The locale was changed after both and added none.
  EXPECT_EQ(to(bob.id, "user").size(), 2u) << "the language is no public change";
}

// Uses real sockets, since presence and typing depend on who is connected. Each step waits for its
// effect before the next one starts, because events arrive through the loop and not with a reply.
TEST_F(PeopleServerTest, TypingIsRelayedAndPresenceToldToContacts) {
  auto alice = user("alice"), bob = user("bob");
  server.state().people.connect(alice.id, bob.id);
  auto& chat = server.state().conversations.add({alice.id, bob.id}, "direct");
  // Takes the token out of the user's client; it must be set, as it is for everybody created by
  // user().
  auto tokenOf = [&](std::int64_t id) { return *(id == alice.id ? alice.api : bob.api)->token; };
  engine::FakeClock clock;
  std::vector<std::pair<std::string, json::value>> bobHeard;
  const auto ignore = [](const std::string&, const std::optional<json::value>&) {};
  Realtime bobSocket(
      server.origin() + "/api/ws", tokenOf(bob.id),
      [&](const std::string& type, const std::optional<json::value>& data) {
        // An event without data is recorded as JSON null, so it still counts.
        bobHeard.emplace_back(type, data.value_or(nullptr));
      },
      [](bool) {}, [] {}, clock);
  bobSocket.connect();
  // Bob has to be connected before Alice, or there would be nobody to tell that she came online.
  ASSERT_TRUE(runLoopUntil([&] { return server.realtime().openSockets(bob.id) == 1; }));
  auto aliceSocket = std::make_unique<Realtime>(
      server.origin() + "/api/ws", tokenOf(alice.id), ignore, [](bool) {}, [] {}, clock);
  // Picks Bob's events of one type, in the order of arrival, since other types may come in
  // between.
  const auto heard = [&](const std::string& type) {
    std::vector<json::value> out;
    for (const auto& [t, data] : bobHeard)
      if (t == type) out.push_back(data);
    return out;
  };
  aliceSocket->connect();
  ASSERT_TRUE(runLoopUntil([&] { return !heard("presence").empty(); }));
  EXPECT_EQ(heard("presence")[0], (json::object{{"user_id", alice.id}, {"online", true}}));

  // The server must count Alice's socket as open before she sends through it.
  ASSERT_TRUE(runLoopUntil([&] { return server.realtime().openSockets(alice.id) == 1; }));
  aliceSocket->send(json::object{{"type", "typing"}, {"conversation_id", chat.id}, {"activity", "recording"}});
  ASSERT_TRUE(runLoopUntil([&] { return !heard("typing").empty(); }));
  // The server leaves out the type and adds who is typing; the sender's id comes from the
  // connection, as Alice did not send it.
  EXPECT_EQ(heard("typing")[0],
            (json::object{{"conversation_id", chat.id}, {"user_id", alice.id}, {"activity", "recording"}}));

  // Destroying the object closes the connection without any sign-off message, and that alone must
  // make her offline.
  aliceSocket.reset();
  ASSERT_TRUE(runLoopUntil([&] { return heard("presence").size() == 2; }));
  EXPECT_EQ(heard("presence")[1].at("online"), false);
  // Only the reading "offline" is checked together with a time, so clients can show when she was
  // last there.
  EXPECT_TRUE(heard("presence")[1].as_object().contains("last_seen_at"));
}

}  // namespace
}  // namespace zunt::api::testing
