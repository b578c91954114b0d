/*
 * Translates between the app's passkey data and the WebAuthn JSON that a platform step takes and
 * returns. create() and get() build an option document, call() serializes it, runs the step as an
 * external activity and parses the reply, and parseCreated() or parseAnswer() turns that into a
 * typed result. Both directions use base64url towards the platform, while the server side uses
 * standard base64. Without a step, these calls fail before any document is built.
 */
#include "platform/passkeys.h"

#include <glib.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "crypto/base64.h"
#include "crypto/derived_keys.h"
#include "platform/external_activity.h"

namespace zunt::platform {
namespace json = boost::json;
namespace {

// Three minutes in milliseconds, the unit WebAuthn uses; creation and request share it.
constexpr std::int64_t kTimeoutMs = 180000;

// A member of the server's registration map that the options cannot do without.
const json::value& required(const json::object& options, std::string_view key) {
  // Only absence is refused here: a JSON null passes, and the callers check the type they need.
  // The returned reference points into options.
  const json::value* value = options.if_contains(key);
  if (!value) throw std::invalid_argument("passkey options: missing \"" + std::string(key) + "\"");
  return *value;
}

const json::array& requiredList(const json::object& options, std::string_view key) {
  const json::value& value = required(options, key);
  if (!value.is_array()) throw std::invalid_argument("passkey options: \"" + std::string(key) + "\" is no list");
  return value.get_array();
}

// Standard base64 from the server, re-encoded for the platform.
std::string reencoded(const json::value& value, std::string_view key) {
  if (!value.is_string()) throw std::invalid_argument("passkey options: \"" + std::string(key) + "\" is no text");
  auto bytes = crypto::base64Decode(value.get_string());
  if (!bytes) throw std::invalid_argument("passkey options: \"" + std::string(key) + "\" is no base64");
  // For example "+/8=" decodes to the bytes FB FF and leaves as "-_8".
  return Passkeys::b64u(*bytes);
}

json::value copied(const json::object& options, std::string_view key) {
  // An absent member becomes an explicit null in the document instead of an error, unlike with
  // required().
  const json::value* value = options.if_contains(key);
  return value ? *value : json::value(nullptr);
}

// The members of an answer: a missing or mistyped one is the platform's fault ("error").
const json::object& memberObject(const json::object& map, std::string_view key) {
  // The result points into map, so the credential must stay alive while it is used.
  const json::value* value = map.if_contains(key);
  if (!value || !value->is_object()) throw PasskeyException(PasskeyException::kError);
  return value->get_object();
}

Bytes memberBytes(const json::object& map, std::string_view key) {
  const json::value* value = map.if_contains(key);
  if (!value || !value->is_string()) throw PasskeyException(PasskeyException::kError);
  return Passkeys::unb64u(value->get_string());
}

const json::object* optionalObject(const json::object& map, std::string_view key) {
  // A value of the wrong type counts as absent, because extension results are optional and must
  // not fail the whole answer.
  const json::value* value = map.if_contains(key);
  return value && value->is_object() ? &value->get_object() : nullptr;
}

}  // namespace

boost::json::object PasskeyAnswer::toJson() const {
  boost::json::object out{
      {"credential_id", crypto::base64Encode(credentialId)},
      {"client_data", crypto::base64Encode(clientData)},
      {"authenticator_data", crypto::base64Encode(authenticatorData)},
      {"signature", crypto::base64Encode(signature)},
  };
  // Without a handle the member is left out, not sent as null.
  if (userHandle) out["user_handle"] = crypto::base64Encode(*userHandle);
  return out;
}

std::string Passkeys::b64u(const Bytes& bytes) { return crypto::base64UrlEncode(bytes); }

Bytes Passkeys::unb64u(std::string_view text) {
  // Mapping the two characters in which the alphabets differ lets one decoder serve both: "+/8="
  // becomes "-_8=".
  std::string url(text);
  for (char& c : url) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  auto bytes = crypto::base64UrlDecode(url);
  if (!bytes) throw std::invalid_argument("passkey: text is no base64");
  return std::move(*bytes);
}

json::object Passkeys::prf(const Bytes& salt) {
  return json::object{{"prf", json::object{{"eval", json::object{{"first", b64u(salt)}}}}}};
}

json::object Passkeys::requestOptions(const std::string& rpId, const Bytes& challenge, const Bytes& salt,
                                      const std::optional<Bytes>& id) {
  // With no id the list stays empty, which in WebAuthn lets the user choose among the discoverable
  // passkeys of rpId.
  json::array allow;
  if (id) allow.push_back(json::object{{"type", "public-key"}, {"id", b64u(*id)}});
  // Boost.JSON keeps insertion order, so the order of these assignments is the order in the
  // serialized text.
  json::object out;
  out["challenge"] = b64u(challenge);
  out["rpId"] = rpId;
  out["timeout"] = kTimeoutMs;
  out["userVerification"] = "required";
  out["allowCredentials"] = std::move(allow);
  out["extensions"] = prf(salt);
  return out;
}

json::object Passkeys::creationOptions(const json::object& options, const Bytes& salt) {
  json::object out;
  out["challenge"] = reencoded(required(options, "challenge"), "challenge");
  out["rp"] = json::object{{"id", copied(options, "rp_id")}, {"name", "Parlivox"}};
  json::object user;
  user["id"] = reencoded(required(options, "user_handle"), "user_handle");
  user["name"] = copied(options, "user_name");
  user["displayName"] = copied(options, "user_display_name");
  out["user"] = std::move(user);
  json::array params;
  // Identifiers pass through unchanged: -7 gives {"type":"public-key","alg":-7}. An empty list is
  // accepted, a missing one throws.
  for (const json::value& alg : requiredList(options, "algorithms")) {
    params.push_back(json::object{{"type", "public-key"}, {"alg", alg}});
  }
  out["pubKeyCredParams"] = std::move(params);
  out["timeout"] = kTimeoutMs;
  out["attestation"] = "none";
  // Listing the account's known credentials lets an authenticator refuse to create a second
  // passkey beside one it already holds.
  json::array exclude;
  for (const json::value& id : requiredList(options, "exclude")) {
    exclude.push_back(json::object{{"type", "public-key"}, {"id", reencoded(id, "exclude")}});
  }
  out["excludeCredentials"] = std::move(exclude);
  // A resident key is what makes the passkey discoverable, so that get() can work without a
  // credential id. requireResidentKey says the same for implementations that know only the older
  // boolean.
  out["authenticatorSelection"] = json::object{{"authenticatorAttachment", "platform"},
                                               {"residentKey", "required"},
                                               {"requireResidentKey", true},
                                               {"userVerification", "required"}};
  out["extensions"] = prf(salt);
  return out;
}

std::optional<Bytes> Passkeys::secret(const json::object& credential) {
  // Walks clientExtensionResults, prf, results, first; a gap at any level ends as null and gives
  // no secret.
  const json::object* results = optionalObject(credential, "clientExtensionResults");
  const json::object* prfResults = results ? optionalObject(*results, "prf") : nullptr;
  const json::object* outputs = prfResults ? optionalObject(*prfResults, "results") : nullptr;
  const json::value* first = outputs ? outputs->if_contains("first") : nullptr;
  if (!first || !first->is_string()) return std::nullopt;
  Bytes bytes = unb64u(first->get_string());
  // An output of another length, such as 16 bytes, is treated as no secret instead of being cut or
  // padded.
  if (bytes.size() != 32) return std::nullopt;
  return bytes;
}

PasskeyAssertion Passkeys::parseAnswer(const json::object& credential) {
  PasskeyAssertion out;
  const json::object& response = memberObject(credential, "response");
  out.answer.credentialId = memberBytes(credential, "rawId");
  out.answer.clientData = memberBytes(response, "clientDataJSON");
  out.answer.authenticatorData = memberBytes(response, "authenticatorData");
  out.answer.signature = memberBytes(response, "signature");
  // An absent, null or empty handle all leave userHandle unset; a value of another type, such as a
  // number, is an error.
  if (const json::value* handle = response.if_contains("userHandle"); handle && !handle->is_null()) {
    if (!handle->is_string()) throw PasskeyException(PasskeyException::kError);
    if (!handle->get_string().empty()) out.answer.userHandle = unb64u(handle->get_string());
  }
  // A missing secret does not fail the assertion; callers have to check prfSecret.
  out.prfSecret = secret(credential);
  return out;
}

PasskeyCredential Passkeys::parseCreated(const json::object& credential) {
  PasskeyCredential out;
  const json::object& response = memberObject(credential, "response");
  out.credentialId = memberBytes(credential, "rawId");
  out.clientData = memberBytes(response, "clientDataJSON");
  out.attestation = memberBytes(response, "attestationObject");
  out.prfSecret = secret(credential);
  // An authenticator may report PRF as enabled at creation without returning an output yet.
  // prfSupported is then true while prfSecret is empty, and the secret has to come from a later
  // assertion.
  bool enabled = false;
  if (const json::object* results = optionalObject(credential, "clientExtensionResults")) {
    if (const json::object* prfResults = optionalObject(*results, "prf")) {
      const json::value* flag = prfResults->if_contains("enabled");
      enabled = flag && flag->is_bool() && flag->get_bool();
    }
  }
  out.prfSupported = out.prfSecret.has_value() || enabled;
  return out;
}

// The activity is not owned and must outlive this object; null selects the shared instance at each
// call.
DesktopPasskeys::DesktopPasskeys(PasskeyStep step, ExternalActivity* activity)
    : step_(std::move(step)), activity_(activity) {}

engine::Task<bool> DesktopPasskeys::available() { co_return static_cast<bool>(step_); }

engine::Task<json::object> DesktopPasskeys::call(std::string method, json::object options) {
  // No native side: nothing is shown, nothing counts as an activity outside the window.
  if (!step_) throw PasskeyException(PasskeyException::kUnavailable);
  // Serialized before the activity starts, so the step receives text that no longer depends on
  // options.
  std::string text = json::serialize(options);
  ExternalActivity& activity = activity_ ? *activity_ : ExternalActivity::instance();
  std::optional<std::string> answer;
  try {
    answer = co_await activity.run<std::optional<std::string>>(
        [step = step_, method, text]() { return step(method, text); });
  } catch (const PasskeyPlatformError& e) {
    g_debug("clé d'accès : %s %s", e.code.c_str(), e.message.c_str());
    // A code outside the known five ends as "error", and the platform's message goes no further
    // than the debug log.
    throw PasskeyException(e.code);
  }
  // No answer counts as a failure, not as a cancellation, which the step has to report by its
  // code.
  if (!answer) throw PasskeyException(PasskeyException::kError);
  // With an error code, malformed JSON is reported here instead of thrown as a Boost exception,
  // and ends as "error" like a reply that is no object.
  boost::system::error_code error;
  json::value parsed = json::parse(*answer, error);
  if (error || !parsed.is_object()) throw PasskeyException(PasskeyException::kError);
  co_return std::move(parsed.get_object());
}

engine::Task<PasskeyCredential> DesktopPasskeys::create(json::object options) {
  // Checked before the options are read: otherwise malformed ones would throw
  // std::invalid_argument where "unavailable" is expected. call() repeats the check because it can
  // be called directly.
  if (!step_) throw PasskeyException(PasskeyException::kUnavailable);
  json::object document = creationOptions(options, crypto::passkeyPrfSalt());
  co_return parseCreated(co_await call("create", std::move(document)));
}

engine::Task<PasskeyAssertion> DesktopPasskeys::get(std::string rpId, Bytes challenge, std::optional<Bytes> id) {
  if (!step_) throw PasskeyException(PasskeyException::kUnavailable);
  // The same salt as in create(): the PRF output depends on the credential and the salt, so
  // another salt would yield a different secret for the same passkey.
  json::object document = requestOptions(rpId, challenge, crypto::passkeyPrfSalt(), id);
  co_return parseAnswer(co_await call("get", std::move(document)));
}

// Both arguments are ignored and no prompt appears; the result is a code, not an exception.
engine::Task<std::string> DesktopDeviceAuth::authenticate(std::string, std::string) { co_return "unavailable"; }

}  // namespace zunt::platform
