/*
 * Walks a JSON value recursively and appends its text to one shared string, each nested value one
 * level deeper. Scalars and empty containers go to the library's serializer, so {} and [] stay on
 * one line.
 */
#include "state/pretty_json.h"

#include <boost/json/serialize.hpp>

namespace zunt::state {
namespace {

void write(std::string& out, const boost::json::value& value, std::size_t depth) {
  const std::string inner((depth + 1) * 2, ' ');
  const std::string outer(depth * 2, ' ');
  if (const auto* object = value.if_object(); object && !object->empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& entry : *object) {
      if (!first) out += ",\n";
      first = false;
      // The key is serialized as a JSON string too, which adds its quotes and escapes special
      // characters.
      out += inner + boost::json::serialize(boost::json::value(entry.key())) + ": ";
      write(out, entry.value(), depth + 1);
    }
    out += "\n" + outer + "}";
  } else if (const auto* array = value.if_array(); array && !array->empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& item : *array) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      write(out, item, depth + 1);
    }
    out += "\n" + outer + "]";
  } else {
    out += boost::json::serialize(value);
  }
}

}  // namespace

std::string prettyJson(const boost::json::value& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace zunt::state
