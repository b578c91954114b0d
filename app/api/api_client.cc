/*
 * Sends requests to a single server origin and gives back the decoded JSON, or an exception that
 * carries status, code and message. The origin is checked once, at construction, and the URL
 * building relies on that check. The verb methods all pass through _send, which builds the URL,
 * serializes the body, notes the token in use, awaits the HTTP client and hands status and bytes
 * to _handle. That token note matters because the token may be replaced while a request is
 * waiting.
 */
#include "api/api_client.h"

#include <gio/gio.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <stdexcept>

#include "api/counting_client.h"
#include "api/path_segment.h"

#ifndef ZUNT_SERVER_ORIGIN
#error "ZUNT_SERVER_ORIGIN must be defined by the build"
#endif

namespace zunt::api {
namespace {

namespace json = boost::json;

constexpr std::string_view kJson = "application/json";
// Deeper nesting than any reply of the server; a bound so that a hostile body cannot exhaust the
// parser's stack.
constexpr std::size_t kMaxJsonDepth = 64;
// With libsoup's flags GUri keeps path and query in encoded form, so a "%2F" inside a segment is
// not decoded into a real "/". Parsing and rebuilding in _uri must use the same flags, or text
// would be decoded or encoded twice.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

// Null when the text does not parse. The GError is dropped, so callers can only test the pointer,
// and must do so before calling a getter on it.
UriPtr parseUri(const std::string& text, GUriFlags flags) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), flags, &error);
  g_clear_error(&error);
  return UriPtr(uri);
}

std::string uriText(GUri* uri) {
  gchar* text = g_uri_to_string(uri);
  std::string out(text);
  g_free(text);
  return out;
}

bool isLoopbackHost(const char* host) {
  if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
  GInetAddress* address = g_inet_address_new_from_string(host);
  if (!address) return false;
  const bool loopback = g_inet_address_get_is_loopback(address);
  g_object_unref(address);
  return loopback;
}

// Plain http would carry the bearer token in the clear; it is only accepted where the traffic
// never leaves the machine.
std::string checkedOrigin(std::string origin) {
  if (origin.ends_with('/')) origin.pop_back();
  const bool https = origin.starts_with("https://");
  const bool http = origin.starts_with("http://");
  UriPtr uri = parseUri(origin, G_URI_FLAGS_NONE);
  // The order counts: a failed parse or a missing host ends the test before anything is
  // dereferenced, and isLoopbackHost below is reached only with a host that is there.
  const bool isOrigin = uri && g_uri_get_host(uri.get()) && *g_uri_get_host(uri.get()) &&
                        !g_uri_get_userinfo(uri.get()) && *g_uri_get_path(uri.get()) == '\0' &&
                        !g_uri_get_query(uri.get()) && !g_uri_get_fragment(uri.get());
  if (!isOrigin || !(https || (http && isLoopbackHost(g_uri_get_host(uri.get()))))) {
    throw std::invalid_argument("origine du serveur refusée (https, ou http en boucle locale): " + origin);
  }
  return origin;
}

// Called once for each of the two clients, so REST calls and media never share a SoupHttpClient.
// Without counting, options.usage is ignored.
std::unique_ptr<HttpClient> makeHttp(const ApiClient::Options& options, bool media) {
  auto plain = std::make_unique<SoupHttpClient>();
  if (!options.count) return plain;
  DataUsage& usage = options.usage ? *options.usage : DataUsage::instance();
  return std::make_unique<CountingClient>(std::move(plain), media, usage);
}

// Whole seconds only: "7" gives 7 s; an HTTP date, a fraction or a sign gives none.
std::optional<std::chrono::seconds> retryAfterOf(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view text = *header;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars would accept a leading minus for a signed type, so the first character has to be a
  // digit: "-5" stops here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Tested before the range: from_chars moves past all the digits even when they overflow. Twenty
  // nines therefore reach the next test and give the maximum, while "7.5" stops at the point and
  // gives none.
  if (end != text.data() + text.size()) return std::nullopt;
  // Still a whole number of seconds, only longer than anyone waits: the pacer caps it.
  if (ec == std::errc::result_out_of_range) return std::chrono::seconds::max();
  if (ec != std::errc()) return std::nullopt;
  return std::chrono::seconds(seconds);
}

