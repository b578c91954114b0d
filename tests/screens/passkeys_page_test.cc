// The passkeys page in a real window against the loopback server: this desktop's adapter (the note
// in place of the add button once the adapter answered), the empty and listed states, renaming,
// removing, the busy page, a failed load, and adding through the real adapter over a fake platform
// step whose option documents come from the server's registration map.
#include <boost/json.hpp>

#include "crypto/primitives.h"
#include "l10n/tr.h"
#include "platform/passkeys.h"
#include "screens/passkeys_page.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "testserver/auth_store.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/message_bar.h"
#include "toolkit/text_field.h"

namespace zunt::screens::testing {
namespace {

namespace json = boost::json;
using l10n::tr;
using state::testing::requestsTo;

// Set on the state as the lock code and later typed back through proveIdentity, so both uses must
// share this one constant.
constexpr const char* kLockCode = "480213";

// An adapter whose availability answers only when the test lets it.
struct HeldPasskeys : platform::Passkeys {
  // Until the test completes this signal, available() stays suspended and the page has no answer
  // about the adapter, a state that a plain immediate return could not hold still for checking.
  engine::Signal gate;
  // Answers false once released, which is what makes the page show its "unsupported" note instead
  // of the add button.
  engine::Task<bool> available() override {
    co_await gate.wait();
    co_return false;
  }
  // The co_return after the throw is never reached, but it makes this function a coroutine. The
  // exception therefore travels through the task to whoever awaits it instead of escaping from the
  // call itself.
  engine::Task<platform::PasskeyCredential> create(json::object) override {
    throw platform::PasskeyException("unavailable");
    co_return platform::PasskeyCredential{};
  }
  // Same form as create(): the unreachable co_return keeps the failure inside the returned task.
  engine::Task<platform::PasskeyAssertion> get(std::string, platform::Bytes, std::optional<platform::Bytes>) override {
    throw platform::PasskeyException("unavailable");
    co_return platform::PasskeyAssertion{};
  }
};

// What the fake platform step does and saw.
struct StepScript {
  // Counts each "create" that reaches the step, cancelled ones included, so a test that cancels
  // once and then succeeds reads 2.
  int creates = 0;
  // Read at each call, so a test can switch it between two attempts made with the same adapter.
  bool cancel = false;
  // Decides whether the credential carries a PRF result. With it the page lists the new passkey as
  // unlocking, without it as signing in only.
  bool prf = true;
  // The last option document received, replaced at each "create" and also filled when the attempt
  // is then cancelled.
  json::object options;
};

// Uses the adapter's own encoder, so the fake credential has the same text form as the one the
// adapter works with.
std::string b64u(const platform::Bytes& bytes) { return platform::Passkeys::b64u(bytes); }

// A platform authenticator: answers "create" with a credential of random identifier, with the PRF
// secret when asked to.
engine::Task<std::optional<std::string>> fakeStep(std::shared_ptr<StepScript> script, std::string method,
                                                   std::string options) {
  // Only registration is played here; a call for another method fails loudly instead of passing
  // unnoticed.
  if (method != "create") throw platform::PasskeyPlatformError("error", "unexpected " + method);
  // The count and the options are recorded before the cancel check, because the test inspects both
  // after a cancelled prompt.
  ++script->creates;
  script->options = json::parse(options).as_object();
  if (script->cancel) throw platform::PasskeyPlatformError("cancelled", "closed by the user");
  // A fresh identifier per call keeps two registrations in one test from being the same
  // credential.
  const platform::Bytes id = crypto::randomBytes(16);
  // The attestation is the identifier followed by three fixed bytes, so each registration sends a
  // different one. It is a stand-alone test value, not a real attestation object.
  platform::Bytes attestation = id;
  attestation.insert(attestation.end(), {0xA1, 0x01, 0x02});
  const std::string clientData = R"({"type":"webauthn.create"})";
  json::object prf{{"enabled", script->prf}};
  // "results" is added only when the script allows it; "enabled" is present in both cases and
  // tells the same story.
  if (script->prf) prf["results"] = json::object{{"first", b64u(crypto::randomBytes(32))}};
  // Binary members go out as base64url text, since the document is returned as serialized JSON.
  const json::object credential{
      {"rawId", b64u(id)},
      {"response", json::object{{"clientDataJSON", b64u(platform::Bytes(clientData.begin(), clientData.end()))},
                                {"attestationObject", b64u(attestation)}}},
      {"clientExtensionResults", json::object{{"prf", prf}}}};
  co_return json::serialize(credential);
}

class PasskeysTest : public ScreensTest {
 protected:
  // A passkey of the account, as the server keeps it.
  std::int64_t addOnServer(testserver::Account& account, std::string name, bool unlocks,
                           std::optional<std::string> lastUsed = std::nullopt) {
    // Writes straight into the server's store without a request. A page that has already loaded
    // its list does not learn of the entry, so tests add before showing the page or open another
    // one.
    auto& auth = server.state().auth;
    // Takes the next identifier from the server's own counter, so entries added here and those
    // registered through the API do not collide. Every entry shares the same credential text,
    // dates from an hour ago, and has no last use unless one is given.
    testserver::AccountPasskey p{auth.nextPasskeyId++, account.id, "Y3JlZA==", std::move(name), "android",
                                 testserver::nowIso(-3600), std::move(lastUsed), unlocks};
    const std::int64_t id = p.id;
    auth.passkeys[id] = std::move(p);
    return id;
  }
  // Finds the item by widget name and runs it without opening the menu on screen. An unknown name
  // does nothing, so the caller notices only when the dialog it waits for fails to appear. The
  // cast requires the named child to be a menu item.
  static void activate(Gtk::Menu& menu, const std::string& name) {
    for (Gtk::Widget* item : menu.get_children()) {
      if (item->get_name() == name) static_cast<Gtk::MenuItem*>(item)->activate();
    }
  }
};

TEST_F(PasskeysTest, ThisDesktopListsRenamesAndRemoves) {
  auto session = server.createAccount("alice");
  // Declared before the device, which keeps a pointer to it, so that it is destroyed after the
  // device.
  HeldPasskeys held;
  Device device(server, clock);
  device.passkeys = &held;
  state::AppState& s = device.start(session);
  // Removing a passkey asks for this code further down, so it has to exist first.
  runUntilDone(s.setLockCode(kLockCode));
  Screen screen(clock);
  auto& page = screen.show<PasskeysPage>(s);
  // The list arrives while the adapter is still held, which shows that loading it does not wait
  // for the adapter's answer.
  ASSERT_TRUE(waitFor([&] { return page.list().has_value(); }));
  EXPECT_EQ(screen.find("passkeys-unsupported"), nullptr) << "nothing before the adapter answered";
  EXPECT_EQ(screen.find("passkey-add"), nullptr);
  // From here available() can finish; the note may appear only after that.
  held.gate.complete();
  ASSERT_TRUE(waitFor([&] { return page.available().has_value(); }));
  EXPECT_NE(screen.find("passkeys-unsupported"), nullptr);
  EXPECT_EQ(screen.find("passkey-add"), nullptr);

  // Empty: one row, no menu.
  ASSERT_NE(screen.find("passkeys-none"), nullptr);
  EXPECT_EQ(screen.get<toolkit::ListTile>("passkeys-none").titleLabel().get_text(), "Aucune clé d'accès");
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("passkeys_unsupported_empty_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  // The two entries differ in both respects that the rows show: this one unlocks and was used two
  // minutes ago, the next one only signs in and was never used.
  const std::int64_t phone = addOnServer(*session.account, "Pixel", true, testserver::nowIso(-120));
  const std::int64_t laptop = addOnServer(*session.account, "Portable", false);
  Screen listed(clock);
  auto& second = listed.show<PasskeysPage>(s);
  // The first page loaded its list when it was empty, so a second screen is opened to load the two
  // entries.
  ASSERT_TRUE(waitFor([&] { return second.list() && second.list()->size() == 2; }));
  const std::string phoneRow = "passkey-" + std::to_string(phone);
  const std::string laptopRow = "passkey-" + std::to_string(laptop);
  // The icon follows the unlocking ability: filled when the passkey unlocks, outlined when it only
  // signs in.
  EXPECT_EQ(listed.get<toolkit::Icon>("passkey-icon-" + std::to_string(phone)).iconName(), "key");
  EXPECT_EQ(listed.get<toolkit::Icon>("passkey-icon-" + std::to_string(laptop)).iconName(), "key_outlined");
  const std::string laptopLines = listed.get<toolkit::ListTile>(laptopRow).subtitleLabel().get_text();
  EXPECT_NE(laptopLines.find(tr("passkey_signs_in_only")), std::string::npos);
  EXPECT_NE(laptopLines.find(tr("passkey_not_synced")), std::string::npos);
  EXPECT_TRUE(laptopLines.ends_with(" · Jamais utilisée")) << laptopLines;
  EXPECT_NE(laptopLines.find("Ajoutée "), std::string::npos);
  const std::string phoneLines = listed.get<toolkit::ListTile>(phoneRow).subtitleLabel().get_text();
  EXPECT_NE(phoneLines.find(tr("passkey_unlocks")), std::string::npos);
  EXPECT_NE(phoneLines.find(" · Utilisée "), std::string::npos) << phoneLines;
  for (const bool dark : {false, true}) {
    useTheme(dark);
    listed.shoot(std::string("passkeys_listed_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  // Renaming: a cancelled dialog and a blank name send nothing; a name is sent.
  for (const char* typed : std::initializer_list<const char*>{"", "   ", nullptr}) {
    // The null entry stands for pressing cancel; the two strings are typed and saved. All three
    // rounds must close the dialog.
    activate(*second.menuOf(laptop), "menu-rename");
    ASSERT_TRUE(waitFor([&] { return listed.find("passkey-name-field") != nullptr; }));
    // The field starts with the current name each time, so this also shows that the previous round
    // left the name alone.
    EXPECT_EQ(listed.get<toolkit::TextField>("passkey-name-field").text(), "Portable");
    if (typed == nullptr) {
      listed.click("passkey-name-cancel");
    } else {
      listed.type("passkey-name-field", typed);
      listed.click("passkey-name-save");
    }
    ASSERT_TRUE(waitFor([&] { return listed.host.modalCount() == 0; }));
  }
  // Lets pending work run before counting, otherwise a request still on its way would be missed
  // and the zero would prove nothing.
  drain();
  EXPECT_EQ(requestsTo(server, "PATCH", "/api/me/passkeys/" + std::to_string(laptop)), 0);
  activate(*second.menuOf(laptop), "menu-rename");
  ASSERT_TRUE(waitFor([&] { return listed.find("passkey-name-field") != nullptr; }));
  listed.shoot("passkeys_rename_dialog_light");
  // While the rename runs, every menu is disabled.
  server.script({.method = "PATCH", .path = "/api/me/passkeys/" + std::to_string(laptop), .delay = std::chrono::seconds(30),
                 .times = 1, .runThenDelay = true});
  listed.type("passkey-name-field", "Bureau");
  // Activating the entry stands for Enter, the other way to save besides the button used above.
  listed.get<toolkit::TextField>("passkey-name-field").entry().activate();
  // One held request means that the rename has reached the server and its answer is being kept
  // back, so the busy state can be examined without a race.
  ASSERT_TRUE(waitFor([&] { return server.held() == 1; }));
  listed.settle();
  EXPECT_TRUE(second.busy());
  EXPECT_FALSE(listed.get<Gtk::Widget>("passkey-menu-" + std::to_string(laptop)).is_sensitive());
  EXPECT_FALSE(listed.get<Gtk::Widget>("passkey-menu-" + std::to_string(phone)).is_sensitive());
  // Ends the scripted delay at once instead of waiting for its thirty seconds.
  server.releaseHeld();
  ASSERT_TRUE(waitFor([&] { return !second.busy(); }));
  EXPECT_EQ(listed.get<toolkit::ListTile>(laptopRow).titleLabel().get_text(), "Bureau");

  // Removing asks for the secret code, then whether to remove.
  activate(*second.menuOf(laptop), "menu-remove");
  proveIdentity(listed, kLockCode);
  ASSERT_TRUE(waitFor([&] { return listed.find("passkey-remove-confirm") != nullptr; }));
  EXPECT_NE(textsOf(listed.host).find("Retirer cette clé d'accès ?"), std::string::npos);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    listed.shoot(std::string("passkeys_remove_dialog_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  listed.click("passkey-remove-confirm");
  ASSERT_TRUE(waitFor([&] { return listed.messageBarText() == "Clé d'accès retirée"; }));
  EXPECT_EQ(listed.find(laptopRow), nullptr);
  EXPECT_EQ(second.list()->size(), 1u);
  // The test clock moves only when told to. The notice is still there after 3.9 s and gone after
  // 4.9 s, which places its end between the two.
  clock.advance(std::chrono::milliseconds(3900));
  drain();
  EXPECT_EQ(listed.messageBarText(), "Clé d'accès retirée");
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitFor([&] { return listed.messageBarText().empty(); }));
}

TEST_F(PasskeysTest, AFailedLoadShowsTheErrorAndNoPasskey) {
  auto session = server.createAccount("alice");
  addOnServer(*session.account, "Pixel", true);
  Device device(server, clock);
  state::AppState& s = device.start(session);
  // Fails one load only. The account does own a passkey, so the empty row below comes from the
  // failure and not from an empty account.
  server.script({.method = "GET", .path = "/api/me/passkeys", .status = 500,
                 .body = R"({"error":"server_error","message":"boom"})", .times = 1});
  Screen screen(clock);
  auto& page = screen.show<PasskeysPage>(s);
  // A failed load still gives the list a value, an empty one, so the page leaves its loading
  // state; the message bar carries the error.
  ASSERT_TRUE(waitFor([&] { return page.list().has_value(); }));
  EXPECT_NE(screen.find("passkeys-none"), nullptr);
  EXPECT_FALSE(screen.messageBarText().empty());
}

TEST_F(PasskeysTest, AddingThroughTheAdapterOverAPlatformStep) {
  auto session = server.createAccount("alice");
  // Shared between the test and the step's coroutines, so the test can change the script between
  // attempts and read what was recorded.
  auto script = std::make_shared<StepScript>();
  Device device(server, clock);
  // Only the platform step is fake; the adapter around it is the real one. It is built after the
  // device because it takes a pointer to the device's activity.
  platform::DesktopPasskeys working(
      [script](std::string method, std::string options) { return fakeStep(script, std::move(method), std::move(options)); },
      &device.activity);
  device.passkeys = &working;
  state::AppState& s = device.start(session);
  runUntilDone(s.activateE2EE());
  runUntilDone(s.setLockCode(kLockCode));
  // Gives the exclusion list one entry to carry, and puts the newly registered passkey at index 1
  // of the page's list.
  const std::int64_t old = addOnServer(*session.account, "Ancienne", false);
  Screen screen(clock);
  auto& page = screen.show<PasskeysPage>(s);
  // Both answers are needed, since the add button depends on the adapter as well as on the page
  // being loaded.
  ASSERT_TRUE(waitFor([&] { return page.list().has_value() && page.available().has_value(); }));
  ASSERT_NE(screen.find("passkey-add"), nullptr);
  EXPECT_EQ(screen.find("passkeys-unsupported"), nullptr);

  // Without two-factor sign-in: no code field, Enter in the password submits; a double press of
  // "create" makes one registration.
  screen.click("passkey-add");
  proveIdentity(screen, kLockCode);
  ASSERT_TRUE(waitFor([&] { return screen.find("passkey-add-create") != nullptr; }));
  EXPECT_EQ(screen.get<toolkit::TextField>("passkey-add-name").text(), "linux");
  EXPECT_EQ(screen.find("passkey-add-code"), nullptr);
  EXPECT_EQ(screen.get<Gtk::Widget>("dialog").get_allocated_width(), 360);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("passkeys_add_dialog_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  screen.type("passkey-add-password", session.password);
  // Set before the press, because the step reads it during the attempt.
  script->cancel = true;
  auto& create = screen.get<Gtk::Button>("passkey-add-create");
  create.clicked();
  create.clicked();
  // The count shows that the prompt was reached, and the button being usable again shows that the
  // attempt has ended. Either one alone could hold too early.
  ASSERT_TRUE(waitFor([&] { return script->creates == 1 && create.is_sensitive(); }));
  EXPECT_EQ(requestsTo(server, "POST", "/api/me/passkeys/start"), 1);
  EXPECT_EQ(screen.find("passkey-add-error"), nullptr) << "a cancelled prompt says nothing";
  // The option document was made from the server's registration map.
  const json::object& options = script->options;
  // These checks come before the next attempt because options refers to the script's live object,
  // which the next "create" overwrites.
  EXPECT_EQ(options.at("rp").at("id"), "parlivox.test");
  EXPECT_EQ(options.at("user").at("name"), json::value(session.account->email));
  EXPECT_EQ(options.at("pubKeyCredParams").as_array().size(), 2u);
  EXPECT_EQ(options.at("excludeCredentials").as_array().size(), 1u) << "the account's passkey is excluded";
  // The server stores this identifier with padding, while the option document carries it without.
  EXPECT_EQ(options.at("excludeCredentials").at(0).at("id"), "Y3JlZA");

  script->cancel = false;
  auto& password = screen.get<widgets::PasswordField>("passkey-add-password").field().entry();
  // The key press goes through the widget as a real event, so the entry must hold the focus first.
  password.grab_focus();
  zunt::testing::pressKey(password, GDK_KEY_Return);
  // The dialog closes only on success here; on failure the message bar's text is printed to help
  // find the cause.
  ASSERT_TRUE(waitFor([&] { return screen.find("passkey-add-create") == nullptr; })) << screen.messageBarText();
  ASSERT_EQ(page.list()->size(), 2u);
  // The script supplied a PRF result this time, so the new passkey unlocks.
  EXPECT_TRUE(page.list()->at(1).unlocks);
  EXPECT_EQ(page.list()->at(1).name, "linux");
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == "Clé d'accès ajoutée"; }));
  clock.advance(std::chrono::seconds(4));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText().empty(); }));

  // With two-factor sign-in: Enter in the password does nothing, Enter in the code submits; a
  // passkey that cannot unlock gives the longer notice for 10 s.
  const std::string secret = "12345678901234567890";
  // Changed on the server's account directly, so the state must refresh its own copy before the
  // dialog can know that a code field is needed.
  session.account->totpSecret = secret;
  runUntilDone(s.refreshMe());
  script->prf = false;
  screen.click("passkey-add");
  proveIdentity(screen, kLockCode);
  ASSERT_TRUE(waitFor([&] { return screen.find("passkey-add-code") != nullptr; }));
  screen.type("passkey-add-password", session.password);
  screen.get<widgets::PasswordField>("passkey-add-password").field().entry().activate();
  drain();
  // Still 2, one cancelled and one successful attempt: Enter in the password started nothing while
  // a code is required.
  EXPECT_EQ(script->creates, 2);
  // The code is computed from the real time, not from the test clock that the notices follow.
  screen.type("passkey-add-code", testserver::totpCode(secret, std::time(nullptr)));
  screen.get<toolkit::TextField>("passkey-add-code").entry().activate();
  ASSERT_TRUE(waitFor([&] { return screen.find("passkey-add-create") == nullptr; })) << screen.messageBarText();
  EXPECT_EQ(script->creates, 3);
  // Index 2 follows the old passkey and the first one added; without a PRF result it only signs
  // in.
  EXPECT_FALSE(page.list()->at(2).unlocks);
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText() == tr("passkey_added_only"); }));
  // Five seconds would have outlasted the short notice; six more make eleven, past the ten of this
  // one.
  clock.advance(std::chrono::seconds(5));
  drain();
  EXPECT_EQ(screen.messageBarText(), tr("passkey_added_only"));
  clock.advance(std::chrono::seconds(6));
  ASSERT_TRUE(waitFor([&] { return screen.messageBarText().empty(); }));

  // The eleventh: the server's limit, under the fields, the dialog kept.
  for (int i = 0; i < 7; ++i) addOnServer(*session.account, "k" + std::to_string(i), false);
  screen.click("passkey-add");
  proveIdentity(screen, kLockCode);
  ASSERT_TRUE(waitFor([&] { return screen.find("passkey-add-code") != nullptr; }));
  screen.type("passkey-add-password", session.password);
  screen.type("passkey-add-code", testserver::totpCode(secret, std::time(nullptr)));
  screen.click("passkey-add-create");
  ASSERT_TRUE(waitFor([&] { return screen.find("passkey-add-error") != nullptr; }));
  EXPECT_EQ(screen.get<Gtk::Label>("passkey-add-error").get_text(), "Limite de 10 clés d'accès atteinte. Retirez-en une.");
  // The dialog stays open after the refusal, so it has to be cancelled below before no modal is
  // left.
  EXPECT_NE(screen.find("passkey-add-create"), nullptr);
  screen.shoot("passkeys_add_limit_light");
  screen.click("passkey-add-cancel");
  ASSERT_TRUE(waitFor([&] { return screen.host.modalCount() == 0; }));
  (void)old;
}

}  // namespace
}  // namespace zunt::screens::testing
