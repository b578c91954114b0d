/*
 * Turns an account's JSON object into a Me and answers later questions from the copy kept in raw.
 * Reading fills the typed fields and stores the whole object, while the getters look members up in
 * raw at the time of the call. The two setters therefore rebuild one nested object and put it back
 * in raw, and the next getter call sees the change without a second read. Lookups that can fail
 * run inside asModel, which puts the model's name on the error, and inMember adds the enclosing
 * member. Restriction stands apart: it judges an entry against a given time and yields nothing
 * once that time has come.
 */
#include "api/models/me.h"

#include <boost/json/string.hpp>

#include <limits>
#include <utility>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

// ---- Restriction

std::optional<Restriction> Restriction::maybe(const json::value& value, Time now) {
  return asModel("Restriction", [&]() -> std::optional<Restriction> {
    if (!value.is_object()) return std::nullopt;
    const json::object& entry = value.get_object();
    const json::value* until = present(entry, "until");
    if (until == nullptr) return std::nullopt;
    // Going through textForm lets a bare number serve as a date: 20991231 is read as text and
    // gives an end that lies ahead.
    const std::optional<Time> end = parseIsoTime(textForm(*until));
    // An end equal to now counts as over, so a restriction lasts up to but not including its end.
    if (!end || *end <= now) return std::nullopt;
    return Restriction{text(entry, "reason", ""), *end};
  });
}

// ---- Me

Me Me::fromJson(const json::object& map) {
  return asModel("Me", [&] {
    Me me;
    me.raw = map;
    me.id = integer(map, "id");
    me.email = text(map, "email");
    me.username = text(map, "username");
    me.displayName = text(map, "display_name");
    me.status = text(map, "status", "");
    // The number reader takes 3.0 as 3, whereas the integer reader used for the id and the invite
    // counts refuses it.
    me.avatarVersion = number(map, "avatar_version", 0);
    me.role = text(map, "role");
    me.locale = text(map, "locale", "fr");
    me.totpEnabled = flag(map, "totp_enabled");
    me.inviteQuota = integer(map, "invite_quota", 0);
    me.invitesUsed = integer(map, "invites_used", 0);
    // Empty or unreadable text gives no time here and the account still loads; a value of another
    // type, such as 17, is refused.
    me.totpEnabledAt = lenientTime(map, "totp_enabled_at");
    me.totpLastUsedAt = lenientTime(map, "totp_last_used_at");
    me.e2eeRequired = flag(map, "e2ee_required");
    me.handsfreePhone = text(map, "handsfree_phone", "");
    me.handsfreeHidden = flag(map, "handsfree_hidden");
    return me;
  });
}

Me Me::fromJson(const json::value& value) {
  return asModel("Me", [&] { return fromJson(objectValue(value, "")); });
}

const json::object* Me::storage() const { return object(raw, "storage"); }

std::optional<Restriction> Me::restriction(Time now) const {
  // A missing entry is passed on as a JSON null, which is not an object and so yields no
  // restriction.
  const json::value* entry = raw.if_contains("restriction");
  return Restriction::maybe(entry != nullptr ? *entry : json::value(), now);
}

bool Me::hasPlan() const { return present(raw, "plan") != nullptr; }

std::string Me::plan() const {
  return asModel("Me", [&] { return text(raw, "plan", "standard"); });
}

// Stricter than the two-factor times: text that is not a time throws when this is called, though
// the account itself was read without complaint.
std::optional<Time> Me::planUntil() const {
  return asModel("Me", [&] { return _dt(raw, "plan_until"); });
}

std::string Me::staff() const {
  return asModel("Me", [&] { return text(raw, "staff", role); });
}

std::string Me::badge() const {
  return asModel("Me", [&] { return text(raw, "badge", ""); });
}

// These three flags need a JSON true. Text such as "yes" reads as false and does not throw.
bool Me::hideBadge() const { return trueOnly(raw, "hide_badge"); }
bool Me::invitesClosed() const { return trueOnly(raw, "invites_closed"); }
bool Me::loginEmailCode() const { return trueOnly(raw, "login_email_code"); }

