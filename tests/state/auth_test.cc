// Sign-in, sign-up, registration and recovery against the loopback server.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <ctime>

#include "api/models/app_language.h"
#include "crypto/codes.h"
#include "e2ee/e2ee_service.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;

// Returns a copy, which stays valid while later requests are recorded. Throws when the body is not
// a JSON object.
json::object bodyOf(const testserver::ReceivedRequest& request) { return json::parse(request.body).as_object(); }

// Searches from the newest request back and compares the path only, not the method. The reference
// points into the server's own list, so callers parse it at once. A missing request throws, which
// fails the test with the path named.
const testserver::ReceivedRequest& lastTo(const testserver::TestServer& server, const std::string& path) {
  for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
    if (it->path == path) return *it;
  }
  throw std::logic_error("no request to " + path);
}

// The code from the mailbox of `to`, for mails of this kind only. Throws when there is none, so a
// flow that mailed nothing fails here and not later with an empty code.
std::string code(const testserver::TestServer& server, const std::string& to, const std::string& kind) {
  const auto* mail = const_cast<testserver::TestServer&>(server).state().auth.lastMail(to, kind);
  if (!mail) throw std::logic_error("no " + kind + " mail to " + to);
  return mail->code;
}

// Runs a task that must fail and returns its ApiException by value. A task that succeeds ends in
// the logic_error, and other exceptions pass through untouched, so neither can be mistaken for the
// expected refusal.
template <typename T>
api::ApiException apiFailure(engine::Task<T> task) {
  try {
    runUntilDone(std::move(task));
  } catch (const api::ApiException& e) {
    return e;
  }
  throw std::logic_error("no ApiException");
}

// The account asks for both kinds of code at first, which shows which one wins. The second half
// clears the authenticator secret and leaves only the mailed code.
TEST_F(StateTest, LoginSendsTheCodesAsTheServerAsksAndEndsConnected) {
  auto alice = server.createAccount("alice");
  alice.account->loginEmailCode = true;
  alice.account->totpSecret = "12345678901234567890";
  AppState& s = make();
  runUntilDone(s.init());

  // The spaces around the address must be gone from the body. The whole text is compared, so the
  // test also fails on a changed field order or on a totp_code field sent without a code.
  EXPECT_EQ(apiFailure(s.login(" alice@example.test ", alice.password)).error, "totp_required");
  json::object sent = bodyOf(lastTo(server, "/api/auth/login"));
  EXPECT_EQ(json::serialize(sent), R"({"email":"alice@example.test","password":")" + alice.password +
                                       R"(","email_code":"","device_name":"linux","platform":"linux"})");

  // With two-factor sign-in on, the authenticator code alone signs in: no mailed code on top.
  const std::string totp = testserver::totpCode(alice.account->totpSecret, std::time(nullptr));
  // The code is computed just before use, since it depends on the current time.
  runUntilDone(s.login("alice@example.test", alice.password, "", totp));
  EXPECT_EQ(bodyOf(lastTo(server, "/api/auth/login")).at("totp_code"), json::value(totp));
  ASSERT_TRUE(s.me);
  EXPECT_EQ(s.me->id, alice.account->id);
  EXPECT_EQ(server.state().auth.lastMail(alice.account->email, "login_code"), nullptr);
  EXPECT_TRUE(runLoopUntil([&] { return s.connected; }));
  runUntilDone(s.logout());

  // Without it, an account asked mailed codes signs in with the code from its mailbox.
  alice.account->totpSecret.clear();
  // The refused attempt is what sends the mail: the mailbox held no login code a moment ago, and
  // the next sign-in reads one from it.
  EXPECT_EQ(apiFailure(s.login("alice@example.test", alice.password)).error, "email_code_required");
  EXPECT_FALSE(s.me);
  // The code is given with a leading space, as a paste may leave it, and must still be accepted.
  runUntilDone(s.login("alice@example.test", alice.password, " " + code(server, alice.account->email, "login_code")));
  ASSERT_TRUE(s.me);
  // The stored token must be the one the client now uses, or the next start would not find this
  // session.
  EXPECT_EQ(runUntilDone(secure.read("token")), s.api.token);
  EXPECT_TRUE(runLoopUntil([&] { return s.connected; }));
}

