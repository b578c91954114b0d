/*
 * Turns a message, its conversation and the app state into plain values that widgets can draw
 * without deciding anything themselves. These are free functions that keep nothing between calls
 * and take the state as const. At the end, `bubbleRevision` hashes the message's fields together
 * with results of the earlier functions (status, quote, upload percentage), so a row is compared
 * by what it shows rather than by raw data. A value that a bubble starts to read must therefore be
 * folded in there too, or a change to it would not cause a rebind.
 */
#include "widgets/message_widgets_model.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <exception>
#include <memory>

#include "api/api_exception.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "state/app_state.h"
#include "widgets/formatters.h"
#include "widgets/message_texts.h"

namespace zunt::widgets {

using l10n::tr;

// ---- delivery status ----

MessageStatus messageStatus(const api::Conversation& conversation, const api::Message& message, std::int64_t myId) {
  // Failed and pending are settled before any member is looked at, so read marks count only for a
  // sent message.
  switch (message.sendState) {
    case api::SendState::failed:
      return MessageStatus::failed;
    case api::SendState::pending:
      return MessageStatus::pending;
    case api::SendState::sent:
      break;
  }
  // `read` and `delivered` start true and any member can pull them down. With nobody else active
  // they would stay true, which is why `anyone` is tested first below.
  bool anyone = false, read = true, delivered = true;
  for (const api::Member& m : conversation.members) {
    if (m.leftAt || m.userId == myId) continue;
    anyone = true;
    // A missing mark counts as 0, below any positive id. For message 10, read marks 12 and 9 with
    // delivered marks 12 and 10 give read = false, delivered = true.
    read = read && m.lastReadMessageId.value_or(0) >= message.id;
    delivered = delivered && m.lastDeliveredMessageId.value_or(0) >= message.id;
  }
  if (!anyone) return MessageStatus::sent;
  // Read is tested before delivered, so read marks are enough even when a delivered mark is
  // missing.
  if (read) return MessageStatus::read;
  return delivered ? MessageStatus::delivered : MessageStatus::sent;
}

StatusGlyph statusGlyph(MessageStatus status, int size) {
  // There is no default case: sent breaks out to the last return, the single tick. An empty colour
  // leaves the choice to the caller's colour, drawn at the given opacity.
  switch (status) {
    case MessageStatus::failed:
      return {"error_outline", size - 1, std::nullopt, 1.0};
    case MessageStatus::pending:
      return {"schedule", size - 1, std::nullopt, 0.7};
    case MessageStatus::read:
      return {"done_all", size, kReadTickColor, 1.0};
    case MessageStatus::delivered:
      return {"done_all", size, std::nullopt, 0.7};
    case MessageStatus::sent:
      break;
  }
  return {"done", size, std::nullopt, 0.7};
}

// ---- sender colour ----

std::uint32_t senderColor(std::int64_t userId, bool dark) {
  static constexpr std::array<std::uint32_t, 10> kPalette{0xFFD32F2F, 0xFF1976D2, 0xFF388E3C, 0xFF7B1FA2,
                                                          0xFFE65100, 0xFF00897B, 0xFFC2185B, 0xFF5D4037,
                                                          0xFF0097A7, 0xFF689F38};
  // The remainder takes the sign of the id in C++, so -3 gives -3, then 7 after adding 10. The
  // second modulo brings non-negative ids back into 0 to 9.
  const std::int64_t index = ((userId % 10) + 10) % 10;
  const std::uint32_t color = kPalette[static_cast<std::size_t>(index)];
  if (!dark) return color;
  // Alpha starts opaque and the shifts 0, 8 and 16 touch only the colour channels. A channel of
  // 0x19 (25) becomes 25 + 230 × 0.4 = 117, or 0x75.
  std::uint32_t out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    const double c = (color >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(c + (255 - c) * 0.4)) << shift;
  }
  return out;
}

// ---- jumbo emoji ----

namespace {

// Counted in UTF-16 units, as `UnicodeString::length` does; an emoji beyond U+FFFF takes two.
constexpr std::int32_t kJumboMaxUnits = 64;

// Accepts whatever may occur inside an emoji, plain digits included, so passing here does not make
// a cluster an emoji; `emojiCore` must also find something in it.
bool emojiPart(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0020 && c <= 0xE007F) || c == 0x200D || c == 0xFE0F ||
         c == 0x20E3 || c == '#' || c == '*' || (c >= '0' && c <= '9');
}

bool emojiCore(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) || (c >= 0x1F1E6 && c <= 0x1F1FF) || c == 0x20E3;
}

}  // namespace

