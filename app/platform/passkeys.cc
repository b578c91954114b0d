#include "platform/passkeys.h"

#include <glib.h>

namespace zunt::platform {
namespace {

std::string base64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

boost::json::object PasskeyAnswer::toJson() const {
  boost::json::object out{
      {"credential_id", base64(credentialId)},
      {"client_data", base64(clientData)},
      {"authenticator_data", base64(authenticatorData)},
      {"signature", base64(signature)},
  };
  if (userHandle) out["user_handle"] = base64(*userHandle);
  return out;
}

engine::Task<bool> DesktopPasskeys::available() { co_return false; }

engine::Task<PasskeyCredential> DesktopPasskeys::create(boost::json::object) {
  throw PasskeyException(PasskeyException::kUnavailable);
  co_return PasskeyCredential{};
}

engine::Task<PasskeyAssertion> DesktopPasskeys::get(std::string, Bytes, std::optional<Bytes>) {
  throw PasskeyException(PasskeyException::kUnavailable);
  co_return PasskeyAssertion{};
}

engine::Task<std::string> DesktopDeviceAuth::authenticate(std::string, std::string) { co_return "unavailable"; }

}  // namespace zunt::platform
