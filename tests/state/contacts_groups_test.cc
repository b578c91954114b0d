// Contact, request, invitation, block and group operations against the loopback server: the
// requests they make, what they change locally, what they answer, and what a reply arriving in
// another session leaves alone.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/state/store_fixture.h"

namespace zunt::state::testing {
namespace {

using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;

json::object userJson(std::int64_t id, const std::string& name) {
  return {{"id", id}, {"username", name}, {"display_name", name}};
}

// The two people get fixed short names; the tests tell them apart by id.
json::object requestJson(std::int64_t id, std::int64_t from, std::int64_t to, std::string status = "pending") {
  return {{"id", id}, {"from", userJson(from, "f")}, {"to", userJson(to, "t")}, {"status", status}};
}

// Alice is the account under test. Bob and Carol act through clients of their own, so what they do
// reaches her state from the server.
class ContactsGroupsTest : public StoreTest {
 protected:
  AppState& started() {
    alice = signedIn("alice");
    bob = server.createAccount("bob");
    carol = server.createAccount("carol");
    AppState& s = startedState();
    EXPECT_TRUE(runLoopUntil([&] { return s.connected; }));
    settle();
    // Added only once the state is connected and quiet, so the count leaves out the changes made
    // by the start itself.
    s.addObserver([this] { ++notified; });
    return s;
  }
  // Each call makes a new client. They are held by pointer, so a reference returned earlier stays
  // valid when the vector grows.
  api::ApiClient& as(const testserver::TestServer::Session& who) {
    clients.push_back(std::make_unique<api::ApiClient>(server.origin()));
    clients.back()->token = who.token;
    return *clients.back();
  }
  // A file of `size` bytes named `name` in the test's folder.
  std::filesystem::path file(const std::string& name, std::size_t size) {
    const std::filesystem::path path = dir.path() / name;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its path is returned. The filler is not a real image.
    std::ofstream(path, std::ios::binary) << std::string(size, 'G');
    return path;
  }
  // Runs the call to its end and gives back the ApiException it threw, or nothing if it succeeded.
  // An exception of another type passes through and fails the test.
  template <typename T>
  std::optional<api::ApiException> failure(engine::Task<T> call) {
    try {
      runUntilDone(std::move(call));
    } catch (const api::ApiException& e) {
      return e;
    }
    return std::nullopt;
  }

