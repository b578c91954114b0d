/*
 * Checks the page's model without a display, on members and messages built from JSON. The helpers
 * fix the message id at 50, so the marks given to each member decide its group. The second test
 * pins the French texts and runs the encryption rules through a table of cases.
 */
#include "widgets/message_info_model.h"

#include <gtest/gtest.h>

#include "api/models/app_language.h"
#include "widgets/formatters.h"

namespace zunt::widgets {
namespace {

namespace json = boost::json;

// Names are derived from the id, and left_at is written only for a member who left, so the field
// is absent for active ones.
api::Member member(std::int64_t id, std::int64_t read, std::int64_t delivered, bool left = false) {
  json::object m{{"user_id", id}, {"username", "u" + std::to_string(id)}, {"display_name", "U" + std::to_string(id)},
                 {"role", "member"}, {"joined_at", "2026-01-01T00:00:00Z"}, {"last_read_message_id", read},
                 {"last_delivered_message_id", delivered}};
  if (left) m["left_at"] = "2026-01-02T00:00:00Z";
  return api::Member::fromJson(m);
}

// The entries of `extra` are assigned last, so they can replace a default as well as add a field.
api::Message message(std::int64_t sender, json::object extra = {}) {
  json::object m{{"id", 50}, {"conversation_id", 1}, {"sender_id", sender}, {"kind", "text"}, {"text", "x"},
                 {"created_at", "2026-01-01T10:00:00Z"}};
  for (auto& [k, v] : extra) m[k] = v;
  return api::Message::fromJson(m);
}

TEST(MessageInfoModel, GroupsByTheMembersMarks) {
  api::Conversation c;
  c.kind = "group";
  // The marks surround message 50. Member 1 is the reader and is skipped, 2 has read exactly 50, 3
  // has received 60 but read only 10, 4 is one short on both marks, and 5 would count as read at
  // 90 but has left.
  c.members = {member(1, 0, 0), member(2, 50, 40), member(3, 10, 60), member(4, 49, 49), member(5, 90, 90, true)};
  const ReceiptGroups mine = receiptGroups(c, message(1), 1);
  ASSERT_EQ(mine.read.size(), 1u);
  EXPECT_EQ(mine.read[0].userId, 2) << "read with an older delivery mark counts as read";
  ASSERT_EQ(mine.delivered.size(), 1u);
  EXPECT_EQ(mine.delivered[0].userId, 3);
  ASSERT_EQ(mine.pending.size(), 1u);
  EXPECT_EQ(mine.pending[0].userId, 4);
  EXPECT_EQ(receiptCounts(mine), "1/1");
  // The same conversation with member 2 as the sender: the viewer is not the author, so no one is
  // grouped.
  const ReceiptGroups theirs = receiptGroups(c, message(2), 1);
  EXPECT_TRUE(theirs.read.empty() && theirs.delivered.empty() && theirs.pending.empty());
}

TEST(MessageInfoModel, TimesFileLinesAndEncryption) {
  const api::Time now = *api::parseIsoTime("2026-03-10T15:00:00Z");
  const api::Time today = *api::parseIsoTime("2026-03-10T12:05:00Z");
  const api::Time yesterday = *api::parseIsoTime("2026-03-09T12:05:00Z");
  EXPECT_EQ(receiptSubtitle("fr", true, today, now), "\u2026");
  EXPECT_EQ(receiptSubtitle("fr", false, std::nullopt, now), "Heure non enregistrée");
  // The expected clock comes from formatTime and is not written out, so this test checks how the
  // parts are joined and not how a clock is formatted.
  const std::string clock = formatTime("fr", today);
  EXPECT_EQ(receiptSubtitle("fr", false, today, now), clock);
  EXPECT_EQ(receiptSubtitle("fr", false, yesterday, now), "Hier " + formatTime("fr", yesterday));

  api::AttachmentRef png;
  png.mime = "image/png";
  // 2048 bytes must read as "2 Ko", which pins the unit at 1024 bytes.
  png.size = 2048;
  png.width = 640;
  png.height = 480;
  EXPECT_EQ(fileLine("fr", png), "image/png \u00B7 2 Ko \u00B7 640 \u00D7 480");

  using C = EncryptionRow::Colour;
  const json::object payload{{"v", 1}, {"alg", "x"}, {"dev", "d"}, {"iv", "i"}, {"ct", "c"}};
  auto sealed = [&](api::E2EEState state, bool migrated = false, bool unverified = false) {
    api::Message m = message(1);
    // An empty payload is enough, because encryptionRow looks only at its presence and at
    // migratedBy.
    m.e2ee = api::E2EEPayload{};
    if (migrated) m.e2ee->migratedBy = 7;
    m.e2eeState = state;
    m.e2eeUnverified = unverified;
    return m;
  };
  // Each case names the rule it reaches, and the name is printed on failure. The last case differs
  // from "migrated" only in the unverified flag, which proves that this flag wins over an open
  // state.
  const struct {
    const char* name;
    api::Message m;
    EncryptionRow row;
  } cases[] = {
      {"keys lost", sealed(api::E2EEState::lost), {"lock_reset", C::variant, "msg_info_e2ee_lost"}},
      {"no payload", message(1), {"lock_open", C::error, "msg_info_server"}},
      {"open", sealed(api::E2EEState::open), {"lock", C::green, "msg_info_e2ee"}},
      {"migrated", sealed(api::E2EEState::open, true), {"lock_reset", C::green, "msg_info_e2ee_migrated"}},
      {"not yet open", sealed(api::E2EEState::pending), {"lock_clock", C::variant, "msg_info_e2ee_closed"}},
      {"migrated but unverified", sealed(api::E2EEState::open, true, true), {"lock_open", C::error, "msg_info_server"}},
  };
  for (const auto& c : cases) EXPECT_EQ(encryptionRow(c.m), c.row) << c.name;
  (void)payload;
}

}  // namespace
}  // namespace zunt::widgets
