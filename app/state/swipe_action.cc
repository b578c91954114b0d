#include "state/swipe_action.h"

namespace zunt::state {

namespace {

struct Info {
  std::string_view name;
  std::string_view labelKey;
  std::string_view icon;
};

// By member, in the order of the enumeration.
constexpr Info kInfo[] = {
    {"none", "swipe_none", "block"},
    {"reply", "reply", "reply"},
    {"forward", "forward", "shortcut"},
    {"delete", "delete", "delete_outline"},
    {"copy", "copy", "content_copy"},
    {"info", "message_info", "info_outline"},
    {"save", "swipe_save", "download"},
};
static_assert(std::size(kInfo) == SwipeAction::kAll.size());

}  // namespace

std::optional<SwipeAction> SwipeAction::fromName(std::string_view name) {
  for (auto value : kAll) {
    if (kInfo[value].name == name) return SwipeAction(value);
  }
  return std::nullopt;
}

std::string_view SwipeAction::name() const { return kInfo[value_].name; }
std::string_view SwipeAction::labelKey() const { return kInfo[value_].labelKey; }
std::string_view SwipeAction::icon() const { return kInfo[value_].icon; }

bool SwipeAction::appliesTo(const api::Message& message) const {
  if (message.deletedAt) return false;
  // Sent: neither pending nor failed.
  const bool sent = message.sendState == api::SendState::sent;
  switch (value_) {
    case none:
      return false;
    case reply:
    case info:
      return sent;
    case forward:
      return sent && !message.e2eeUnreadable();
    case delete_:
      // A pending message still has its negative local id; the server knows nothing to delete.
      return sent && message.id > 0;
    case copy:
      return !message.text.empty();
    case save:
      return !message.attachments.empty();
  }
  return false;
}

}  // namespace zunt::state
