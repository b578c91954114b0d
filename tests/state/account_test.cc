// Onboarding gates, the account pages' operations and the assistant against the loopback server.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "e2ee/e2ee_service.h"
#include "platform/save_dialog.h"
#include "tests/state/state_fixture.h"

namespace zunt::state::testing {
namespace {

namespace json = boost::json;
using Steps = std::vector<OnboardingStep>;
using enum OnboardingStep;

// Searches from the newest request back, so after several calls to one path the last body is the
// one checked. The method is not compared: a later request to the same path with no JSON object in
// its body would be picked and fail to parse. A path never requested throws, which fails the test
// with the path in the message.
json::object bodyOf(const testserver::TestServer& server, const std::string& path) {
  for (auto it = server.requests().rbegin(); it != server.requests().rend(); ++it) {
    if (it->path == path) return json::parse(it->body).as_object();
  }
  throw std::logic_error("no request to " + path);
}

// Keeps the server's side of the signed-in account next to the state under test. Tests change
// session.account to alter what the server will answer; the state sees such a change when it next
// fetches or receives the data.
struct AccountTest : StateTest {
  // Signed in through the state's own start, the session settled.
  AppState& signedInState(const std::string& name = "alice") {
    // The session has to exist before init() runs, since the state signs in through its ordinary
    // start. settle() then lets the work started by init() finish, so that it does not mix with
    // what a test measures.
    session = signedIn(name);
    AppState& s = make();
    runUntilDone(s.init());
    settle();
    return s;
  }
  testserver::TestServer::Session session;
};

TEST_F(AccountTest, OnboardingStepsAndGates) {
  AppState& s = signedInState();
  const std::int64_t me = s.me->id;
  // Set by hand, so that the keys step counts as passed without a real activation. The step still
  // appears in the lists below: those say which steps exist, while onboardingStep() says which one
  // is due.
  s.e2ee().status = e2ee::E2EEStatus::ready;

  // Checked before the two preferences are written. Afterwards terms and passkey join the list,
  // and email comes with the argument false. The comparison is of whole vectors, so the order of
  // the steps is checked too.
  EXPECT_EQ(s.onboardingStepsFor(true), (Steps{profile, keys, code, totp}));
  runUntilDone(prefs.setBool("onboarding_terms", true));
  runUntilDone(prefs.setBool("onboarding_passkey", true));
  EXPECT_EQ(s.onboardingStepsFor(false), (Steps{terms, email, profile, keys, code, passkey, totp}));

  EXPECT_EQ(s.onboardingStep(), code);  // no secret code yet
  // Any non-empty verifier is enough here for the code step to count as passed; the next step
  // still open is the passkey.
  s.lockVerifier = "v";
  EXPECT_EQ(s.onboardingStep(), passkey);
  // Finishing a step stores its name under onboarding_done, which is how the passkey is skipped at
  // the next question.
  runUntilDone(s.nextOnboardingStep(passkey));
  EXPECT_EQ(prefs.getString("onboarding_done"), "passkey");
  EXPECT_EQ(s.onboardingStep(), totp);
  // With both preferences undone, totp is still the step due: the passkey is no longer offered at
  // all, so it needs no mark to be passed over.
  runUntilDone(prefs.setBool("onboarding_passkey", false));
  runUntilDone(prefs.remove("onboarding_done"));
  EXPECT_EQ(s.onboardingStep(), totp);

  // Onboarding belongs to the account whose id is stored. With me + 1 the flow is someone else's
  // and this account is not asked; with me it is.
  runUntilDone(prefs.setInt("onboarding_user", me + 1));
  EXPECT_FALSE(s.needsOnboarding());
  runUntilDone(prefs.setInt("onboarding_user", me));
  EXPECT_TRUE(s.needsOnboarding());
  // totp is the last step, so finishing it ends the flow: the onboarding keys are removed and the
  // account's id is written under assistant_tip.
  runUntilDone(s.nextOnboardingStep(totp));
  EXPECT_FALSE(s.needsOnboarding());
  EXPECT_EQ(prefs.getInt("assistant_tip"), me);
  for (const char* key : {"onboarding_user", "onboarding_done", "onboarding_invited", "onboarding_passkey",
                          "onboarding_terms"}) {
    EXPECT_FALSE(prefs.contains(key)) << key;
  }

  // Gates.
  EXPECT_FALSE(s.needsE2EESetup());  // the account does not require it
  // Changed on the server's account, hence the refreshMe() below: until it runs, the state still
  // holds the old values.
  session.account->e2eeRequired = true;
  session.account->termsRequired = 2;
  runUntilDone(s.refreshMe());
  s.e2ee().status = e2ee::E2EEStatus::notActivated;
  EXPECT_TRUE(s.needsE2EESetup());
  EXPECT_EQ(s.onboardingStep(), keys);
  s.e2ee().status = e2ee::E2EEStatus::ready;
  // Ready keys are not enough while the recovery key is unconfirmed: the setup gate stays closed
  // until the mark is taken away again.
  runUntilDone(s.setRecoveryKeyUnconfirmed(true));
  EXPECT_TRUE(s.needsE2EESetup());
  runUntilDone(s.setRecoveryKeyUnconfirmed(false));
  EXPECT_FALSE(s.needsE2EESetup());
  EXPECT_TRUE(s.needsTerms());
  // A start without network suspends the terms gate, although version 2 is still required.
  // Clearing the flag would bring the gate back, so acceptTerms() has something to accept.
  s.startedOffline = true;
  EXPECT_FALSE(s.needsTerms());
  s.startedOffline = false;
  runUntilDone(s.acceptTerms());
  // The version sent is the one the account requires, 2, set above through termsRequired.
  EXPECT_EQ(json::serialize(bodyOf(server, "/api/me/terms")), R"({"version":2})");
  EXPECT_FALSE(s.needsTerms());

  runUntilDone(prefs.setBool("onboarding_passkey", true));
  // A version the state could only learn by asking. signupTermsVersion staying at 0 after the
  // first call shows that it did not ask, because an onboarding preference was already stored.
  server.state().signupInfo["terms"] = 5;
  runUntilDone(s.prepareOnboarding());
  EXPECT_EQ(prefs.getBool("onboarding_passkey"), true);  // exists: nothing asked again
  EXPECT_EQ(s.signupTermsVersion, 0);
  // The argument makes it prepare again over stored values: the passkey preference goes from true
  // to false, and the terms preference is set since the server now announces terms.
  runUntilDone(s.prepareOnboarding(true));
  EXPECT_EQ(prefs.getBool("onboarding_passkey"), false);  // no passkeys on this desktop
  EXPECT_EQ(prefs.getBool("onboarding_terms"), true);
}

// A platform whose passkeys work, for what the desktop cannot do.
struct WorkingPasskeys : platform::Passkeys {
  engine::Task<bool> available() override { co_return true; }
  // Ignores the options and answers with fixed bytes, so the same credential comes back at each
  // call.
  engine::Task<platform::PasskeyCredential> create(json::object) override {
    co_return platform::PasskeyCredential{{1, 2, 3}, {4}, {1, 2, 3, 9, 9}, false, std::nullopt};
  }
  // The co_return after the throw is never reached, but it makes this function a coroutine.
  // Without it the exception would leave the call itself instead of being raised inside the task.
  engine::Task<platform::PasskeyAssertion> get(std::string, platform::Bytes, std::optional<platform::Bytes>) override {
    throw platform::PasskeyException("cancelled");
    co_return platform::PasskeyAssertion{};
  }
};

// Stands in for the save dialog and keeps what it was given. The activity pointer must be set
// before save() is called, because save() reads through it to note whether the external activity
// was on at that moment.
struct RecordingDialog : platform::SaveDialog {
  engine::Task<bool> save(std::string name, std::vector<std::uint8_t> bytes) override {
    names.push_back(name);
    texts.emplace_back(bytes.begin(), bytes.end());
    activeWhileOpen = activity->active();
    co_return true;
  }
  platform::ExternalActivity* activity = nullptr;
  std::vector<std::string> names, texts;
  bool activeWhileOpen = false;
};

TEST_F(AccountTest, AccountRequestsCarryOnlyWhatIsGiven) {
  AppState& s = signedInState();
  // The address is given with spaces around it and the last argument is blank. The body below
  // shows the address trimmed and no field at all for the blank value.
  runUntilDone(s.emailChangeStart(session.password, " new@example.test ", "  "));
  EXPECT_EQ(json::serialize(bodyOf(server, "/api/me/email/start")),
            R"({"password":")" + session.password + R"(","new_email":"new@example.test","locale":"fr"})");
  const std::string mailed = server.state().auth.lastMail("new@example.test", "email_change")->code;
  runUntilDone(s.emailChangeVerify("new@example.test", mailed));
  EXPECT_EQ(s.me->email, "new@example.test");

  // One field is set, and the body must hold that field alone: sending the unset ones could
  // overwrite values the user did not touch.
  runUntilDone(s.updateProfile({.hideBadge = true}));
  EXPECT_EQ(json::serialize(bodyOf(server, "/api/me")), R"({"hide_badge":true})");
  EXPECT_TRUE(s.me->hideBadge());

  // The scripted reply is an empty object without a count, which has to be read as 0 rather than
  // as an error.
  server.script({"DELETE", "/api/me/sessions", 200, "application/json", "{}", {}, {}, false, 1});
  EXPECT_EQ(runUntilDone(s.revokeOtherSessions()), 0);
  // A second account on the same server must not add to the list: alice still sees one session,
  // her own.
  server.createAccount("other");
  session.account->email = "alice@example.test";
  EXPECT_EQ(runUntilDone(s.listSessions()).size(), 1u);

  struct Case {
    const char* name;
    const char* reply;
    bool due;
  };
  // The deletion date is optional in effect: a reply of the wrong shape or a text that is no time
  // gives an empty result without throwing, and a proper timestamp gives a value.
  for (const Case& c : {Case{"not a map", "[]", false}, Case{"no time", R"({"deletion_due_at":"soon"})", false},
                        Case{"a time", R"({"deletion_due_at":"2030-01-02T03:04:05Z"})", true}}) {
    SCOPED_TRACE(c.name);
    server.script({"POST", "/api/me/delete", 200, "application/json", c.reply, {}, {}, false, 1});
    EXPECT_EQ(runUntilDone(s.deleteAccount(session.password)).has_value(), c.due);
  }
  EXPECT_EQ(runUntilDone(s.contactTeam("keys", "help")), "T-1001");

  // The privacy reply is the whole map: it replaces the held choices, which the typing frames obey.
  session.account->privacy["read_receipts"] = false;
  // The request carries typing alone, yet readReceipts() is false afterwards. That value was
  // changed on the server just above, so it can only have come from the reply.
  runUntilDone(s.setPrivacy(json::object{{"typing", false}}));
  EXPECT_EQ(json::serialize(bodyOf(server, "/api/me/privacy")), R"({"typing":false})");
  ASSERT_TRUE(s.privacy);
  EXPECT_FALSE(s.privacy->typing());
  EXPECT_FALSE(s.privacy->readReceipts());
  // An array where a map is expected. The call throws, and the earlier choice, typing off, has to
  // survive.
  server.script({"PUT", "/api/me/privacy", 200, "application/json", "[]", {}, {}, false, 1});
  EXPECT_THROW(runUntilDone(s.setPrivacy(json::object{{"typing", true}})), api::ApiException);
  EXPECT_FALSE(s.privacy->typing()) << "an unreadable reply changes nothing";
}

TEST_F(AccountTest, PasskeysWithAPlatformThatHasThem) {
  WorkingPasskeys working;
  session = signedIn("alice");
  AppStateServices with = services();
  // The replacement goes in before the state is built, because the services are handed over at
  // construction. That is why this test does not use signedInState().
  with.passkeys = &working;
  state = std::make_unique<AppState>(api, prefs, with);
  AppState& s = *state;
  runUntilDone(s.init());
  settle();
  // A name of blanks falls back to "linux", both in the list and in the request that finishes the
  // registration. No second-factor code was given, so the start request must not contain the
  // field.
  const auto list = runUntilDone(s.addPasskey(session.password, "   "));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "linux");
  EXPECT_EQ(bodyOf(server, "/api/me/passkeys/finish").at("name"), "linux");
  EXPECT_FALSE(bodyOf(server, "/api/me/passkeys/start").contains("totp_code"));
  // The count is stored with the account id it was read for, so that it cannot be taken for
  // another account's.
  EXPECT_EQ(s.passkeyCount, (std::pair{std::optional<std::int64_t>(session.account->id), std::size_t{1}}));
  runUntilDone(s.renamePasskey(list[0].id, " phone "));
  EXPECT_EQ(runUntilDone(s.listPasskeys())[0].name, "phone");

