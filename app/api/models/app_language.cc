#include "api/models/app_language.h"

#include <utility>

namespace zunt::api {

namespace {

// Read and written only on the main loop, like the rest of the application state.
std::string& stored() {
  static std::string value = "fr";
  return value;
}

}  // namespace

const std::string& appLanguage() { return stored(); }

void setAppLanguage(std::string language) { stored() = std::move(language); }

}  // namespace zunt::api
