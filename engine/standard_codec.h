// The standard binary encoding of channel values and of method calls and replies.
//
// Values: one type byte, then the payload. Sizes use one byte below 254, else 254 + uint16 or
// 255 + uint32, little endian. Doubles are aligned to 8 bytes from the start of the message.
// A method call is the method name followed by its arguments; a reply is an envelope: 0 and the
// value, or 1 and the error code, message and details. An empty reply means "not implemented".
#pragma once

#include <stdexcept>
#include <string>

#include "engine/value.h"

namespace zunt::engine {

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  Value arguments;
};

struct MethodResponse {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  Value value;  // the result on success, the details on error
  std::string code;
  std::string message;

  static MethodResponse success(Value v) { return {Kind::Success, std::move(v), {}, {}}; }
  static MethodResponse error(std::string code, std::string message, Value details = {}) {
    return {Kind::Error, std::move(details), std::move(code), std::move(message)};
  }
  static MethodResponse notImplemented() { return {}; }
  bool isSuccess() const { return kind == Kind::Success; }
};

namespace standard_codec {

Bytes encodeValue(const Value& v);
// Throws CodecError on malformed or trailing bytes.
Value decodeValue(const Bytes& bytes);

Bytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const Bytes& bytes);

Bytes encodeResponse(const MethodResponse& response);
MethodResponse decodeResponse(const Bytes& bytes);

}  // namespace standard_codec
}  // namespace zunt::engine
