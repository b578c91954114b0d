/*
 * Pins down the swipe actions from two sides: their stored names, labels and order, and a table of
 * which action fits which message. Small builders make messages that differ in one state at a
 * time, such as pending, failed, unreadable or deleted, and appliesTo is asked about each pairing.
 * The last loop sets the whole list of actions against a deleted message.
 */
#include "state/swipe_action.h"

#include <gtest/gtest.h>

#include <functional>

namespace zunt::state {
namespace {

// The send state is left as the constructor sets it, which the cases below count on being sent.
api::Message textMessage(std::int64_t id, std::string text) {
  return api::Message(id, 3, "text", std::move(text), api::timeNow());
}

// Empty text with one attachment separates copy, which looks at the text, from save, which looks
// at the attachments.
api::Message photoWithoutCaption() {
  api::Message message = textMessage(41, "");
  api::AttachmentRef photo;
  photo.id = 9;
  photo.mime = "image/jpeg";
  message.attachments.push_back(photo);
  return message;
}

TEST(SwipeAction, OfferedInOrderWithTheirLabels) {
  std::vector<std::string_view> names, labels;
  for (SwipeAction action : SwipeAction::kAll) {
    names.push_back(action.name());
    labels.push_back(action.labelKey());
    // A stored choice must read back as the same action, so "delete" has to lead back to delete_.
    EXPECT_EQ(SwipeAction::fromName(action.name()), action);
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"none", "reply", "forward", "delete", "copy", "info", "save"}));
  EXPECT_EQ(labels, (std::vector<std::string_view>{"swipe_none", "reply", "forward", "delete", "copy", "message_info",
                                                   "swipe_save"}));
  // An unknown or empty name gives no value at all, which differs from the action none.
  EXPECT_EQ(SwipeAction::fromName("archive"), std::nullopt);
  EXPECT_EQ(SwipeAction::fromName(""), std::nullopt);
}

TEST(SwipeAction, AppliesOnlyToMessagesItFits) {
  // Copy still applies here because it asks only for text, while reply and delete need a sent
  // message.
  auto pending = [] {
    api::Message m = textMessage(-5, "en route");
    m.sendState = api::SendState::pending;
    return m;
  };
  auto failed = [] {
    api::Message m = textMessage(-6, "raté");
    m.sendState = api::SendState::failed;
    return m;
  };
  // Sent and with a positive id, so reply applies; forward alone is stopped, by the sealed body
  // that is not open yet.
  auto unreadable = [] {
    api::Message m = textMessage(42, "");
    m.e2ee = api::E2EEPayload{};
    m.e2eeState = api::E2EEState::pending;
    return m;
  };
  // Text, an attachment, a positive id and a sent state would let every action but none apply, so
  // a false result can come only from deletedAt.
  auto deleted = [] {
    api::Message m = photoWithoutCaption();
    m.text = "encore du texte";
    m.deletedAt = api::timeNow();
    return m;
  };
  struct Case {
    const char* name;
    SwipeAction action;
    // A builder rather than a message, so each case gets a fresh one when it runs.
    std::function<api::Message()> message;
    bool applies;
  };
  const Case cases[] = {
      {"copy on a photo without caption", SwipeAction::copy, photoWithoutCaption, false},
      {"save on a photo", SwipeAction::save, photoWithoutCaption, true},
      {"save on text", SwipeAction::save, [] { return textMessage(8, "salut"); }, false},
      {"copy on text", SwipeAction::copy, [] { return textMessage(8, "salut"); }, true},
      {"copy on a pending text", SwipeAction::copy, pending, true},
      {"delete on a pending message", SwipeAction::delete_, pending, false},
      {"delete on a sent message", SwipeAction::delete_, [] { return textMessage(8, "salut"); }, true},
      {"reply on a pending message", SwipeAction::reply, pending, false},
      {"reply on a sent message", SwipeAction::reply, photoWithoutCaption, true},
      {"info on a failed message", SwipeAction::info, failed, false},
      {"forward an unreadable message", SwipeAction::forward, unreadable, false},
      {"reply to an unreadable message", SwipeAction::reply, unreadable, true},
      {"forward a sent message", SwipeAction::forward, photoWithoutCaption, true},
      {"none on anything", SwipeAction::none, [] { return textMessage(8, "salut"); }, false},
  };
  for (const auto& c : cases) {
    // The checks in the loop share one source line; the trace tells which case failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.action.appliesTo(c.message()), c.applies);
  }
  for (SwipeAction action : SwipeAction::kAll) {
    SCOPED_TRACE(std::string(action.name()) + " on a deleted message");
    EXPECT_FALSE(action.appliesTo(deleted()));
  }
}

}  // namespace
}  // namespace zunt::state
