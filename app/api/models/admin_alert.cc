/*
 * Reads an administrator alert from JSON and separates the link at the end of its body from the
 * words before it. parse checks the event name, picks one language's texts and fills the four
 * strings, giving no alert at all if a needed part has the wrong type. link and bodyText both ask
 * linkMatch where the address begins, so they agree on the split. The split is worked out anew
 * from body on each call.
 */
#include "api/models/admin_alert.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstdint>

namespace zunt::api {

namespace {

namespace json = boost::json;

constexpr std::string_view kLinkStart = "https://";

// Decodes the UTF-8 sequence at `pos`; a malformed byte counts as one non-space character.
std::uint32_t codePointAt(std::string_view s, std::size_t pos, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (b0 < 0x80) return b0;
  const std::size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (need == 1 || pos + need > s.size()) return 0xFFFD;
  // The shift leaves the payload bits of the lead byte: a mask of 0x1F for two bytes, 0x0F for
  // three, 0x07 for four. For C2 A0 this gives 2, and the loop then makes (2 << 6) | 0x20 = 0xA0,
  // a no-break space.
  std::uint32_t cp = b0 & (0x7F >> need);
  for (std::size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    // length is still 1 here, so the caller steps over the lead byte alone and decodes again from
    // the next one.
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  length = need;
  return cp;
}

// White space as the alert's link pattern understands "\s": ASCII blanks and Unicode spaces.
bool isSpace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Where the link's match starts (the line feed before the address, if any), or npos without link.
std::size_t linkMatch(std::string_view body, std::size_t& addressStart) {
  const std::size_t lastFeed = body.rfind('\n');
  addressStart = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
  const std::string_view address = body.substr(addressStart);
  if (address.size() <= kLinkStart.size() || !address.starts_with(kLinkStart)) {
    return std::string_view::npos;
  }
  for (std::size_t i = 0; i < address.size();) {
    std::size_t length = 0;
    if (isSpace(codePointAt(address, i, length))) return std::string_view::npos;
    // length is at least 1, even for malformed bytes, so the loop always advances.
    i += length;
  }
  return lastFeed == std::string_view::npos ? 0 : lastFeed;
}

// Text or absent: the text, `absent` for absent or null; false for any other type.
bool textMember(const json::object& o, std::string_view key, std::string_view absent,
                std::string& out) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr || v->is_null()) {
    out = absent;
    return true;
  }
  if (!v->is_string()) return false;
  out = v->get_string();
  return true;
}

// Treats null as absent, so a language set to null falls through to the next choice in parse.
const json::value* entry(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

}  // namespace

std::optional<AdminAlert> AdminAlert::parse(std::string_view text, std::string_view lang) {
  try {
    boost::system::error_code ec;
    // The default depth limit keeps a hostile text from nesting deeply.
    json::value decoded = json::parse(text, ec);
    if (ec || !decoded.is_object()) return std::nullopt;
    const json::object& outer = decoded.get_object();
    const json::value* event = outer.if_contains("event");
    if (event == nullptr || !event->is_string() || event->get_string() != "admin_alert") {
      return std::nullopt;
    }

    static const json::object kNoTexts;
    const json::object* texts = &kNoTexts;
    if (const json::value* t = entry(outer, "texts")) {
      if (!t->is_object()) return std::nullopt;
      texts = &t->get_object();
    }
    const json::value* chosen = entry(*texts, lang);
    if (chosen == nullptr) chosen = entry(*texts, "fr");
    if (chosen == nullptr && !texts->empty()) chosen = &texts->begin()->value();
    // A language entry that is present but not an object ends the search here; no further language
    // is tried.
    if (chosen == nullptr || !chosen->is_object()) return std::nullopt;
    const json::object& localized = chosen->get_object();

    AdminAlert alert;
    if (!textMember(outer, "kind", "", alert.kind) || !textMember(outer, "state", "info", alert.state) ||
        !textMember(localized, "title", "", alert.title) ||
        !textMember(localized, "body", "", alert.body)) {
      return std::nullopt;
    }
    return alert;
  } catch (const std::exception&) {
    // Covers what the error code does not report, such as a failed allocation.
    return std::nullopt;
  }
}

std::string AdminAlert::line() const {
  if (!title.empty()) return title;
  // Without a line feed, find gives npos and substr returns the whole body.
  return body.substr(0, body.find('\n'));
}

std::optional<std::string> AdminAlert::link() const {
  std::size_t addressStart = 0;
  if (linkMatch(body, addressStart) == std::string_view::npos) return std::nullopt;
  return body.substr(addressStart);
}

std::string AdminAlert::bodyText() const {
  std::size_t addressStart = 0;
  const std::size_t start = linkMatch(body, addressStart);
  if (start == std::string_view::npos) return body;
  return body.substr(0, start);
}

}  // namespace zunt::api