  // Read while signed out: the count belongs to nobody.
  const std::string token = *s.api.token;
  runUntilDone(s.logout());
  // Puts bob's token directly on the API client, without a sign-in through the state. The request
  // is then authorised while the state knows no current account.
  s.api.token = server.createAccount("bob").token;
  runUntilDone(s.listPasskeys());
  EXPECT_EQ(s.passkeyCount, (std::pair{std::optional<std::int64_t>(), std::size_t{0}}));
}

// The smallest JPEG with an EXIF block: the filter walks it without decoding it.
std::string jpegWithExif() {
  // The length is given because the text holds zero bytes: built from the literal alone, the
  // string would stop after "Exif".
  std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\0\0\0\0\0", 20);
  std::string j("\xFF\xD8", 2);
  // A segment's length counts its own two bytes: 20 + 2 = 22. The high byte is fixed at zero, so
  // the block must stay under 254 bytes for the single low byte to hold the sum.
  j += std::string("\xFF\xE1\0", 3) + char(exif.size() + 2) + exif;
  // The scan header's length of 8 covers itself and six more bytes; the two bytes after it are
  // picture data, outside any length.
  j += std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3f\0", 10) + "\x12\x34";
  j += std::string("\xFF\xD9", 2);
  return j;
}

TEST_F(AccountTest, AvatarsGoUpWithoutMetadataOrNotAtAll) {
  AppState& s = signedInState();
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const auto path = dir.path() / name;
    EXPECT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    return path;
  };
  server.clearRequests();
  // Refused by name whatever the content, with the extension read in either case. The error's
  // message is the file name, which lets the caller say which file was refused.
  for (const char* name : {"photo.heic", "photo.HEIC", "notes.txt"}) {
    try {
      runUntilDone(s.uploadAvatar(write(name, "bytes")));
      ADD_FAILURE() << name;
    } catch (const api::ApiException& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_EQ(e.error, "invalid_image");
      EXPECT_EQ(e.message, name);
    }
  }
  try {
    // Starts with the two bytes that open a JPEG and then breaks off, so it passes for one by name
    // and by its first bytes. The refusal has to come from the filter that walks the segments.
    runUntilDone(s.uploadAvatar(write("broken.jpg", "\xFF\xD8 not a jpeg")));
    ADD_FAILURE() << "a broken JPEG went up";
  } catch (const api::ApiException& e) {
    EXPECT_EQ(e.error, "invalid_image");
  }
  // The session's own traffic (socket, sync) may run meanwhile; no picture went up.
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/api/me/avatar") << r.method;

