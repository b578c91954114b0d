// Sealing a whole source for upload off the main loop.
#pragma once

#include "files/byte_stream.h"
#include "files/send_source.h"

namespace zunt::files {

// Emits the header, then the container in sealed 1 MiB slices (16 chunks). The source is read a
// slice at a time and the slices go to a worker thread in runs of four; the worker has one run at
// a time, and the next run is read and sealed while the consumer still handles the previous one,
// so memory stays near three runs (12 MiB) whatever the file size. A failure surfaces when the
// consumer reaches the run it belongs to. Errors of the source pass on as they are; a failure
// while sealing becomes crypto::StateError("chiffrement : " + its text). Throws
// crypto::RangeError at once for a source too large for the container.
ByteStreamPtr sealStreamOnWorker(Bytes key, SendSourcePtr source);

}  // namespace zunt::files
