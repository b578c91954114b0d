// Sealed bytes from the server or a peer: a message, a chat-key wrap or a file container either
// opens or fails with a format or authentication error, never anything else.
#include <cstdint>
#include <cstdlib>

#include "crypto/aead.h"
#include "crypto/errors.h"
#include "crypto/hpke.h"
#include "crypto/keys.h"
#include "files/file_cipher.h"

using namespace zunt;

namespace {

template <typename F>
void expectCleanFailure(F&& open) {
  try {
    open();
  } catch (const crypto::FormatError&) {
  } catch (const crypto::AuthenticationError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const crypto::Bytes key(32, 7);
  static const crypto::AgreementKey recipient = crypto::AgreementKey::generate();
  const crypto::ByteView input(data, size);
  expectCleanFailure([&] { crypto::openMessage(key, crypto::asBytes("aad"), input); });
  expectCleanFailure([&] { crypto::hpkeOpen(recipient, crypto::asBytes("info"), input); });
  expectCleanFailure([&] { files::decryptFile(key, input); });
  return 0;
}
