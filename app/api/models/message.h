// Messages and their parts, as the server, the realtime socket and the local store carry them.
#pragma once

#include "api/models/admin_alert.h"
#include "api/models/json_read.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunt::api {

// The end-to-end state of a message, stored by its lower-case name.
enum class E2EEState { none, open, pending, failed, lost };

std::string_view e2eeStateName(E2EEState state);
std::optional<E2EEState> e2eeStateFromName(std::string_view name);

// The local send status; lives only in memory.
enum class SendState { sent = 0, pending = 1, failed = 2 };

struct AttachmentRef {
  std::int64_t id = 0;
  std::string name = "fichier";
  std::string mime = "application/octet-stream";
  std::int64_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t durationMs = 0;
  std::int64_t thumbnailId = 0;
  // Voice level bars, each 0 to 31.
  std::vector<int> wave;
  // Standard base64 of the file keys, kept as text.
  std::optional<std::string> key;
  std::optional<std::string> thumbnailKey;

  static AttachmentRef fromJson(const boost::json::object& map);
  static AttachmentRef fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
};

struct Reaction {
  std::string emoji;
  std::vector<std::int64_t> userIds;

  static Reaction fromJson(const boost::json::object& map);
  static Reaction fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
};

// The sealed body of a message; opened by the encryption service.
struct E2EEPayload {
  std::int64_t epoch = 0;
  std::int64_t deviceId = 0;
  std::int64_t version = 0;
  std::vector<std::uint8_t> ciphertext;
  std::vector<std::uint8_t> signature;
  std::optional<std::int64_t> migratedBy;
  std::optional<std::vector<std::uint8_t>> legacyHash;

  static E2EEPayload fromJson(const boost::json::object& map);
  static E2EEPayload fromJson(const boost::json::value& value);
  boost::json::object toJson() const;
};

// One member's delivered and read times of a message (read only).
struct MessageReceipt {
  std::int64_t userId = 0;
  std::optional<Time> deliveredAt;
  std::optional<Time> readAt;

  static MessageReceipt fromJson(const boost::json::object& map);
  static MessageReceipt fromJson(const boost::json::value& value);
};

// A message of a conversation. Fields are fixed once built, except the three send fields, which
// the conversation store updates while a send is in flight. Messages have no value equality:
// compare them by id, client id and sender.
class Message {
 public:
  // A message built here rather than read: a pending message or a placeholder.
  Message(std::int64_t id, std::int64_t conversationId, std::string kind, std::string text,
          Time createdAt);

  static Message fromJson(const boost::json::object& map);
  static Message fromJson(const boost::json::value& value);
  // The send fields are never written.
  boost::json::object toJson() const;

  bool isSystem() const { return kind == "system"; }
  bool isAlert() const { return kind == "alert"; }
  // An expiry equal to `now` counts as expired.
  bool isExpired(Time now = timeNow()) const { return expiresAt && *expiresAt <= now; }
  // A payload that is still closed on a message that was not deleted.
  bool e2eeUnreadable() const { return e2ee && !deletedAt && e2eeState != E2EEState::open; }

  // The administrator alert of a message of kind "alert" from the service: a message that no user
  // sent, or any message of the service's system conversation (the caller knows the conversation).
  // A user cannot send an alert; theirs gives none and shows like an alert that does not parse.
  std::optional<AdminAlert> alert(std::string_view lang, bool inSystemConversation = false) const;
  // Whether a message of kind "system" or "alert" speaks in the service's voice. An alert is the
  // service's on the terms of `alert`. A group event or call record is the service's unless its
  // sender sealed it: the server writes events in plain and cannot seal them, while a migrated
  // event (an old plain one a member's device sealed again, `migrated_by` set) stays the service's.
  // Any other kind, and a system or alert message that fails this, is an ordinary message.
  bool fromService(bool inSystemConversation = false) const;

  // This message with the content of its opened (or unopenable) payload.
  Message withContent(E2EEState state, std::vector<AttachmentRef> attachments, std::string text,
                      std::optional<std::int64_t> lostBy = std::nullopt) const;

  std::int64_t id = 0;
  std::int64_t conversationId = 0;
  std::optional<std::int64_t> senderId;
  std::optional<std::string> clientId;
  std::string kind;
  std::string text;
  std::vector<AttachmentRef> attachments;
  std::optional<std::int64_t> replyToId;
  bool forwarded = false;
  std::vector<Reaction> reactions;
  Time createdAt;
  std::optional<Time> editedAt;
  std::optional<Time> deletedAt;
  std::optional<Time> expiresAt;
  std::int64_t seq = 0;
  SendState sendState = SendState::sent;
  // The error that made the send fail.
  std::exception_ptr sendError;
  bool sendWaiting = false;
  std::optional<E2EEPayload> e2ee;
  E2EEState e2eeState = E2EEState::none;
  std::optional<std::int64_t> e2eeLostBy;
  // Kept locally: a migrated message whose check failed. It shows its plain text, never as end to
  // end encrypted; written as "e2ee_unverified" only when set.
  bool e2eeUnverified = false;

 private:
  Message() = default;
};

// Lets the models go to the JSON encoder directly (boost::json::value_from).
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const AttachmentRef& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Reaction& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const E2EEPayload& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const Message& v);

}  // namespace zunt::api
