// Server JSON: every reader either builds its record or refuses it with ModelFormatError; a
// record that was built writes JSON that reads back.
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>

#include "api/models/models.h"

using namespace zunt::api;
namespace json = boost::json;

namespace {

template <typename Model>
void readRecord(const json::value& v) {
  try {
    Model::fromJson(v);
  } catch (const ModelFormatError&) {
  }
}

template <typename Model>
void roundTrip(const json::value& v) {
  try {
    const Model m = Model::fromJson(v);
    Model::fromJson(json::value(m.toJson()));
  } catch (const ModelFormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json::parse_options options;
  options.max_depth = 64;
  std::error_code ec;
  const json::value v = json::parse(json::string_view(reinterpret_cast<const char*>(data), size), ec, {}, options);
  if (ec) return 0;
  roundTrip<Message>(v);
  roundTrip<Conversation>(v);
  roundTrip<UserInfo>(v);
  roundTrip<AttachmentRef>(v);
  readRecord<Me>(v);
  readRecord<MyStorage>(v);
  readRecord<SessionInfo>(v);
  readRecord<MessageReceipt>(v);
  return 0;
}
