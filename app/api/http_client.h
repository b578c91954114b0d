// The HTTP client under ApiClient: one request out, a response head back, and the body read in
// chunks. Wrappers (byte counting) stand between ApiClient and the libsoup client.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/gobject_ref.h"
#include "engine/task.h"

namespace zunt::api {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The request could not be sent or its reply not read: no connection, DNS, TLS, a reset, a broken
// byte stream. Carries the transport's own text.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  std::string method;
  std::string url;
  Headers headers;
  // The whole body; empty for none.
  std::string body;
  // Or a streamed body, read from `bodyStream`; `declaredLength` is its Content-Length (-1: none,
  // sent chunked).
  GObjectRef<GInputStream> bodyStream;
  std::int64_t declaredLength = -1;
};

class HttpResponse {
 public:
  HttpResponse(GObjectRef<SoupMessage> message, GObjectRef<GInputStream> body);

  int status() const;
  std::string reason() const;
  // The header's value as received; none when absent.
  std::optional<std::string> header(const char* name) const;
  // The declared Content-Length; none when the reply declared none.
  std::optional<std::int64_t> contentLength() const;

  // Calls `tap` with the length of every chunk of the body as it is read.
  void tapChunks(std::function<void(std::size_t)> tap) { taps_.push_back(std::move(tap)); }

  // The next chunk of the body, empty at its end. Throws HttpError when the stream breaks.
  engine::Task<std::string> readChunk();
  // The whole body. A body longer than `limit` throws HttpError: a server that never stops
  // sending must not take all the memory.
  static constexpr std::size_t kWholeBodyLimit = std::size_t{256} << 20;
  engine::Task<std::string> readAll(std::size_t limit = kWholeBodyLimit);
  // Reads and forgets the rest of the body, so that the connection can be reused.
  engine::Task<void> drain();

 private:
  GObjectRef<SoupMessage> message_;
  GObjectRef<GInputStream> body_;
  std::vector<std::function<void(std::size_t)>> taps_;
  bool ended_ = false;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Completes with the response head once it arrived; throws HttpError on a transport failure.
  virtual engine::Task<HttpResponse> send(HttpRequest request) = 0;
};

// The client on a libsoup session of its own.
class SoupHttpClient final : public HttpClient {
 public:
  SoupHttpClient();
  ~SoupHttpClient() override;
  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  engine::Task<HttpResponse> send(HttpRequest request) override;

 private:
  SoupSession* session_;
};

}  // namespace zunt::api
