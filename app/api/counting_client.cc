/*
 * Wraps another HTTP client and books the bytes of each exchange under one traffic kind, chosen
 * from the URL path before the request moves on. Sent bytes are added after the inner client
 * returns a head; received bytes follow through a tap as the caller reads, so a body left unread
 * adds nothing.
 */
#include "api/counting_client.h"

#include <algorithm>

namespace zunt::api {

CountingClient::CountingClient(std::unique_ptr<HttpClient> innerClient, bool countAllAsMedia, DataUsage& usage)
    : inner(std::move(innerClient)), media(countAllAsMedia), usage_(&usage) {}

bool CountingClient::_isMedia(std::string_view path) {
  return path.find("/attachments") != std::string_view::npos || path.find("/avatar") != std::string_view::npos ||
         path.find("/files") != std::string_view::npos;
}

std::string_view CountingClient::pathOf(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const std::size_t slash = url.find_first_of("/?#", start);
  if (slash == std::string_view::npos || url[slash] != '/') return {};
  const std::size_t end = url.find_first_of("?#", slash);
  return url.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash);
}

engine::Task<HttpResponse> CountingClient::send(HttpRequest request) {
  const DataKind kind = media || _isMedia(pathOf(request.url)) ? DataKind::media : DataKind::messages;
  const std::int64_t sent = request.bodyStream ? std::max<std::int64_t>(request.declaredLength, 0)
                                               : static_cast<std::int64_t>(request.body.size());
  HttpResponse response = co_await inner->send(std::move(request));
  usage_->add(kind, sent);
  response.tapChunks([usage = usage_, kind](std::size_t n) { usage->add(kind, 0, static_cast<std::int64_t>(n)); });
  co_return response;
}

}  // namespace zunt::api
