// The attachment transfer operations of ApiClient.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <stdexcept>

#include "api/api_client.h"
#include "api/stream_body.h"

namespace zunt::api {
namespace {

namespace json = boost::json;

// For serviceStatus, which parses its 503 document itself instead of leaving that to _handle.
constexpr std::size_t kMaxJsonDepth = 64;

// Status 0 is not among those _directUnavailable accepts, so a grant request lost on the network
// ends the upload instead of turning it to the relay.
ApiException networkFailure() { return ApiException(0, "network", "network"); }

// Adds up what passes and reports the running total after every piece, for as long as the upload
// that made it is still there to hear it (libsoup may pull one more piece after it gave up).
class CountingStream final : public files::ByteStream {
 public:
  CountingStream(files::ByteStreamPtr inner, UploadProgress progress, std::shared_ptr<const bool> listening)
      : inner_(std::move(inner)), progress_(std::move(progress)), listening_(std::move(listening)) {}

  engine::Task<std::optional<files::ByteSlice>> next() override {
    std::optional<files::ByteSlice> piece = co_await inner_->next();
    if (piece) {
      // Counts a piece when the sender pulls it, not when the other side has it. Pieces of 100 and
      // 50 bytes report 100, then 150; the end of the stream reports nothing.
      total_ += static_cast<std::int64_t>(piece->size());
      // The flag is read after the co_await, because the upload may have ended while the piece was
      // being fetched.
      if (progress_ && *listening_) progress_(total_);
    }
    co_return piece;
  }

 private:
  files::ByteStreamPtr inner_;
  UploadProgress progress_;
  std::shared_ptr<const bool> listening_;
  std::int64_t total_ = 0;
};

// Clears the flag when the frame that holds it goes, however it goes.
struct ClearOnExit {
  // Shared with the streams: one that outlives the upload still finds a valid flag, now false.
  std::shared_ptr<bool> flag;
  ~ClearOnExit() { *flag = false; }
};

// Owns the response for as long as the caller reads. A connection lost halfway reaches the reader
// as the same status 0 ApiException as a failed send.
class ResponseStream final : public files::ByteStream {
 public:
  explicit ResponseStream(HttpResponse response) : response_(std::move(response)) {}

  engine::Task<std::optional<files::ByteSlice>> next() override {
    std::string chunk;
    try {
      chunk = co_await response_.readChunk();
    } catch (const HttpError&) {
      throw networkFailure();
    }
    // An empty chunk marks the end of the body, never a pause.
    if (chunk.empty()) co_return std::nullopt;
    // The slice shares ownership of the string, so the bytes live as long as the slice does. The
    // pointer is taken only after the move, because moving a short string changes where its
    // characters lie, and before `owned` itself is given away.
    auto owned = std::make_shared<const std::string>(std::move(chunk));
    const auto* data = reinterpret_cast<const std::uint8_t*>(owned->data());
    const std::size_t size = owned->size();
    co_return files::ByteSlice(std::move(owned), data, size);
  }

 private:
  HttpResponse response_;
};

struct Exchange {
  HttpResponse reply;
  std::string body;
};

// One request with its whole reply; a transport failure is ApiException(0, "network", "network").
engine::Task<Exchange> exchange(HttpClient& client, HttpRequest request) {
  // `client` is held by reference and must outlive the task. The body is read before the reply is
  // moved out; status and headers stay readable in the result.
  try {
    HttpResponse reply = co_await client.send(std::move(request));
    std::string body = co_await reply.readAll();
    co_return Exchange{std::move(reply), std::move(body)};
  } catch (const HttpError&) {
    throw networkFailure();
  }
}

engine::Task<void> drainQuietly(HttpResponse& reply) {
  try {
    co_await reply.drain();
  } catch (const std::exception&) {
    // The body is dropped either way; the connection just is not reused.
  }
}

// Also catches a success without any JSON: _handle returns null for it, and null is no object.
json::object resultObject(json::value value, int status) {
  if (!value.is_object()) throw ReplyDecodeError(status, "objet JSON attendu");
  return std::move(value.get_object());
}

// The characters HTTP allows in a header name. Space and colon are not among them, so a name
// cannot run into its value.
bool isTokenChar(char c) {
  return g_ascii_isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The grant's headers for the PUT to storage. Host and Content-Length are the HTTP client's to
// set, and the storage URL never gets the session's bearer token. Names or values that HTTP cannot
// carry are dropped rather than handed to libsoup.
Headers grantHeaders(const json::value* headers) {
  // Headers that are missing or not an object give an empty list; the upload then goes out without
  // extra ones.
  Headers out;
  if (!headers || !headers->is_object()) return out;
  for (const auto& [key, value] : headers->get_object()) {
    const std::string name(key);
    // Header names ignore case in HTTP, so "HOST" and "Authorization" have to be caught as well.
    if (g_ascii_strcasecmp(name.c_str(), "host") == 0 || g_ascii_strcasecmp(name.c_str(), "content-length") == 0 ||
        g_ascii_strcasecmp(name.c_str(), "authorization") == 0) {
      continue;
    }
    // A value that is not a string is sent as its JSON text: the number 5 becomes "5".
    std::string text = value.is_string() ? std::string(value.get_string()) : json::serialize(value);
    // The length 3 is given explicitly because the set contains a NUL, at which a plain literal
    // would end. A line break in a value would otherwise start a new header.
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar) ||
        text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      continue;
    }
    out.emplace_back(name, std::move(text));
  }
  return out;
}

files::Bytes bytesOf(const std::string& body) { return files::Bytes(body.begin(), body.end()); }

std::string attachmentPath(std::int64_t id) { return "/api/attachments/" + std::to_string(id); }

}  // namespace

