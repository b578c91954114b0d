// An administrator alert: the JSON text of a message of kind "alert" from the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zunt::api {

struct AdminAlert {
  std::string kind;
  std::string state;
  std::string title;
  std::string body;

  // The alert in `text`, its texts taken for `lang`, else French, else the first language given.
  // None for anything that is not a well-formed alert; never throws.
  static std::optional<AdminAlert> parse(std::string_view text, std::string_view lang);

  // The title, or the body's first line when the title is empty.
  std::string line() const;
  // The https address that ends the body alone on its last line (or is the whole body).
  std::optional<std::string> link() const;
  // The body without that address and the line feed before it.
  std::string bodyText() const;
};

}  // namespace zunt::api