int jumboEmojiCount(std::string_view text) {
  icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Trimming comes before the length check, so blanks around the emoji do not use up the limit,
  // and a text of blanks alone ends as empty.
  whole.trim();
  if (whole.isEmpty() || whole.length() > kJumboMaxUnits) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // ICU's character iterator stops at grapheme cluster boundaries, so a family joined by U+200D is
  // one step. The root locale keeps the count independent of the user's language.
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return 0;
  clusters->setText(whole);
  int count = 0;
  for (std::int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
       start = end, end = clusters->next()) {
    bool blank = true, parts = true, core = false;
    // Walks code points, not units: `char32At` joins a surrogate pair and `U16_LENGTH` then steps
    // over both halves.
    for (std::int32_t i = start; i < end;) {
      const UChar32 c = whole.char32At(i);
      i += U16_LENGTH(c);
      if (u_isUWhiteSpace(c)) continue;
      blank = false;
      parts = parts && emojiPart(c);
      core = core || emojiCore(c);
    }
    if (blank) continue;  // white space between emoji
    // One bad cluster rejects the whole text, whatever was counted before it. "7" has valid parts
    // but no core; "a" fails on parts.
    if (!parts || !core) return 0;
    // A fourth emoji gives 0, not a count capped at 3, so the text is drawn at its normal size.
    if (++count > 3) return 0;
  }
  return count;
}

// Looks only at the kind of message, not at its text: a candidate can still get 0 from
// `jumboEmojiCount`.
bool jumboCandidate(const api::Message& message) {
  return !message.deletedAt && message.attachments.empty() && !message.replyToId && !message.forwarded &&
         message.kind == "text";
}

double jumboEmojiSize(int count) {
  // The default also catches 0, so the caller has to check the count before asking for a size.
  switch (count) {
    case 1:
      return 64;
    case 2:
      return 52;
    default:
      return 42;
  }
}

// ---- the bubble's box ----

double bubbleMaxWidth(double windowWidth) { return windowWidth >= 700 ? 520 : windowWidth * 0.8; }

std::int64_t snowCapSeed(const api::Message& message) {
  std::int64_t hash = 0;
  if (message.clientId) {
    // FNV-1a: the same seed on every run, so a cap keeps its shape.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : *message.clientId) h = (h ^ c) * 16777619u;
    // The hash is read as signed 32 bits but held in 64, so even -2147483648 has an absolute value
    // that fits. The modulo then adds 0 to 996 to the id.
    hash = static_cast<std::int32_t>(h);
  }
  return std::llabs(hash) % 997 + std::llabs(message.id);
}

// ---- texts of the bubble ----

std::string unreadableText(const state::AppState& state, const api::Message& message) {
  // Any state other than failed or lost reads as still waiting for the key.
  switch (message.e2eeState) {
    case api::E2EEState::failed:
      return tr("e2ee_unreadable");
    case api::E2EEState::lost:
      if (message.e2eeLostBy)
        return tr("e2ee_their_keys_changed", {{"name", state.memberName(message.conversationId, message.e2eeLostBy)}});
      return tr("e2ee_keys_replaced");
    default:
      return tr("e2ee_waiting_key");
  }
}

QuoteLook messageQuote(const state::AppState& state, const api::Message& reply) {
  if (!reply.replyToId) return {};
  const api::Message* quoted = state.findMessage(reply.conversationId, *reply.replyToId);
  if (quoted == nullptr) return {"…", ""};
  QuoteLook look;
  // The test against 0 keeps a sender id of 0 from being shown as "you" while the own id is 0.
  look.author = quoted->senderId && *quoted->senderId == state.myId() && state.myId() != 0
                    ? tr("you")
                    : state.memberName(reply.conversationId, quoted->senderId);
  look.preview = messagePreview(state, *quoted);
  return look;
}

std::string footerText(const api::Message& message) {
  std::string text;
  if (message.editedAt && !message.deletedAt) text = tr("edited") + " · ";
  return text + formatTime(message.createdAt);
}

std::string sendingLabel(bool compressing) { return tr(compressing ? "video_compressing" : "file_sending"); }

