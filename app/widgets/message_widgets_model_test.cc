// What a message bubble shows, without a display: jumbo emoji against the Unicode emoji test file,
// the delivery status, the sender colours, the width limit and the upload's percentage.
#include "widgets/message_widgets_model.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <sstream>

namespace zunt::widgets {
namespace {

namespace json = boost::json;

// "1F469 200D 1F4BB" to UTF-8.
std::string fromCodePoints(const std::string& hex) {
  std::istringstream in(hex);
  std::string out, word;
  // Splitting on white space makes the padding before the file's semicolon harmless. `stoul`
  // throws on a word that does not start as hexadecimal.
  while (in >> word) {
    const auto c = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes up to U+FFFF: 200D becomes E2 80 8D, with four bits in the lead byte and six
      // in each following one.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes above U+FFFF: 1F469 becomes F0 9F 91 A9.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(JumboEmoji, EveryFullyQualifiedSequenceCountsOne) {
  // Needs the Unicode data installed on the machine; without the file the assertion ends this test
  // at once.
  std::ifstream file("/usr/share/unicode/emoji/emoji-test.txt");
  ASSERT_TRUE(file) << "the unicode-data package holds the emoji test file";
  std::string line;
  int checked = 0;
  std::vector<std::string> failures;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto semi = line.find(';');
    // The search starts at the semicolon, so only the status and what follows can match.
    // "unqualified" and "minimally-qualified" do not contain the searched word.
    if (semi == std::string::npos || line.find("fully-qualified", semi) == std::string::npos) continue;
    const std::string emoji = fromCodePoints(line.substr(0, semi));
    ++checked;
    // Failures are collected so that one run covers the whole file and reports the total with the
    // first line.
    if (jumboEmojiCount(emoji) != 1) failures.push_back(line);
    // Three of them, separated by blanks, when they fit in 64 units.
    std::size_t units = 0;
    std::istringstream points(line.substr(0, semi));
    // Counts UTF-16 units, as the limit does. Three copies and two separators fit up to 20 units
    // each (62); at 21 they would make 65 and the triple is skipped.
    for (std::string word; points >> word;) units += std::stoul(word, nullptr, 16) >= 0x10000 ? 2 : 1;
    if (3 * units + 2 <= 64 && jumboEmojiCount(emoji + " " + emoji + "\n" + emoji) != 3) failures.push_back("x3 " + line);
  }
  // Without this floor, a file in which no line matched would pass with nothing checked.
  EXPECT_GT(checked, 3000);
  EXPECT_TRUE(failures.empty()) << failures.size() << " sequences, first: " << (failures.empty() ? "" : failures.front());
}

TEST(JumboEmoji, Cases) {
  struct Case {
    const char* name;
    std::string text;
    int count;
  };
  const std::string sixtyFive = std::string(61, ' ') + "😀" + std::string(2, 'x');
  // The rejected texts fail for different reasons: a letter is no emoji part, a lone digit or hash
  // has no core, a fourth emoji passes the maximum, and a blank text is empty once trimmed.
  const Case cases[] = {
      {"one", "😀", 1},
      {"three separated by blanks", "😀 🎉\t❤️", 3},
      {"three side by side", "😀🎉❤️", 3},
      {"blanks around are trimmed", "  👍  ", 1},
      {"four", "😀 🎉 ❤️ 👍", 0},
      {"an emoji with a letter", "😀a", 0},
      {"an emoji with a word", "😀 ok", 0},
      {"a lone digit", "7", 0},
      {"a lone hash", "#", 0},
      {"a keycap", "7\xEF\xB8\x8F\xE2\x83\xA3", 1},
      {"a flag of two regional indicators", "🇫🇷", 1},
      {"a family joined by zero-width joiners", "👩‍👩‍👧‍👦", 1},
      {"a skin tone", "👍🏽", 1},
      {"a tag sequence", fromCodePoints("1F3F4 E0067 E0062 E0073 E0063 E0074 E007F"), 1},
      {"empty", "", 0},
      {"blank", "   ", 0},
      {"text", "bonjour", 0},
      {"64 units of emoji stay large", std::string(56, ' ') + "😀😀😀" + std::string(4, ' '), 3},
      {"a text of 65 units", "😀😀😀" + std::string(59, ' ') + "a", 0},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since every row shares the same expectation line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jumboEmojiCount(c.text), c.count);
  }
  EXPECT_EQ(jumboEmojiSize(1), 64);
  EXPECT_EQ(jumboEmojiSize(2), 52);
  EXPECT_EQ(jumboEmojiSize(3), 42);
}

api::Message messageOf(json::object fields) {
  json::object m{{"id", 10},        {"conversation_id", 1}, {"sender_id", 1}, {"kind", "text"},
                 {"text", "😀"},     {"created_at", "2026-03-01T10:00:00Z"}};
  // Given fields replace the defaults or add to them before parsing, so a test states only what
  // differs from a plain text message with id 10.
  for (auto& [k, v] : fields) m[k] = v;
  return api::Message::fromJson(m);
}

TEST(JumboEmoji, OnlyPlainTextMessagesAsk) {
  // The unchanged message must pass first; each refusal below then comes from the one field it
  // alters.
  EXPECT_TRUE(jumboCandidate(messageOf({})));
  EXPECT_FALSE(jumboCandidate(messageOf({{"reply_to_id", 3}})));
  EXPECT_FALSE(jumboCandidate(messageOf({{"forwarded", true}})));
  EXPECT_FALSE(jumboCandidate(messageOf({{"attachments", json::array{json::object{{"id", 4}}}}})));
  EXPECT_FALSE(jumboCandidate(messageOf({{"deleted_at", "2026-03-01T10:01:00Z"}})));
  EXPECT_FALSE(jumboCandidate(messageOf({{"kind", "voice"}})));
}

json::object member(std::int64_t user, std::optional<std::int64_t> read, std::optional<std::int64_t> delivered,
                    bool left = false) {
  json::object m{{"user_id", user}, {"username", "u"}, {"display_name", "U"}, {"joined_at", "2026-03-01T09:00:00Z"}};
  // An empty optional leaves the key out, whereas 0 writes a mark of 0, so both forms of "nothing
  // read" can be built.
  if (read) m["last_read_message_id"] = *read;
  if (delivered) m["last_delivered_message_id"] = *delivered;
  if (left) m["left_at"] = "2026-03-01T09:30:00Z";
  return m;
}

TEST(MessageStatusTest, ByMembersMarks) {
  struct Case {
    const char* name;
    std::vector<json::object> members;
    api::SendState send;
    MessageStatus status;
  };
  const auto me = member(1, std::nullopt, std::nullopt);
  // The message has id 10 and is judged as user 1, so marks of 10 and 12 reach it and 9 does not.
  // The pending and failed rows have a member who read it, which shows that the send state wins.
  const Case cases[] = {
      {"read by every other active member", {me, member(2, 10, 10), member(3, 12, 12)}, api::SendState::sent,
       MessageStatus::read},
      {"all delivered, one not read", {me, member(2, 10, 10), member(3, 9, 10)}, api::SendState::sent,
       MessageStatus::delivered},
      {"one not delivered", {me, member(2, 10, 10), member(3, 9, 9)}, api::SendState::sent, MessageStatus::sent},
      {"no marks at all", {me, member(2, std::nullopt, std::nullopt)}, api::SendState::sent, MessageStatus::sent},
      {"a member who left does not count", {me, member(2, 10, 10), member(3, 0, 0, true)}, api::SendState::sent,
       MessageStatus::read},
      {"alone in the chat", {me, member(2, 0, 0, true)}, api::SendState::sent, MessageStatus::sent},
      {"pending", {me, member(2, 10, 10)}, api::SendState::pending, MessageStatus::pending},
      {"failed", {me, member(2, 10, 10)}, api::SendState::failed, MessageStatus::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::array list;
    for (const auto& m : c.members) list.push_back(m);
    const auto conversation = api::Conversation::fromJson(
        json::object{{"id", 1}, {"kind", "group"}, {"created_at", "2026-03-01T09:00:00Z"}, {"members", list}});
    api::Message m = messageOf({});
    // Set on the parsed object, since the JSON built here carries no send state.
    m.sendState = c.send;
    EXPECT_EQ(messageStatus(conversation, m, 1), c.status);
  }
  EXPECT_EQ(statusGlyph(MessageStatus::read).icon, "done_all");
  EXPECT_EQ(statusGlyph(MessageStatus::read).color, kReadTickColor);
  EXPECT_EQ(statusGlyph(MessageStatus::delivered).icon, "done_all");
  EXPECT_DOUBLE_EQ(statusGlyph(MessageStatus::delivered).opacity, 0.7);
  EXPECT_EQ(statusGlyph(MessageStatus::sent).icon, "done");
  EXPECT_EQ(statusGlyph(MessageStatus::pending).icon, "schedule");
  // One pixel under the default size of 15; the failed glyph asked at 18 gives 17 in the same way.
  EXPECT_EQ(statusGlyph(MessageStatus::pending).size, 14);
  EXPECT_EQ(statusGlyph(MessageStatus::failed).icon, "error_outline");
  EXPECT_EQ(statusGlyph(MessageStatus::failed, 18).size, 17);
}

TEST(SenderColor, PaletteByUserIdAndDarkMix) {
  // 0, 11 and 19 select entries 0, 1 and 9, covering both ends of the palette.
  EXPECT_EQ(senderColor(0, false), 0xFFD32F2Fu);
  EXPECT_EQ(senderColor(11, false), 0xFF1976D2u);
  EXPECT_EQ(senderColor(19, false), 0xFF689F38u);
  // Negative ids wrap into the palette: -1 is 9.
  EXPECT_EQ(senderColor(-1, false), 0xFF689F38u);
  // A negative multiple of ten must give entry 0, not 10, which would lie outside the palette; the
  // second modulo ensures it.
  EXPECT_EQ(senderColor(-10, false), 0xFFD32F2Fu);
  // Dark: 40 % toward white, channel by channel (0xD3 -> 0xE5, 0x2F -> 0x82).
  EXPECT_EQ(senderColor(0, true), 0xFFE58282u);
}

TEST(BubbleBox, WidthLimitAndUploadPercent) {
  EXPECT_DOUBLE_EQ(bubbleMaxWidth(700), 520);
  EXPECT_DOUBLE_EQ(bubbleMaxWidth(1400), 520);
  // One pixel below the threshold the 80 % rule still holds: 699 × 0.8 = 559.2. The tolerance is
  // there because 0.8 has no exact double.
  EXPECT_NEAR(bubbleMaxWidth(699), 559.2, 1e-9);
  EXPECT_NEAR(bubbleMaxWidth(400), 320, 1e-9);
  // 42.9 tells the floor from rounding, which would give 43.
  EXPECT_EQ(sendingPercent(0.429), "42 %");
  EXPECT_EQ(sendingPercent(0.29), "29 %");
  EXPECT_EQ(sendingPercent(0), "0 %");
  EXPECT_EQ(sendingPercent(1), "100 %");
  // A fraction above 1 is clamped, so the label stays at 100.
  EXPECT_EQ(sendingPercent(1.7), "100 %");
  // The snow cap's seed: the id alone without a client id.
  api::Message m = messageOf({{"id", 42}});
  EXPECT_EQ(snowCapSeed(m), 42);
  m.clientId = "1700000000000000-12345";
  // Checks the range rather than one hash value: the client id adds 0 to 996 to the message id.
  EXPECT_GE(snowCapSeed(m), 42);
  EXPECT_LT(snowCapSeed(m), 42 + 997);
}

}  // namespace
}  // namespace zunt::widgets