// Points into `object` and is valid only as long as that object. A member of another type counts
// as missing.
const json::string* textMember(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  return v && v->is_string() ? &v->get_string() : nullptr;
}

}  // namespace

// A development build, whose origin is the loopback server, may be pointed at another loopback
// port through ZUNT_SERVER_ORIGIN, so that tests and a second local server need not take the
// built-in one. A build for a real server ignores the variable.
static bool loopbackOrigin(const std::string& origin) {
  // Looks at scheme and host only. A path or query passes here and is refused by checkedOrigin
  // once a client is built from the text.
  if (!origin.starts_with("http://")) return false;
  UriPtr uri = parseUri(origin, G_URI_FLAGS_NONE);
  return uri && g_uri_get_host(uri.get()) && isLoopbackHost(g_uri_get_host(uri.get()));
}

std::string serverUrl() {
  const std::string builtIn = ZUNT_SERVER_ORIGIN;
  const char* asked = g_getenv("ZUNT_SERVER_ORIGIN");
  // The null test comes first because a std::string cannot be made from a null pointer. An https
  // built-in origin fails the second test, whatever host it names.
  if (asked && loopbackOrigin(builtIn) && loopbackOrigin(asked)) return asked;
  return builtIn;
}

ApiClient::ApiClient(std::string url, Options options)
    : ApiClient(std::move(url), makeHttp(options, false), makeHttp(options, true)) {}

// The check runs while the const member is initialized, so a refused origin throws before any
// client object exists.
ApiClient::ApiClient(std::string url, std::unique_ptr<HttpClient> http, std::unique_ptr<HttpClient> mediaHttp)
    : baseUrl(checkedOrigin(std::move(url))), _http(std::move(http)), _mediaHttp(std::move(mediaHttp)) {}

engine::Task<json::value> ApiClient::get(std::string path, std::optional<Query> query) {
  return _send("GET", std::move(path), std::nullopt, std::move(query));
}

engine::Task<json::value> ApiClient::post(std::string path, std::optional<json::value> body) {
  return _send("POST", std::move(path), std::move(body), std::nullopt);
}

engine::Task<json::value> ApiClient::put(std::string path, json::value body) {
  return _send("PUT", std::move(path), std::move(body), std::nullopt);
}

engine::Task<json::value> ApiClient::patch(std::string path, json::value body) {
  return _send("PATCH", std::move(path), std::move(body), std::nullopt);
}

engine::Task<json::value> ApiClient::del(std::string path, std::optional<Query> query) {
  return _send("DELETE", std::move(path), std::nullopt, std::move(query));
}

std::string ApiClient::wsUrl() const { return "ws" + baseUrl.substr(4) + "/api/ws"; }

// The path is appended as plain text and has to start with "/"; otherwise its first characters
// would become part of the host or port.
std::string ApiClient::_uri(std::string_view path, const std::optional<Query>& query) const {
  std::string text = baseUrl;
  text += path;
  UriPtr uri = parseUri(text, kUriFlags);
  if (!uri) throw std::invalid_argument("adresse de requête invalide");
  // No query and an empty one differ: without one the path's own query stays, while an empty Query
  // removes it.
  if (!query) return uriText(uri.get());
  std::string encoded;
  for (const auto& [key, value] : *query) {
    if (!encoded.empty()) encoded += '&';
    // Keys and values are both encoded, so the "&" and "=" added here are the only separators: the
    // value "b&c=d" goes out as "b%26c%3Dd".
    encoded += percentEncode(key);
    encoded += '=';
    encoded += percentEncode(value);
  }
  // An empty query is passed as null, which leaves out the "?" as well.
  UriPtr replaced(g_uri_build(kUriFlags, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()),
                              g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), g_uri_get_path(uri.get()),
                              encoded.empty() ? nullptr : encoded.c_str(), g_uri_get_fragment(uri.get())));
  return uriText(replaced.get());
}

