/*
 * Exercises the passkey code at three levels: the desktop classes without a platform step, the
 * conversions between server maps, platform JSON documents and byte structs, and DesktopPasskeys
 * driven by a scripted step. Tasks go through finish(), which expects them to complete at once, so
 * no event loop runs here. Server texts use padded standard base64 and platform documents use
 * unpadded base64url, and many cases pin the change from one to the other.
 */
#include "platform/passkeys.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <glib.h>

#include "platform/external_activity.h"

namespace zunt::platform {
namespace {

// Starts a task and takes its result in the same call, so it suits only tasks that never wait. A
// failed EXPECT_TRUE does not stop the function, and result() is still reached. An exception
// thrown in the task comes out of here, which the EXPECT_THROW cases depend on.
template <typename T>
T finish(engine::Task<T> task) {
  task.start();
  EXPECT_TRUE(task.done());  // the desktop answers without waiting for anything
  return task.result();
}

TEST(DesktopPasskeys, AreUnavailable) {
  DesktopPasskeys passkeys;
  EXPECT_FALSE(finish(passkeys.available()));
  // A plain try block, because EXPECT_THROW alone would check neither the code nor the what()
  // text.
  try {
    finish(passkeys.get("example.test", {1, 2}, std::nullopt));
    ADD_FAILURE() << "an assertion succeeded";
  } catch (const PasskeyException& e) {
    EXPECT_EQ(e.code, "unavailable");
    EXPECT_STREQ(e.what(), "passkey_unavailable");
  }
  EXPECT_THROW(finish(passkeys.create({})), PasskeyException);
  DesktopDeviceAuth auth;
  EXPECT_EQ(finish(auth.authenticate("code", "why")), "unavailable");
}

TEST(PasskeyAnswer, WritesBase64AndTheUserHandleOnlyWhenPresent) {
  // One-byte and two-byte fields cover both paddings: {1} gives "AQ==" and {2, 3} gives "AgM=".
  // The byte 0xFF gives "/w==", whose slash shows the standard alphabet. Comparing the whole text
  // also proves that an absent handle adds no member.
  PasskeyAnswer answer{{1}, {2, 3}, {4}, {0xFF}, std::nullopt};
  EXPECT_EQ(boost::json::serialize(answer.toJson()),
            R"({"credential_id":"AQ==","client_data":"AgM=","authenticator_data":"BA==","signature":"/w=="})");
  answer.userHandle = Bytes{7};
  EXPECT_EQ(answer.toJson().at("user_handle").as_string(), "Bw==");
}

namespace json = boost::json;

// Joins the member names in their stored order, each followed by a comma, so that one comparison
// checks both which members exist and their order.
std::string keys(const json::object& map) {
  std::string out;
  for (const auto& member : map) out += std::string(member.key()) + ",";
  return out;
}

TEST(PasskeyDocuments, RequestOptions) {
  const Bytes salt(32, 7);
  const json::object plain = Passkeys::requestOptions("example.test", {1, 2, 3}, salt, std::nullopt);
  EXPECT_EQ(keys(plain), "challenge,rpId,timeout,userVerification,allowCredentials,extensions,");
  EXPECT_EQ(plain.at("challenge").as_string(), "AQID");
  EXPECT_EQ(plain.at("timeout").as_int64(), 180000);
  // Without a credential id the list is present but empty, not left out.
  EXPECT_TRUE(plain.at("allowCredentials").as_array().empty());
  EXPECT_EQ(plain.at("extensions").at("prf").at("eval").at("first").as_string(), Passkeys::b64u(salt));
  // The bytes FB FF split into the six-bit values 62, 63 and 60, hence "-_8"; the standard
  // alphabet would write "+/8=".
  const json::object one = Passkeys::requestOptions("example.test", {1}, salt, Bytes{0xFB, 0xFF});
  EXPECT_EQ(json::serialize(one.at("allowCredentials")), R"([{"type":"public-key","id":"-_8"}])");
}

TEST(PasskeyDocuments, CreationOptions) {
  // The binary texts arrive in standard base64, and "+" and "/" are included so that a value
  // copied without conversion would fail the checks below.
  const json::object server = json::parse(R"({"challenge": "+/8=", "rp_id": "example.test", "user_handle": "AQI=",
      "user_name": "ana", "user_display_name": "Ana", "algorithms": [-7, -257], "exclude": ["+/+/"],
      "challenge_id": 9})").as_object();
  const json::object doc = Passkeys::creationOptions(server, Bytes(32, 1));
  // The challenge_id of the server map must not appear among the document's members.
  EXPECT_EQ(keys(doc),
            "challenge,rp,user,pubKeyCredParams,timeout,attestation,excludeCredentials,authenticatorSelection,"
            "extensions,");
  EXPECT_EQ(doc.at("challenge").as_string(), "-_8");
  EXPECT_EQ(json::serialize(doc.at("rp")), R"({"id":"example.test","name":"Parlivox"})");
  EXPECT_EQ(json::serialize(doc.at("user")), R"({"id":"AQI","name":"ana","displayName":"Ana"})");
  // Each algorithm number becomes its own entry, in the server's order.
  EXPECT_EQ(json::serialize(doc.at("pubKeyCredParams")),
            R"([{"type":"public-key","alg":-7},{"type":"public-key","alg":-257}])");
  EXPECT_EQ(json::serialize(doc.at("excludeCredentials")), R"([{"type":"public-key","id":"-_-_"}])");
  EXPECT_EQ(doc.at("authenticatorSelection").at("residentKey").as_string(), "required");