  testserver::TestServer::Session alice{}, bob{}, carol{};
  std::vector<std::unique_ptr<api::ApiClient>> clients;
  int notified = 0;
};

TEST_F(ContactsGroupsTest, EachOperationSendsItsPathAndBody) {
  AppState& s = started();
  // The smallest replies the parsers accept for a conversation and a request. Operations that read
  // a reply get one of these or their own; the others get an empty object.
  const std::string conv = R"({"id":40,"kind":"group","title":"T","created_at":"2026-03-01T00:00:00Z","members":[]})";
  const std::string request = R"({"id":7,"from":{"id":1},"to":{"id":2},"status":"pending"})";
  const api::ContactRequest r = api::ContactRequest::fromJson(json::parse(request));
  // One row for each operation. An absent body means that the request must carry none at all,
  // which is stricter than an empty JSON object.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* path;
    std::string reply;
    std::optional<json::value> body;
  };
  // The empty braces that end a row are an absent body. The locale in some bodies is added by the
  // state; the calls do not pass it. Spaces around an address are removed before it is sent.
  const std::vector<Case> cases{
      {"readContactLink", [&] { runUntilDone(s.readContactLink("k")); }, "GET", "/api/contact-links/k", "{}", {}},
      {"contactLink", [&] { runUntilDone(s.contactLink()); }, "GET", "/api/me/contact-link", "{}", {}},
      {"contactLink renewed", [&] { runUntilDone(s.contactLink(true)); }, "POST", "/api/me/contact-link", "{}", {}},
      {"useContactLink", [&] { runUntilDone(s.useContactLink("k")); }, "POST", "/api/contact-links/k", request, {}},
      {"requestContact", [&] { runUntilDone(s.requestContact(2)); }, "POST", "/api/contact-requests", request,
       json::object{{"user_id", 2}}},
      {"acceptRequest", [&] { runUntilDone(s.acceptRequest(r)); }, "POST", "/api/contact-requests/7/accept", "{}", {}},
      {"declineRequest",
       [&] { runUntilDone(s.declineRequest(r)); },
       "POST",
       "/api/contact-requests/7/decline",
       "{}",
       {}},
      {"archiveRequest", [&] { runUntilDone(s.archiveRequest(r, true)); }, "PUT", "/api/contact-requests/7/archive",
       request, json::object{{"archived", true}}},
      {"cancelRequest", [&] { runUntilDone(s.cancelRequest(r)); }, "DELETE", "/api/contact-requests/7", "{}", {}},
      {"resendRequest",
       [&] { runUntilDone(s.resendRequest(r)); },
       "POST",
       "/api/contact-requests/7/resend",
       request,
       {}},
      {"addByEmail", [&] { runUntilDone(s.addByEmail("  x@y.z ")); }, "POST", "/api/contacts/add-by-email",
       R"({"result":"contact"})", json::object{{"email", "x@y.z"}, {"locale", "fr"}}},
      {"listInvitations", [&] { runUntilDone(s.listInvitations()); }, "GET", "/api/me/invitations", "[]", {}},
      {"archiveInvitation", [&] { runUntilDone(s.archiveInvitation(3, false)); }, "PUT",
       "/api/me/invitations/3/archive", "{}", json::object{{"archived", false}}},
      {"resendInvitation", [&] { runUntilDone(s.resendInvitation(3)); }, "POST", "/api/me/invitations/3/resend",
       R"({"invitation":{"id":3,"email":"x","status":"sent","created_at":"2026-03-01T00:00:00Z","expires_at":"2026-03-08T00:00:00Z"},"email_sent":true})",
       json::object{{"locale", "fr"}}},
      {"blockUser", [&] { runUntilDone(s.blockUser(2)); }, "POST", "/api/blocks", "{}", json::object{{"user_id", 2}}},
      {"unblockUser", [&] { runUntilDone(s.unblockUser(2)); }, "DELETE", "/api/blocks/2", "{}", {}},
      {"listBlocked", [&] { runUntilDone(s.listBlocked()); }, "GET", "/api/blocks", "[]", {}},
      {"removeContact", [&] { runUntilDone(s.removeContact(2)); }, "DELETE", "/api/contacts/2", "{}", {}},
      {"openDirect", [&] { runUntilDone(s.openDirect(2)); }, "POST", "/api/conversations/direct", conv,
       json::object{{"user_id", 2}}},
      {"createGroup",
       [&] {
         // The title goes out as it was given and only the description is trimmed, whereas
         // updateGroup trims both.
         runUntilDone(s.createGroup("  Club ", {2, 3}, "  desc  "));
       },
       "POST", "/api/conversations/group", conv,
       json::object{{"title", "  Club "}, {"description", "desc"}, {"member_ids", {2, 3}}}},
      {"updateGroup", [&] { runUntilDone(s.updateGroup(40, " Cercle ", " d ")); }, "PATCH", "/api/conversations/40",
       conv, json::object{{"title", "Cercle"}, {"description", "d"}}},
      {"deleteGroupPhoto",
       [&] { runUntilDone(s.deleteGroupPhoto(40)); },
       "DELETE",
       "/api/conversations/40/avatar",
       conv,
       {}},
      {"addMembers", [&] { runUntilDone(s.addMembers(40, {4})); }, "POST", "/api/conversations/40/members", conv,
       json::object{{"user_ids", {4}}}},
      {"removeMember",
       [&] { runUntilDone(s.removeMember(40, 4)); },
       "DELETE",
       "/api/conversations/40/members/4",
       "{}",
       {}},
      {"transferOwnership", [&] { runUntilDone(s.transferOwnership(40, 2)); }, "POST", "/api/conversations/40/owner",
       conv, json::object{{"user_id", 2}}},
      {"setMemberRole", [&] { runUntilDone(s.setMemberRole(40, 2, "admin")); }, "PATCH",
       "/api/conversations/40/members/2", conv, json::object{{"role", "admin"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply is used once, so any later request, such as the sync that follows some operations,
    // is answered by the real routes.
    server.script({.method = c.method, .path = c.path, .body = c.reply, .times = 1});
    server.clearRequests();
    c.call();
    // Follow-up requests end here and do not run into the next row.
    settle();
    const auto& requests = server.requests();
    // The request is searched for among all of them, since a sync may have come after it and
    // lastRequest would return that one.
    const auto sent = std::find_if(requests.begin(), requests.end(),
                                   [&](const auto& q) { return q.method == c.method && q.path == c.path; });
    ASSERT_NE(sent, requests.end());
    if (c.body) {
      // Both sides are compared as parsed JSON, so the order of the members does not matter.
      EXPECT_EQ(json::parse(sent->body), *c.body);
    } else {
      EXPECT_TRUE(sent->body.empty()) << sent->body;
    }
  }
}

TEST_F(ContactsGroupsTest, TokensStayOneSegmentAndLinkRepliesReadStrictly) {
  AppState& s = started();
  // The slash and the question mark of the token arrive escaped. Sent raw, they would make a
  // further path segment and a query.
  server.script({.method = "GET", .path = "/api/contact-links/a%2Fb%3Fc", .body = R"({"self":"yes","contact":true})"});
  const AppState::ContactLinkInfo info = runUntilDone(s.readContactLink("a/b?c"));
  EXPECT_EQ(server.lastRequest().path, "/api/contact-links/a%2Fb%3Fc");
  EXPECT_EQ(server.lastRequest().query, "");
  // Members missing from the reply become an empty name and an absent user id, and reading does
  // not fail.
  EXPECT_EQ(info.name, "");
  EXPECT_FALSE(info.self) << "only exactly true";
  EXPECT_TRUE(info.contact);
  EXPECT_FALSE(info.userId);
}

TEST_F(ContactsGroupsTest, RequestsAndBlocksChangeThePeopleAtOnce) {
  AppState& s = started();
  // Bob asks Alice; Alice accepts: Bob is a contact before any sync ran.
  runUntilDone(as(bob).post("/api/contact-requests", json::object{{"user_id", alice.account->id}}));
  ASSERT_TRUE(runLoopUntil([&] { return s.incomingRequests.size() == 1; }));
  // The request was also announced on the desktop, once, with Bob's id.
  EXPECT_EQ(desktop.requests, std::vector<std::int64_t>{bob.account->id});
  // Taken before accepting, so that an unchanged count later proves the contact came from the
  // accept itself and not from a sync.
  const auto syncsBefore = requestsTo(server, "GET", "/api/sync");
  // Started by hand: running it to the end would include its sync and hide the moment that matters
  // here.
  auto accept = s.acceptRequest(s.incomingRequests.front());
  accept.start();
  ASSERT_TRUE(runLoopUntil([&] { return s.contacts.contains(bob.account->id); }));
  EXPECT_EQ(requestsTo(server, "GET", "/api/sync"), syncsBefore) << "before the sync";
  EXPECT_TRUE(s.incomingRequests.empty());
  // The task has to end before the next steps change the same lists.
  runLoopUntil([&] { return accept.done(); });

  // Carol and Alice ask each other; blocking Carol drops both.
  s.incomingRequests.push_back(api::ContactRequest::fromJson(requestJson(90, carol.account->id, alice.account->id)));
  runUntilDone(s.requestContact(carol.account->id));
  ASSERT_EQ(s.outgoingRequests.size(), 1u);
  // A copy, because blocking Carol empties the list that holds it.
  const api::ContactRequest mine = s.outgoingRequests.front();
  runUntilDone(s.blockUser(carol.account->id));
  EXPECT_TRUE(s.incomingRequests.empty());
  EXPECT_TRUE(s.outgoingRequests.empty());
  EXPECT_TRUE(s.blockedIds.contains(carol.account->id));

  // Archiving or resending what is not an outgoing request changes nothing here.
  runUntilDone(s.unblockUser(carol.account->id));
  // The id is taken from the server's reply, and the local copy below is built around it with
  // Carol as the sender.
  const std::int64_t theirs =
      runUntilDone(as(carol).post("/api/contact-requests", json::object{{"user_id", alice.account->id}}))
          .at("id")
          .as_int64();
  const api::ContactRequest incoming =
      api::ContactRequest::fromJson(requestJson(theirs, carol.account->id, alice.account->id));
  // Both calls are answered with the request itself, so a state that stored every reply would now
  // list Carol's request among the outgoing ones.
  server.script({.method = "PUT",
                 .path = "/api/contact-requests/" + std::to_string(theirs) + "/archive",
                 .body = json::serialize(requestJson(theirs, carol.account->id, alice.account->id)),
                 .times = 1});
  server.script({.method = "POST", .path = "/api/contact-requests/" + std::to_string(theirs) + "/resend",
                 .body = json::serialize(requestJson(theirs, carol.account->id, alice.account->id)), .times = 1});
  // The size is compared with what it was, so the check does not depend on what the steps above
  // left in the list.
  const auto outgoingBefore = s.outgoingRequests.size();
  runUntilDone(s.archiveRequest(incoming, true));
  runUntilDone(s.resendRequest(incoming));
  EXPECT_EQ(s.outgoingRequests.size(), outgoingBefore);
  EXPECT_NE(mine.id, theirs);
}

TEST_F(ContactsGroupsTest, AddingByEmailFollowsTheResult) {
  AppState& s = started();
  // The address belongs to an existing account, so the result is a request to Bob and not an
  // invitation; it is listed at once.
  runUntilDone(s.addByEmail(" bob@example.test "));
  ASSERT_EQ(s.outgoingRequests.size(), 1u);
  EXPECT_EQ(s.outgoingRequests.front().to.id, bob.account->id);

  // A result the state does not know, and a text where a boolean belongs.
  server.script(
      {.method = "POST", .path = "/api/contacts/add-by-email", .body = R"({"result":"later","email_sent":"yes"})"});
  const auto before = s.outgoingRequests.size();
  // Counting starts again here, so the last check speaks for this call only.
  notified = 0;
  const AppState::AddByEmailResult result = runUntilDone(s.addByEmail("z@z.z"));
  // The unknown word is handed on as it is. Only a real true would count as an email sent, and no
  // invitation or request is made up.
  EXPECT_EQ(result.result, "later");
  EXPECT_FALSE(result.emailSent);
  EXPECT_FALSE(result.invitation);
  EXPECT_EQ(s.outgoingRequests.size(), before);
  // Observers are told even though no list has changed.
  EXPECT_GE(notified, 1);
}

TEST_F(ContactsGroupsTest, GroupsPicturesAndMembers) {
  AppState& s = started();
  // The members are given as ids; the new group is listed by the time the call returns, and its id
  // serves all the steps below.
  const std::int64_t id = runUntilDone(s.createGroup("Club", {bob.account->id, carol.account->id}, ""));
  ASSERT_TRUE(s.conversations.contains(id));

  // The picture's checks come before any request.
  server.clearRequests();
  // The limit is 5 MiB, or 5242880 bytes, and this file is one byte over. The error carries the
  // file name so that the caller can show it.
  const auto tooLarge = failure(s.setGroupPhoto(id, file("big.gif", 5242881)));
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  EXPECT_EQ(tooLarge->error, "too_large");
  EXPECT_EQ(tooLarge->message, "big.gif");
  // The ending decides, in capitals too: the same filler is accepted below under the name of a
  // GIF.
  const auto heic = failure(s.setGroupPhoto(id, file("photo.HEIC", 10)));
  ASSERT_TRUE(heic);
  EXPECT_EQ(heic->status, 400);
  EXPECT_EQ(heic->error, "invalid_image");
  // A JPEG whose metadata the filter cannot find is not sent as it is.
  const auto unreadable = failure(s.setGroupPhoto(id, file("broken.jpg", 64)));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->error, "invalid_image");
  EXPECT_EQ(unreadable->message, "broken.jpg");
  // One check for the three refusals above: none of them sent anything.
  EXPECT_TRUE(server.requests().empty());

  // Exactly 5242880 bytes is still allowed. It is the group's first picture, so its version
  // becomes 1.
  runUntilDone(s.setGroupPhoto(id, file("exact.gif", 5242880)));
  EXPECT_EQ(s.conversations.at(id).avatarVersion, 1);
  // Shown from the uploaded bytes: no download of the picture.
  server.clearRequests();
  // The version asked for has to be the one the upload returned, since pictures are kept for each
  // version.
  EXPECT_EQ(runUntilDone(s.groupAvatarBytes(id, 1)).size(), 5242880u);
  EXPECT_EQ(requestsTo(server, "GET", "/api/conversations/" + std::to_string(id) + "/avatar"), 0);

  // Removing a member changes the list through the sync only: with the removal answered but no
  // event and a failing sync, the list stays, and the sync's failure reaches the caller.
  const std::string memberPath =
      "/api/conversations/" + std::to_string(id) + "/members/" + std::to_string(carol.account->id);
  // The scripted 204 answers in place of the real route, so the server still has Carol in the
  // group and sends no event. The type is empty because a 204 has no body.
  server.script({.method = "DELETE", .path = memberPath, .status = 204, .contentType = "", .times = 1});
  // Used once, for the sync that follows the removal. The second removal finds the real routes
  // again.
  server.script({.method = "GET", .path = "/api/sync", .status = 503, .body = "{}", .times = 1});
  EXPECT_TRUE(failure(s.removeMember(id, carol.account->id)));
  // A member who left stays in the list with leftAt set, so a missing leftAt means she still
  // belongs to the group.
  EXPECT_FALSE(s.conversations.at(id).member(carol.account->id)->leftAt);
  runUntilDone(s.removeMember(id, carol.account->id));
  EXPECT_TRUE(s.conversations.at(id).member(carol.account->id)->leftAt);

  // A group whose picture fails is still listed, and the caller hears of the failure.
  const auto failed = failure(s.createGroup("Autre", {bob.account->id}, "", file("x.HEIC", 4)));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "invalid_image");
  bool listed = false;
  // Searched by title, because the call that failed returned no id.
  for (const auto& [cid, c] : s.conversations) listed |= c.title == "Autre";
  EXPECT_TRUE(listed);
}

// Three replies of the old session are held back for 300 ms, long enough for Alice to leave and
// Carol to sign in. Each then arrives in a session it does not belong to and must be dropped.
TEST_F(ContactsGroupsTest, RepliesArrivingInTheNextSessionChangeNothing) {
  AppState& s = started();
  server.script({.method = "POST",
                 .path = "/api/contact-requests",
                 .body = json::serialize(requestJson(5, 1, 2)),
                 .delay = std::chrono::milliseconds(300),
                 .times = 1});
  server.script({.method = "POST",
                 .path = "/api/conversations/group",
                 .body = R"({"id":77,"kind":"group","title":"Old","created_at":"2026-03-01T00:00:00Z","members":[]})",
                 .delay = std::chrono::milliseconds(300),
                 .times = 1});
  // The event below names a user the state does not know, so it looks the name up before showing
  // anything. This delays that lookup.
  server.script({.method = "GET", .path = "/api/users/4242", .body = R"({"id":4242,"display_name":"Old"})",
                 .delay = std::chrono::milliseconds(300), .times = 1});
  // Counts the notices about a block that reach the listener.
  int bars = 0;
  s._blockStatusListener = [&](const std::string&, bool) { ++bars; };
  s._onEvent("block_status", json::object{{"user_id", 4242}, {"blocked", true}});
  auto request = s.requestContact(bob.account->id);
  auto group = s.createGroup("Old", {bob.account->id}, "");
  // Both are started and left waiting, so their requests are on the way when the logout begins.
  request.start();
  group.start();
  runUntilDone(s.logout());
  // Another account, not Alice again: anything kept from the old session would now show up under
  // the wrong person.
  runUntilDone(s.login(carol.account->email, carol.password));
  settle();
  // Without the new session in place, the empty lists below would prove nothing.
  ASSERT_EQ(s.me->id, carol.account->id);
  // They have to finish, whatever their outcome, before the lists are read; earlier the lists
  // would be empty simply because no reply had come.
  runLoopUntil([&] { return request.done() && group.done(); });
  EXPECT_TRUE(s.outgoingRequests.empty());
  EXPECT_FALSE(s.conversations.contains(77));
  // No task here stands for the user lookup, so the loop is left to settle once more before the
  // notices are counted.
  settle();
  EXPECT_EQ(bars, 0) << "the old account's block is not shown to the next one";
  // The same holds for the desktop, which must not announce the old account's block either.
  EXPECT_TRUE(desktop.blocks.empty());
}

}  // namespace
}  // namespace zunt::state::testing