// With steps of 30 seconds the two times are steps 1 and 37037036.
TEST(Totp, MatchesThePublishedVector) {
  // RFC 6238, SHA-1 seed, T = 59 and T = 1111111109 (the last six of 94287082 and 07081804).
  EXPECT_EQ(testserver::totpCode("12345678901234567890", 59), "287082");
  // This code begins with a zero, so it also shows that short values are padded to six digits.
  EXPECT_EQ(testserver::totpCode("12345678901234567890", 1111111109), "081804");
}

// Two wipes are checked apart: conv/7 must go at the sign-out, and conv/8, written after it, can
// only go at the next sign-in. With one record alone, either wipe could hide the failure of the
// other.
TEST_F(StateTest, AnotherUserAfterASignOutFindsAnEmptyStoreAndTheirLanguage) {
  auto alice = server.createAccount("alice");
  auto bruno = server.createAccount("bruno");
  bruno.account->locale = "de";
  AppState& s = make();
  runUntilDone(s.init());
  runUntilDone(s.login(alice.account->email, alice.password));
  runUntilDone(s.localDb()->writeJson("conv/7", json::object{{"id", 7}}));
  settle();
  runUntilDone(s.logout());
  EXPECT_FALSE(runUntilDone(s.localDb()->readJson("conv/7")).value) << "the sign-out wiped";
  // A record the sign-out left (its wipe failed, or something wrote after it): the sign-in wipes
  // on its own before it adopts the account.
  runUntilDone(s.localDb()->writeJson("conv/8", json::object{{"id", 8}}));

  runUntilDone(s.login(bruno.account->email, bruno.password));
  EXPECT_EQ(s.me->id, bruno.account->id);
  EXPECT_FALSE(runUntilDone(s.localDb()->readJson("conv/8")).value) << "the sign-in wiped";
  // The language comes from bruno's account and must reach three places: the state, the models'
  // global setting and the stored preference.
  EXPECT_EQ(s.locale, "de");
  EXPECT_EQ(api::appLanguage(), "de");
  EXPECT_EQ(prefs.getString("locale"), "de");
  EXPECT_EQ(s.e2ee().userId, bruno.account->id);
}

TEST_F(StateTest, ASignInWhoseSyncFailsStillConnectsAndRegistersTheDevice) {
  auto alice = server.createAccount("alice");
  AppState& s = make();
  runUntilDone(s.init());
  runUntilDone(s.login(alice.account->email, alice.password));
  runUntilDone(s.activateE2EE());
  runUntilDone(s.logout());
  // Counts on the server anew at each call, so the same lambda serves before and inside the wait
  // below.
  const auto devices = [&] {
    int n = 0;
    for (const auto& [id, device] : server.state().keys.devices) n += device.userId == alice.account->id;
    return n;
  };
  // The sign-out leaves the first device registered on the server, so the next sign-in has to add
  // a second one.
  ASSERT_EQ(devices(), 1);

  // The scripted answer serves one request. Only the sync of this sign-in fails, and the repeat
  // reaches the real handler.
  server.script({"GET", "/api/sync", 500, "application/json", R"({"error":"server_error"})", {}, {}, false, 1});
  runUntilDone(s.login(alice.account->email, alice.password));
  EXPECT_TRUE(s.me);
  ASSERT_TRUE(runLoopUntil([&] { return s.connected; }));
  // The first "ready" runs what the start left undone: the sync, then this device's registration.
  ASSERT_TRUE(runLoopUntil([&] { return requestsTo(server, "GET", "/api/sync") >= 3 && devices() == 2; }));
  settle();
  EXPECT_FALSE(s.startedOffline);
  // The account already has keys from its first device, so the new one waits for approval and does
  // not become ready by itself.
  EXPECT_EQ(s.e2ee().status, e2ee::E2EEStatus::waitingApproval);
}

