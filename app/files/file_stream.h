// The file container as streams: opening a download while it arrives, reading any byte range of a
// cached container by fetching only the chunks that cover it, and sealing a whole source for
// upload. Opening runs on the loop (it hands plaintext out in batches of 1 MiB); sealing runs on a
// worker (file_stream_io.h).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/task.h"
#include "files/byte_slice.h"
#include "files/byte_stream.h"
#include "files/file_cipher.h"
#include "files/send_source.h"

namespace zunt::files {

// The plaintext of a container that arrives as `container` (pieces of any size), for a plaintext
// of `length` bytes (the attachment record's size: the container does not store it). Each piece
// is decrypted as it arrives, without being copied or kept; plaintext leaves in batches of 16
// chunks once all of them authenticated, and the final chunk is held back until the container
// ends.
// Fails with crypto::FormatError: "fichier chiffré corrompu" for a wrong magic or a chunk that does
// not open, "fichier chiffré incomplet" when the container ends short of or beyond what `length`
// implies. A failure, or dropping the returned stream, drops `container`.
ByteStreamPtr openStream(Bytes key, std::uint64_t length, ByteStreamPtr container);

// fetch(offset, length): that many bytes of the container from that offset.
using ContainerFetch = std::function<engine::Task<ByteSlice>(std::uint64_t offset, std::uint64_t length)>;

// Plaintext bytes [start, end) of a container of a `length`-byte plaintext, with one call to
// `fetch` for exactly the chunks that cover them (none for an empty range). Throws
// crypto::RangeError("plage <start>-<end> sur <length>") before any fetch when the range is not
// inside 0..length; crypto::FormatError("fichier chiffré incomplet") when fetch returns another
// number of bytes than asked, "fichier chiffré corrompu" when the chunks do not open.
engine::Task<ByteSlice> openRange(Bytes key, FilePrefix prefix, std::uint64_t length, std::int64_t start,
                                  std::int64_t end, ContainerFetch fetch);

// The whole container of `source`, header first, then sealed 1 MiB slices in file order. Its
// total size is sealedSize(source->length()).
ByteStreamPtr sealStream(Bytes key, SendSourcePtr source);

// Start-up hook for a platform cipher that would take over sealing and opening. This desktop has
// none, so it completes at once and everything stays on OpenSSL.
engine::Task<void> enableNativeAes();

}  // namespace zunt::files
