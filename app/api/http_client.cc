/*
 * Carries an HTTP exchange over libsoup's asynchronous calls, awaited through gioAsync. Sending
 * builds the message, waits for the response stream to open and hands both to an HttpResponse,
 * which owns them from then on. The body is pulled through readChunk, on which readAll and drain
 * loop until an empty chunk. GLib errors of both phases end in throwError as HttpError.
 */
#include "api/http_client.h"

#include "engine/gio_await.h"

namespace zunt::api {
namespace {

constexpr gsize kChunkBytes = 64 * 1024;
// Requests run in parallel (uploads beside REST calls); libsoup's default of two per host would
// queue them behind each other.
constexpr int kConnectionsPerHost = 6;

[[noreturn]] void throwError(GError* error) {
  // Copied before g_clear_error frees the GError that owns the text.
  std::string text = error ? error->message : "erreur de transport";
  g_clear_error(&error);
  throw HttpError(text);
}

}  // namespace

HttpResponse::HttpResponse(GObjectRef<SoupMessage> message, GObjectRef<GInputStream> body)
    : message_(std::move(message)), body_(std::move(body)) {}

int HttpResponse::status() const { return static_cast<int>(soup_message_get_status(message_.get())); }

std::string HttpResponse::reason() const {
  const char* reason = soup_message_get_reason_phrase(message_.get());
  return reason ? reason : "";
}

std::optional<std::string> HttpResponse::header(const char* name) const {
  const char* value = soup_message_headers_get_one(soup_message_get_response_headers(message_.get()), name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::int64_t> HttpResponse::contentLength() const {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
  // libsoup returns a length of 0 when none was declared, so the encoding is asked first to keep
  // "no length" apart from a declared 0.
  if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  return static_cast<std::int64_t>(soup_message_headers_get_content_length(headers));
}

engine::Task<std::string> HttpResponse::readChunk() {
  // Once the end was seen, further calls answer empty without touching the stream, so drain after
  // readAll is harmless.
  if (ended_) co_return std::string();
  GInputStream* stream = body_.get();
  engine::AsyncResult result = co_await engine::gioAsync([stream](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
    g_input_stream_read_bytes_async(stream, kChunkBytes, G_PRIORITY_DEFAULT, c, cb, ud);
  });
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(stream, result.get(), &error);
  if (!bytes) throwError(error);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib may give a null pointer for empty data, which std::string must not be built from.
  std::string chunk(data ? data : "", size);
  g_bytes_unref(bytes);
  if (size == 0) {
    ended_ = true;
  } else {
    for (const auto& tap : taps_) tap(size);
  }
  co_return chunk;
}

engine::Task<std::string> HttpResponse::readAll(std::size_t limit) {
  // A declared length over the limit is refused before any of the body is read; the loop below
  // still checks, as a reply may declare none.
  if (auto length = contentLength(); length && *length > 0 && static_cast<std::uint64_t>(*length) > limit) {
    throw HttpError("réponse trop longue");
  }
  std::string body;
  if (auto length = contentLength(); length && *length > 0 && *length <= static_cast<std::int64_t>(kChunkBytes)) {
    body.reserve(static_cast<std::size_t>(*length));
  }
  for (;;) {
    std::string chunk = co_await readChunk();
    if (chunk.empty()) break;
    // body never exceeds limit, so this subtraction cannot wrap. With a limit of 100 and 90 bytes
    // held, a chunk of 10 fits and one of 11 throws.
    if (chunk.size() > limit - body.size()) throw HttpError("réponse trop longue");
    if (body.empty()) {
      body = std::move(chunk);
    } else {
      body += chunk;
    }
  }
  co_return body;
}

engine::Task<void> HttpResponse::drain() {
  for (;;) {
    std::string chunk = co_await readChunk();
    if (chunk.empty()) break;
  }
}

SoupHttpClient::SoupHttpClient()
    : session_(soup_session_new_with_options("max-conns-per-host", kConnectionsPerHost, nullptr)) {}

SoupHttpClient::~SoupHttpClient() {
  // Ends requests still under way before the session's reference is given up.
  soup_session_abort(session_);
  g_object_unref(session_);
}

engine::Task<HttpResponse> SoupHttpClient::send(HttpRequest request) {
  auto message = GObjectRef<SoupMessage>::adopt(soup_message_new(request.method.c_str(), request.url.c_str()));
  if (!message) throw HttpError("adresse de requête invalide");
  // The body first: setting it rewrites Content-Type and Content-Length.
  if (request.bodyStream) {
    soup_message_set_request_body(message.get(), nullptr, request.bodyStream.get(), request.declaredLength);
  } else if (!request.body.empty()) {
    // The body moves to the heap and is lent to GBytes without a copy; the free function deletes
    // it when the last reference goes. The unref below drops just this function's own, as the
    // message holds another.
    auto* owned = new std::string(std::move(request.body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    soup_message_set_request_body_from_bytes(message.get(), nullptr, bytes);
    g_bytes_unref(bytes);
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  // Appending keeps repeated names as separate headers, where replacing would leave the last one.
  for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());

  SoupSession* session = session_;
  SoupMessage* msg = message.get();
  engine::AsyncResult result = co_await engine::gioAsync([session, msg](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
    soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, c, cb, ud);
  });
  GError* error = nullptr;
  GInputStream* body = soup_session_send_finish(session, result.get(), &error);
  if (!body) throwError(error);
  // The message goes along with the stream because status, reason and headers are read from it
  // later.
  co_return HttpResponse(std::move(message), GObjectRef<GInputStream>::adopt(body));
}

}  // namespace zunt::api