TEST_F(StateTest, SignUpAndRegistrationSendOnlyWhatIsGiven) {
  AppState& s = make();
  runUntilDone(s.init());
  runUntilDone(s.signupStart(" new@example.test "));
  const std::string mailed = code(server, "new@example.test", "signup_code");

  // A 404 from verify does not stop the sign-up: the first call returns normally even with a wrong
  // code. That uses up the scripted answer, so the same code then gets the real refusal, 400.
  server.script({"POST", "/api/auth/signup/verify", 404, "application/json", R"({"error":"not_found"})", {}, {}, false, 1});
  runUntilDone(s.signupVerify("new@example.test", "000000"));
  EXPECT_EQ(apiFailure(s.signupVerify("new@example.test", "000000")).status, 400);
  runUntilDone(s.signupVerify("new@example.test", mailed));

  // The names lose their outer spaces, and a phone number of spaces only is left out of the body
  // altogether. There is no terms_version either, as the server has announced no terms yet.
  runUntilDone(s.signupFinish("new@example.test", mailed, " newbie ", " New ", "a long password", "  "));
  json::object sent = bodyOf(lastTo(server, "/api/auth/signup/finish"));
  EXPECT_EQ(sent.at("email_code"), true);
  EXPECT_FALSE(sent.contains("handsfree_phone"));
  EXPECT_FALSE(sent.contains("terms_version"));
  EXPECT_EQ(sent.at("username"), "newbie");
  EXPECT_TRUE(s.needsOnboarding());
  EXPECT_TRUE(s.needsSecretCode());
  // The password stays in memory for the onboarding steps and must be dropped when they end.
  EXPECT_EQ(s.onboardingPassword, "a long password");
  runUntilDone(s._endOnboarding());
  EXPECT_FALSE(s.onboardingPassword);
  EXPECT_FALSE(s.needsOnboarding());
  runUntilDone(s.logout());

  server.state().auth.invitations["inv-1"] = {1, false};
  // The terms are set before signupOpen, and the registration must then send their version, 3. The
  // full body below also shows that the phone number goes out when one is given.
  server.state().signupInfo["terms"] = 3;
  runUntilDone(s.signupOpen());
  runUntilDone(s.register_("inv-1", "guest", "Guest", "a long password", "+33 6 00"));
  sent = bodyOf(lastTo(server, "/api/auth/register"));
  EXPECT_EQ(json::serialize(sent),
            R"({"invite_code":"inv-1","username":"guest","display_name":"Guest","email_code":true,)"
            R"("handsfree_phone":"+33 6 00","terms_version":3,"password":"a long password","locale":"fr",)"
            R"("device_name":"linux","platform":"linux"})");
  EXPECT_EQ(prefs.getBool("onboarding_invited"), true);
  // An invited account starts its onboarding with the profile step.
  EXPECT_EQ(s.onboardingSteps().front(), OnboardingStep::profile);
}

TEST_F(StateTest, InvitationCodesStayInTheirSegment) {
  // The slash is part of the code. The lookup finds the guest's address only if the code reaches
  // the server whole, as one path segment.
  server.state().auth.invitations["a/b"] = {1, false, "guest@example.test"};
  AppState& s = make();
  runUntilDone(s.init());
  EXPECT_EQ(runUntilDone(s.checkInvitation("a/b")).at("email"), "guest@example.test");
  // Each of these would lead to another path or query if put into the URL unescaped. Escaped, they
  // are merely unknown codes, hence 404.
  for (const char* hostile : {"../me", "x?y=1", "x#y", "../../api/me/delete"}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(apiFailure(s.checkInvitation(hostile)).status, 404);
  }
  // Escaping cannot help here: dot segments are resolved even when percent-encoded, and an empty
  // code would leave the bare prefix. The client refuses them itself.
  for (const char* refused : {"..", ".", ""}) EXPECT_EQ(apiFailure(s.checkInvitation(refused)).error, "invalid_path");
  for (const auto& request : server.requests()) {
    if (request.path.starts_with("/api/invitations/")) {
      // The prefix "/api/invitations/" is 17 characters long, so the search starts at the code.
      // Another slash there would mean a second segment.
      EXPECT_EQ(request.path.find('/', 17), std::string::npos) << request.path;
    } else {
      // Besides the lookups only these two requests may appear, so a code that escaped its segment
      // would show up here.
      EXPECT_TRUE(request.path == "/api/about" || request.path == "/api/app/linux") << request.path;
    }
  }
}

