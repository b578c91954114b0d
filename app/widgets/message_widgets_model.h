// What a message bubble shows, decided without a display: the delivery status, the colour of a
// sender's name in groups, whether a short text is drawn as large emoji, the quote of a reply, the
// unreadable bodies, the upload label, the failed bar's buttons, the bubble's width limit and
// which view a row of the message list takes. The bubble (message_widgets.h) only draws these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/models/conversation.h"
#include "api/models/message.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// `argb` with its alpha multiplied by `opacity` (the bubble's 70 % footer, 8 % quote box).
inline std::uint32_t withOpacity(std::uint32_t argb, double opacity) {
  const auto alpha = static_cast<std::uint32_t>(((argb >> 24) & 0xFF) * opacity + 0.5);
  return (argb & 0x00FFFFFF) | (alpha << 24);
}

// ---- delivery status ----

enum class MessageStatus { failed, pending, sent, delivered, read };

// By send state; a sent message is read (or delivered) when every other active member of the
// conversation has a read (or delivered) mark at least its id; nobody else active: only sent.
MessageStatus messageStatus(const api::Conversation& conversation, const api::Message& message, std::int64_t myId);

struct StatusGlyph {
  std::string_view icon;  // a Material icon name
  int size;               // pixels
  std::optional<std::uint32_t> color;  // a colour of its own (read); none: the given colour
  double opacity;         // of the given colour
};
// The glyph of a status at a size (failed and pending one pixel smaller).
StatusGlyph statusGlyph(MessageStatus status, int size = 15);
inline constexpr std::uint32_t kReadTickColor = 0xFF4FC3F7;

// ---- sender colour ----

// The palette colour of the user id modulo 10 (taken non-negative); in the dark theme mixed 40 %
// toward white.
std::uint32_t senderColor(std::int64_t userId, bool dark);

// ---- jumbo emoji ----

// 1 to 3 when the trimmed text (at most 64 UTF-16 units) is made only of that many emoji,
// separated by white space at most; else 0. An emoji is one extended grapheme cluster of
// pictographic characters, skin tones, regional indicators, tags, joiners, VS16, the keycap mark,
// "#", "*" and digits, holding at least one pictographic character, regional indicator or keycap.
int jumboEmojiCount(std::string_view text);
// Whether the bubble asks at all: a text message, not deleted, without attachments, reply or
// forward mark.
bool jumboCandidate(const api::Message& message);
// The type size of 1, 2 or 3 large emoji.
double jumboEmojiSize(int count);

// ---- the bubble's box ----

// The widest a bubble may be in a window that wide: 520 px from 700 px on, else 80 % of it.
double bubbleMaxWidth(double windowWidth);

// The seed of the seasonal snow cap: |hash of the client id| (0 without) modulo 997 + |id|.
std::int64_t snowCapSeed(const api::Message& message);

// ---- texts of the bubble ----

// The italic line of a message that cannot be read, by its end-to-end state (the caller checks
// `e2eeUnreadable`).
std::string unreadableText(const state::AppState& state, const api::Message& message);

struct QuoteLook {
  std::string author;   // "Vous", the sender's name, or "…" when the quoted message is not held
  std::string preview;  // empty when not held
};
QuoteLook messageQuote(const state::AppState& state, const api::Message& reply);

// The footer's text: "modifié · " when edited (and not deleted), then the time.
std::string footerText(const api::Message& message);

// "Envoi…" or "Compression de la vidéo…", and the percentage ("42 %": the floor).
std::string sendingLabel(bool compressing);
std::string sendingPercent(double fraction);

struct FailedBarLook {
  std::string error;      // the error's text, or "Échec de l'envoi"
  bool freeSpace = false;  // the server refused for "storage_full"
  bool retry = false;      // a body or an action is kept for the client id
};
FailedBarLook failedBarLook(const state::AppState& state, const api::Message& message);

// ---- rows of the message list ----

// Changes whenever anything a bubble of this message reads changes: the message (content, edits,
// reactions, send state), its status ticks, star, upload progress, played mark, the retry it may
// offer, the quoted message, the sender's name and picture version, the run. A list rebinds a
// row only when this changed.
std::uint64_t bubbleRevision(const state::AppState& state, const api::Message& message,
                             const api::Conversation& conversation, bool startsRun);

// What a row of the message list shows for a message: an ordinary bubble, the service's sentence
// (a chip) or the service's alert (a card). A member's sealed "system" or "alert" is a bubble.
enum class MessageView { bubble, system, alert };
MessageView messageViewOf(const state::AppState& state, const api::Message& message);

}  // namespace zunt::widgets