// Sends a request whose body is pulled from `stream`. An exception kept in state->error takes
// precedence over the HttpError, and even over a reply that did arrive, so the caller learns what
// went wrong at the source.
engine::Task<HttpResponse> sendStreamed(HttpClient& client, HttpRequest request, files::ByteStreamPtr stream) {
  auto state = std::make_shared<StreamBodyState>();
  // A destructor, so that the body is told on return, on a throw and when the coroutine is
  // destroyed while waiting. `state` is shared because the body may outlive this frame.
  struct Abandon {
    std::shared_ptr<StreamBodyState> state;
    ~Abandon() { state->abandoned = true; }
  } abandon{state};
  // The declared length is read from the request here, before the request is moved into send.
  request.bodyStream = streamBody(std::move(stream), request.declaredLength, state);
  std::optional<HttpResponse> response;
  try {
    response.emplace(co_await client.send(std::move(request)));
  } catch (const HttpError&) {
    if (state->error) std::rethrow_exception(state->error);
    throw;
  }
  if (state->error) std::rethrow_exception(state->error);
  co_return std::move(*response);
}

files::ByteStreamPtr responseStream(HttpResponse response) {
  return std::make_unique<ResponseStream>(std::move(response));
}

// Also used for download links. A 409 counts only with the code "relay_only"; any other conflict
// is a real refusal and reaches the caller.
bool ApiClient::_directUnavailable(const ApiException& e) {
  return e.status == 404 || e.status == 405 || e.status == 501 || (e.status == 409 && e.error == "relay_only");
}

