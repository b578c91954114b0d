// The sealed form of every attachment: a 13-byte header ("ZUNTF1" and a 7-byte random nonce
// prefix) followed by the plaintext in 64 KiB pieces, each sealed alone with AES-256-GCM under the
// file's own key. The nonce of a chunk binds its index and whether it is the last one, so chunks
// that are reordered, dropped, cut off or appended fail to open.
//
// Everything here is synchronous and pure (OpenSSL through crypto/ only), safe on any thread; the
// streamed, ranged and worker-based forms are in file_stream.h and file_stream_io.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/bytes.h"
#include "files/byte_slice.h"

namespace zunt::files {

using crypto::Bytes;
using crypto::ByteView;

inline constexpr std::string_view kFileMagic = "ZUNTF1";
inline constexpr std::size_t kFilePrefixBytes = 7;
inline constexpr std::size_t kFileHeaderBytes = 13;
inline constexpr std::size_t kFileTagBytes = 16;
inline constexpr std::size_t kFileChunkBytes = 65536;                              // plaintext piece
inline constexpr std::size_t kSealedChunkBytes = kFileChunkBytes + kFileTagBytes;  // 65552
// Sealing goes through a worker 16 chunks (1 MiB of plaintext) at a time.
inline constexpr std::size_t kSliceChunks = 16;
inline constexpr std::size_t kSliceBytes = kSliceChunks * kFileChunkBytes;
// The chunk index is 32 bits wide in the nonce; one more chunk would repeat a nonce under the
// same key. Lengths beyond this come only from damaged or hostile records.
inline constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kMaxPlaintextBytes = kMaxChunks * kFileChunkBytes;

using FilePrefix = std::array<std::uint8_t, kFilePrefixBytes>;
using FileNonce = std::array<std::uint8_t, 12>;

// The number of chunks of a plaintext of `length` bytes: 1 for an empty one.
std::uint64_t chunkCount(std::uint64_t length);
// 13 + length + 16 per chunk. Throws crypto::RangeError beyond kMaxPlaintextBytes.
std::uint64_t sealedSize(std::uint64_t length);

// The magic and a fresh random prefix.
Bytes newFileHeader();
// The prefix of a container (at least its 13 header bytes). Throws crypto::FormatError("fichier
// chiffré corrompu") when shorter or when the magic differs.
FilePrefix readPrefix(ByteView container);
// prefix ‖ index (32 bits, big-endian) ‖ 1 for the last chunk, else 0.
FileNonce _nonce(const FilePrefix& prefix, std::uint32_t index, bool final);

// Seals `slice` as the chunks first, first + 1, ... of a file of `total` chunks, concatenated. The
// slice must start on a chunk boundary of the file; an empty slice gives one 16-byte chunk.
Bytes sealChunks(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView slice);

// The sealed size of a slice of `plainBytes` (a whole number of pieces but for the file's end), and
// the plaintext size of a run of sealed chunks (0 when the run cannot be chunks).
std::size_t sealedSliceSize(std::size_t plainBytes);
std::size_t openedSize(std::size_t sealedBytes);

// sealChunks and openChunks into a buffer the caller provides, of exactly sealedSliceSize(slice)
// or openedSize(sealed) bytes (std::invalid_argument otherwise). On failure `out` holds nothing
// usable.
void sealChunksInto(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView slice,
                    std::span<std::uint8_t> out);
void openChunksInto(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView sealed,
                    std::span<std::uint8_t> out);

// Opens one sealed chunk. Throws crypto::FormatError("fichier chiffré corrompu") when it is shorter
// than a tag or does not authenticate.
Bytes decryptChunk(ByteView key, const FilePrefix& prefix, std::uint64_t index, ByteView sealed, bool final);

// Opens consecutive sealed chunks first, first + 1, ... of a file of `total` chunks.
Bytes openChunks(ByteView key, const FilePrefix& prefix, std::uint64_t first, std::uint64_t total, ByteView sealed);

// The whole plaintext of a whole container; the chunk count follows from its size. The result is
// a fresh buffer written once by the cipher, never zero-filled first: for a large file, filling it
// with zeros cost more than decrypting into it.
ByteSlice decryptFile(ByteView key, ByteView container);

}  // namespace zunt::files