Headers ApiClient::_headers(std::optional<std::string_view> contentType) const {
  Headers headers;
  if (token) headers.emplace_back("Authorization", "Bearer " + *token);
  if (contentType) headers.emplace_back("Content-Type", std::string(*contentType));
  return headers;
}

// The body is decoded before the status is judged, so a 500 labelled JSON with a broken body ends
// in ReplyDecodeError, and no callback runs. An empty body, or one not labelled JSON, leaves
// `decoded` null.
json::value ApiClient::_handle(const HttpResponse& reply, std::string_view body,
                               const std::optional<std::string>& sentWith) {
  const int status = reply.status();
  json::value decoded;
  if (!body.empty() && reply.header("Content-Type").value_or("").find("json") != std::string::npos) {
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    std::error_code ec;
    decoded = json::parse(body, ec, {}, options);
    if (ec) throw ReplyDecodeError(status, ec.message());
  }
  // Every status below 400 counts as success here, redirects included.
  if (status < 400) return decoded;

  // Stays "error" when the reply names no code. A 502 with an HTML page gives code "error" and
  // message "HTTP 502"; an object holding only "error": "x" gives "x" for both.
  std::string error = "error";
  std::string message;
  if (decoded.is_object()) {
    const json::object& object = decoded.get_object();
    if (const json::string* code = textMember(object, "error")) error = std::string(*code);
    const json::string* text = textMember(object, "message");
    message = text ? std::string(*text) : error;
  } else {
    message = "HTTP " + std::to_string(status);
  }
  // Copies: a callback may well replace itself (the session it ends installed it).
  if (status == 401 && error == "unauthorized" && onUnauthorized && sentWith == token) {
    auto callback = onUnauthorized;
    callback();
  }
  if (error == "account_restricted" && onRestricted) {
    auto callback = onRestricted;
    callback();
  }
  throw ApiException(status, std::move(error), std::move(message), retryAfterOf(reply.header("Retry-After")));
}

engine::Task<json::value> ApiClient::postWithToken(std::string bearer, std::string path) {
  return _send("POST", std::move(path), std::nullopt, std::nullopt, std::move(bearer));
}

// The arguments are taken by value so that the coroutine's frame owns them across its suspensions;
// a reference could outlive what the caller passed.
engine::Task<json::value> ApiClient::_send(std::string method, std::string path, std::optional<json::value> body,
                                           std::optional<Query> query, std::optional<std::string> bearer) {
  HttpRequest request;
  request.method = std::move(method);
  // An unusable URL throws std::invalid_argument here, before anything is sent.
  request.url = _uri(path, query);
  const bool hasBody = body && !body->is_null();
  if (hasBody) request.body = json::serialize(*body);
  // A copy made before the first co_await, since `token` may change while the reply is on its way.
  // _handle compares this copy with the token held by then.
  const std::optional<std::string> sentWith = bearer ? bearer : token;
  if (bearer) {
    request.headers.emplace_back("Authorization", "Bearer " + *bearer);
    if (hasBody) request.headers.emplace_back("Content-Type", std::string(kJson));
  } else {
    request.headers = _headers(hasBody ? std::optional<std::string_view>(kJson) : std::nullopt);
  }

  std::optional<HttpResponse> reply;
  std::string bytes;
  try {
    reply.emplace(co_await _http->send(std::move(request)));
    bytes = co_await reply->readAll();
  } catch (const HttpError&) {
    // Status 0 tells callers that no complete reply came, whether sending or reading the body
    // failed. Refusals by the server come from _handle below.
    throw ApiException(0, "network", "network");
  }
  co_return _handle(*reply, bytes, sentWith);
}

}  // namespace zunt::api
