/*
 * Turns values, method calls and replies into bytes and back. Writer appends to one growing buffer
 * and Reader walks a borrowed one with a position; both recurse through nested lists and maps. The
 * two must stay mirror images, padding included, because alignment counts from the start of the
 * whole message. The encode and decode functions at the end add the framing of calls and replies,
 * and the decoders refuse leftover bytes.
 */
#include "engine/standard_codec.h"

#include <cstring>
#include <limits>

namespace zunt::engine {

// Scans in order, so the first of two equal keys wins. Returns null for an absent key and for a
// value that is not a map; the pointer refers into this value and lives no longer than it.
const Value* Value::find(std::string_view key) const {
  const auto* map = get<ValueMap>();
  if (!map) return nullptr;
  for (const auto& [k, v] : *map)
    if (k == key) return &v;
  return nullptr;
}

// Meant for reading, not for parsing back: quotes inside strings are not escaped, bytes show only
// their count, and 1.25 prints as 1.250000.
std::string describe(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return std::to_string(d); }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const Bytes& b) const { return "bytes[" + std::to_string(b.size()) + "]"; }
    std::string operator()(const ValueList& l) const {
      std::string out = "[";
      for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + describe(l[i]);
      return out + "]";
    }
    std::string operator()(const ValueMap& m) const {
      std::string out = "{";
      for (std::size_t i = 0; i < m.size(); ++i) out += (i ? ", \"" : "\"") + m[i].first + "\": " + describe(m[i].second);
      return out + "}";
    }
  };
  return std::visit(Visitor{}, v.storage());
}

namespace standard_codec {
namespace {

enum Type : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kList = 12,
  kMap = 13,
};

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 512;

class Writer {
 public:
  Bytes out;

  void byte(std::uint8_t b) { out.push_back(b); }
  template <typename T>
  void raw(T v) {
    std::uint8_t buf[sizeof(T)];
    std::memcpy(buf, &v, sizeof(T));
    out.insert(out.end(), buf, buf + sizeof(T));
  }
  // 253 is written as one byte. 254 and 255 are taken as markers, so 254 itself already uses the
  // 16-bit form, and 300 becomes 254, 44, 1.
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      raw(static_cast<std::uint16_t>(n));
    } else {
      byte(255);
      raw(static_cast<std::uint32_t>(n));
    }
  }
  // Counts from the start of the buffer, so nested values must go through this same Writer. In a
  // success reply holding a double, the envelope and type bytes fill offsets 0 and 1, and six
  // zeros follow.
  void align(std::size_t a) {
    while (out.size() % a) byte(0);
  }
  void value(const Value& v) {
    struct Visitor {
      Writer& w;
      void operator()(std::monostate) const { w.byte(kNull); }
      void operator()(bool b) const { w.byte(b ? kTrue : kFalse); }
      void operator()(std::int64_t i) const {
        // Picks the shorter form when the number fits. The reader widens both forms to 64 bits, so
        // the choice is invisible after decoding.
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
          w.byte(kInt32);
          w.raw(static_cast<std::int32_t>(i));
        } else {
          w.byte(kInt64);
          w.raw(i);
        }
      }
      void operator()(double d) const {
        w.byte(kFloat64);
        w.align(8);
        w.raw(d);
      }
      void operator()(const std::string& s) const {
        w.byte(kString);
        w.size(s.size());
        w.out.insert(w.out.end(), s.begin(), s.end());
      }
      void operator()(const Bytes& b) const {
        w.byte(kUint8List);
        w.size(b.size());
        w.out.insert(w.out.end(), b.begin(), b.end());
      }
      void operator()(const ValueList& l) const {
        w.byte(kList);
        w.size(l.size());
        for (const auto& item : l) w.value(item);
      }
      void operator()(const ValueMap& m) const {
        w.byte(kMap);
        w.size(m.size());
        for (const auto& [k, item] : m) {
          // Keys are written as full values with their type byte, which lets the reader decode
          // them with value() and reject other types.
          w.value(Value(k));
          w.value(item);
        }
      }
    };
    std::visit(Visitor{*this}, v.storage());
  }
};

// Keeps a reference to the bytes, which must outlive it. The position never passes the end,
// because each advance is preceded by need().
class Reader {
 public:
  explicit Reader(const Bytes& b) : b_(b) {}

