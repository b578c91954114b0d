// The platform's passkeys and device-owner authentication, as the sign-in and account operations
// call them. This desktop has neither: DesktopPasskeys fails every operation with
// PasskeyException "unavailable" and DesktopDeviceAuth answers "unavailable", without reaching any
// system service. A platform that offers passkeys implements the same interfaces; tests give the
// state one that succeeds.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "platform/passkey_exception.h"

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

class DesktopPasskeys final : public Passkeys {
 public:
  engine::Task<bool> available() override;
  engine::Task<PasskeyCredential> create(boost::json::object options) override;
  engine::Task<PasskeyAssertion> get(std::string rpId, Bytes challenge, std::optional<Bytes> id) override;
};

class DesktopDeviceAuth final : public DeviceAuth {
 public:
  engine::Task<std::string> authenticate(std::string fallbackLabel, std::string reason) override;
};

}  // namespace zunt::platform