// A storage URL comes from the server's reply. Over plain http the signed URL and the transfer
// would travel unprotected and could be rewritten on the way, so such a URL is taken only when the
// server itself is spoken to over plain http, which the client allows on loopback alone.
bool ApiClient::_directUrlAllowed(std::string_view url) const {
  // g_uri_parse needs a terminated string, which a string_view does not promise, hence the copy.
  GUri* uri = g_uri_parse(std::string(url).c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool allowed = host && *host && scheme &&
                       (g_ascii_strcasecmp(scheme, "https") == 0 ||
                        (g_ascii_strcasecmp(scheme, "http") == 0 && baseUrl.starts_with("http://")));
  // `scheme` and `host` point into `uri`, so it is released only after they have been compared.
  g_uri_unref(uri);
  return allowed;
}

// Asks for a grant, sends the stream to storage and reports it complete; the relay below is for a
// server without direct transfer, a failed transfer to storage, or a stored file refused as
// "invalid_file". The function may therefore open the sealed data twice.
engine::Task<json::object> ApiClient::uploadSealedStream(std::int64_t conversationId, std::string category,
                                                         std::int64_t sealedSize, OpenSealed openSealed, SealedTap tap,
                                                         UploadProgress onProgress) {
  const std::string conversation = "/api/conversations/" + std::to_string(conversationId);
  const ClearOnExit listening{std::make_shared<bool>(true)};
  // Each call opens the data anew, so the relay starts at the first byte after a direct attempt
  // that broke off. The tap needs an attachment id, which only a grant supplies; the relay passes
  // none. Counting is outermost and sees the bytes as they leave.
  const auto counted = [&](std::optional<std::int64_t> id) -> files::ByteStreamPtr {
    files::ByteStreamPtr stream = openSealed();
    if (id && tap) stream = tap(*id, std::move(stream));
    return std::make_unique<CountingStream>(std::move(stream), onProgress, listening.flag);
  };

  bool relay = false;
  json::value grant;
  try {
    grant =
        co_await post(conversation + "/attachments/direct", json::object{{"category", category}, {"size", sealedSize}});
  } catch (const ApiException& e) {
    // Other refusals end the upload: a restricted account, for one, would gain nothing from the
    // relay.
    if (!_directUnavailable(e)) throw;
    relay = true;
  }

  if (!relay) {
    // Anything that goes wrong on the way to storage, including a grant this client will not
    // use, counts as a failed transfer: the relay may still carry the file.
    std::optional<std::int64_t> id;
    bool stored = false;
    try {
      const json::object* object = grant.if_object();
      const json::value* idValue = object ? object->if_contains("id") : nullptr;
      const json::value* url = object ? object->if_contains("url") : nullptr;
      // Boost.JSON stores an integer as int64 when it fits; a larger number, a fraction or a
      // string id makes the grant unusable.
      if (!idValue || !idValue->is_int64() || !url || !url->is_string()) {
        throw std::runtime_error("autorisation d'envoi direct illisible");
      }
      if (!_directUrlAllowed(url->get_string())) throw std::runtime_error("adresse de stockage refusée");
      id = idValue->get_int64();
      HttpRequest storagePut;
      storagePut.method = "PUT";
      storagePut.url = std::string(url->get_string());
      storagePut.headers = grantHeaders(object->if_contains("headers"));
      storagePut.declaredLength = sealedSize;
      HttpResponse reply = co_await sendStreamed(*_mediaHttp, std::move(storagePut), counted(id));
      // Still inside the try: a reply that breaks off while being drained counts as a failed
      // transfer, whatever its status was.
      co_await reply.drain();
      stored = reply.status() >= 200 && reply.status() < 300;
    } catch (const std::exception&) {
      stored = false;
    }

    if (stored) {
      HttpRequest complete;
      complete.method = "POST";
      // `stored` is set only after `id` was, so the id is present here.
      complete.url = _uri(attachmentPath(*id) + "/complete");
      complete.headers = _headers();
      const std::optional<std::string> sentWith = token;
      // Outside the try below: if the network fails at this step the upload ends with status 0,
      // and the relay is not tried.
      Exchange done = co_await exchange(*_http, std::move(complete));
      try {
        json::value value = _handle(done.reply, done.body, sentWith);
        co_return resultObject(std::move(value), done.reply.status());
      } catch (const ApiException& e) {
        // With "invalid_file" control falls out of the block and the file is sent again through
        // the relay.
        if (e.error != "invalid_file") throw;
      }
    } else if (sealedSize > kRelayLimitBytes) {
      // The limit concerns only a direct transfer that failed. When the server offered no grant,
      // this branch is skipped and the relay gets a file of any size.
      throw networkFailure();
    }
  }

  // The direct attempt may already have reported bytes; the relay counts from the start again.
  if (onProgress) onProgress(0);
  HttpRequest relayed;
  relayed.method = "POST";
  relayed.url = _uri(conversation + "/attachments", Query{{"e2ee", "1"}, {"category", category}});
  relayed.headers = _headers("application/octet-stream");
  // Noted before the wait, as in _send, so that a late 401 is matched with the token this request
  // carried.
  const std::optional<std::string> sentWith = token;
  relayed.declaredLength = sealedSize;
  std::optional<HttpResponse> reply;
  std::string body;
  try {
    reply.emplace(co_await sendStreamed(*_http, std::move(relayed), counted(std::nullopt)));
    body = co_await reply->readAll();
  } catch (const std::exception&) {
    // Every failure up to the end of the reply becomes a network failure, including one thrown by
    // the source stream. _handle stays outside, so a refusal by the server keeps its status and
    // code.
    throw networkFailure();
  }
  json::value value = _handle(*reply, body, sentWith);
  co_return resultObject(std::move(value), reply->status());
}

// When direct transfer is unavailable `reply` stays null, and the lookups below turn that into
// "none", just as for a reply without a text "url".
engine::Task<std::optional<std::string>> ApiClient::downloadUrl(std::int64_t id) {
  json::value reply;
  try {
    reply = co_await get(attachmentPath(id) + "/url");
  } catch (const ApiException& e) {
    if (!_directUnavailable(e)) throw;
  }
  const json::object* object = reply.if_object();
  const json::value* url = object ? object->if_contains("url") : nullptr;
  if (!url || !url->is_string()) co_return std::nullopt;
  co_return std::string(url->get_string());
}

engine::Task<std::optional<std::string>> ApiClient::_link(std::int64_t id) {
  if (auto it = _links.find(id); it != _links.end() && it->second.second > clock->monotonic()) {
    co_return it->second.first;
  }
  std::optional<std::string> url = co_await downloadUrl(id);
  // Looked up afresh, since another operation may have changed the cache during the wait. The
  // lifetime starts when the answer arrives; if downloadUrl throws, nothing is stored.
  _links[id] = {url, clock->monotonic() + kLinkLifetime};
  co_return url;
}

// Only the start of a direct download can fall back to the server. Once the stream is handed out,
// a broken connection is reported to the reader.
engine::Task<DownloadStream> ApiClient::downloadStream(std::int64_t id) {
  const std::optional<std::string> url = co_await _link(id);
  if (url && _directUrlAllowed(*url)) {
    std::optional<HttpResponse> reply;
    try {
      HttpRequest request;
      request.method = "GET";
      request.url = *url;
      reply.emplace(co_await _mediaHttp->send(std::move(request)));
    } catch (const std::exception&) {
      // A transport failure says nothing about the link: it stays cached.
    }
    if (reply && reply->status() == 200) {
      // Read before the reply is moved into the stream; the two may not change places.
      const std::optional<std::int64_t> length = reply->contentLength();
      co_return DownloadStream{responseStream(std::move(*reply)), length};
    }
    if (reply) {
      // Storage answered but refused, so the cached link is of no more use: the next call asks for
      // a new one, while this one goes on through the server.
      _links.erase(id);
      co_await drainQuietly(*reply);
    }
  }

  HttpRequest request;
  request.method = "GET";
  request.url = _uri(attachmentPath(id));
  request.headers = _headers();
  std::optional<HttpResponse> reply;
  try {
    reply.emplace(co_await _http->send(std::move(request)));
  } catch (const HttpError&) {
    throw networkFailure();
  }
  const int status = reply->status();
  if (status == 200) {
    const std::optional<std::int64_t> length = reply->contentLength();
    co_return DownloadStream{responseStream(std::move(*reply)), length};
  }
  co_await drainQuietly(*reply);
  // Does not pass through _handle, so neither onUnauthorized nor onRestricted runs for a refused
  // download.
  throw ApiException(status, "download", "HTTP " + std::to_string(status));
}

// Asks for a new link each time and leaves the cache alone. A failed or refused direct GET leads
// to the server, but an error from downloadUrl itself goes to the caller.
engine::Task<files::Bytes> ApiClient::download(std::int64_t id) {
  const std::optional<std::string> url = co_await downloadUrl(id);
  if (url && _directUrlAllowed(*url)) {
    try {
      HttpRequest request;
      request.method = "GET";
      request.url = *url;
      Exchange direct = co_await exchange(*_mediaHttp, std::move(request));
      if (direct.reply.status() == 200) co_return bytesOf(direct.body);
    } catch (const std::exception&) {
      // Through the server instead.
    }
  }
  files::Bytes bytes = co_await getBytes(attachmentPath(id));
  co_return bytes;
}

engine::Task<files::Bytes> ApiClient::getBytes(std::string path, std::optional<Query> query) {
  HttpRequest request;
  request.method = "GET";
  request.url = _uri(path, query);
  request.headers = _headers();
  Exchange got = co_await exchange(*_http, std::move(request));
  const int status = got.reply.status();
  if (status != 200) throw ApiException(status, "download", "HTTP " + std::to_string(status));
  co_return bytesOf(got.body);
}

// Only the request is raw; the reply is JSON and takes the usual path through _handle, callbacks
// included.
engine::Task<json::value> ApiClient::putBytes(std::string path, std::string contentType, files::Bytes bytes) {
  HttpRequest request;
  request.method = "PUT";
  request.url = _uri(path);
  request.headers = _headers(contentType);
  request.body.assign(bytes.begin(), bytes.end());
  const std::optional<std::string> sentWith = token;
  Exchange done = co_await exchange(*_http, std::move(request));
  co_return _handle(done.reply, done.body, sentWith);
}

// The steady clock is not moved by changes of the system time. The figure covers the whole call,
// decoding included, and a failed call throws instead of giving a time.
engine::Task<std::chrono::microseconds> ApiClient::ping() {
  const auto start = std::chrono::steady_clock::now();
  co_await get("/api/about");
  co_return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

engine::Task<json::object> ApiClient::serviceStatus(std::string lang) {
  HttpRequest request;
  request.method = "GET";
  request.url = _uri("/status", Query{{"format", "json"}, {"lang", lang}});
  Exchange got = co_await exchange(*_http, std::move(request));
  const int status = got.reply.status();
  // An outage is reported with a 503 and a normal status document.
  if (status == 503 && got.reply.header("Content-Type").value_or("").find("json") != std::string::npos) {
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    std::error_code ec;
    json::value document = json::parse(got.body, ec, {}, options);
    if (ec) throw ReplyDecodeError(status, ec.message());
    // Returned here because _handle would throw for any status from 400 up. A 503 without JSON
    // does go there and becomes an ApiException.
    co_return resultObject(std::move(document), status);
  }
  // Sent without the token: a refusal here says nothing of the session.
  json::value value = _handle(got.reply, got.body, std::nullopt);
  co_return resultObject(std::move(value), status);
}

}  // namespace zunt::api