  // An empty exclude list must still produce the member, as an empty array.
  json::object empty = server;
  empty["exclude"] = json::array();
  EXPECT_TRUE(Passkeys::creationOptions(empty, {}).at("excludeCredentials").as_array().empty());
  // A server map without its challenge is a fault of the caller, not of the passkey.
  json::object missing = server;
  missing.erase("challenge");
  EXPECT_THROW(Passkeys::creationOptions(missing, {}), std::invalid_argument);
}

TEST(PasskeyDocuments, Base64url) {
  EXPECT_EQ(Passkeys::b64u({0xFB}), "-w");
  EXPECT_EQ(Passkeys::b64u({0xFB, 0xFF}), "-_8");
  // All four spellings of the same two bytes decode alike: either alphabet, with or without
  // padding.
  for (const char* text : {"-_8", "-_8=", "+/8", "+/8="}) EXPECT_EQ(Passkeys::unb64u(text), (Bytes{0xFB, 0xFF})) << text;
  // A single character carries six bits, too few for one byte.
  EXPECT_THROW(Passkeys::unb64u("a"), std::invalid_argument);
}

// Builds a platform answer whose four fixed fields decode to the bytes 1, 2, 3 and 4. Both
// arguments are pasted in unescaped, so they must be plain base64url text.
std::string assertion(const std::string& userHandle, const std::string& first) {
  return R"({"rawId": "AQ", "response": {"clientDataJSON": "Ag", "authenticatorData": "Aw", "signature": "BA",
      "userHandle": ")" + userHandle + R"("}, "clientExtensionResults": {"prf": {"results": {"first": ")" + first +
         R"("}}}})";
}

TEST(PasskeyDocuments, ParseAnswer) {
  const std::string secret32 = Passkeys::b64u(Bytes(32, 9));
  const PasskeyAssertion full = Passkeys::parseAnswer(json::parse(assertion("BQ", secret32)).as_object());
  EXPECT_EQ(full.answer.credentialId, Bytes{1});
  EXPECT_EQ(full.answer.signature, Bytes{4});
  EXPECT_EQ(full.answer.userHandle, Bytes{5});
  EXPECT_EQ(full.prfSecret, Bytes(32, 9));
  // A secret counts only at exactly 32 bytes; the sizes on either side are dropped without an
  // exception. The empty userHandle text likewise reads as no handle, so toJson() leaves the
  // member out.
  for (std::size_t size : {31u, 33u}) {
    const auto answer = Passkeys::parseAnswer(json::parse(assertion("", Passkeys::b64u(Bytes(size, 9)))).as_object());
    EXPECT_FALSE(answer.prfSecret) << size;
    EXPECT_FALSE(answer.answer.userHandle);
    EXPECT_FALSE(answer.answer.toJson().contains("user_handle"));
  }
  // A member of the wrong JSON type gives a PasskeyException, unlike the undecodable text further
  // down, which gives std::invalid_argument.
  try {
    Passkeys::parseAnswer(json::parse(R"({"rawId": 4, "response": {}})").as_object());
    ADD_FAILURE();
  } catch (const PasskeyException& e) {
    EXPECT_EQ(e.code, "error");
  }
  // A byte text that does not decode is a format error.
  EXPECT_THROW(Passkeys::parseAnswer(json::parse(assertion("a", secret32)).as_object()), std::invalid_argument);
}

