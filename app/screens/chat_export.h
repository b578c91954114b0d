// A chat's history as a plain text file: one entry per message held for the chat ("dd.MM.yyyy
// HH:mm - Sender : text"), offered through the save dialog. Nothing is fetched or sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/models/conversation.h"
#include "engine/task.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The file's text for the conversation's held messages, in the language `lang` (its separator
// after the sender), with times in local time; ends with one "\n".
std::string chatExportText(const state::AppState& state, std::int64_t conversationId, std::string_view lang,
                           api::Time now);

// "Parlivox - <title>.txt", the title's \ / : * ? " < > | made "_", then made a name the desktop
// takes (no control characters, at most 255 bytes, ".txt" kept).
std::string chatExportFileName(std::string_view title);

// Builds both and hands them to the save dialog; a cancel is no failure. Failures propagate.
engine::Task<void> exportChat(state::AppState& state, const api::Conversation& conversation);

}  // namespace zunt::screens
