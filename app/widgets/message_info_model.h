// What the message information page shows, decided without a display: who read, received or
// has not received an own message, the receipt times, the encryption row and the file lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"

namespace zunt::widgets {

struct ReceiptGroups {
  std::vector<api::Member> read, delivered, pending;
  bool operator==(const ReceiptGroups&) const = default;
};

// The conversation's active members other than `me`, in member order, each in exactly one group
// by their marks; empty groups when the message is not `me`'s.
ReceiptGroups receiptGroups(const api::Conversation& conversation, const api::Message& message, std::int64_t me);
// "<read>/<delivered>": a change means the marks moved and the receipts are fetched again.
std::string receiptCounts(const ReceiptGroups& groups);

// Under a member of the read or delivered section: "…" while loading, the time when the receipt
// has one, else the text of "receipt_no_time".
std::string receiptSubtitle(std::string_view lang, bool loading, std::optional<api::Time> time, api::Time now);

// Day and time of a detail row: "Aujourd'hui · 14:05".
std::string detailTime(std::string_view lang, api::Time time, api::Time now);

// "image/png · 2 Ko · 640 × 480", with the voice length when there is one.
std::string fileLine(std::string_view lang, const api::AttachmentRef& attachment);

struct EncryptionRow {
  enum class Colour { variant, error, green };
  std::string icon;
  Colour colour;
  std::string key;
  bool operator==(const EncryptionRow&) const = default;
};
// The encryption state of a message, first rule that applies. A migrated message the store
// marked unverified reads as one without end-to-end payload.
EncryptionRow encryptionRow(const api::Message& message);

}  // namespace zunt::widgets
