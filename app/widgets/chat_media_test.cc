// A chat's media summary: what counts, in which order, and when the mark says the held messages
// changed.
#include "widgets/chat_media.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace zunt::widgets {
namespace {

namespace json = boost::json;

// Times count from midnight of a fixed day, so at(20) is 00:20 and expiry and order never depend
// on the real clock.
api::Time at(int minute) { return api::Time(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}) + std::chrono::minutes(minute); }

// The id doubles as the sequence number, so among the messages built here a higher id also means a
// later place in the history.
api::Message message(std::int64_t id, int minute, std::string text, json::array attachments = {}) {
  return api::Message::fromJson(json::object{{"id", id},
                                             {"conversation_id", 7},
                                             {"sender_id", 2},
                                             {"kind", "text"},
                                             {"text", std::move(text)},
                                             {"attachments", std::move(attachments)},
                                             {"created_at", api::formatIsoTime(at(minute))},
                                             {"seq", id}});
}

json::object file(std::int64_t id, const char* name, const char* mime) {
  return {{"id", id}, {"name", name}, {"mime", mime}};
}

// Three attachments and three links are expected to count, 1 + 1 + 1 + 3 = 6. The pending, deleted
// and expired messages each carry an image, so letting one of them in would raise the images to 2.
TEST(ChatMedia, CountsWhatTheHeldMessagesCarry) {
  std::vector<api::Message> held = {
      message(1, 1, "", {file(11, "a.jpg", "image/jpeg")}),
      message(2, 2, "", {file(12, "b.mp4", "video/mp4"), file(13, "c.pdf", "application/pdf")}),
      message(3, 3, "voir https://example.org et www.exemple.fr"),
      message(4, 4, "WWW.MAJUSCULES.FR, puis rien"),
      message(5, 5, "pas de lien, ni ww.presque ni a.b"),
      message(-1, 6, "", {file(14, "en attente.jpg", "image/jpeg")}),  // pending: not yet the chat's
  };
  held.push_back(message(6, 7, "", {file(15, "effacé.jpg", "image/jpeg")}));
  held.back().deletedAt = at(8);
  held.push_back(message(8, 9, "", {file(16, "expiré.jpg", "image/jpeg")}));
  // The expiry at minute 10 lies before the minute 20 given to ChatMedia as the present, so
  // expiré.jpg must drop out.
  held.back().expiresAt = at(10);

  const ChatMedia media(held, at(20));
  EXPECT_EQ(media.images.size(), 1u);
  EXPECT_EQ(media.videos.size(), 1u);
  EXPECT_EQ(media.files.size(), 1u);
  // Message 3 gives two links, one by its scheme and one by its www prefix, and message 4 gives
  // the third in capitals. Neither "ww.presque" nor "a.b" may match.
  EXPECT_EQ(media.links.size(), 3u);
  EXPECT_EQ(media.count(), 6u);
  EXPECT_FALSE(media.isEmpty());
  std::vector<std::string> visual;
  for (const MediaItem* item : media.visual()) visual.push_back(item->attachment.name);
  // Message 2 comes before message 1, but its own two files keep the order in which they were
  // attached.
  EXPECT_EQ(visual, (std::vector<std::string>{"b.mp4", "c.pdf", "a.jpg"})) << "newest first";
  EXPECT_TRUE(ChatMedia({message(9, 1, "bonjour")}, at(20)).isEmpty());
}

TEST(ChatMedia, MarkChangesWithTheHistoryOnly) {
  std::vector<api::Message> held = {message(1, 1, "a"), message(2, 2, "b")};
  const std::uint64_t before = ChatMedia::markOf(held);
  // The same history must give the same mark twice, or a caller comparing marks would see changes
  // that did not happen.
  EXPECT_EQ(ChatMedia::markOf(held), before);
  struct Case {
    const char* name;
    std::function<void(std::vector<api::Message>&)> change;
  };
  const Case cases[] = {
      {"a message arrives", [](auto& m) { m.push_back(message(3, 3, "c")); }},
      {"one is edited", [](auto& m) { m[0].seq = 10; m[0].text = "aa"; }},
      {"one is deleted", [](auto& m) { m[1].deletedAt = at(5); }},
      {"one gets a file", [](auto& m) { m[1].attachments.push_back(api::AttachmentRef{}); }},
      {"one is opened", [](auto& m) { m[0].e2eeState = api::E2EEState::open; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps the changes from adding up, so a case cannot pass thanks to
    // an earlier one.
    std::vector<api::Message> changed = held;
    c.change(changed);
    EXPECT_NE(ChatMedia::markOf(changed), before);
  }
}

}  // namespace
}  // namespace zunt::widgets
