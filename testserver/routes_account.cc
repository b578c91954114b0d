// The signed-in account and other users' public pictures.
#include <set>
#include <string_view>

#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {

namespace {

namespace json = boost::json;

// In bytes of UTF-8, not characters: a text of 200 "é" takes 400 bytes and is refused.
constexpr std::size_t kMaxClientText = 200;

// The key must be present and hold a string; an empty string passes.
bool isText(const json::object& body, std::string_view key, std::size_t maxLength) {
  const json::value* v = body.if_contains(key);
  return v && v->is_string() && v->get_string().size() <= maxLength;
}

bool isFlag(const json::object& body, std::string_view key) {
  const json::value* v = body.if_contains(key);
  return v && v->is_bool();
}

// Takes the pointer from if_contains, so a missing key is simply no valid minute. The range is 0
// to 1439, which is 23:59.
bool isMinuteOfDay(const json::value* v) { return v && v->is_int64() && v->get_int64() >= 0 && v->get_int64() < 1440; }

}  // namespace

// All routes here are SignedIn, so dispatch has set request.account before a handler runs. Bodies
// are checked by hand, and a refusal names the expected members.
void addAccountRoutes(Router& router) {
  router.add("GET", "/api/me", Access::SignedIn, [](Request& request, ServerState& state) {
    // Below 0 means that a figure isn't set. If only one of the two is set, both are still sent,
    // the other with its negative value.
    json::object me = request.account->toJson();
    // The storage figures of an account with a quota or a cache maximum of its own.
    if (request.account->quotaBytes >= 0 || request.account->cacheMaxBytes >= 0) {
      me["storage"] = json::object{{"used_bytes", state.attachments.usedBy(request.account->id)},
                                   {"quota_bytes", request.account->quotaBytes},
                                   {"cache_max_bytes", request.account->cacheMaxBytes}};
    }
    return Reply::json(200, me);
  });

  // Changes of the account the client makes by itself; so far its language.
  router.add("PATCH", "/api/me", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    // The transparent comparison lets the set be searched with a string_view, without building a
    // std::string.
    static const std::set<std::string, std::less<>> kLanguages{"fr", "en", "de", "it"};
    if (const json::value* locale = body->if_contains("locale")) {
      if (!locale->is_string() || !kLanguages.contains(std::string_view(locale->get_string()))) {
        return Reply::error(400, "invalid_locale", "Unsupported language");
      }
      request.account->locale = locale->get_string();
    }
    // The profile page's members, each only when sent.
    Account& me = *request.account;
    // These two loops check all five profile members before the first of them is stored, so a
    // wrong type in one leaves the whole profile as it was.
    for (const char* key : {"display_name", "status", "handsfree_phone"}) {
      const json::value* v = body->if_contains(key);
      if (v == nullptr) continue;
      // Only the display name must not be empty. An empty status or phone is accepted and clears
      // the field.
      if (!v->is_string() || (std::string_view(key) == "display_name" && v->get_string().empty())) {
        return Reply::error(400, "invalid_body", std::string(key) + ": text expected");
      }
    }
    for (const char* key : {"handsfree_hidden", "hide_badge"}) {
      // isFlag is false for a missing key too, so presence is tested first; otherwise leaving out
      // an optional flag would be an error.
      if (body->contains(key) && !isFlag(*body, key)) {
        return Reply::error(400, "invalid_body", std::string(key) + ": flag expected");
      }
    }
    if (const json::value* v = body->if_contains("display_name")) me.displayName = v->get_string();
    if (const json::value* v = body->if_contains("status")) me.status = v->get_string();
    if (const json::value* v = body->if_contains("handsfree_phone")) me.handsfreePhone = v->get_string();
    if (const json::value* v = body->if_contains("handsfree_hidden")) me.handsfreeHidden = v->get_bool();
    if (const json::value* v = body->if_contains("hide_badge")) me.hideBadge = v->get_bool();
    // Only these two of the members above appear in the record other users see, so the hands-free
    // and badge settings cause no event. It runs after the assignments, so the event carries the
    // new values. Sending an unchanged name still pushes.
    if (body->contains("display_name") || body->contains("status")) pushUserChange(state, me);
    return Reply::json(200, request.account->toJson());
  });

  router.add("PUT", "/api/me/notify", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    // All five are required on each call. Time zone and sound are checked for type and length
    // only, so an unknown zone name is stored as sent.
    if (!isFlag(*body, "direct") || !isFlag(*body, "groups") || !isFlag(*body, "reactions") ||
        !isText(*body, "tz", 64) || !isText(*body, "sound", 64)) {
      return Reply::error(400, "invalid_body", "direct, groups, reactions, tz and sound expected");
    }
    const json::value* from = body->if_contains("quiet_from");
    const json::value* to = body->if_contains("quiet_to");
    // One bound alone fails, because the missing one is no valid minute. The order of the two
    // isn't checked: 1320 to 420, from 22:00 to 07:00, is accepted and runs over midnight.
    if ((from || to) && !(isMinuteOfDay(from) && isMinuteOfDay(to))) {
      return Reply::error(400, "invalid_quiet_hours", "quiet_from and quiet_to: minutes of the day, both or none");
    }
    // Replaces the former settings as a whole, so a body without quiet hours removes those set
    // earlier. Extra members are kept as sent.
    request.account->notify = *body;
    return Reply::noContent();
  });

  router.add("PUT", "/api/me/client", Access::SignedIn, [](Request& request, ServerState&) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "JSON object expected");
    const json::value* build = body->if_contains("build");
    // The build must be a JSON integer: "12" or 12.0 is refused.
    if (!isText(*body, "version", kMaxClientText) || !build || !build->is_int64() ||
        !isText(*body, "model", kMaxClientText) || !isText(*body, "os", kMaxClientText)) {
      return Reply::error(400, "invalid_body", "version, build, model and os expected");
    }
    // Only the latest report is kept, and it belongs to the account, not to a device: with two
    // devices the last one to send wins.
    request.account->client = *body;
    return Reply::noContent();
  });

  // Being signed in is enough; neither contact nor block is looked at.
  router.add("GET", "/api/users/{id}/avatar", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto id = request.intParam("id");
    Account* user = id ? state.account(*id) : nullptr;
    // A bad id, an unknown user and a user without a picture all get the same 404.
    if (!user || user->avatar.empty()) return Reply::error(404, "not_found", "No such picture");
    return Reply::bytes("image/png", user->avatar);
  });
}

}  // namespace zunt::testserver
