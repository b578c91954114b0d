// Sealing a whole source for upload off the main loop.
#pragma once

#include "files/byte_stream.h"
#include "files/send_source.h"

namespace zunt::files {

// Emits the header, then reads the source in 1 MiB slices (16 chunks) and seals each on a worker
// thread. The worker has one slice at a time, and the next slice is read and sealed while the
// consumer still handles the previous one, so memory stays near three slices whatever the file
// size. Errors of the source pass on as they are; a failure while sealing becomes
// crypto::StateError("chiffrement : " + its text). Throws crypto::RangeError at once for a source
// too large for the container.
ByteStreamPtr sealStreamOnWorker(Bytes key, SendSourcePtr source);

}  // namespace zunt::files
