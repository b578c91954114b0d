// The short texts that stand for a message outside its bubble, and the sentences of the service's
// own messages: group events, disappearing-message changes and call records. The one definition
// for every screen (conversation, chat list, export, pages that quote a message).
//
// Pure functions of the message, the signed-in user and the application's language: no state of
// their own, called while drawing. A "system" or "alert" message that does not speak in the
// service's voice (`Message::fromService`: a member's sealed event, a member's alert) is shown as
// the ordinary message of its text, never as the service's sentence, and is never blank.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/models/message.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

// Whether the message is the service's, with the held conversation's kind for alerts.
bool isServiceMessage(const state::AppState& state, const api::Message& message);

// The sentence of a service event; the raw text when it is no JSON object; empty for an event not
// known here.
std::string systemText(const state::AppState& state, const api::Message& message);

// One line standing for the message. With `emoji` false the kind emoji before voice, photo, video
// and file previews is left out (the list draws `messagePreviewIcon` instead).
std::string messagePreview(const state::AppState& state, const api::Message& message, bool emoji = true);

// The material icon drawn before a preview: "block", "lock_outline", "mic", "photo_camera",
// "videocam", "description"; none for the service's messages and plain texts.
std::optional<std::string_view> messagePreviewIcon(const api::Message& message, bool inSystemConversation = false);

// A service message that shows nothing: an unknown event, an alert that does not parse.
bool isBlankSystemMessage(const state::AppState& state, const api::Message& message);

// The newest message of the conversation that is not blank; none when there is none.
const api::Message* lastShownMessage(const state::AppState& state, std::int64_t conversationId);

// "1 heure", "24 heures"…, or "{h} heures" for any other duration.
std::string ephemeralLabel(std::int64_t seconds);

// "1:05": whole minutes (never wrapped into hours) and two digits of seconds.
std::string formatVoiceDuration(std::chrono::milliseconds duration);

// "1 h 02 min", "2 min 05 s", "2 min", "45 s".
std::string formatCallDuration(std::int64_t seconds);

}  // namespace zunt::widgets