TEST_F(StateTest, RecoveryKeyOperationsCheckTheKeyBeforeAndAfterTheServer) {
  auto alice = signedIn("alice");
  AppState& s = make();
  runUntilDone(s.init());
  settle();
  const std::string recoveryKey = runUntilDone(s.activateE2EE());
  // Set only now, after the activation, so the sign-ins below meet an account with two-factor
  // sign-in on.
  alice.account->totpSecret = "12345678901234567890";
  runUntilDone(s.logout());
  // Cleared so that the empty list after the loop proves that malformed keys are refused before a
  // request goes out.
  server.clearRequests();

  for (const char* malformed : {"ZNT2-ABCD", "not a key at all!", ""}) {
    SCOPED_TRACE(malformed);
    auto e = apiFailure(s.loginWithRecoveryKey(alice.account->email, alice.password, malformed));
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.error, "invalid_recovery_key");
    EXPECT_EQ(e.message, "");
  }
  EXPECT_TRUE(server.requests().empty());

  // A well-formed key that belongs to nobody here. It passes the local check, and the refusal has
  // the same error name but status 401 in place of 400.
  const std::string otherKey = crypto::_formatBase32(crypto::newRecoverySecret());
  auto wrong = apiFailure(s.loginWithRecoveryKey(alice.account->email, alice.password, otherKey));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.error, "invalid_recovery_key");
  EXPECT_FALSE(s.me);

  runUntilDone(s.loginWithRecoveryKey(alice.account->email, alice.password, recoveryKey));
  ASSERT_TRUE(s.me);
  // The recovery key also opens the encryption keys: the device is ready at once, with no approval
  // to wait for.
  EXPECT_EQ(s.e2ee().status, e2ee::E2EEStatus::ready);

  // An account asked mailed codes signs in with the recovery key in place of the code, and keeps
  // being asked codes.
  runUntilDone(s.logout());
  alice.account->loginEmailCode = true;
  runUntilDone(s.loginWithRecoveryKey(alice.account->email, alice.password, recoveryKey));
  ASSERT_TRUE(s.me);
  EXPECT_TRUE(alice.account->loginEmailCode);

  // Set again so there is something to turn off, whatever the sign-ins above did to it. The three
  // calls follow the same order: malformed, wrong, right.
  alice.account->totpSecret = "12345678901234567890";
  EXPECT_EQ(apiFailure(s.totpDisableWithRecoveryKey(alice.password, "ZNT2")).status, 400);
  EXPECT_EQ(apiFailure(s.totpDisableWithRecoveryKey(alice.password, otherKey)).status, 401);
  runUntilDone(s.totpDisableWithRecoveryKey(alice.password, recoveryKey));
  EXPECT_TRUE(alice.account->totpSecret.empty());
  // The signed-in profile must change along with the server's account, without a new sign-in.
  EXPECT_FALSE(s.me->totpEnabled);
}

// The server is asked for a challenge first, and only then does the platform refuse. One start
// request and no finish request show where the flow ended.
TEST_F(StateTest, PasskeySignInStopsAtThePlatformHere) {
  server.createAccount("alice");
  AppState& s = make();
  runUntilDone(s.init());
  // Caught by hand because apiFailure only takes an ApiException.
  try {
    runUntilDone(s.loginWithPasskey());
    ADD_FAILURE() << "signed in with a passkey";
  } catch (const platform::PasskeyException& e) {
    EXPECT_EQ(e.code, "unavailable");
  }
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/passkey/start"), 1);
  EXPECT_EQ(requestsTo(server, "POST", "/api/auth/passkey/finish"), 0);
  EXPECT_FALSE(s.me);
}

TEST_F(StateTest, PasswordResetGoesThroughTheMailedToken) {
  auto alice = server.createAccount("alice");
  AppState& s = make();
  runUntilDone(s.init());
  runUntilDone(s.forgotPassword(" " + alice.account->email));
  const std::string token = code(server, alice.account->email, "password_reset");
  runUntilDone(s.resetPassword(token, "another long one", false));
  EXPECT_FALSE(bodyOf(lastTo(server, "/api/auth/password/reset")).contains("remove_passkeys"));
  // The token works once. The second attempt is refused but still recorded, so its body can show
  // the flag that the first one left out.
  EXPECT_EQ(apiFailure(s.resetPassword(token, "another long one", true)).error, "invalid_reset_code");
  EXPECT_EQ(bodyOf(lastTo(server, "/api/auth/password/reset")).at("remove_passkeys"), true);
  // The old password must stop working, otherwise the reset would only have added a second one.
  EXPECT_EQ(apiFailure(s.login(alice.account->email, alice.password)).error, "invalid_credentials");
  runUntilDone(s.login(alice.account->email, "another long one"));
  EXPECT_TRUE(s.me);
}

}  // namespace
}  // namespace zunt::state::testing
