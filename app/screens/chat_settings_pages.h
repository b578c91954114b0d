// The settings one chat keeps whichever page opens them (profile, group information, the
// conversation menu, the chat list): notifications with the mute chooser, disappearing messages,
// clearing or deleting the history, blocking a person, adding a person to one of my groups, and the
// one-line list of a chat's members. Every change goes through the application state; the pages
// read the conversation again at each notification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "api/models/conversation.h"
#include "engine/task.h"
#include "screens/page_refresh.h"
#include "widgets/chat_actions.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// ---- decided in plain code ----

// The disappearing-message durations offered, in order, off last.
inline constexpr std::int64_t kEphemeralChoices[] = {3600, 86400, 604800, 2592000, 7776000, 0};

// The switch row's subtitle: none unless muted with a known end; "mute_always" for an end in the
// year 9999 or later (read in UTC, so no time zone makes it a date), else "muted_until".
std::optional<std::string> muteSubtitle(std::optional<api::Time> until, api::Time now, std::string_view lang);
// Anybody outside groups; in a group an owner or an admin.
bool mayChangeEphemeral(const state::AppState& state, const api::Conversation& conversation);
// "Vous", then every active member but me in member order, joined by ", ".
std::string membersLine(const state::AppState& state, const api::Conversation& conversation);
// ---- dialogs and actions (the building blocks' own, shared with the profile) ----

using widgets::addToGroup;
using widgets::clearChat;
using widgets::deleteChat;
using widgets::groupsToAddTo;
using widgets::kMuteChoices;
using widgets::muteLabel;
using widgets::pickMuteDuration;
using widgets::toggleBlock;

// ---- pages ----

// A page about one conversation: an empty frame while the state does not hold it, else its
// title and rows, built again in an idle turn after each notification (one may come while one of
// the page's own rows is handling its signal).
class ChatPage : public widgets::SettingsPage {
 public:
  ~ChatPage() override;
  void rebuild();

 protected:
  ChatPage(state::AppState& state, std::int64_t conversationId, std::string titleKey);
  // Fills the emptied list for the conversation held.
  virtual void fill(const api::Conversation& conversation) = 0;
  state::AppState& state_;
  const std::int64_t conversationId_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  IdleRefresh refresh_{[this] { rebuild(); }};

 private:
  std::string titleKey_;
};

// The chat's notifications: the mute switch with its end, and the note on sounds.
class ChatNotificationsPage : public ChatPage {
 public:
  ChatNotificationsPage(state::AppState& state, std::int64_t conversationId);

 private:
  void fill(const api::Conversation& conversation) override;
  void switched(bool on);
};

// The chat's disappearing-message timer: who may change it, the current value and its chooser.
class EphemeralPage : public ChatPage {
 public:
  EphemeralPage(state::AppState& state, std::int64_t conversationId);

 private:
  void fill(const api::Conversation& conversation) override;
  void choose();
};

}  // namespace zunt::screens