std::int64_t Me::termsVersion() const {
  return asModel("Me", [&] { return number(raw, "terms_version", 0); });
}

std::int64_t Me::termsRequired() const {
  return asModel("Me", [&] { return number(raw, "terms_required", 0); });
}

bool Me::assistantAvailable() const {
  return asModel("Me", [&] {
    const json::object* assistant = object(raw, "assistant");
    return assistant != nullptr && trueOnly(*assistant, "available");
  });
}

bool Me::assistantAllowed() const {
  return asModel("Me", [&] {
    const json::object* assistant = object(raw, "assistant");
    return assistant != nullptr && trueOnly(*assistant, "allowed");
  });
}

std::optional<std::int64_t> Me::storagePct() const {
  return asModel("Me", [&]() -> std::optional<std::int64_t> {
    const json::object* entry = storage();
    if (entry == nullptr) return std::nullopt;
    const std::optional<std::int64_t> quota = inMember("storage", [&] { return _int(*entry, "quota_bytes"); });
    const std::optional<std::int64_t> used = inMember("storage", [&] { return _int(*entry, "used_bytes"); });
    // Both counts are needed, so a report with a quota but no used count gives no percentage. The
    // zero check must follow before the division below.
    if (!quota || !used || *quota < 0) return std::nullopt;
    if (*quota == 0) return 100;
    // In 128 bits so that a used count near the 64-bit limit cannot overflow the product.
    __extension__ using Wide = __int128;
    // The division drops the fraction: 1 of 3 gives 100 / 3 = 33. A used count of
    // 9223372036854775807 with a quota of 1 exceeds the result type and is held to its maximum
    // below.
    const Wide pct = static_cast<Wide>(*used) * 100 / *quota;
    constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
    constexpr Wide kMin = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(pct > kMax ? kMax : pct < kMin ? kMin : pct);
  });
}

std::optional<std::int64_t> Me::cacheMaxBytes() const {
  return asModel("Me", [&]() -> std::optional<std::int64_t> {
    const json::object* entry = storage();
    if (entry == nullptr) return std::nullopt;
    // The value comes from quota_bytes, not cache_max_bytes, and zero or negative quotas are
    // passed on unchanged, unlike in storagePct.
    return inMember("storage", [&] { return _int(*entry, "quota_bytes"); });
  });
}

std::string Me::entitlement() const {
  static const json::value kNull;
  const json::object* entry = asModel("Me", [&] { return storage(); });
  // Works on the raw value without a type check and writes a missing one as "null", so a bare
  // account gives "member|standard|null|null|null".
  auto rawText = [](const json::object* from, std::string_view key) {
    const json::value* v = from != nullptr ? from->if_contains(key) : nullptr;
    return textForm(v != nullptr ? *v : kNull);
  };
  return staff() + "|" + plan() + "|" + rawText(&raw, "plan_until") + "|" +
         rawText(entry, "quota_bytes") + "|" + rawText(entry, "cache_max_bytes");
}

void Me::setStorage(const json::object& report) {
  json::object merged;
  if (const json::value* old = raw.if_contains("storage"); old != nullptr && old->is_object()) {
    merged = old->get_object();
  }
  // Just these three keys are taken over. A null in the report is skipped, so the old value stays:
  // cache_max_bytes 7 survives a report that carries null for it.
  for (std::string_view key : {"used_bytes", "quota_bytes", "cache_max_bytes"}) {
    if (const json::value* v = present(report, key)) merged[key] = *v;
  }
  raw["storage"] = std::move(merged);
}

void Me::setAssistantAvailable(bool value) {
  // Starting from the old object keeps its other members, such as "allowed"; an entry that is
  // absent or not an object is replaced by a new one.
  json::object assistant;
  if (const json::value* old = raw.if_contains("assistant"); old != nullptr && old->is_object()) {
    assistant = old->get_object();
  }
  assistant["available"] = value;
  raw["assistant"] = std::move(assistant);
}

}  // namespace zunt::api
