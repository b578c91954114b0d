// The client of the server's JSON REST interface: joins the origin and a path, adds the bearer
// token, encodes the body, decodes the reply and turns every failure into ApiException.
//
// Every operation runs on the main loop; several may be in flight at once. The client must outlive
// the operations it started. Paths that carry outside text build those segments with
// pathSegment() (path_segment.h).
#pragma once

#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/api_exception.h"
#include "api/attachment_transfer.h"
#include "api/data_usage.h"
#include "api/http_client.h"
#include "engine/task.h"

namespace zunt::api {

// Query parameters, in the order they are sent.
using Query = std::vector<std::pair<std::string, std::string>>;

// The server origin fixed at build time. A loopback (development) origin gives way to a loopback
// origin in the environment variable ZUNT_SERVER_ORIGIN.
std::string serverUrl();

struct ApiClientOptions {
  // Count bytes: REST calls by path, direct storage transfers as media.
  bool count = false;
  // Where counted bytes go; the process's counters when unset.
  DataUsage* usage = nullptr;
};

class ApiClient {
 public:
  using Options = ApiClientOptions;

  // `baseUrl` is an origin: https, or http on a loopback host (local runs and tests); a trailing
  // "/" is dropped. Anything else throws std::invalid_argument.
  explicit ApiClient(std::string baseUrl, Options options = {});
  // Around given HTTP clients (REST calls and relayed transfers; direct storage transfers).
  ApiClient(std::string baseUrl, std::unique_ptr<HttpClient> http, std::unique_ptr<HttpClient> mediaHttp);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  const std::string baseUrl;
  // The session bearer token; none while signed out. A request uses the value of when it starts.
  std::optional<std::string> token;
  // Run, before the exception reaches the caller, for a 401 "unauthorized" reply to a request sent
  // with the token held now: a late refusal of a token replaced since (a sign-out, another
  // sign-in) says nothing of the session that holds the new one.
  std::function<void()> onUnauthorized;
  // Run, before the exception reaches the caller, for an "account_restricted" reply.
  std::function<void()> onRestricted;

  // Each completes with the decoded reply (null when the reply carried no JSON), or throws
  // ApiException, or ReplyDecodeError for a reply labelled JSON that does not decode. A body that
  // is JSON null counts as no body.
  engine::Task<boost::json::value> get(std::string path, std::optional<Query> query = std::nullopt);
  engine::Task<boost::json::value> post(std::string path, std::optional<boost::json::value> body = std::nullopt);
  engine::Task<boost::json::value> put(std::string path, boost::json::value body);
  engine::Task<boost::json::value> patch(std::string path, boost::json::value body);
  // POST without body under `bearer` instead of the token held now (the sign-out request, sent
  // after the session ended here). Its 401 is no news of the session held now.
  engine::Task<boost::json::value> postWithToken(std::string bearer, std::string path);
  // DELETE (a keyword in C++).
  engine::Task<boost::json::value> del(std::string path, std::optional<Query> query = std::nullopt);

  // The realtime socket: the origin with "http" turned into "ws", then "/api/ws".
  std::string wsUrl() const;

  // baseUrl + path; a given query replaces whatever query the path had. Throws
  // std::invalid_argument when the result is not a URL.
  std::string _uri(std::string_view path, const std::optional<Query>& query = std::nullopt) const;
  // Authorization when a token is set, Content-Type when one is given; nothing else.
  Headers _headers(std::optional<std::string_view> contentType = std::nullopt) const;
  // The decoded value of a reply below 400, else the ApiException (after the callbacks).
  // `sentWith`: the token the request carried.
  boost::json::value _handle(const HttpResponse& reply, std::string_view body,
                             const std::optional<std::string>& sentWith);

  // Attachment transfer (attachment_transfer.h, attachment_transfer.cc).

  // Uploads a sealed stream of exactly `sealedSize` bytes into the conversation: straight to a
  // storage URL when the server grants one, else (or after a failed direct transfer of at most
  // kRelayLimitBytes) relayed through the server. Completes with the server's attachment record.
  engine::Task<boost::json::object> uploadSealedStream(std::int64_t conversationId, std::string category,
                                                       std::int64_t sealedSize, OpenSealed openSealed,
                                                       SealedTap tap = {}, UploadProgress onProgress = {});
  // The direct download link of an attachment; none when the server offers none.
  engine::Task<std::optional<std::string>> downloadUrl(std::int64_t id);
  // downloadUrl through the link cache (kLinkLifetime, also for "no link").
  engine::Task<std::optional<std::string>> _link(std::int64_t id);
  // Whether a refusal means that the server offers no direct transfer.
  static bool _directUnavailable(const ApiException& e);
  // Whether a storage URL from the server may be used: https, or http when the origin is http.
  bool _directUrlAllowed(std::string_view url) const;
  // The sealed attachment as a stream: by its direct link when that answers 200, else through
  // the server (any status but 200 there is ApiException(status, "download", "HTTP <status>")).
  engine::Task<DownloadStream> downloadStream(std::int64_t id);
  // The whole sealed attachment (small files).
  engine::Task<files::Bytes> download(std::int64_t id);
  // A GET through the server returning raw bytes; any status but 200 is
  // ApiException(status, "download", "HTTP <status>").
  engine::Task<files::Bytes> getBytes(std::string path, std::optional<Query> query = std::nullopt);
  // A PUT of raw bytes (pictures) through the server.
  engine::Task<boost::json::value> putBytes(std::string path, std::string contentType, files::Bytes bytes);
  // How long one GET of /api/about takes.
  engine::Task<std::chrono::microseconds> ping();
  // The service status document in `lang`; a 503 carrying JSON is a normal answer (an outage).
  engine::Task<boost::json::object> serviceStatus(std::string lang);

  // The time of the link cache; tests put a FakeClock here.
  engine::Clock* clock = &engine::Clock::system();

 private:
  // `bearer`: the token to send instead of the one held now.
  engine::Task<boost::json::value> _send(std::string method, std::string path, std::optional<boost::json::value> body,
                                         std::optional<Query> query, std::optional<std::string> bearer = std::nullopt);

  std::unique_ptr<HttpClient> _http;
  std::unique_ptr<HttpClient> _mediaHttp;
  LinkCache _links;
};

}  // namespace zunt::api
