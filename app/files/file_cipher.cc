/*
 * Seals plaintext into chunks that each authenticate alone, and opens them whole, in runs or one
 * at a time. The size helpers fix how many chunks and tags a length implies, and the Into
 * functions check the caller's buffer against them before setting up a cipher. The allocating
 * forms size a buffer and delegate to those; decryptFile also reads the header and derives the
 * chunk total from the body. Damaged input ends in FormatError, a misused call in
 * std::invalid_argument.
 */
#include "files/file_cipher.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "crypto/aead.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"

namespace zunt::files {
namespace {

constexpr ByteView kNoAad{};

// One message for every kind of damage, so a wrong key, a cut file and a changed byte look alike
// to the caller.
[[noreturn]] void corrupt() { throw crypto::FormatError("fichier chiffré corrompu"); }

// Testing the remainder, rather than adding b - 1 to a, cannot overflow when a is near the 64-bit
// limit.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

std::uint64_t chunkCount(std::uint64_t length) { return length == 0 ? 1 : ceilDiv(length, kFileChunkBytes); }

std::uint64_t sealedSize(std::uint64_t length) {
  if (length > kMaxPlaintextBytes) {
    throw crypto::RangeError("fichier trop grand pour le conteneur chiffré : " + std::to_string(length) + " octets");
  }
  return kFileHeaderBytes + length + kFileTagBytes * chunkCount(length);
}

Bytes newFileHeader() {
  Bytes header(kFileMagic.begin(), kFileMagic.end());
  const Bytes prefix = crypto::randomBytes(kFilePrefixBytes);
  header.insert(header.end(), prefix.begin(), prefix.end());
  return header;
}

FilePrefix readPrefix(ByteView container) {
  if (container.size() < kFileHeaderBytes || !std::equal(kFileMagic.begin(), kFileMagic.end(), container.begin())) {
    corrupt();
  }
  FilePrefix prefix;
  std::copy_n(container.begin() + kFileMagic.size(), kFilePrefixBytes, prefix.begin());
  return prefix;
}

FileNonce _nonce(const FilePrefix& prefix, std::uint32_t index, bool final) {
  FileNonce nonce;
  std::copy(prefix.begin(), prefix.end(), nonce.begin());
  nonce[7] = static_cast<std::uint8_t>(index >> 24);
  nonce[8] = static_cast<std::uint8_t>(index >> 16);
  nonce[9] = static_cast<std::uint8_t>(index >> 8);
  nonce[10] = static_cast<std::uint8_t>(index);
  nonce[11] = final ? 1 : 0;
  return nonce;
}

std::size_t sealedSliceSize(std::size_t plainBytes) {
  return plainBytes + kFileTagBytes * static_cast<std::size_t>(chunkCount(plainBytes));
}

std::size_t openedSize(std::size_t sealedBytes) {
  const std::uint64_t chunks = ceilDiv(sealedBytes, kSealedChunkBytes);
  // What is left after the full chunks: 65668 sealed bytes are 2 chunks, the last of 116, and hold
  // 65668 - 32 = 65636 bytes of plaintext.
  const std::size_t lastSize = sealedBytes - (chunks == 0 ? 0 : (chunks - 1) * kSealedChunkBytes);
  // A tail of 1 to 15 bytes cannot hold a tag; without this exit, 5 sealed bytes would give 5 - 16
  // and wrap to a huge size.
  if (chunks > 0 && lastSize < kFileTagBytes) return 0;
  return sealedBytes - static_cast<std::size_t>(chunks) * kFileTagBytes;
}

void sealChunksInto(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView slice,
                    std::span<std::uint8_t> out) {
  // An empty slice counts as one piece, so the loop below runs once and writes a lone tag.
  const std::uint64_t pieces = chunkCount(slice.size());
  // A slice past the announced end would seal a chunk twice as "final" or wrap the index: both
  // would reuse a nonce under the file's key.
  if (total > kMaxChunks || first >= total || pieces > total - first) {
    throw std::invalid_argument("sealChunks : tranche hors du fichier");
  }
  if (out.size() != sealedSliceSize(slice.size()))
    throw std::invalid_argument("sealChunks : tampon de sortie de mauvaise taille");
  crypto::AesGcmSealer sealer(key);
  std::size_t in = 0;
  std::size_t at = 0;
  for (std::uint64_t i = first; i < first + pieces; ++i) {
    const std::size_t n = std::min(kFileChunkBytes, slice.size() - in);
    // The flag marks the end of the file, not of this slice: 16 pieces from chunk 0 of a total of
    // 20 get no final nonce.
    const FileNonce nonce = _nonce(prefix, static_cast<std::uint32_t>(i), i + 1 == total);
    sealer.sealInto(nonce, kNoAad, slice.subspan(in, n), out.subspan(at, n + kFileTagBytes));
    in += n;
    at += n + kFileTagBytes;
  }
}

Bytes sealChunks(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView slice) {
  Bytes out(sealedSliceSize(slice.size()));
  sealChunksInto(key, prefix, first, total, slice, out);
  return out;
}

Bytes decryptChunk(ByteView key, const FilePrefix& prefix, std::uint64_t index, ByteView sealed, bool final) {
  // The index is checked before the cast to 32 bits, where 2^32 would become 0, and the size
  // before the subtraction below, which would wrap.
  if (sealed.size() < kFileTagBytes || index >= kMaxChunks) corrupt();
  Bytes out(sealed.size() - kFileTagBytes);
  try {
    crypto::aesGcmOpenInto(key, _nonce(prefix, static_cast<std::uint32_t>(index), final), kNoAad, sealed, out);
  } catch (const crypto::AuthenticationError&) {
    corrupt();
  }
  return out;
}

void openChunksInto(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView sealed,
                    std::span<std::uint8_t> out) {
  const std::uint64_t chunks = ceilDiv(sealed.size(), kSealedChunkBytes);
  const std::size_t lastSize = sealed.size() - (chunks == 0 ? 0 : (chunks - 1) * kSealedChunkBytes);
  // openedSize gives 0 for a lone short tail, so an empty buffer would pass the size check below
  // and n - kFileTagBytes would then wrap.
  if (chunks > 0 && lastSize < kFileTagBytes) corrupt();
  // Comparing first with the difference avoids overflow in first + chunks and keeps each index
  // below 2^32 for the cast.
  if (total > kMaxChunks || first > kMaxChunks - chunks) corrupt();
  if (out.size() != openedSize(sealed.size()))
    throw std::invalid_argument("openChunks : tampon de sortie de mauvaise taille");
  // One context for the whole run: the key is set up once, not for every chunk.
  std::optional<crypto::AesGcmDecryptor> decryptor;
  std::size_t in = 0;
  std::size_t at = 0;
  for (std::uint64_t k = 0; k < chunks; ++k) {
    const std::size_t n = std::min(kSealedChunkBytes, sealed.size() - in);
    const std::uint64_t index = first + k;
    const FileNonce nonce = _nonce(prefix, static_cast<std::uint32_t>(index), index + 1 == total);
    const ByteView chunk = sealed.subspan(in, n);
    const std::span<std::uint8_t> plain = out.subspan(at, n - kFileTagBytes);
    if (decryptor) {
      decryptor->restart(nonce, kNoAad, plain);
    } else {
      decryptor.emplace(key, nonce, kNoAad, plain);
    }
    decryptor->update(chunk.first(n - kFileTagBytes));
    try {
      decryptor->finish(chunk.last(kFileTagBytes));
    } catch (const crypto::AuthenticationError&) {
      corrupt();
    }
    in += n;
    at += n - kFileTagBytes;
  }
}

Bytes openChunks(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView sealed) {
  Bytes out(openedSize(sealed.size()));
  openChunksInto(key, prefix, first, total, sealed, out);
  return out;
}

ByteSlice decryptFile(ByteView key, ByteView container) {
  const FilePrefix prefix = readPrefix(container);
  const ByteView body = container.subspan(kFileHeaderBytes);
  // Even an empty file has one tag; without this check a bare header would give n = 0 and open as
  // an empty plaintext.
  if (body.size() < kFileTagBytes) corrupt();
  const std::uint64_t n = ceilDiv(body.size(), kSealedChunkBytes);
  return ByteSlice::filled(openedSize(body.size()),
                           [&](std::span<std::uint8_t> out) { openChunksInto(key, prefix, 0, n, body, out); });
}

}  // namespace zunt::files
