/*
 * Converts messages and their parts between JSON and typed values, and decides how a message
 * counts as an alert or as coming from the service. Message::fromJson reads the outer object and
 * hands attachments, reactions and the encrypted payload to their own fromJson; toJson walks the
 * same tree the other way. Reading is strict about members without a default and lenient about a
 * few extras, such as voice bars and the payload state. withContent gives a changed copy and
 * leaves the original as it was. The tag_invoke functions at the end connect toJson to
 * Boost.JSON's value conversion.
 */
#include "api/models/message.h"

#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace zunt::api {

namespace json = boost::json;
using namespace json_read;

namespace {

// The position of a name is the numeric value of its state, because the two lookups below convert
// by casting. Reordering or inserting names here without the same change in the enum would swap
// states in stored JSON.
constexpr std::array<std::string_view, 5> kE2EEStateNames = {"none", "open", "pending", "failed",
                                                             "lost"};

// Writes a missing value as an explicit null, so the key is still present in the output.
json::value orNull(const std::optional<std::int64_t>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

json::value orNull(const std::optional<std::string>& v) {
  return v ? json::value(json::string(*v)) : json::value(nullptr);
}

json::string base64(const std::vector<std::uint8_t>& bytes) { return json::string(base64Encode(bytes)); }

// Voice bars come from other clients' recorders: anything that is not a number is dropped and
// numbers are held to the 0..31 scale rather than refusing the whole message.
std::vector<int> readWave(const json::object& map) {
  std::vector<int> wave;
  const json::value* v = map.if_contains("wave");
  // A missing or malformed wave gives an empty list, not an error.
  if (v == nullptr || !v->is_array()) return wave;
  const json::array& items = v->get_array();
  wave.reserve(items.size());
  for (const json::value& item : items) {
    double level = 0;
    if (item.is_int64()) {
      level = static_cast<double>(item.get_int64());
    } else if (item.is_uint64()) {
      // The parser uses the unsigned kind for integers too large for a signed 64-bit value, so the
      // level is far above the scale and goes straight to its top.
      level = 31;
    } else if (item.is_double()) {
      level = std::trunc(item.get_double());
      // NaN has to go before the clamp, which cannot bring it into range, and converting it to int
      // would be undefined.
      if (std::isnan(level)) continue;
    } else {
      continue;
    }
    // Clamping while still a double keeps the conversion in range: -3 becomes 0, 12.9 was cut to
    // 12 above, and 1e300 becomes 31.
    wave.push_back(static_cast<int>(std::clamp(level, 0.0, 31.0)));
  }
  return wave;
}

}  // namespace

std::string_view e2eeStateName(E2EEState state) {
  // The index is not checked, so the state must be one of the named values.
  return kE2EEStateNames[static_cast<std::size_t>(state)];
}

std::optional<E2EEState> e2eeStateFromName(std::string_view name) {
  for (std::size_t i = 0; i < kE2EEStateNames.size(); ++i) {
    if (kE2EEStateNames[i] == name) return static_cast<E2EEState>(i);
  }
  // An unknown name is reported as none, which leaves the choice of a fallback to the caller.
  return std::nullopt;
}

// ---- AttachmentRef

AttachmentRef AttachmentRef::fromJson(const json::object& map) {
  return asModel("AttachmentRef", [&] {
    AttachmentRef a;
    // The id has no default and goes through the strict integer reader, while the sizes below fall
    // back to 0 when absent.
    a.id = integer(map, "id");
    a.name = text(map, "name", "fichier");
    a.mime = text(map, "mime", "application/octet-stream");
    a.size = number(map, "size", 0);
    a.width = number(map, "width", 0);
    a.height = number(map, "height", 0);
    a.durationMs = number(map, "duration_ms", 0);
    a.thumbnailId = number(map, "thumbnail_id", 0);
    a.wave = readWave(map);
    a.key = optionalText(map, "key");
    a.thumbnailKey = optionalText(map, "thumbnail_key");
    return a;
  });
}

AttachmentRef AttachmentRef::fromJson(const json::value& value) {
  // The conversion to an object happens inside asModel as well, so its failure is reported under
  // this model's name.
  return asModel("AttachmentRef", [&] { return fromJson(objectValue(value, "")); });
}

json::object AttachmentRef::toJson() const {
  json::object o;
  // Eight members are written unconditionally, and the wave and the two keys may add three more.
  o.reserve(11);
  o.emplace("id", id);
  o.emplace("name", name);
  o.emplace("mime", mime);
  o.emplace("size", size);
  o.emplace("width", width);
  o.emplace("height", height);
  o.emplace("duration_ms", durationMs);
  o.emplace("thumbnail_id", thumbnailId);
  // An empty wave is left out, and reading the result back gives an empty wave again.
  if (!wave.empty()) {
    json::array bars;
    bars.reserve(wave.size());
    for (int bar : wave) bars.emplace_back(bar);
    o.emplace("wave", std::move(bars));
  }
  if (key) o.emplace("key", *key);
  if (thumbnailKey) o.emplace("thumbnail_key", *thumbnailKey);
  return o;
}

// ---- Reaction

Reaction Reaction::fromJson(const json::object& map) {
  return asModel("Reaction", [&] {
    Reaction r;
    r.emoji = text(map, "emoji");
    r.userIds = _ints(map, "user_ids");
    return r;
  });
}

Reaction Reaction::fromJson(const json::value& value) {
  return asModel("Reaction", [&] { return fromJson(objectValue(value, "")); });
}

json::object Reaction::toJson() const {
  json::object o;
  o.reserve(2);
  o.emplace("emoji", emoji);
  json::array ids;
  ids.reserve(userIds.size());
  for (std::int64_t id : userIds) ids.emplace_back(id);
  o.emplace("user_ids", std::move(ids));
  return o;
}

// ---- E2EEPayload

E2EEPayload E2EEPayload::fromJson(const json::object& map) {
  return asModel("E2EEPayload", [&] {
    E2EEPayload p;
    // Epoch and device id have no default here, unlike the version, which becomes 0 when absent.
    p.epoch = number(map, "epoch");
    p.deviceId = number(map, "device_id");
    p.version = number(map, "version", 0);
    p.ciphertext = bytes(map, "ciphertext");
    p.signature = bytes(map, "signature");
    p.migratedBy = _int(map, "migrated_by");
    p.legacyHash = optionalBytes(map, "legacy_hash");
    return p;
  });
}

E2EEPayload E2EEPayload::fromJson(const json::value& value) {
  return asModel("E2EEPayload", [&] { return fromJson(objectValue(value, "")); });
}

json::object E2EEPayload::toJson() const {
  json::object o;
  o.reserve(7);
  o.emplace("epoch", epoch);
  o.emplace("device_id", deviceId);
  o.emplace("version", version);
  // The binary members travel as base64 text, since JSON has no type for raw bytes.
  o.emplace("ciphertext", base64(ciphertext));
  o.emplace("signature", base64(signature));
  // The last two members are left out when unset, not written as null. For migrated_by this
  // matters to fromService, which tests whether it has a value.
  if (migratedBy) o.emplace("migrated_by", *migratedBy);
  if (legacyHash) o.emplace("legacy_hash", base64(*legacyHash));
  return o;
}

// ---- MessageReceipt

MessageReceipt MessageReceipt::fromJson(const json::object& map) {
  return asModel("MessageReceipt", [&] {
    MessageReceipt r;
    r.userId = number(map, "user_id");
    r.deliveredAt = _dt(map, "delivered_at");
    r.readAt = _dt(map, "read_at");
    return r;
  });
}

MessageReceipt MessageReceipt::fromJson(const json::value& value) {
  return asModel("MessageReceipt", [&] { return fromJson(objectValue(value, "")); });
}

// ---- Message

Message::Message(std::int64_t id_, std::int64_t conversationId_, std::string kind_, std::string text_,
                 Time createdAt_)
    : id(id_),
      conversationId(conversationId_),
      kind(std::move(kind_)),
      text(std::move(text_)),
      createdAt(createdAt_) {}

Message Message::fromJson(const json::object& map) {
  return asModel("Message", [&] {
    // Members that the JSON does not supply keep the defaults of a new Message.
    Message m;
    m.id = integer(map, "id");
    m.conversationId = integer(map, "conversation_id");
    m.senderId = _int(map, "sender_id");
    m.clientId = optionalText(map, "client_id");
    // The namespace must be spelled out because the member named text hides the reader of the same
    // name inside this class.
    m.kind = json_read::text(map, "kind");
    m.text = json_read::text(map, "text", "");
    m.attachments = records<AttachmentRef>(
        map, "attachments", [](const json::object& o) { return AttachmentRef::fromJson(o); });
    m.replyToId = _int(map, "reply_to_id");
    m.forwarded = flag(map, "forwarded");
    m.reactions = records<Reaction>(map, "reactions",
                                    [](const json::object& o) { return Reaction::fromJson(o); });
    m.createdAt = json_read::time(map, "created_at");
    m.editedAt = _dt(map, "edited_at");
    m.deletedAt = _dt(map, "deleted_at");
    m.expiresAt = _dt(map, "expires_at");
    m.seq = number(map, "seq", 0);
    // Without a payload the state entry is not looked at, so a stray "e2ee_state" has no effect.
    if (const json::object* payload = object(map, "e2ee")) {
      m.e2ee = inMember("e2ee", [&] { return E2EEPayload::fromJson(*payload); });
      // A state this client cannot name means the payload still has to be opened.
      m.e2eeState = E2EEState::pending;
      const json::value* state = map.if_contains("e2ee_state");
      if (state != nullptr && state->is_string()) {
        const json::string& name = state->get_string();
        // The view is built from pointer and length, as the lookup takes a string view. A name
        // outside the table falls back to pending.
        m.e2eeState = e2eeStateFromName(std::string_view(name.data(), name.size()))
                          .value_or(E2EEState::pending);
      }
    }
    m.e2eeLostBy = _int(map, "e2ee_lost_by");
    // A value that is not a boolean is passed over and the default stays, so this member cannot
    // make the message fail.
    if (const json::value* unverified = map.if_contains("e2ee_unverified"); unverified && unverified->is_bool())
      m.e2eeUnverified = unverified->get_bool();
    return m;
  });
}

Message Message::fromJson(const json::value& value) {
  return asModel("Message", [&] { return fromJson(objectValue(value, "")); });
}

json::object Message::toJson() const {
  json::object o;
  // Fifteen members are written unconditionally; the payload with its state, the lost-by id and
  // the unverified mark can bring the total to 19.
  o.reserve(19);
  o.emplace("id", id);
  o.emplace("conversation_id", conversationId);
  o.emplace("sender_id", orNull(senderId));
  o.emplace("client_id", orNull(clientId));
  o.emplace("kind", kind);
  o.emplace("text", text);
  json::array files;
  files.reserve(attachments.size());
  for (const AttachmentRef& a : attachments) files.emplace_back(a.toJson());
  o.emplace("attachments", std::move(files));
  o.emplace("reply_to_id", orNull(replyToId));
  o.emplace("forwarded", forwarded);
  json::array given;
  given.reserve(reactions.size());
  for (const Reaction& r : reactions) given.emplace_back(r.toJson());
  o.emplace("reactions", std::move(given));
  o.emplace("created_at", _iso(createdAt));
  o.emplace("edited_at", _iso(editedAt));
  o.emplace("deleted_at", _iso(deletedAt));
  o.emplace("expires_at", _iso(expiresAt));
  o.emplace("seq", seq);
  // The state is written together with the payload, matching fromJson, which reads it under the
  // same condition. A state held without a payload is therefore not kept through JSON.
  if (e2ee) {
    o.emplace("e2ee", e2ee->toJson());
    o.emplace("e2ee_state", e2eeStateName(e2eeState));
  }
  if (e2eeLostBy) o.emplace("e2ee_lost_by", *e2eeLostBy);
  // Written when true and omitted otherwise, so absence stands for false.
  if (e2eeUnverified) o.emplace("e2ee_unverified", true);
  return o;
}

std::optional<AdminAlert> Message::alert(std::string_view lang, bool inSystemConversation) const {
  if (!isAlert()) return std::nullopt;
  // An alert with a sender is accepted in the system conversation alone. Elsewhere it yields none,
  // so a user's message of that kind is not shown as an alert.
  if (senderId && !inSystemConversation) return std::nullopt;
  return AdminAlert::parse(text, lang);
}

bool Message::fromService(bool inSystemConversation) const {
  // The same sender rule as in alert, so the two agree on which alerts count; a change to one
  // needs the same change in the other.
  if (isAlert()) return !senderId || inSystemConversation;
  // A system message counts when it has no encrypted payload, or when its payload records who
  // migrated it. With a payload and no such record it does not.
  if (isSystem()) return !e2ee || e2ee->migratedBy.has_value();
  return false;
}

Message Message::withContent(E2EEState state, std::vector<AttachmentRef> attachments_,
                             std::string text_, std::optional<std::int64_t> lostBy) const {
  // Copying first keeps the id, sender, times and the payload itself; the lines below replace what
  // belongs to the content and its sending.
  Message m(*this);
  m.e2eeState = state;
  m.attachments = std::move(attachments_);
  m.text = std::move(text_);
  // An id passed with another state is dropped, and one left from an earlier lost state is cleared
  // too.
  m.e2eeLostBy = state == E2EEState::lost ? lostBy : std::nullopt;
  // The copy starts with no send error and not waiting, whatever the source message held.
  m.sendError = nullptr;
  m.sendWaiting = false;
  return m;
}

// Boost.JSON finds these overloads by argument type, so json::value_from works on the types
// directly and on containers of them.
void tag_invoke(json::value_from_tag, json::value& out, const AttachmentRef& v) { out = v.toJson(); }
void tag_invoke(json::value_from_tag, json::value& out, const Reaction& v) { out = v.toJson(); }
void tag_invoke(json::value_from_tag, json::value& out, const E2EEPayload& v) { out = v.toJson(); }
void tag_invoke(json::value_from_tag, json::value& out, const Message& v) { out = v.toJson(); }

}  // namespace zunt::api
