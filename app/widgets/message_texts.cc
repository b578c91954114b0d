/*
 * Turns a message into the one line that stands for it elsewhere. The service's event messages
 * hold a JSON payload: `systemText` reads the event, picks a translation key by the event and by
 * the viewer's part in it, and fills in names, titles and durations. The small readers at the top
 * turn a missing or wrongly typed value into a default, so a known event with a bad field still
 * gives a sentence. `messagePreview` and `isBlankSystemMessage` both rely on `isServiceMessage` to
 * tell these messages from ordinary ones.
 */
#include "widgets/message_texts.h"

#include <boost/json/parse.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "widgets/avatar_look.h"

namespace zunt::widgets {

namespace json = boost::json;
using l10n::tr;

namespace {

// The payload is the server's: a value of another type than expected counts as missing.
const json::value* member(const json::object& payload, std::string_view key) {
  // Null for an absent key. The readers below accept null, so a lookup can be passed straight to
  // them.
  return payload.if_contains(key);
}

// Boost.JSON keeps signed, unsigned and floating numbers as separate kinds, so each is asked for.
// A number written as text, such as "12", is none of them.
std::optional<double> number(const json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  if (v->is_double()) return v->get_double();
  return std::nullopt;
}

// A whole number, a fraction truncated; none for a value out of range or of another type.
std::optional<std::int64_t> wholeNumber(const json::value* v) {
  // Integers skip the detour through double, which would round ids above 2^53.
  if (v && v->is_int64()) return v->get_int64();
  const std::optional<double> d = number(v);
  // The limit lies just under the largest int64 (about 9.22e18), so the cast below cannot
  // overflow. 3.7 gives 3.
  if (!d || !std::isfinite(*d) || std::abs(*d) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(*d));
}

std::string text(const json::value* v) {
  if (!v || !v->is_string()) return "";
  return std::string(v->get_string());
}

// Only the JSON value true counts; 1 and "true" are false.
bool exactlyTrue(const json::value* v) { return v && v->is_bool() && v->get_bool(); }

// A call's duration counts from 1 s up to 10,000,000 s exclusive, truncated; else 0.
std::int64_t callDuration(const json::object& payload) {
  const std::optional<double> d = number(member(payload, "duration_seconds"));
  // The comparisons are negated so that a NaN would fail them too. 125.9 gives 125; 0.5 and
  // 10,000,000 give 0.
  if (!d || !(*d >= 1) || !(*d < 10'000'000)) return 0;
  return static_cast<std::int64_t>(*d);
}

// Builds the key from the medium and the outcome as the viewer lived it: a cancelled call is
// "cancelled" for its caller but "missed" for the other side. A missed video call of the viewer's
// own gives "sys_vcall_no_answer". An unknown outcome leaves the plain call sentence.
std::string oneToOneCall(const json::object& payload, bool mine) {
  const bool video = exactlyTrue(member(payload, "video"));
  const std::string outcome = text(member(payload, "outcome"));
  const std::int64_t duration = callDuration(payload);
  std::string suffix;
  if (outcome == "completed") suffix = duration > 0 ? "_duration" : "";
  else if (outcome == "missed") suffix = mine ? "_no_answer" : "_missed";
  else if (outcome == "declined") suffix = "_declined";
  else if (outcome == "cancelled") suffix = mine ? "_cancelled" : "_missed";
  else if (outcome == "failed") suffix = "_failed";
  const std::string key = std::string(video ? "sys_vcall" : "sys_call") + suffix;
  if (suffix == "_duration") {
    const std::string d = formatCallDuration(duration);
    return tr(key, {{"duration", d}});
  }
  return tr(key);
}

// A completed call still reads as missed for a viewer who is not among its participants, even for
// its sender. `mine` only matters when the call was not completed.
std::string groupCall(const json::object& payload, bool mine, std::int64_t myId) {
  if (text(member(payload, "outcome")) != "completed") return tr(mine ? "sys_gcall_no_answer" : "sys_gcall_missed");
  bool joined = false;
  // An entry that is no number yields an empty optional, which never equals `myId`. A list [2, 3]
  // read by user 1 leaves `joined` false.
  if (const json::value* list = member(payload, "participants"); list && list->is_array())
    for (const json::value& id : list->get_array()) joined = joined || wholeNumber(&id) == myId;
  if (!joined) return tr("sys_gcall_missed");
  const bool video = exactlyTrue(member(payload, "video"));
  const std::int64_t duration = callDuration(payload);
  if (duration == 0) return tr(video ? "sys_gvcall" : "sys_gcall");
  const std::string d = formatCallDuration(duration);
  return tr(video ? "sys_gvcall_duration" : "sys_gcall_duration", {{"duration", d}});
}

std::string lineFeedsToBlanks(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// A closed list: other image types, such as SVG, are previewed as files under their name.
bool isStillPicture(std::string_view mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/gif" || mime == "image/webp";
}

// A conversation that is not held counts as an ordinary one.
bool inSystemConversation(const state::AppState& state, std::int64_t conversationId) {
  const auto held = state.conversations.find(conversationId);
  return held != state.conversations.end() && held->second.isSystem();
}

}  // namespace

// The conversation is looked up for alerts alone; for other kinds the argument is false.
bool isServiceMessage(const state::AppState& state, const api::Message& message) {
  return message.fromService(message.isAlert() && inSystemConversation(state, message.conversationId));
}

std::string systemText(const state::AppState& state, const api::Message& message) {
  json::value decoded;
  {
    boost::system::error_code error;
    // With an error code the parser reports bad input instead of throwing, so plain text such as
    // "Bonjour" is handed back as it is.
    decoded = json::parse(message.text, error);
    if (error || !decoded.is_object()) return message.text;
  }
  const json::object& payload = decoded.get_object();
  const std::int64_t myId = state.myId();
  // Neither a message without a sender nor an own id of 0 makes the message the viewer's.
  const bool mine = message.senderId && myId != 0 && *message.senderId == myId;
  const std::string event = text(member(payload, "event"));
  const auto nameOf = [&](const json::value* id) { return state.memberName(message.conversationId, wholeNumber(id)); };
  const std::string actor = state.memberName(message.conversationId, message.senderId);
  // Each group sentence has a twin key ending in "_me" for the viewer's own events:
  // "sys_member_left" becomes "sys_member_left_me". The actor's name is passed for both, followed
  // by the values of the event itself.
  const auto group = [&](std::string_view base, std::initializer_list<l10n::TrValue> own = {}) {
    std::vector<l10n::TrValue> values{{"actor", actor}};
    values.insert(values.end(), own.begin(), own.end());
    return tr(std::string(base) + (mine ? "_me" : ""), l10n::TrValues(std::span<const l10n::TrValue>(values)));
  };

  if (event == "group_created" || event == "title_changed") {
    const std::string title = text(member(payload, "title"));
    return group(event == "group_created" ? "sys_group_created" : "sys_title_changed", {{"title", title}});
  }
  if (event == "members_added") {
    std::string names;
    // An id that cannot be read is still listed, under whatever name `memberName` gives for no id,
    // so the number of names matches the number of entries.
    if (const json::value* ids = member(payload, "user_ids"); ids && ids->is_array())
      for (const json::value& id : ids->get_array()) names += (names.empty() ? "" : ", ") + nameOf(&id);
    return group("sys_members_added", {{"names", names}});
  }
  if (event == "member_left") return group("sys_member_left");
  if (event == "member_removed" || event == "owner_changed") {
    const std::string name = nameOf(member(payload, "user_id"));
    return group(event == "member_removed" ? "sys_member_removed" : "sys_owner_changed", {{"name", name}});
  }
  if (event == "photo_changed") return group("sys_photo_changed");
  if (event == "description_changed") return group("sys_description_changed");
  if (event == "ephemeral_changed") {
    // Missing, non-numeric and zero values all mean that the messages no longer disappear.
    const std::int64_t seconds = wholeNumber(member(payload, "seconds")).value_or(0);
    if (seconds == 0) return group("sys_ephemeral_off");
    const std::string duration = ephemeralLabel(seconds);
    return group("sys_ephemeral_on", {{"duration", duration}});
  }
  // Call sentences have no "_me" twin; both helpers get `mine` and choose the viewer's side
  // themselves.
  if (event == "call")
    return exactlyTrue(member(payload, "group")) ? groupCall(payload, mine, myId) : oneToOneCall(payload, mine);
  // `isBlankSystemMessage` relies on this empty text to pass over unknown events.
  return "";
}

// The order of the checks is the rule: deletion hides everything, then unreadable content, then
// the service's sentence. A member's text comes before the kind, so a voice message with a caption
// shows the caption. Empty text leads on to the voice line or the first attachment.
std::string messagePreview(const state::AppState& state, const api::Message& message, bool emoji) {
  if (message.deletedAt) return tr("deleted_message");
  if (message.e2eeUnreadable()) return tr("e2ee_locked_preview");
  if (isServiceMessage(state, message)) {
    if (message.isSystem()) return systemText(state, message);
    const auto alert = message.alert(api::appLanguage(), inSystemConversation(state, message.conversationId));
    return alert ? alert->line() : "";
  }
  if (!message.text.empty()) return lineFeedsToBlanks(message.text);
  const auto prefixed = [emoji](std::string_view prefix, std::string body) {
    return emoji ? std::string(prefix) + " " + body : body;
  };
  if (message.kind == "voice") {
    std::string body = tr("voice_message");
    // Without an attachment or a duration of at least 1 ms the brackets are left out; 65,900 ms
    // adds " (1:05)".
    const std::int64_t ms = message.attachments.empty() ? 0 : message.attachments.front().durationMs;
    if (ms >= 1) body += " (" + formatVoiceDuration(std::chrono::milliseconds(ms)) + ")";
    return prefixed("\U0001F3A4", std::move(body));
  }
  if (message.attachments.empty()) return "";
  const api::AttachmentRef& first = message.attachments.front();
  if (isStillPicture(first.mime)) return prefixed("\U0001F4F7", tr("photo"));
  if (first.mime.starts_with("video/")) return prefixed("\U0001F3AC", tr("video"));
  return prefixed("\U0001F4CE", first.name);
}

// Follows the order of `messagePreview` so that icon and line agree, and must change with it. Text
// is not checked here: a captioned photo keeps its camera beside the caption. The caller says
// whether the conversation is the system one, as there is no state to look it up in.
std::optional<std::string_view> messagePreviewIcon(const api::Message& message, bool inSystemConversation) {
  if (message.deletedAt) return "block";
  if (message.e2eeUnreadable()) return "lock_outline";
  if (message.fromService(inSystemConversation)) return std::nullopt;
  if (message.kind == "voice") return "mic";
  if (message.attachments.empty()) return std::nullopt;
  const std::string& mime = message.attachments.front().mime;
  if (isStillPicture(mime)) return "photo_camera";
  if (mime.starts_with("video/")) return "videocam";
  return "description";
}

// A sentence that is empty once trimmed counts as blank. A member's message is never blank here,
// even when its text is.
bool isBlankSystemMessage(const state::AppState& state, const api::Message& message) {
  if (!isServiceMessage(state, message)) return false;
  if (message.isSystem()) return trimName(systemText(state, message)).empty();
  return !message.alert(api::appLanguage(), inSystemConversation(state, message.conversationId));
}

const api::Message* lastShownMessage(const state::AppState& state, std::int64_t conversationId) {
  const std::vector<api::Message>& held = state.messages(conversationId);
  // The result points into the state's own list, so it must not be kept across a change to that
  // list.
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (!isBlankSystemMessage(state, *it)) return &*it;
  return nullptr;
}

// Only exact durations have their own text; the rest are cut to whole hours, so 7200 gives 2.
std::string ephemeralLabel(std::int64_t seconds) {
  switch (seconds) {
    case 0: return tr("ephemeral_off");
    case 3600: return tr("ephemeral_1h");
    case 86400: return tr("ephemeral_24h");
    case 604800: return tr("ephemeral_7d");
    case 2592000: return tr("ephemeral_30d");
    case 7776000: return tr("ephemeral_90d");
    default: {
      const std::string hours = std::to_string(seconds / 3600);
      return tr("ephemeral_custom", {{"h", hours}});
    }
  }
}

std::string formatVoiceDuration(std::chrono::milliseconds duration) {
  // Cut, not rounded: 65,900 ms is 65 s, shown as "1:05". A negative duration shows "0:00".
  const std::int64_t seconds = std::max<std::int64_t>(0, duration.count() / 1000);
  char out[32];
  std::snprintf(out, sizeof out, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return out;
}

// From one hour on the seconds are dropped: 3725 is 1 h, 2 min and 5 s and gives "1 h 02 min".
// Below that a zero part is left out, so 120 gives "2 min" and 45 gives "45 s".
std::string formatCallDuration(std::int64_t s) {
  const std::int64_t h = s / 3600, m = s % 3600 / 60, r = s % 60;
  char out[48];
  if (h > 0) std::snprintf(out, sizeof out, "%lld h %02lld min", static_cast<long long>(h), static_cast<long long>(m));
  else if (m == 0) std::snprintf(out, sizeof out, "%lld s", static_cast<long long>(r));
  else if (r == 0) std::snprintf(out, sizeof out, "%lld min", static_cast<long long>(m));
  else std::snprintf(out, sizeof out, "%lld min %02lld s", static_cast<long long>(m), static_cast<long long>(r));
  return out;
}

}  // namespace zunt::widgets
