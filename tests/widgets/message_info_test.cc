// The message information page in a real window on a seeded store (no server: every fetch of
// the receipts fails, which the page reports): the three sections, "…" while the first fetch runs,
// a new fetch when a member's mark moves, someone else's message; pictures in both themes.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "api/models/app_language.h"
#include "tests/state/store_fixture.h"
#include "tests/widgets/message_widgets_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/list_tile.h"
#include "toolkit/screen_theme.h"
#include "widgets/brand.h"
#include "widgets/message_info.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::findByName;
using zunt::testing::runLoopUntil;
namespace json = boost::json;

json::object marked(std::int64_t user, std::int64_t read, std::int64_t delivered) {
  json::object m = memberJson(user);
  m["last_read_message_id"] = read;
  m["last_delivered_message_id"] = delivered;
  return m;
}

class MessageInfoTest : public testing::MessageWidgetsTest {
 protected:
  void SetUp() override {
    MessageWidgetsTest::SetUp();
    // A real token for a message the server does not know: the fetch fails with its error, and
    // the session stays.
    api.token = server.createAccount("alice").token;
    applyTheme(screen_, buildTheme(toolkit::Brightness::light, state::AccentColor::blue, true));
    state->_upsertConversation(
        conversation(1, {memberJson(1), marked(2, 50, 50), marked(3, 10, 60), marked(4, 0, 0)}, "group"));
    state->_upsertMessage(api::Message::fromJson(json::object{
        {"id", 50}, {"conversation_id", 1}, {"sender_id", 1}, {"kind", "text"}, {"text", "Rendez-vous à midi"},
        {"created_at", at(600)}}));
    state->_upsertMessage(api::Message::fromJson(json::object{
        {"id", 51}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", "D'accord"}, {"created_at", at(700)}}));
  }
  void TearDown() override { layers_.close(); }

  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

std::string subtitleOf(Gtk::Widget* tile) {
  auto* t = dynamic_cast<toolkit::ListTile*>(tile);
  if (!t) return "<none>";
  std::string out;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_visible() && l != &t->titleLabel()) out += l->get_text();
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children()) walk(*child);
  };
  walk(*t);
  return out;
}

TEST_F(MessageInfoTest, OwnMessageInAGroup) {
  MessageInfoPage page(*state, 1, 50);
  EXPECT_TRUE(page.loading());
  EXPECT_EQ(subtitleOf(findByName(page, "receipt-2")), "\u2026");
  layers_.show(page, 480, 760);
  ASSERT_NE(findByName(page, "receipts_read"), nullptr);
  ASSERT_NE(findByName(page, "receipts_delivered"), nullptr);
  ASSERT_NE(findByName(page, "receipts_pending"), nullptr);
  EXPECT_NE(findByName(page, "receipts-group-hint"), nullptr);
  EXPECT_NE(findByName(*findByName(page, "receipts_read"), "receipt-2"), nullptr);
  EXPECT_NE(findByName(*findByName(page, "receipts_delivered"), "receipt-3"), nullptr);
  EXPECT_NE(findByName(*findByName(page, "receipts_pending"), "receipt-4"), nullptr);

  // No server here: the fetch fails, the error shows, and the rows say no time was recorded.
  ASSERT_TRUE(runLoopUntil([&] { return !page.loading(); }));
  EXPECT_NE(findByName(page, "message-info-error"), nullptr);
  EXPECT_EQ(subtitleOf(findByName(page, "receipt-2")), "Heure non enregistrée");
  EXPECT_EQ(subtitleOf(findByName(page, "receipt-4")), "");
  EXPECT_EQ(page.fetches(), 1);

  // A member reads it: one more fetch, and no more for a notification that changes nothing.
  state->_upsertConversation(
      conversation(1, {memberJson(1), marked(2, 50, 50), marked(3, 50, 60), marked(4, 0, 0)}, "group"));
  state->notifyListeners();
  ASSERT_TRUE(runLoopUntil([&] { return page.fetches() == 2; }));
  state->notifyListeners();
  zunt::testing::drainLoop();
  EXPECT_EQ(page.fetches(), 2);
  EXPECT_NE(findByName(*findByName(page, "receipts_read"), "receipt-3"), nullptr);
  zunt::testing::settle(*layers_.window);
  zunt::testing::saveScreenshot(*layers_.window, "message-info-light");
  EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
  applyTheme(screen_, buildTheme(toolkit::Brightness::dark, state::AccentColor::blue, true));
  page.refresh();
  zunt::testing::settle(*layers_.window);
  zunt::testing::saveScreenshot(*layers_.window, "message-info-dark");
}

TEST_F(MessageInfoTest, SomeoneElsesMessageAndAMessageThatWent) {
  MessageInfoPage page(*state, 1, 51);
  layers_.show(page, 480, 700);
  EXPECT_FALSE(page.loading());
  EXPECT_EQ(findByName(page, "receipts_read"), nullptr);
  EXPECT_EQ(findByName(page, "receipts_pending"), nullptr);
  EXPECT_EQ(findByName(page, "receipts-group-hint"), nullptr);
  zunt::testing::drainLoop();
  EXPECT_EQ(page.fetches(), 0);
  auto* e2ee = dynamic_cast<toolkit::ListTile*>(findByName(page, "info-e2ee"));
  ASSERT_NE(e2ee, nullptr);
  EXPECT_EQ(e2ee->titleLabel().get_text(), "Chiffré sur le serveur, mais pas de bout en bout");

  MessageInfoPage gone(*state, 1, 999);
  EXPECT_EQ(findByName(gone, "info-sender"), nullptr);
}

}  // namespace
}  // namespace zunt::widgets
