// The platform's passkeys and device-owner authentication, as the sign-in and account operations
// call them. The passkey adapter builds the WebAuthn option documents, hands them to one platform
// step (a method name and the options as JSON text in, the credential as JSON text out), parses
// the answer and maps every failure to a PasskeyException. This desktop has no such step:
// DesktopPasskeys then reports passkeys unavailable and fails with "unavailable" before anything
// is shown, and DesktopDeviceAuth answers "unavailable". Tests give the state one that succeeds.
#pragma once

#include <boost/json/object.hpp>

#include <functional>
#include <stdexcept>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "platform/passkey_exception.h"

namespace zunt::platform {
class ExternalActivity;
}

namespace zunt::platform {

using Bytes = std::vector<std::uint8_t>;

// The answer of a passkey assertion.
struct PasskeyAnswer {
  Bytes credentialId;
  Bytes clientData;
  Bytes authenticatorData;
  Bytes signature;
  std::optional<Bytes> userHandle;

  // {credential_id, client_data, authenticator_data, signature, user_handle when present}, each in
  // standard base64.
  boost::json::object toJson() const;
};

// An assertion with the secret of the PRF extension, when the authenticator gave one.
struct PasskeyAssertion {
  PasskeyAnswer answer;
  std::optional<Bytes> prfSecret;
};

// A newly created passkey.
struct PasskeyCredential {
  Bytes credentialId;
  Bytes clientData;
  Bytes attestation;
  bool prfSupported = false;
  std::optional<Bytes> prfSecret;
};

class Passkeys {
 public:
  virtual ~Passkeys() = default;

  // The documents exchanged with the platform's step, and the encodings they use.
  // {challenge, rpId, timeout, userVerification, allowCredentials, extensions}, in this order.
  static boost::json::object requestOptions(const std::string& rpId, const Bytes& challenge, const Bytes& salt,
                                            const std::optional<Bytes>& id);
  // From the server's registration map ("challenge", "rp_id", "user_handle", "user_name",
  // "user_display_name", "algorithms", "exclude"; its bytes in standard base64). A missing or
  // mistyped member throws std::invalid_argument, not a PasskeyException.
  static boost::json::object creationOptions(const boost::json::object& options, const Bytes& salt);
  // {"prf": {"eval": {"first": salt}}}.
  static boost::json::object prf(const Bytes& salt);
  // The credential maps the step answers; a missing or mistyped member throws PasskeyException
  // "error", a byte text that does not decode throws std::invalid_argument.
  static PasskeyAssertion parseAnswer(const boost::json::object& credential);
  static PasskeyCredential parseCreated(const boost::json::object& credential);
  // The 32-byte PRF output of a credential map, when it carries one.
  static std::optional<Bytes> secret(const boost::json::object& credential);
  // Base64url without "=".
  static std::string b64u(const Bytes& bytes);
  // Either alphabet, with or without padding; throws std::invalid_argument when it does not decode.
  static Bytes unb64u(std::string_view text);

  // Whether passkeys and device-owner authentication can be used.
  virtual engine::Task<bool> available() = 0;
  // From the creation options the server sent. Throws PasskeyException.
  virtual engine::Task<PasskeyCredential> create(boost::json::object options) = 0;
  // For the relying party `rpId`, over `challenge`, optionally with one credential. Throws
  // PasskeyException.
  virtual engine::Task<PasskeyAssertion> get(std::string rpId, Bytes challenge, std::optional<Bytes> id) = 0;
};

class DeviceAuth {
 public:
  virtual ~DeviceAuth() = default;
  // "ok", "cancelled" or another result code.
  virtual engine::Task<std::string> authenticate(std::string fallbackLabel, std::string reason) = 0;
};

// A failure reported by the platform's passkey step.
struct PasskeyPlatformError : std::runtime_error {
  PasskeyPlatformError(std::string code, std::string message)
      : std::runtime_error(code + " " + message), code(std::move(code)), message(std::move(message)) {}
  std::string code;
  std::string message;
};

// The platform's passkey step: the method ("get" or "create") and the options as JSON text; the
// credential as JSON text, or none. Throws PasskeyPlatformError.
using PasskeyStep = std::function<engine::Task<std::optional<std::string>>(std::string method, std::string options)>;

// The adapter over a platform step; without one (this desktop) passkeys are unavailable.
class DesktopPasskeys final : public Passkeys {
 public:
  explicit DesktopPasskeys(PasskeyStep step = {}, ExternalActivity* activity = nullptr);

  engine::Task<bool> available() override;
  engine::Task<PasskeyCredential> create(boost::json::object options) override;
  engine::Task<PasskeyAssertion> get(std::string rpId, Bytes challenge, std::optional<Bytes> id) override;

  // Runs the step as an external activity and returns the credential map; every failure of the
  // step becomes a PasskeyException, and a missing step "unavailable" at once.
  engine::Task<boost::json::object> call(std::string method, boost::json::object options);

 private:
  PasskeyStep step_;
  ExternalActivity* activity_;
};

class DesktopDeviceAuth final : public DeviceAuth {
 public:
  engine::Task<std::string> authenticate(std::string fallbackLabel, std::string reason) override;
};

}  // namespace zunt::platform