  // The upper-case extension is accepted and gives image/jpeg. The checks that follow compare the
  // body sent with what the server stored, and look for the EXIF label in it.
  runUntilDone(s.uploadAvatar(write("photo.JPG", jpegWithExif())));
  const testserver::ReceivedRequest* found = nullptr;
  for (const auto& r : server.requests()) {
    if (r.method == "PUT" && r.path == "/api/me/avatar") found = &r;
  }
  ASSERT_NE(found, nullptr);
  const auto& put = *found;
  EXPECT_EQ(put.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(put.body.find("Exif"), std::string::npos);
  EXPECT_EQ(session.account->avatar, put.body);
  // The uploaded picture is held: reading it back asks the server nothing.
  const std::size_t asked = server.requests().size();
  const auto memo = runUntilDone(s.avatarBytes(s.me->id, s.me->avatarVersion));
  EXPECT_EQ(std::string(memo.begin(), memo.end()), put.body);
  EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(AccountTest, TheExportIsSavedAsIndentedJsonThroughTheDialog) {
  RecordingDialog dialog;
  // Must come before the export, which leads to save(). It is the fixture's activity, the same one
  // the state is meant to switch on while the dialog is open.
  dialog.activity = &activity;
  session = signedIn("alice");
  AppStateServices with = services();
  with.saveDialog = &dialog;
  state = std::make_unique<AppState>(api, prefs, with);
  runUntilDone(state->init());
  settle();
  server.script({"GET", "/api/me/export", 200, "application/json", R"({"a":{"b":[1,"x"]},"e":[]})", {}, {}, false, 1});
  runUntilDone(state->exportMyData());
  ASSERT_EQ(dialog.names.size(), 1u);
  EXPECT_EQ(dialog.names[0], state->exportFileName(state->clock().now()));
  EXPECT_TRUE(dialog.names[0].starts_with("Parlivox - alice - 20"));
  EXPECT_EQ(dialog.names[0].size(), std::string("Parlivox - alice - YYYY-MM-DD.json").size());
  EXPECT_TRUE(dialog.names[0].ends_with(".json"));
  // Fixes the layout: two spaces per level, one array element per line, an empty array kept as []
  // and a newline at the end.
  EXPECT_EQ(dialog.texts[0], "{\n  \"a\": {\n    \"b\": [\n      1,\n      \"x\"\n    ]\n  },\n  \"e\": []\n}\n");
  EXPECT_TRUE(dialog.activeWhileOpen);
}

TEST_F(AccountTest, RevokingADeviceGoneElsewhereCountsAsDone) {
  AppState& s = signedInState();
  server.script({"DELETE", "/api/e2ee/devices/99", 404, "application/json", R"({"error":"not_found"})", {}, {}, false, 1});
  // Counted beforehand, since the start has already asked for this path. One more request
  // afterwards shows that the 404 was taken as success and the device list read again.
  const int refreshes = requestsTo(server, "GET", "/api/e2ee/me");
  e2ee::E2EEDevice gone;
  gone.id = 99;
  runUntilDone(s.revokeDevice(gone));
  EXPECT_EQ(requestsTo(server, "GET", "/api/e2ee/me"), refreshes + 1);
}

std::shared_ptr<api::AssistantTurn> answered(int i) {
  auto t = std::make_shared<api::AssistantTurn>();
  t->question = "q" + std::to_string(i);
  t->answer = "a" + std::to_string(i);
  return t;
}

TEST_F(AccountTest, AssistantQuestionsRatingsAndAvailability) {
  AppState& s = signedInState();
  // The assistant has to be reachable before the questions, or the later offline check would prove
  // nothing.
  ASSERT_TRUE(runLoopUntil([&] { return s.connected && s.assistantOnline(); }));
  // Eight turns are added: six answered, one failed and one empty. The request carries q3 to q6,
  // the last four that have an answer, so the failed and empty turns neither travel nor use up a
  // place.
  for (int i = 1; i <= 6; ++i) s.addAssistantTurn(answered(i));
  auto failed = answered(7);
  failed->answer.clear();
  failed->error = "assistant_unavailable";
  s.addAssistantTurn(failed);
  s.addAssistantTurn(std::make_shared<api::AssistantTurn>());
  runUntilDone(s.askAssistant("comment ?"));
  const json::object asked = bodyOf(server, "/api/assistant");
  EXPECT_EQ(json::serialize(asked.at("turns")),
            R"([{"question":"q3","answer":"a3"},{"question":"q4","answer":"a4"},)"
            R"({"question":"q5","answer":"a5"},{"question":"q6","answer":"a6"}])");
  EXPECT_EQ(asked.at("device"), "linux");
  auto turn = s.assistantTurns.back();
  EXPECT_EQ(turn->answer, "Réponse : comment ?");
  EXPECT_FALSE(s.assistantBusy);

  // Nine turns are held by now, and 50 more would make 59; the list stays at 50. The shared
  // pointer in turn keeps the asked question usable for the ratings below even once the list has
  // dropped it.
  for (int i = 0; i < 50; ++i) s.addAssistantTurn(answered(i));
  EXPECT_EQ(s.assistantTurns.size(), 50u);

  const auto rates = [&] { return server.state().auth.assistantRatings.size(); };
  // Repeating "useful" is sent once, whereas "team" is sent both times: 1 + 2 = 3. Writing to the
  // team does not replace the rating either, so rated stays "useful".
  runUntilDone(s.rateAssistant(turn, "useful"));
  runUntilDone(s.rateAssistant(turn, "useful"));
  EXPECT_EQ(rates(), 1u);
  runUntilDone(s.rateAssistant(turn, "team"));
  runUntilDone(s.rateAssistant(turn, "team"));
  EXPECT_EQ(rates(), 3u);
  EXPECT_EQ(turn->rated, "useful");
  auto local = answered(0);
  // A local turn keeps its rating on the client: the field changes and the server's count stays at
  // 3.
  local->local = true;
  runUntilDone(s.rateAssistant(local, "not_useful"));
  EXPECT_EQ(local->rated, "not_useful");
  EXPECT_EQ(rates(), 3u);

  // Out of reach: offline until a check succeeds.
  server.script({"POST", "/api/assistant", 200, "application/json", "", {}, {}, true, 1});
  runUntilDone(s.askAssistant("encore ?"));
  EXPECT_TRUE(s.assistantTurns.back()->error);
  EXPECT_FALSE(s.assistantOnline());
  // The argument is an age: a check made less than 300 seconds ago is reused, so the state stays
  // offline. The call without it asks the server at once.
  runUntilDone(s.refreshAssistant(std::chrono::seconds(300)));
  EXPECT_FALSE(s.assistantOnline());  // checked moments ago
  runUntilDone(s.refreshAssistant());
  EXPECT_TRUE(s.assistantOnline());

  // Withdrawing the permission also clears the conversation held in memory.
  runUntilDone(s.allowAssistant(false));
  EXPECT_TRUE(s.assistantTurns.empty());
  EXPECT_FALSE(s.assistantAllowed());
}

}  // namespace
}  // namespace zunt::state::testing
