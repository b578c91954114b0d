/*
 * Runs a two-step challenge that ends with an account's TOTP secret cleared. The first step keeps
 * a fresh nonce in state.auth.totpRecoveries and hands out only its encrypted form; the second
 * takes that entry out and compares the nonce sent back. The map is their only link, so a
 * challenge can succeed once at most.
 */
#include "testserver/totp_recovery.h"

#include <openssl/crypto.h>

#include "crypto/base64.h"
#include "crypto/encode_fields.h"
#include "crypto/hpke.h"
#include "testserver/body.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

Reply sealTotpRecovery(ServerState& state, Account& account, bool signIn) {
  // At sign-in the recovery key also replaces a mailed code.
  const bool mailedCode = signIn && account.loginEmailCode;
  if (account.totpSecret.empty() && !mailedCode) {
    return Reply::error(400, "totp_not_enabled", "Two-factor sign-in is off");
  }
  const auto keys = state.keys.accounts.find(account.id);
  if (keys == state.keys.accounts.end() || !keys->second.identity) {
    return Reply::error(400, "no_recovery_key", "The account has no recovery key");
  }
  const auto recoveryPub = crypto::base64Decode(keys->second.identity->recoveryPub);
  if (!recoveryPub || recoveryPub->size() != 32) {
    return Reply::error(400, "no_recovery_key", "The account has no recovery key");
  }
  const std::string id = randomId();
  const std::string nonce = randomBytes(32);
  // The account and challenge ids go into the HPKE info, so the id is drawn before sealing and
  // opening needs the same two values.
  const crypto::Bytes sealed =
      crypto::hpkeSeal(*recoveryPub, crypto::totpRecoveryInfo(account.id, id), crypto::asBytes(nonce));
  state.auth.totpRecoveries[id] = TotpRecoveryChallenge{account.id, nonce, signIn};
  return Reply::json(200, boost::json::object{
                              {"user_id", account.id}, {"challenge_id", id}, {"sealed", crypto::base64Encode(sealed)}});
}

Account* openTotpRecovery(ServerState& state, const boost::json::object& body, bool signIn) {
  const auto it = state.auth.totpRecoveries.find(body::textOr(body, "challenge_id"));
  if (it == state.auth.totpRecoveries.end()) return nullptr;
  // Copied because the erase destroys the entry; erasing before the checks means a wrong nonce
  // also spends the challenge.
  const TotpRecoveryChallenge challenge = it->second;
  state.auth.totpRecoveries.erase(it);
  const auto nonce = crypto::base64Decode(body::textOr(body, "nonce"));
  // The sizes must match first: CRYPTO_memcmp reads the same number of bytes from both buffers.
  if (challenge.signIn != signIn || !nonce || nonce->size() != challenge.nonce.size() ||
      CRYPTO_memcmp(nonce->data(), challenge.nonce.data(), nonce->size()) != 0) {
    return nullptr;
  }
  Account* account = state.account(challenge.userId);
  // Two-factor sign-in goes off; an account asked mailed codes keeps them.
  if (account) account->totpSecret.clear();
  return account;
}

}  // namespace zunt::testserver
