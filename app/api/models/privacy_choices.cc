/*
 * Answers questions about privacy settings straight from the raw JSON object, parsing on each call
 * rather than once at construction. A malformed member therefore surfaces only when its own
 * accessor runs, and the others keep working. The audience table supplies both the choices offered
 * to callers and the default that audience() falls back to.
 */
#include "api/models/privacy_choices.h"

#include "api/models/json_read.h"

#include <boost/json/value.hpp>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

namespace {

// The order matters in these lists: the first entry is the default audience, so moving it changes
// what an absent setting means.
constexpr std::string_view kLastSeen[] = {"contacts", "except", "nobody"};
constexpr std::string_view kOnline[] = {"contacts", "last_seen"};
constexpr std::string_view kPhoto[] = {"groups", "contacts", "except", "nobody"};
constexpr std::string_view kStatus[] = {"groups", "contacts", "except", "nobody"};
constexpr std::string_view kGroups[] = {"contacts", "except", "nobody"};
constexpr std::string_view kCalls[] = {"contacts", "except", "nobody"};

// The entries are views of the arrays above, which live as long as the program, so callers may
// keep the returned span.
constexpr AudienceField kAudienceChoices[] = {
    {"last_seen", kLastSeen}, {"online", kOnline}, {"photo", kPhoto},
    {"status", kStatus},      {"groups", kGroups}, {"calls", kCalls},
};

// Only a JSON false gives false; an absent member, null, 0 or the string "false" all give true,
// and none of them throws.
bool unlessFalse(const json::object& raw, std::string_view key) {
  const json::value* v = raw.if_contains(key);
  return !(v != nullptr && v->is_bool() && !v->get_bool());
}

}  // namespace

std::span<const AudienceField> audienceChoices() { return kAudienceChoices; }

bool PrivacyChoices::typing() const { return unlessFalse(raw, "typing"); }

bool PrivacyChoices::readReceipts() const { return unlessFalse(raw, "read_receipts"); }

std::int64_t PrivacyChoices::defaultEphemeral() const {
  return asModel("PrivacyChoices", [&] { return number(raw, "default_ephemeral", 0); });
}

std::optional<bool> PrivacyChoices::keepArchived() const {
  return asModel("PrivacyChoices", [&] { return optionalFlag(raw, "keep_archived"); });
}

std::optional<bool> PrivacyChoices::loginAlert() const {
  return asModel("PrivacyChoices", [&] { return optionalFlag(raw, "login_alert"); });
}

std::string PrivacyChoices::audience(std::string_view field) const {
  return asModel("PrivacyChoices", [&] {
    // A field missing from the table leaves this empty, while "photo" gets "groups". Calling
    // front() relies on each list having at least one entry.
    std::string_view fallback;
    for (const AudienceField& choice : kAudienceChoices) {
      if (choice.field == field) fallback = choice.allowed.front();
    }
    return text(raw, field, fallback);
  });
}

std::set<std::int64_t> PrivacyChoices::except(std::string_view field) const {
  return asModel("PrivacyChoices", [&] {
    // A set drops repeated ids, so [4, 4, 7] yields {4, 7}. The audience itself is not consulted,
    // so callers check whether it is "except".
    std::set<std::int64_t> users;
    const json::object* lists = object(raw, "except");
    if (lists == nullptr) return users;
    for (std::int64_t id : inMember("except", [&] { return _ints(*lists, field); })) users.insert(id);
    return users;
  });
}

}  // namespace zunt::api
