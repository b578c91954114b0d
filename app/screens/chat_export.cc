/*
 * Turns the messages held in the app state into a plain text transcript and offers it for saving.
 * exportChat() has the text and the file name built in full before it waits for the dialog, so
 * messages arriving meanwhile do not reach the file.
 */
#include "screens/chat_export.h"

#include <chrono>
#include <ctime>

#include "platform/file_names.h"
#include "state/app_state.h"
#include "widgets/message_texts.h"

namespace zunt::screens {

namespace {

std::string localStamp(api::Time time) {
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count());
  // localtime_r fills a struct of the caller's own, where localtime would share a static one.
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
  return text;
}

std::string senderName(const state::AppState& state, const api::Message& message) {
  // One's own name comes from the profile, with the username standing in for an empty display
  // name.
  if (state.me && message.senderId && *message.senderId == state.me->id)
    return state.me->displayName.empty() ? state.me->username : state.me->displayName;
  return state.memberName(message.conversationId, message.senderId);
}

std::string ordinaryBody(const state::AppState& state, const api::Message& message) {
  std::string body;
  auto add = [&body](const std::string& part) {
    if (!body.empty()) body += ' ';
    body += part;
  };
  if (!message.text.empty()) add(message.text);
  // Only a message with neither text nor attachments takes its preview. Text "Hi" with a.png gives
  // "Hi <a.png>".
  if (message.text.empty() && message.attachments.empty()) add(widgets::messagePreview(state, message));
  for (const api::AttachmentRef& attachment : message.attachments) add("<" + attachment.name + ">");
  return body;
}

bool exported(const state::AppState& state, const api::Message& message, api::Time now) {
  if (message.id < 1 || message.deletedAt) return false;
  // The limit is inclusive: a message expiring exactly now is left out.
  if (message.expiresAt && *message.expiresAt <= now) return false;
  return !widgets::isBlankSystemMessage(state, message);
}

}  // namespace

std::string chatExportText(const state::AppState& state, std::int64_t conversationId, std::string_view lang,
                           api::Time now) {
  // Only the exact tag "fr" puts a blank before the colon: "Ana : hi" against "Ana: hi".
  const std::string separator = lang == "fr" ? " : " : ": ";
  std::string out;
  for (const api::Message& message : state.messages(conversationId)) {
    if (!exported(state, message, now)) continue;
    // Breaks go between entries, so the one added after the loop ends the file. With no messages
    // the text is that single break.
    if (!out.empty()) out += '\n';
    out += localStamp(message.createdAt);
    out += " - ";
    const bool service = widgets::isServiceMessage(state, message);
    // A system text stands alone, without sender and separator.
    if (service && message.isSystem()) {
      out += widgets::systemText(state, message);
      continue;
    }
    out += senderName(state, message);
    out += separator;
    // The service's alert reads as its title line, as its preview shows it.
    out += service && message.isAlert() ? widgets::messagePreview(state, message) : ordinaryBody(state, message);
  }
  out += '\n';
  return out;
}

std::string chatExportFileName(std::string_view title) {
  std::string name = "Parlivox - ";
  // Going byte by byte keeps UTF-8 whole, as no byte of a multi-byte character equals one of these
  // ASCII signs. "a/b: c" becomes "a_b_ c".
  for (const char c : title) {
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        name += '_';
        break;
      default:
        name += c;
    }
  }
  name += ".txt";
  return platform::suggestedFileName(name);
}

engine::Task<void> exportChat(state::AppState& state, const api::Conversation& conversation) {
  const std::int64_t id = conversation.id;
  const std::string title = conversation.displayTitle(state.myId());
  std::string text = chatExportText(state, id, state.locale, state.nowTime());
  // Cancelling the save dialog answers false: no failure, nothing to say.
  co_await state.saveTextFile(chatExportFileName(title), std::move(text));
}

}  // namespace zunt::screens
