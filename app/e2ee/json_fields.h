// Reading the service's JSON (the persisted document, the server's key records, wraps) with the
// service's one rule for bad input: a missing required member or a value of the wrong type throws
// TypeError naming the member. JSON null counts as absent.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "e2ee/e2ee_records.h"

namespace zunt::e2ee::fields {

namespace json = boost::json;

const json::value* present(const json::object& o, std::string_view key);

const json::object& objectOf(const json::value& v, std::string_view what);
const json::object* optObject(const json::object& o, std::string_view key);
const json::array* optArray(const json::object& o, std::string_view key);

// JSON integers only (a number with a fraction is refused).
std::int64_t intValue(const json::value& v, std::string_view what);
std::int64_t intOf(const json::object& o, std::string_view key);
std::optional<std::int64_t> optInt(const json::object& o, std::string_view key);

std::string textValue(const json::value& v, std::string_view what);
std::string textOf(const json::object& o, std::string_view key);
std::optional<std::string> optText(const json::object& o, std::string_view key);

bool boolOf(const json::object& o, std::string_view key, bool absent);

// Standard base64 text.
crypto::Bytes bytesValue(const json::value& v, std::string_view what);
crypto::Bytes bytesOf(const json::object& o, std::string_view key);
std::optional<crypto::Bytes> optBytes(const json::object& o, std::string_view key);

// A JSON object sent as UTF-8 text (key bundles, backups, the sealed marks); trailing white space
// is allowed.
json::object objectFromUtf8(crypto::ByteView text, std::string_view what);

// Decimal text of a map key ("12"), as the document writes user ids, conversation ids and epochs.
std::int64_t decimalKey(std::string_view text, std::string_view what);

}  // namespace zunt::e2ee::fields
