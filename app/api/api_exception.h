// The one error type of server calls.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace zunt::api {

class ApiException : public std::runtime_error {
 public:
  ApiException(int status, std::string error, std::string message,
               std::optional<std::chrono::seconds> retryAfter = std::nullopt)
      : std::runtime_error(message),
        status(status),
        error(std::move(error)),
        message(std::move(message)),
        retryAfter(retryAfter) {}

  // The HTTP status of the failed reply; 0 when no reply was received.
  int status;
  // Short code: the server's "error" member, or the client's own "network", "download", "error".
  std::string error;
  // The server's "message", else the code, else "HTTP <status>".
  std::string message;
  // From a Retry-After header given in whole seconds.
  std::optional<std::chrono::seconds> retryAfter;
};

// A reply that says it is JSON but cannot be decoded. Not an ApiException: the server broke the
// interface, and no status-based handling applies.
class ReplyDecodeError : public std::runtime_error {
 public:
  ReplyDecodeError(int status, const std::string& why)
      : std::runtime_error("réponse JSON illisible (HTTP " + std::to_string(status) + "): " + why), status(status) {}

  int status;
};

}  // namespace zunt::api