  bool atEnd() const { return pos_ == b_.size(); }
  std::uint8_t byte() {
    need(1);
    return b_[pos_++];
  }
  template <typename T>
  T raw() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, b_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::size_t size() {
    const std::uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<std::uint16_t>();
    return raw<std::uint32_t>();
  }
  void align(std::size_t a) {
    while (pos_ % a) {
      need(1);
      ++pos_;
    }
  }
  Value value(int depth = 0) {
    // The outermost value has depth 0, so depth 512 is still accepted and 513 is refused. This
    // keeps a small message from exhausting the stack.
    if (depth > kMaxDepth) throw CodecError("valeur trop imbriquée");
    const std::uint8_t type = byte();
    switch (type) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return static_cast<std::int64_t>(raw<std::int32_t>());
      case kInt64:
        return raw<std::int64_t>();
      case kFloat64:
        align(8);
        return raw<double>();
      case kString: {
        const std::size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return s;
      }
      case kUint8List: {
        const std::size_t n = size();
        need(n);
        Bytes out(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
      }
      case kList: {
        const std::size_t n = size();
        need(n);  // every item takes at least one byte
        ValueList l;
        // Reserving is bounded by the message length only because the check above comes first.
        l.reserve(n);
        for (std::size_t i = 0; i < n; ++i) l.push_back(value(depth + 1));
        return l;
      }
      case kMap: {
        const std::size_t n = size();
        need(2 * n);
        ValueMap m;
        m.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          // The key gets its own statement because each value() call moves the position: key
          // first, then its value. Repeated keys are kept as separate entries.
          Value key = value(depth + 1);
          auto* s = key.get<std::string>();
          if (!s) throw CodecError("clé de table non textuelle");
          m.emplace_back(std::move(*s), value(depth + 1));
        }
        return m;
      }
      default:
        throw CodecError("type de valeur inconnu " + std::to_string(type));
    }
  }

 private:
  void need(std::size_t n) const {
    // Compares with what is left instead of adding n to the position, so a huge n cannot wrap
    // around.
    if (n > b_.size() - pos_) throw CodecError("message tronqué");
  }
  const Bytes& b_;
  std::size_t pos_ = 0;
};

}  // namespace

Bytes encodeValue(const Value& v) {
  Writer w;
  w.value(v);
  // The buffer is a member of the local writer, so without the move it would be copied.
  return std::move(w.out);
}

Value decodeValue(const Bytes& bytes) {
  Reader r(bytes);
  Value v = r.value();
  if (!r.atEnd()) throw CodecError("octets en trop après la valeur");
  return v;
}

Bytes encodeMethodCall(const MethodCall& call) {
  Writer w;
  // Two values back to back with no separator: "echo" with null arguments gives 7, 4, the four
  // letters, then 0.
  w.value(Value(call.method));
  w.value(call.arguments);
  return std::move(w.out);
}

MethodCall decodeMethodCall(const Bytes& bytes) {
  Reader r(bytes);
  Value name = r.value();
  // Points into name, which must stay alive until the string is moved out at the return.
  auto* method = name.get<std::string>();
  if (!method) throw CodecError("nom de méthode absent");
  Value args = r.value();
  if (!r.atEnd()) throw CodecError("octets en trop après l'appel");
  return {std::move(*method), std::move(args)};
}

Bytes encodeResponse(const MethodResponse& response) {
  Writer w;
  switch (response.kind) {
    // Writes nothing, since the empty buffer is itself the answer that decodeResponse tests for
    // first.
    case MethodResponse::Kind::NotImplemented:
      break;
    case MethodResponse::Kind::Success:
      w.byte(0);
      w.value(response.value);
      break;
    case MethodResponse::Kind::Error:
      w.byte(1);
      w.value(Value(response.code));
      // An empty message travels as null, and decodeResponse turns a message that is not text back
      // into an empty string.
      w.value(response.message.empty() ? Value() : Value(response.message));
      w.value(response.value);
      break;
  }
  return std::move(w.out);
}

MethodResponse decodeResponse(const Bytes& bytes) {
  if (bytes.empty()) return MethodResponse::notImplemented();
  Reader r(bytes);
  const std::uint8_t envelope = r.byte();
  MethodResponse out;
  if (envelope == 0) {
    out = MethodResponse::success(r.value());
  } else if (envelope == 1) {
    Value code = r.value();
    Value message = r.value();
    Value details = r.value();
    auto* c = code.get<std::string>();
    // The code is mandatory, unlike the message, which may be null.
    if (!c) throw CodecError("code d'erreur absent");
    auto* m = message.get<std::string>();
    out = MethodResponse::error(*c, m ? *m : std::string(), std::move(details));
  } else {
    throw CodecError("enveloppe de réponse inconnue");
  }
  if (!r.atEnd()) throw CodecError("octets en trop après la réponse");
  return out;
}

}  // namespace standard_codec
}  // namespace zunt::engine