TEST(PasskeyDocuments, ParseCreated) {
  // The argument is the JSON text of the whole clientExtensionResults object, so each case varies
  // only the extension part.
  const auto created = [](const std::string& extensions) {
    return Passkeys::parseCreated(json::parse(R"({"rawId": "AQ", "response": {"clientDataJSON": "Ag",
        "attestationObject": "Aw"}, "clientExtensionResults": )" + extensions + "}").as_object());
  };
  EXPECT_FALSE(created("{}").prfSupported);
  EXPECT_TRUE(created(R"({"prf": {"enabled": true}})").prfSupported);
  // "AQ" is a single byte, so no secret is kept although the extension is enabled.
  EXPECT_FALSE(created(R"({"prf": {"enabled": true, "results": {"first": "AQ"}}})").prfSecret);
  // There is no "enabled" member here: a usable 32-byte secret is enough to report support.
  const auto withSecret = created(R"({"prf": {"results": {"first": ")" + Passkeys::b64u(Bytes(32, 2)) + R"("}}})");
  EXPECT_TRUE(withSecret.prfSupported);
  EXPECT_EQ(withSecret.prfSecret, Bytes(32, 2));
}

// The platform step of a test: records its calls, then answers or fails as told.
struct FakeStep {
  std::vector<std::string> methods;
  std::optional<std::string> answer;
  std::optional<PasskeyPlatformError> failure;
  // The step captures this, so the FakeStep must outlive whatever holds the step. Both fields are
  // read at each call, so a test can change them between calls; a set failure wins over the
  // answer.
  PasskeyStep step() {
    return [this](std::string method, std::string) -> engine::Task<std::optional<std::string>> {
      methods.push_back(method);
      if (failure) throw *failure;
      co_return answer;
    };
  }
};

// The GLib handler below is a plain function pointer and cannot capture, so it reaches the test's
// list through this pointer. It must point to a live vector while the handler is installed.
std::vector<std::string>* debugLines = nullptr;

TEST(PasskeyStep, ErrorsBecomePasskeyExceptions) {
  FakeStep fake;
  ExternalActivity activity;
  DesktopPasskeys passkeys(fake.step(), &activity);
  EXPECT_TRUE(finish(passkeys.available()));
  // Returns the code of the exception that call() throws, or a text that equals none of the
  // expected codes when nothing is thrown.
  auto code = [&]() -> std::string {
    try {
      finish(passkeys.call("get", {}));
    } catch (const PasskeyException& e) {
      return e.code;
    }
    return "none thrown";
  };
  std::vector<std::string> lines;
  debugLines = &lines;
  // The null domain catches messages logged without one. The handler is removed before the
  // malformed answers are tried, so only the two platform failures are collected.
  const guint handler = g_log_set_handler(
      nullptr, G_LOG_LEVEL_DEBUG,
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) { debugLines->push_back(message); }, nullptr);
  // A platform name such as NotAllowedError collapses to "error", while "cancelled" passes
  // through. The debug line keeps the original name and message of both.
  fake.failure = PasskeyPlatformError("NotAllowedError", "timed out");
  EXPECT_EQ(code(), "error");
  fake.failure = PasskeyPlatformError("cancelled", "by the user");
  EXPECT_EQ(code(), "cancelled");
  g_log_remove_handler(nullptr, handler);
  EXPECT_EQ(lines, (std::vector<std::string>{"clé d'accès : NotAllowedError timed out", "clé d'accès : cancelled by the user"}));
  fake.failure.reset();
  // No answer, text that is not JSON, and valid JSON that is not an object must all end in the
  // same code.
  fake.answer = std::nullopt;
  EXPECT_EQ(code(), "error");
  fake.answer = "not json";
  EXPECT_EQ(code(), "error");
  fake.answer = "[1]";
  EXPECT_EQ(code(), "error");
  fake.answer = assertion("", "AQ");
  const PasskeyAssertion answer = finish(passkeys.get("example.test", {1}, std::nullopt));
  EXPECT_EQ(answer.answer.credentialId, Bytes{1});
  EXPECT_EQ(fake.methods.back(), "get");
  // The step ran as an activity outside the window.
  EXPECT_TRUE(activity.active());
}

TEST(PasskeyStep, WithoutAStepNothingRuns) {
  ExternalActivity activity;
  // With an empty step, create() must throw without marking the external activity as active.
  DesktopPasskeys passkeys({}, &activity);
  EXPECT_FALSE(finish(passkeys.available()));
  EXPECT_THROW(finish(passkeys.create(json::parse(R"({"challenge": "AQ==", "user_handle": "AQ==",
      "algorithms": [], "exclude": []})").as_object())), PasskeyException);
  EXPECT_FALSE(activity.active());
}

}  // namespace
}  // namespace zunt::platform
