/*
 * Turns a message and its conversation into the groups, texts and colours that the information
 * page displays. The functions keep no state, and those that need the current time or the language
 * take them as arguments, so equal input gives equal output. receiptCounts condenses the result of
 * receiptGroups into a string that is cheap to compare.
 */
#include "widgets/message_info_model.h"

#include <chrono>

#include "l10n/tr.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"

namespace zunt::widgets {

ReceiptGroups receiptGroups(const api::Conversation& conversation, const api::Message& message, std::int64_t me) {
  ReceiptGroups groups;
  if (message.senderId != me) return groups;
  const std::int64_t m = message.id;
  for (const api::Member& member : conversation.members) {
    if (member.leftAt || member.userId == me) continue;
    // A missing mark counts as 0, which puts the member in the pending group for a message with a
    // positive id.
    const std::int64_t read = member.lastReadMessageId.value_or(0);
    const std::int64_t delivered = member.lastDeliveredMessageId.value_or(0);
    // The read mark is tested first, since it can be ahead of the delivery mark: with read 60 and
    // delivered 40, message 50 counts as read.
    if (read >= m)
      groups.read.push_back(member);
    else if (delivered >= m)
      groups.delivered.push_back(member);
    else
      groups.pending.push_back(member);
  }
  return groups;
}

std::string receiptCounts(const ReceiptGroups& groups) {
  return std::to_string(groups.read.size()) + "/" + std::to_string(groups.delivered.size());
}

std::string receiptSubtitle(std::string_view lang, bool loading, std::optional<api::Time> time, api::Time now) {
  if (loading) return "\u2026";
  if (!time) return l10n::trLang(lang, "receipt_no_time");
  const std::string shortText = formatShort(lang, *time, now);
  const std::string clock = formatTime(lang, *time);
  // For a time of today the short form is already the clock, and joining both would print it
  // twice. For yesterday the result is the day word followed by the clock.
  return shortText == clock ? clock : shortText + " " + clock;
}

std::string detailTime(std::string_view lang, api::Time time, api::Time now) {
  return formatDay(lang, time, now) + " \u00B7 " + formatTime(lang, time);
}

std::string fileLine(std::string_view lang, const api::AttachmentRef& a) {
  std::string line = a.mime + " \u00B7 " + formatSize(lang, a.size);
  // Dimensions appear only when both are known; a lone width or height is left out.
  if (a.width > 0 && a.height > 0) line += " \u00B7 " + std::to_string(a.width) + " \u00D7 " + std::to_string(a.height);
  if (a.durationMs > 0) line += " \u00B7 " + formatVoiceDuration(std::chrono::milliseconds(a.durationMs));
  return line;
}

EncryptionRow encryptionRow(const api::Message& message) {
  using C = EncryptionRow::Colour;
  // This comes before the unverified test, so a message with lost keys says so even if it is also
  // unverified. Without a payload the state is ignored and the next rule applies.
  if (message.e2ee && message.e2eeState == api::E2EEState::lost) return {"lock_reset", C::variant, "msg_info_e2ee_lost"};
  // The store decided that this migrated message does not hold: it reads as never end-to-end.
  if (!message.e2ee || message.e2eeUnverified) return {"lock_open", C::error, "msg_info_server"};
  if (message.e2eeState == api::E2EEState::open)
    return message.e2ee->migratedBy ? EncryptionRow{"lock_reset", C::green, "msg_info_e2ee_migrated"}
                                    : EncryptionRow{"lock", C::green, "msg_info_e2ee"};
  return {"lock_clock", C::variant, "msg_info_e2ee_closed"};
}

}  // namespace zunt::widgets
