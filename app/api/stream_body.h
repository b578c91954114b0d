// A request body that libsoup pulls from a files::ByteStream, so that an upload is sent as it is
// sealed instead of being held whole in memory.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <exception>
#include <memory>

#include "api/gobject_ref.h"
#include "files/byte_stream.h"

namespace zunt::api {

// What became of the body once libsoup stopped reading it.
struct StreamBodyState {
  // The stream's own failure, or a length that differs from the declared one. libsoup only sees
  // a GIO error with the same text; the sender rethrows this one.
  std::exception_ptr error;
  // Bytes handed to libsoup.
  std::int64_t delivered = 0;
  // Set by the sender once it no longer waits for the request: libsoup may still hold the body
  // for a while, but no further piece is pulled from the stream for it.
  bool abandoned = false;
};

// The stream as a GInputStream for soup_message_set_request_body(). With `declaredLength` >= 0,
// a stream that ends short of it or runs past it fails the body (a Content-Length request would
// otherwise hang waiting for bytes, or be cut). Reads complete on the main loop; closing the
// stream (libsoup does once the body is written or abandoned) drops `stream`.
GObjectRef<GInputStream> streamBody(files::ByteStreamPtr stream, std::int64_t declaredLength,
                                    std::shared_ptr<StreamBodyState> state);

}  // namespace zunt::api
