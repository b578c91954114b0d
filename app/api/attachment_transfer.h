// The transfer side of ApiClient: sealed uploads (straight to a storage URL the server grants, or
// relayed through the server), attachment downloads, raw byte transfers and the service probes.
// The operations themselves are members of ApiClient (api_client.h), defined in
// attachment_transfer.cc; this header holds what they share with their callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "api/http_client.h"
#include "engine/clock.h"
#include "engine/task.h"
#include "files/byte_stream.h"

namespace zunt::api {

// A sealed stream longer than this is never relayed through the server after a failed direct
// transfer: the server refuses relayed bodies above it.
inline constexpr std::int64_t kRelayLimitBytes = 104857600;
// How long a download link, or the knowledge that none is offered, is reused.
inline constexpr engine::Duration kLinkLifetime = std::chrono::seconds(240);

// Opens the sealed stream from its start; called once per attempt (direct, then relayed).
using OpenSealed = std::function<files::ByteStreamPtr()>;
// Wraps the sealed stream of the direct attempt once the attachment id is known (the caller keeps
// a copy of the bytes as they pass).
using SealedTap = std::function<files::ByteStreamPtr(std::int64_t id, files::ByteStreamPtr stream)>;
// Sealed bytes handed to the HTTP client so far in the current attempt; restarts at 0 for a relay.
using UploadProgress = std::function<void(std::int64_t sent)>;

struct DownloadStream {
  files::ByteStreamPtr stream;
  std::optional<std::int64_t> contentLength;
};

// Cache of direct download links: attachment id -> (link or none, monotonic expiry).
using LinkCache = std::map<std::int64_t, std::pair<std::optional<std::string>, engine::Duration>>;

// Sends `request` with `stream` as its body (request.declaredLength as its Content-Length) and
// completes with the response head once the whole body was written. A failure of the stream
// itself is rethrown as it is, rather than as the transport error libsoup makes of it.
engine::Task<HttpResponse> sendStreamed(HttpClient& client, HttpRequest request, files::ByteStreamPtr stream);

// The body of a response as a stream of pieces; a transport failure while reading it becomes
// ApiException(0, "network", "network").
files::ByteStreamPtr responseStream(HttpResponse response);

}  // namespace zunt::api
