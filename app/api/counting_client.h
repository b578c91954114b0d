// An HTTP client that counts the bytes of every request and response it carries.
#pragma once

#include <memory>
#include <string_view>

#include "api/data_usage.h"
#include "api/http_client.h"

namespace zunt::api {

class CountingClient final : public HttpClient {
 public:
  // With `media`, everything counts as media; otherwise the path decides (_isMedia).
  CountingClient(std::unique_ptr<HttpClient> inner, bool media, DataUsage& usage = DataUsage::instance());

  // Counts the request body (the declared length of a streamed one) once the response head came,
  // then every chunk of the response body as it is read. A failed send counts nothing.
  engine::Task<HttpResponse> send(HttpRequest request) override;

  // True for paths of attachments, pictures and stored files.
  static bool _isMedia(std::string_view path);
  // The path of an absolute URL: from the first "/" after the authority up to "?" or "#".
  static std::string_view pathOf(std::string_view url);

  const std::unique_ptr<HttpClient> inner;
  const bool media;

 private:
  DataUsage* usage_;
};

}  // namespace zunt::api