std::string sendingPercent(double fraction) {
  // Written as a negation so that NaN also becomes 0; `fraction < 0` would let it through to the
  // integer cast, which is undefined for NaN.
  if (!(fraction >= 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  // The floor, with a hair of slack so that 0.29 × 100 (28.999…) still reads 29.
  return std::to_string(static_cast<int>(std::floor(fraction * 100 + 1e-9))) + " %";
}

FailedBarLook failedBarLook(const state::AppState& state, const api::Message& message) {
  FailedBarLook look;
  if (message.sendError) {
    // An error without a text of its own leaves this empty, and the general sentence below fills
    // it.
    look.error = l10n::sendErrorText(message.sendError).value_or("");
    try {
      // Rethrowing is how the type behind an `exception_ptr` is reached. The catch-all keeps other
      // errors from escaping; they just leave `freeSpace` false.
      std::rethrow_exception(message.sendError);
    } catch (const api::ApiException& e) {
      look.freeSpace = e.error == "storage_full";
    } catch (...) {
    }
  }
  if (look.error.empty()) look.error = tr("send_failed");
  look.retry = state.canRetry(message);
  return look;
}

// ---- rows of the message list ----

namespace {

// FNV-1a over the pieces a bubble reads.
class Revision {
 public:
  Revision& add(std::string_view text) {
    // 0xFF never occurs in UTF-8, so it marks the end of a piece: "ab" then "c" hashes other bytes
    // than "a" then "bc".
    for (unsigned char c : text) mix(c);
    mix(0xFF);
    return *this;
  }
  Revision& add(std::int64_t value) {
    // Always eight bytes, lowest first; the fixed width makes an end mark unnecessary.
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(value >> (8 * i)));
    return *this;
  }
  Revision& add(std::optional<api::Time> time) {
    // An absent time gets a value of its own, so it differs from a time whose tick count is 0.
    return add(time ? static_cast<std::int64_t>(time->time_since_epoch().count()) : INT64_MIN);
  }
  std::uint64_t value() const { return hash_; }

 private:
  void mix(unsigned char c) { hash_ = (hash_ ^ c) * 1099511628211ull; }
  std::uint64_t hash_ = 14695981039346656037ull;
};

}  // namespace

std::uint64_t bubbleRevision(const state::AppState& state, const api::Message& message,
                             const api::Conversation& conversation, bool startsRun) {
  Revision r;
  r.add(message.id).add(message.clientId.value_or("")).add(message.seq).add(message.kind).add(message.text);
  r.add(message.editedAt).add(message.deletedAt).add(message.expiresAt).add(message.createdAt);
  r.add(static_cast<std::int64_t>(message.sendState)).add(message.sendWaiting ? 1 : 0);
  r.add(message.forwarded ? 1 : 0).add(message.replyToId.value_or(0));
  r.add(static_cast<std::int64_t>(message.e2eeState)).add(message.e2eeLostBy.value_or(0)).add(message.e2ee ? 1 : 0);
  // Order counts in this hash: the same users listed in another order give another revision.
  for (const api::Reaction& reaction : message.reactions) {
    r.add(reaction.emoji);
    for (std::int64_t user : reaction.userIds) r.add(user);
  }
  for (const api::AttachmentRef& attachment : message.attachments) {
    r.add(attachment.id).add(attachment.mime).add(attachment.name).add(state.mediaExpired(attachment) ? 1 : 0);
  }
  r.add(startsRun ? 1 : 0).add(conversation.kind);
  // Folds in the resulting status, not the marks: a member's read mark moving from 12 to 15 leaves
  // message 10 unchanged and its row alone.
  r.add(static_cast<std::int64_t>(messageStatus(conversation, message, state.myId())));
  r.add(message.id >= 1 && state.isStarred(message.id) ? 1 : 0).add(state.playedVoiceIds.contains(message.id) ? 1 : 0);
  if (const auto progress = state.sendProgress(message))
    r.add(sendingPercent(progress->fraction)).add(progress->compressing ? 1 : 0);
  if (message.sendState == api::SendState::failed) r.add(state.canRetry(message) ? 1 : 0);
  if (message.replyToId) {
    // The quoted message is another message, so its changes are seen only through this look, for
    // example when "…" gives way to an author and a preview.
    const QuoteLook quote = messageQuote(state, message);
    r.add(quote.author).add(quote.preview);
  }
  if (message.e2eeLostBy) r.add(state.memberName(message.conversationId, message.e2eeLostBy));
  if (message.senderId) {
    // Names, picture version and badge live in the state, not in the message, so a renamed sender
    // changes the revision of messages already shown.
    r.add(state.memberName(conversation.id, message.senderId)).add(state.avatarVersionOf(*message.senderId));
    r.add(state.badgeOf(*message.senderId));
  }
  r.add(state.christmas() ? 1 : 0);
  r.add(static_cast<std::int64_t>(state.swipeLeft())).add(static_cast<std::int64_t>(state.swipeRight()));
  return r.value();
}

MessageView messageViewOf(const state::AppState& state, const api::Message& message) {
  // Past this line the message is a system or an alert one that `isServiceMessage` accepted, so a
  // single test separates the two.
  if ((!message.isSystem() && !message.isAlert()) || !isServiceMessage(state, message)) return MessageView::bubble;
  return message.isSystem() ? MessageView::system : MessageView::alert;
}

}  // namespace zunt::widgets
