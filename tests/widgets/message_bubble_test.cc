// The message bubble in a real window on a state seeded by hand (fake clock): one table of named
// cases for what a bubble shows, the footer's room at the end of a text, the failed bar's buttons
// through real clicks, the width limit against the window, and pictures of a one-to-one and a
// group conversation in both themes, with and without wallpaper (saved under
// build/<tree>/screenshots).
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <filesystem>

#include "api/api_exception.h"
#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "tests/state/store_fixture.h"
#include "tests/widgets/message_widgets_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/message_bar.h"
#include "toolkit/screen_theme.h"
#include "widgets/avatar.h"
#include "widgets/brand.h"
#include "widgets/chat_look.h"
#include "widgets/expandable_message_text.h"
#include "widgets/glass_bubble.h"
#include "widgets/message_cards.h"
#include "widgets/reactions_pill.h"
#include "widgets/reaction_bar_widgets.h"
#include "widgets/message_swipe.h"
#include "widgets/message_widgets.h"
#include "widgets/formatters.h"
#include "widgets/theme.h"
#include "widgets/voice_message_view.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::findByName;
using zunt::testing::runLoopUntil;
namespace json = boost::json;
using l10n::tr;

// Builds messages from JSON, seeds a store with conversations and members, and reads back from
// named child widgets what a MessageBubble makes of them. Ticks, stars, send failures and upload
// progress live in the store and are set before the bubble is bound. Clicks, keys and swipes reach
// callbacks that write into the fixture's vectors, and the hover delays are stepped on the
// fixture's clock. Some tests make a new bubble per case; others bind one bubble again and again
// and count how often it rebuilt its widgets.
constexpr std::int64_t kGroup = 1;
constexpr std::int64_t kDirect = 2;

// The marks are message ids, and the ticks compare them with the id of the message shown: for the
// default id 10, marks of 10 and 12 cover it and 9 does not. `left` adds a leaving date, after
// which the member's marks no longer count.
json::object markedMember(std::int64_t user, std::int64_t read, std::int64_t delivered, bool left = false) {
  json::object m = memberJson(user);
  m["last_read_message_id"] = read;
  m["last_delivered_message_id"] = delivered;
  if (left) m["left_at"] = at(1);
  return m;
}

// Packs the colour a widget has in its present state as alpha, red, green and blue, one byte each.
// Channels are rounded and not cut, so 179/255 comes back as 179 (0xB3) despite the floating point
// in between.
std::uint32_t inkOf(Gtk::Widget& widget) {
  const Gdk::RGBA c = widget.get_style_context()->get_color(widget.get_state_flags());
  const auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return (byte(c.get_alpha()) << 24) | (byte(c.get_red()) << 16) | (byte(c.get_green()) << 8) | byte(c.get_blue());
}

// The drawn text of a label without the box that keeps the footer's room.
std::string textOf(Gtk::Widget* widget) {
  auto* label = dynamic_cast<Gtk::Label*>(widget);
  if (label == nullptr) return "<none>";
  std::string text = label->get_text();
  const std::string room = "\uFFFC";
  // Works on bytes. The placeholder takes three in UTF-8, so "Bonjour" with it has 10 bytes and is
  // cut to 7. A placeholder anywhere but at the end is left alone.
  if (text.size() >= room.size() && text.compare(text.size() - room.size(), room.size(), room) == 0)
    text.resize(text.size() - room.size());
  return text;
}

// Every label text under the widget, joined.
std::string labelsOf(Gtk::Widget& widget) {
  std::string out;
  // The line break keeps neighbouring labels apart, so a search cannot match across two of them.
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out += label->get_text() + "\n";
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) out += labelsOf(*child);
  }
  return out;
}

// The absolute size a label's attributes give, in pixels (0 when none).
int sizeOf(Gtk::Label& label) {
  // The label keeps ownership of this list, and it is null when no attributes were set.
  PangoAttrList* list = gtk_label_get_attributes(label.gobj());
  if (list == nullptr) return 0;
  int size = 0;
  // Pango hands out copies here, so both the attributes and the list that links them have to be
  // freed below.
  GSList* attrs = pango_attr_list_get_attributes(list);
  for (GSList* a = attrs; a != nullptr; a = a->next) {
    auto* attr = static_cast<PangoAttribute*>(a->data);
    // The type is checked before the cast, since only size attributes have this layout. Pango
    // counts in 1/1024 units, so 42 px is stored as 43008. If there are several sizes, the last
    // one wins.
    if (attr->klass->type == PANGO_ATTR_ABSOLUTE_SIZE) size = reinterpret_cast<PangoAttrSize*>(attr)->size / PANGO_SCALE;
    pango_attribute_destroy(attr);
  }
  g_slist_free(attrs);
  return size;
}

// Seeds one group and one direct conversation for user 1 and records what the bubble's callbacks
// report. The window, the theme and the records are shared by all cases within a test, so tests
// that loop reset what they use.
class BubbleTest : public testing::MessageWidgetsTest {
 protected:
  void SetUp() override {
    MessageWidgetsTest::SetUp();
    // Members 2 and 3 start with nothing read or delivered. Member 4 has left, so every test of
    // the group includes someone whose marks must be ignored.
    state->_upsertConversation(conversation(
        kGroup, {memberJson(1), markedMember(2, 0, 0), markedMember(3, 0, 0), markedMember(4, 0, 0, true)}, "group"));
    state->_upsertConversation(conversation(kDirect, {memberJson(1), markedMember(2, 0, 0)}));
    useTheme(toolkit::Brightness::light);
  }
  // Also runs after an ASSERT has ended a test early, so no window is left for the next one.
  void TearDown() override { layers_.close(); }

  void useTheme(toolkit::Brightness brightness) {
    brightness_ = brightness;
    applyTheme(screen_, buildTheme(brightness, state::AccentColor::blue, true));
  }
  bool dark() const { return brightness_ == toolkit::Brightness::dark; }
  std::string shade() const { return dark() ? "dark" : "light"; }
  void show(Gtk::Widget& page, int width = 720, int height = 760) { layers_.show(page, width, height); }
  void settle() { zunt::testing::settle(*layers_.window); }

  // Starts from a readable text by user 2 in the group and replaces fields by key.
  api::Message message(json::object fields) {
    json::object m{{"id", 10}, {"conversation_id", kGroup}, {"sender_id", 2}, {"kind", "text"},
                   {"text", "Bonjour"}, {"created_at", at(600)}};
    for (auto& [k, v] : fields) m[k] = v;
    // A case asks for a message without a sender by passing null. The key is then removed, so
    // fromJson() sees no sender at all.
    if (m["sender_id"].is_null()) m.erase("sender_id");
    return api::Message::fromJson(m);
  }
  // An own message held in the store (pending copies under a negative id).
  api::Message held(api::Message m) {
    // The message returned is the one passed in. A case that lets the store change its copy
    // afterwards, as _sendFailed() does, reads it back with findMessage().
    state->_upsertMessage(m);
    return m;
  }
  // at() throws for an unknown id, so a mistake in a test's seeding shows up at once.
  const api::Conversation& conv(std::int64_t id) { return state->conversations.at(id); }

  // The callbacks capture the fixture, so a bubble must not outlive the test; here bubbles are
  // locals of the test body. Picking a reaction is accepted and not recorded.
  MessageBubbleActions recording() {
    MessageBubbleActions actions;
    actions.onActions = [this](const api::Message& m) { opened.push_back(m.id); };
    actions.onReact = [this](const api::Message&, const std::string& e) { reacted.push_back(e); };
    actions.onReply = [this](const api::Message& m) { replied.push_back(m.id); };
    actions.onPickReaction = [](const api::Message&) {};
    actions.onSwipe = [this](const api::Message&, state::SwipeAction a) { swiped.push_back(a); };
    actions.showUserProfile = [this](std::int64_t id) { profiles.push_back(id); };
    actions.openStorageSettings = [this] { ++storagePages; };
    actions.openHelpArticle = [this](const std::string& article) { articles.push_back(article); };
    return actions;
  }

  std::vector<std::int64_t> opened, replied, profiles;
  std::vector<std::string> reacted, articles;
  std::vector<state::SwipeAction> swiped;
  int storagePages = 0;
  toolkit::ScreenTheme screen_;
  toolkit::Brightness brightness_ = toolkit::Brightness::light;
  // Declared last and so destroyed first, before the theme and the records that the shown widgets
  // refer to.
  zunt::testing::RootLayers layers_;
};

// What one bubble shows, case by case, each in a real window.
TEST_F(BubbleTest, WhatABubbleShows) {
  // Two kinds of failure: an API error whose code leads to the storage page, and a plain error
  // that leaves the generic text.
  auto storageFull = std::make_exception_ptr(api::ApiException(403, "storage_full", "quota"));
  auto plainFailure = std::make_exception_ptr(std::runtime_error("réseau"));
  // The quoted message for the reply cases. Id 5 is stored here, while id 999 is never stored,
  // which gives the case with an unknown quote.
  state->_upsertMessage(message({{"id", 5}, {"sender_id", 3}, {"text", "le message cité"}}));

  // make() runs before the bubble exists, so it may also prepare the store; check() runs once the
  // bubble has been laid out in its window.
  struct Case {
    const char* name;
    std::function<api::Message()> make;
    std::int64_t conversation = kGroup;
    bool startsRun = true;
    std::function<void(MessageBubble&)> check;
  };
  // Throws because ASSERT cannot be used in a lambda that returns a value. The exception ends the
  // whole table, not just the one case.
  const auto statusOf = [](MessageBubble& b) -> toolkit::Icon& {
    auto* icon = dynamic_cast<toolkit::Icon*>(findByName(b, "message-status"));
    if (icon == nullptr) throw std::runtime_error("no status icon");
    return *icon;
  };
  // Replaces the conversation with one that has exactly these members. The kind follows from the
  // id, so a case cannot turn the group into a direct chat by mistake.
  const auto mark = [this](std::int64_t conversationId, std::vector<json::object> members) {
    state->_upsertConversation(conversation(conversationId, std::move(members), conversationId == kGroup ? "group" : "direct"));
  };
  const std::vector<Case> cases = {
      {"read by every other active member: the light blue double tick",
       [&] {
         // Message 10 is covered by the marks 10 and 12. Member 4 stands at 0 but has left, and so
         // does not hold the tick back.
         mark(kGroup, {memberJson(1), markedMember(2, 10, 10), markedMember(3, 12, 12), markedMember(4, 0, 0, true)});
         return message({{"sender_id", 1}});
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(statusOf(b).iconName(), "done_all");
         // Only the colour is compared; the mask leaves the alpha out on both sides.
         EXPECT_EQ(inkOf(statusOf(b)) & 0xFFFFFF, kReadTickColor & 0xFFFFFF);
       }},
      {"all delivered, one not read: the double tick at 70 %",
       [&] {
         // Member 3 has received message 10 but read only up to 9, one short of the read tick.
         mark(kGroup, {memberJson(1), markedMember(2, 10, 10), markedMember(3, 9, 10)});
         return message({{"sender_id", 1}});
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(statusOf(b).iconName(), "done_all");
         // The top byte is the alpha: 0xB3 is 179, and 179 / 255 is about 0.70.
         EXPECT_EQ(inkOf(statusOf(b)) >> 24, 0xB3u);
       }},
      {"one not delivered: the single tick",
       [&] {
         // Both of member 3's marks stop at 9, so message 10 has not reached everyone and the
         // double tick is withheld.
         mark(kGroup, {memberJson(1), markedMember(2, 10, 10), markedMember(3, 9, 9)});
         return message({{"sender_id", 1}});
       },
       kGroup, true, [&](MessageBubble& b) { EXPECT_EQ(statusOf(b).iconName(), "done"); }},
      {"alone in the chat: the single tick",
       [&] {
         // The only other member has left, so nobody remains to receive the message. "Everyone has
         // read it" would hold for an empty group, yet the single tick must stay.
         mark(kGroup, {memberJson(1), markedMember(2, 10, 10, true)});
         return message({{"sender_id", 1}});
       },
       kGroup, true, [&](MessageBubble& b) { EXPECT_EQ(statusOf(b).iconName(), "done"); }},
      {"pending: a clock",
       [&] {
         auto m = message({{"id", -1}, {"sender_id", 1}, {"client_id", "p1"}});
         m.sendState = api::SendState::pending;
         return m;
       },
       kGroup, true, [&](MessageBubble& b) { EXPECT_EQ(statusOf(b).iconName(), "schedule"); }},
      {"others' messages have no status",
       [&] { return message({}); }, kGroup, true,
       [&](MessageBubble& b) { EXPECT_EQ(findByName(b, "message-status"), nullptr); }},
      {"unreadable, failed",
       [&] {
         auto m = state::testing::sealed(11, kGroup, 2);
         m.e2eeState = api::E2EEState::failed;
         return m;
       },
       kGroup, true,
       [&](MessageBubble& b) { EXPECT_EQ(textOf(findByName(b, "footed-text")), "🔒 Message illisible"); }},
      {"unreadable, their keys changed",
       [&] {
         auto m = state::testing::sealed(11, kGroup, 2);
         m.e2eeState = api::E2EEState::lost;
         // Naming the member whose keys changed selects the text with that name. The next case
         // leaves this unset and gets the text about one's own keys.
         m.e2eeLostBy = 3;
         return m;
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "footed-text")), "🔒 Illisible : les clés d'U3 ont changé");
       }},
      {"unreadable, my keys replaced",
       [&] {
         auto m = state::testing::sealed(11, kGroup, 2);
         m.e2eeState = api::E2EEState::lost;
         return m;
       },
       kGroup, true,
       [&](MessageBubble& b) { EXPECT_EQ(textOf(findByName(b, "footed-text")), "🔒 Illisible : vos clés ont changé"); }},
      {"unreadable, waiting for the key",
       [&] { return state::testing::sealed(11, kGroup, 2); }, kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "footed-text")), "🔒 En attente de la clé de chiffrement…");
         // The notice goes into "footed-text"; the widget for ordinary message text is not built
         // at all.
         EXPECT_EQ(findByName(b, "message-text"), nullptr);
       }},
      {"a reply whose quoted message is held",
       [&] { return message({{"reply_to_id", 5}, {"sender_id", 1}}); }, kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "quote-author")), "U3");
         EXPECT_EQ(textOf(findByName(b, "quote-preview")), "le message cité");
       }},
      {"a reply whose quoted message is not held: … and no preview",
       [&] { return message({{"reply_to_id", 999}}); }, kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "quote-author")), "…");
         // The preview widget exists but is hidden, as findByName() finds hidden widgets too.
         EXPECT_FALSE(findByName(b, "quote-preview")->get_visible());
       }},
      {"a deleted message: italic, no edited mark, no actions, hover bar or swipe",
       [&] { return message({{"deleted_at", at(601)}, {"edited_at", at(600)}, {"text", ""}}); }, kGroup, true,
       [&](MessageBubble& b) {
         auto* text = dynamic_cast<Gtk::Label*>(findByName(b, "footed-text"));
         ASSERT_NE(text, nullptr);
         EXPECT_EQ(textOf(text), "Message supprimé");
         // get_text() has no tags, so the italics can be seen only in get_label(), which still
         // holds the markup.
         EXPECT_NE(std::string(text->get_label()).find("<i>"), std::string::npos);
         // The exact match also shows that the edited mark is missing, although the message
         // carries an edited_at.
         EXPECT_EQ(textOf(findByName(b, "message-time")), formatTime(*api::parseIsoTime(at(600))));
         EXPECT_FALSE(b.hasActions());
         EXPECT_FALSE(b.hover()->enabled());
         // Plays a whole swipe by hand. The row must not move at all, and letting go must report
         // nothing.
         b.swipe()->_start();
         b.swipe()->_update(100);
         EXPECT_EQ(b.swipe()->shift(), 0);
         b.swipe()->_end();
         EXPECT_TRUE(swiped.empty());
         zunt::testing::clickAt(*b.bubble(), 20, 10, GDK_BUTTON_SECONDARY);
         EXPECT_TRUE(opened.empty());
       }},
      {"an edited message says so",
       [&] { return message({{"edited_at", at(601)}}); }, kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "message-time")), "modifié · " + formatTime(*api::parseIsoTime(at(600))));
         EXPECT_TRUE(b.hover()->enabled());
         b.swipe()->_start();
         b.swipe()->_update(100);
         // The same movement of 100 that left a deleted message in place now carries the row past
         // 64.
         EXPECT_GT(b.swipe()->shift(), 64);
         b.swipe()->_end();
         // The action is reported when the swipe ends, not while the row is moving.
         EXPECT_EQ(swiped, std::vector<state::SwipeAction>{state::SwipeAction::reply});
         zunt::testing::clickAt(*b.bubble(), 20, 10, GDK_BUTTON_SECONDARY);
         EXPECT_EQ(opened, std::vector<std::int64_t>{10});
         // From the keyboard: the bubble takes the focus and its menu key opens the actions.
         b.grab_focus();
         zunt::testing::pressKey(b, GDK_KEY_Menu);
         EXPECT_EQ(opened, (std::vector<std::int64_t>{10, 10}));
         // The hover bar opens after 350 ms on the bubble; its reply button closes it first.
         b.hover()->_enter();
         // Time passes here only through advance(), so 349 ms and then 1 ms more test both sides
         // of the delay exactly.
         clock.advance(std::chrono::milliseconds(349));
         EXPECT_FALSE(b.hover()->showing());
         clock.advance(std::chrono::milliseconds(1));
         // Lets the bar be laid out before its button is looked up.
         settle();
         ASSERT_TRUE(b.hover()->showing());
         auto* reply = dynamic_cast<Gtk::Button*>(findByName(*b.hover()->bar(), "reaction-reply"));
         ASSERT_NE(reply, nullptr);
         reply->clicked();
         EXPECT_EQ(replied, std::vector<std::int64_t>{10});
         EXPECT_FALSE(b.hover()->showing());
         // Leaving closes it 250 ms later.
         b.hover()->_enter();
         clock.advance(std::chrono::milliseconds(350));
         b.hover()->_leave();
         clock.advance(std::chrono::milliseconds(249));
         EXPECT_TRUE(b.hover()->showing());
         clock.advance(std::chrono::milliseconds(1));
         EXPECT_FALSE(b.hover()->showing());
       }},
      {"the first of a run in a group: name in its colour, avatar, tail, 6 px above",
       [&] { return message({}); }, kGroup, true,
       [&](MessageBubble& b) {
         auto* name = findByName(b, "message-sender");
         ASSERT_NE(name, nullptr);
         EXPECT_EQ(textOf(name), "U2");
         // Computed with the fixture's present theme, since sender colours differ between light
         // and dark.
         EXPECT_EQ(inkOf(*name), senderColor(2, dark()));
         ASSERT_NE(findByName(b, "message-avatar"), nullptr);
         EXPECT_TRUE(b.bubble()->shape().tail);
         EXPECT_EQ(b.get_child()->get_margin_top(), 6);
         zunt::testing::clickAt(*findByName(b, "message-avatar"), 16, 16);
         EXPECT_EQ(profiles, std::vector<std::int64_t>{2});
       }},
      {"a peer's name and text are plain text, never markup",
       [&] {
         json::object odd = memberJson(3);
         odd["display_name"] = "<i>Zoé</i> & co";
         mark(kGroup, {memberJson(1), markedMember(2, 0, 0), odd});
         return message({{"sender_id", 3}, {"text", "<b>gras</b> &amp; <a href='x'>lien</a>"}});
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "message-sender")), "<i>Zoé</i> & co");
         // Read as markup, the tags would vanish and "&amp;" would become "&"; here every
         // character has to survive.
         EXPECT_EQ(textOf(findByName(b, "message-text")), "<b>gras</b> &amp; <a href='x'>lien</a>");
       }},
      {"the second of a run: no name, a 32 px blank column, no tail, 1 px above",
       [&] { return message({}); }, kGroup, false,
       [&](MessageBubble& b) {
         EXPECT_EQ(findByName(b, "message-sender"), nullptr);
         EXPECT_EQ(findByName(b, "message-avatar"), nullptr);
         Gtk::Widget* blank = findByName(b, "message-avatar-blank");
         ASSERT_NE(blank, nullptr);
         // The blank keeps the width of the avatar column, so later bubbles of a run line up with
         // the first.
         EXPECT_EQ(blank->get_allocated_width(), 32);
         EXPECT_FALSE(b.bubble()->shape().tail);
         EXPECT_EQ(b.get_child()->get_margin_top(), 1);
       }},
      {"one-to-one: no avatar column, no name",
       [&] { return message({{"conversation_id", kDirect}}); }, kDirect, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(findByName(b, "message-sender"), nullptr);
         EXPECT_EQ(findByName(b, "message-avatar"), nullptr);
         // Not even the blank column is there, so the bubbles of a direct chat start at the edge
         // of the row.
         EXPECT_EQ(findByName(b, "message-avatar-blank"), nullptr);
       }},
      {"failed for storage_full with a kept body: free space, retry, help, discard",
       [&] {
         auto m = held(message({{"id", -7}, {"sender_id", 1}, {"client_id", "f1"}}));
         // A retry needs the request body. It is kept under the client id, and having it here is
         // what makes the retry button appear.
         state->_pendingBodies["f1"] = json::object{{"client_id", "f1"}};
         state->_sendFailed(m, storageFull);
         // Read from the store again, because the failure was recorded there and not in the local
         // copy.
         return *state->findMessage(kGroup, -7);
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(statusOf(b).iconName(), "error_outline");
         ASSERT_NE(findByName(b, "failed-bar"), nullptr);
         EXPECT_NE(findByName(b, "failed-free-space"), nullptr);
         EXPECT_NE(findByName(b, "failed-retry"), nullptr);
         zunt::testing::clickAt(*findByName(b, "failed-free-space"), 10, 10);
         EXPECT_EQ(storagePages, 1);
         zunt::testing::clickAt(*findByName(b, "failed-help"), 8, 8);
         EXPECT_EQ(articles, std::vector<std::string>{"send_failed"});
         // Discarded at once, without a question.
         zunt::testing::clickAt(*findByName(b, "failed-discard"), 8, 8);
         // Discarding takes the message out of the store, which is why this click comes after all
         // the others.
         EXPECT_EQ(state->findMessage(kGroup, -7), nullptr);
       }},
      {"failed for another reason, nothing kept: the generic text, no retry",
       [&] {
         auto m = held(message({{"id", -8}, {"sender_id", 1}, {"client_id", "f2"}}));
         // No body was kept for "f2" and the error has no API code, so neither retry nor free
         // space can be offered.
         state->_sendFailed(m, plainFailure);
         return *state->findMessage(kGroup, -8);
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "failed-text")), "Échec de l'envoi");
         EXPECT_EQ(findByName(b, "failed-free-space"), nullptr);
         EXPECT_EQ(findByName(b, "failed-retry"), nullptr);
         EXPECT_NE(findByName(b, "failed-discard"), nullptr);
       }},
      {"uploading at 0.429: Envoi… and 42 %",
       [&] {
         // Progress is found through the client id, so the key must equal the one in the message
         // below. The fraction is cut and not rounded: 42.9 is shown as 42 %.
         state->_sendProgress["u1"] = {0.429, false};
         auto m = message({{"id", -9}, {"sender_id", 1}, {"client_id", "u1"}, {"kind", "file"}, {"text", ""}});
         m.sendState = api::SendState::pending;
         return m;
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_EQ(textOf(findByName(b, "sending-label")), "Envoi…");
         EXPECT_EQ(textOf(findByName(b, "sending-percent")), "42 %");
       }},
      {"waiting in the pacer: send_waiting under the row",
       [&] {
         auto m = message({{"id", -10}, {"sender_id", 1}, {"client_id", "w1"}});
         m.sendState = api::SendState::pending;
         m.sendWaiting = true;
         return m;
       },
       kGroup, true,
       [&](MessageBubble& b) { EXPECT_EQ(textOf(findByName(b, "send-waiting")), tr("send_waiting")); }},
      {"three emoji: large, without a bubble",
       [&] { return message({{"text", "😀 🎉 ❤️"}, {"sender_id", 1}}); }, kGroup, true,
       [&](MessageBubble& b) {
         // Emoji are counted as a person sees them: the heart is two code points and the spaces do
         // not count, which makes three. Without a bubble, bubble() is null, so callers must check
         // it.
         EXPECT_EQ(b.jumboCount(), 3);
         EXPECT_EQ(b.bubble(), nullptr);
         auto* emoji = dynamic_cast<Gtk::Label*>(findByName(b, "jumbo-text"));
         ASSERT_NE(emoji, nullptr);
         EXPECT_EQ(sizeOf(*emoji), 42);
         EXPECT_NE(findByName(b, "message-status"), nullptr);
       }},
      {"one emoji: 64 px",
       [&] { return message({{"text", " 👍 "}}); }, kGroup, true,
       [&](MessageBubble& b) {
         auto* emoji = dynamic_cast<Gtk::Label*>(findByName(b, "jumbo-text"));
         ASSERT_NE(emoji, nullptr);
         EXPECT_EQ(sizeOf(*emoji), 64);
         // The spaces around the emoji are dropped, so they neither prevent the large form nor
         // appear in it.
         EXPECT_EQ(textOf(emoji), "👍");
       }},
      {"starred and disappearing: the star and the timer with its date",
       [&] {
         state->starredIds = {10};
         return message({{"expires_at", at(3000)}});
       },
       kGroup, true,
       [&](MessageBubble& b) {
         EXPECT_NE(findByName(b, "msg-starred"), nullptr);
         Gtk::Widget* timer = findByName(b, "msg-ephemeral");
         ASSERT_NE(timer, nullptr);
         EXPECT_EQ(std::string(timer->get_tooltip_text()),
                   "Effacé le " + formatShort(*api::parseIsoTime(at(3000))));
         // The store is not reset between cases and later ones use id 10 again, so the star has to
         // be taken back here.
         state->starredIds.clear();
       }},
      {"emoji in a reply: a normal bubble",
       [&] { return message({{"text", "😀"}, {"reply_to_id", 5}}); }, kGroup, true,
       [&](MessageBubble& b) {
         // The quote needs a bubble to sit in, so a reply counts as no large emoji whatever its
         // text.
         EXPECT_EQ(b.jumboCount(), 0);
         EXPECT_NE(b.bubble(), nullptr);
       }},
      {"a voice message without text carries the footer in its player",
       [&] {
         return message({{"kind", "voice"},
                          {"text", ""},
                          {"attachments", json::array{json::object{{"id", 77}, {"mime", "audio/ogg"},
                                                                   {"duration_ms", 5000}}}}});
       },
       kGroup, true,
       [&](MessageBubble& b) {
         Gtk::Widget* voice = findByName(b, "voice-77");
         ASSERT_NE(voice, nullptr);
         // Searches inside the player and not in the whole bubble, so a footer placed next to the
         // player would not pass.
         EXPECT_NE(findByName(*voice, "message-footer"), nullptr);
         EXPECT_TRUE(dynamic_cast<VoiceMessageView*>(voice)->unplayed());
       }},
      {"reactions: the pill under the bubble",
       [&] {
         return message({{"reactions", json::array{json::object{{"emoji", "👍"}, {"user_ids", json::array{2, 3}}},
                                                   json::object{{"emoji", "❤️"}, {"user_ids", json::array{1}}}}}});
       },
       kGroup, true,
       [&](MessageBubble& b) {
         auto* pill = findByName(b, "reactions-pill");
         ASSERT_NE(pill, nullptr);
         // Two users on the first emoji and one on the second make 3 in all.
         EXPECT_NE(labelsOf(*pill).find("3"), std::string::npos);
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The records belong to the fixture and would otherwise still hold the clicks of the case
    // before.
    opened.clear();
    replied.clear();
    swiped.clear();
    profiles.clear();
    articles.clear();
    storagePages = 0;
    // Restores the marks a previous case may have changed. It has to come before make(), which may
    // set its own.
    mark(kGroup, {memberJson(1), markedMember(2, 0, 0), markedMember(3, 0, 0), markedMember(4, 0, 0, true)});
    // Made before the bubble's input is put together, because conv() below must see the members
    // that make() has stored.
    const api::Message m = c.make();
    Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
    page.get_style_context()->add_class("background");
    MessageBubble bubble(*state, MessageBubbleInput{m, conv(c.conversation), c.startsRun, std::nullopt}, recording());
    page.pack_start(bubble, Gtk::PACK_SHRINK);
    show(page, 720, 400);
    settle();
    // An ASSERT inside a check leaves that check alone, so the window below is still closed and
    // the next case runs.
    c.check(bubble);
    layers_.close();
  }
}


// The footer sits on the last line while it fits there; one word more puts it on a line of its
// own. The room it keeps grows with the chat text size and always covers the drawn footer.
TEST_F(BubbleTest, FooterKeepsItsRoomAtTheEndOfTheText) {
  for (double factor : {1.0, 1.3}) {
    SCOPED_TRACE(factor);
    Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
    page.get_style_context()->add_class("background");
    // Made without a message; bind() supplies one per round, so the same widget is measured with a
    // growing text.
    MessageBubble bubble(*state, recording());
    ChatTextScale scale(bubble, factor);
    page.pack_start(scale, Gtk::PACK_SHRINK);
    show(page, 720, 400);
    std::optional<int> sharedAt, aloneAt;
    int sharedLines = 0;
    // Adds one word per round and stops as soon as the footer stands alone. The limit of 80 ends
    // the loop if that never happens.
    for (int words = 1; words <= 80 && !aloneAt; ++words) {
      std::string text = "mot";
      for (int i = 1; i < words; ++i) text += " mot";
      api::Message m = message({{"conversation_id", kDirect}, {"sender_id", 1}, {"text", text}});
      bubble.bind(MessageBubbleInput{m, conv(kDirect), true, std::nullopt});
      settle();
      auto* label = dynamic_cast<Gtk::Label*>(findByName(bubble, "message-text"));
      ASSERT_NE(label, nullptr);
      auto layout = label->get_layout();
      const int lines = layout->get_line_count();
      // Pango gives the start of a line as a byte index. The placeholder for the footer comes
      // right after the text, so for "mot mot" it sits at byte 7, and a last line that starts at 7
      // holds nothing else.
      const int lastStart = layout->get_line(lines - 1)->get_start_index();
      if (lastStart == static_cast<int>(text.size())) {
        aloneAt = words;
        // Exactly one line more than in the round before, so the extra line comes from the footer
        // and not from the added word wrapping.
        EXPECT_EQ(lines, sharedLines + 1);
      } else {
        sharedAt = words;
        sharedLines = lines;
      }
    }
    // Both values must have been seen before they are dereferenced: a length at which the footer
    // shared the last line, and one at which it did not.
    ASSERT_TRUE(aloneAt.has_value());
    ASSERT_TRUE(sharedAt.has_value());
    EXPECT_EQ(*sharedAt + 1, *aloneAt);

    // The drawn footer fits in the room kept for it.
    Gtk::Widget* footer = findByName(bubble, "message-footer");
    ASSERT_NE(footer, nullptr);
    const FooterRoom room = footerRoom(bubble, footerText(bubble.input()->message), factor, true, false, false);
    // The room is an upper bound. A footer wider than it would be drawn over the end of the text.
    EXPECT_LE(footer->get_allocated_width(), room.width);
    // At factor 1.0 both sides are the same, so this allows equality; the stricter comparison
    // below applies only to the larger text.
    EXPECT_GE(room.width, footerRoom(bubble, footerText(bubble.input()->message), 1.0, true, false, false).width);
    if (factor > 1) {
      EXPECT_GT(room.width, footerRoom(bubble, footerText(bubble.input()->message), 1.0, true, false, false).width);
      EXPECT_GT(room.height, footerRoom(bubble, footerText(bubble.input()->message), 1.0, true, false, false).height);
    }
    layers_.close();
  }
}

// The bubble's width limit follows the window: 520 px from 700 px on, 80 % below.
TEST_F(BubbleTest, WidthLimitFollowsTheWindow) {
  std::string text;
  // 660 characters, enough for the bubble to reach its limit in the widest window tried.
  for (int i = 0; i < 60; ++i) text += "longuement ";
  // The limit does not simply shrink with the window: 80 % of 699 is 559.2, which is more than the
  // fixed 520 one pixel later.
  for (const auto& [window, limit] : {std::pair{700, 520.0}, std::pair{699, 559.2}, std::pair{1100, 520.0}}) {
    SCOPED_TRACE(window);
    Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
    MessageBubble bubble(*state,
                         MessageBubbleInput{message({{"conversation_id", kDirect}, {"text", text}}), conv(kDirect), true,
                                            std::nullopt},
                         recording());
    page.pack_start(bubble, Gtk::PACK_SHRINK);
    show(page, window, 500);
    settle();
    EXPECT_DOUBLE_EQ(bubble.widthLimit(), limit);
    ASSERT_NE(bubble.bubble(), nullptr);
    // Allocations are whole pixels, so a limit of 559.2 can be met only to within one.
    EXPECT_NEAR(bubble.bubble()->get_allocated_width(), limit, 1.0);
    layers_.close();
  }
}

// Pictures of a one-to-one and a group conversation in both themes, with and without wallpaper.
TEST_F(BubbleTest, PicturesOfConversations) {
  std::string wallpaper;
  BlocksState look;
  // Reads the string by reference, so assigning to `wallpaper` in the loop below is enough to
  // change what the next backdrop shows. The string is declared first and outlives the look.
  look.shownWallpaper = [&wallpaper] { return wallpaper; };
  // Seeded once: a quoted message, a starred one, a failed and an uploading own message.
  state->_upsertMessage(message({{"id", 5}, {"sender_id", 3}, {"text", "On part à quelle heure demain ?"}}));
  state->starredIds = {21};
  const auto failed = held(message({{"id", -30}, {"sender_id", 1}, {"client_id", "pf"}, {"text", "Photo du col"},
                                    {"conversation_id", kDirect}, {"created_at", at(640)}}));
  // An empty body is still a kept body.
  state->_pendingBodies["pf"] = json::object{};
  state->_sendFailed(failed, std::make_exception_ptr(api::ApiException(403, "storage_full", "quota")));
  // "up" is the client id of the row with id -31 below, which therefore shows its upload at 42 %.
  state->_sendProgress["up"] = {0.429, false};

  // The conversation id is filled in by the loop, and so is the time where a row gives none.
  // startsRun is set by hand: it is false where the row before has the same sender.
  struct Row {
    json::object fields;
    bool startsRun;
  };
  // Covers a star (21), an edit with a reaction (22), a quote (23), large emoji (24), a deletion
  // (25), a forwarded message that disappears (26) and a voice message (27).
  const std::vector<Row> groupRows = {
      {{{"id", 20}, {"sender_id", 2}, {"text", "Salut tout le monde ! Qui vient samedi ?"}}, true},
      {{{"id", 21}, {"sender_id", 2}, {"text", "Départ prévu à 8 h devant la gare, voir https://example.org/plan"}}, false},
      {{{"id", 22}, {"sender_id", 3}, {"text", "Moi ! 🙋"}, {"edited_at", at(603)},
        {"reactions", json::array{json::object{{"emoji", "👍"}, {"user_ids", json::array{1, 2}}}}}}, true},
      {{{"id", 23}, {"sender_id", 1}, {"text", "Je viens aussi, je prends la voiture."}, {"reply_to_id", 5}}, true},
      {{{"id", 24}, {"sender_id", 1}, {"text", "😀 🎉 ❤️"}}, false},
      {{{"id", 25}, {"sender_id", 3}, {"text", ""}, {"deleted_at", at(605)}}, true},
      {{{"id", 26}, {"sender_id", 2}, {"text", "Transféré depuis l'autre groupe"}, {"forwarded", true},
        {"expires_at", at(6000)}}, true},
      {{{"id", 27}, {"sender_id", 2}, {"kind", "voice"}, {"text", ""},
        {"attachments", json::array{json::object{{"id", 70}, {"mime", "audio/ogg"}, {"duration_ms", 14000}}}}}, false},
  };
  const std::vector<Row> directRows = {
      {{{"id", 40}, {"sender_id", 2}, {"text", "Tu as reçu le devis ?"}}, true},
      {{{"id", 41}, {"sender_id", 1}, {"text", "Oui, je te l'envoie."}}, true},
      {{{"id", 42}, {"sender_id", 1}, {"kind", "file"}, {"text", ""},
        {"attachments", json::array{json::object{{"id", 71}, {"mime", "application/pdf"}, {"name", "devis-2026.pdf"},
                                                 {"size", 482133}}}}}, false},
      {{{"id", -31}, {"sender_id", 1}, {"client_id", "up"}, {"kind", "file"}, {"text", ""},
        {"attachments", json::array{json::object{{"id", 72}, {"mime", "image/jpeg"}, {"name", "col.jpg"}, {"size", 2400000}}}}},
       false},
      {{{"id", 43}, {"sender_id", 2}, {"text", "👍"}}, true},
  };

  // Two themes, two wallpaper settings and two conversations give eight pictures, and the file
  // name carries all three choices.
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    for (const char* paper : {"", "bokeh"}) {
      wallpaper = paper;
      for (const bool group : {true, false}) {
        const std::int64_t id = group ? kGroup : kDirect;
        // The marks are chosen to show different ticks. In the group, message 23 is read by both
        // members, while 24 is read by one and delivered to the other. In the direct chat, 41 is
        // read and 42 only delivered.
        state->_upsertConversation(conversation(
            id, group ? std::vector<json::object>{memberJson(1), markedMember(2, 24, 24), markedMember(3, 23, 24)}
                      : std::vector<json::object>{memberJson(1), markedMember(2, 41, 42)},
            group ? "group" : "direct"));
        Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
        column.set_margin_top(8);
        DayChip day(*api::parseIsoTime(at(600)), !wallpaper.empty());
        column.pack_start(day, Gtk::PACK_SHRINK);
        // Held by pointer, so a bubble keeps its address, which the column refers to, while the
        // vector grows.
        std::vector<std::unique_ptr<MessageBubble>> bubbles;
        for (const Row& row : group ? groupRows : directRows) {
          // A copy, as the same rows are used again in the other themes and wallpapers.
          json::object fields = row.fields;
          fields["conversation_id"] = id;
          // Uses the number of bubbles so far, so later rows get later times: 600 for the first,
          // 601 for the second.
          if (!fields.contains("created_at")) fields["created_at"] = at(600 + static_cast<int>(bubbles.size()));
          api::Message m = message(fields);
          // Negative ids mark messages not yet sent; without the pending state, the upload row
          // would look like a sent one.
          if (m.id < 0) m.sendState = api::SendState::pending;
          bubbles.push_back(std::make_unique<MessageBubble>(
              *state, MessageBubbleInput{m, conv(id), row.startsRun, std::nullopt}, recording()));
          column.pack_start(*bubbles.back(), Gtk::PACK_SHRINK);
        }
        if (!group) {
          // Taken from the store and not from a row, because the failure and its cause were
          // recorded there.
          bubbles.push_back(std::make_unique<MessageBubble>(
              *state, MessageBubbleInput{*state->findMessage(kDirect, -30), conv(id), true, std::nullopt}, recording()));
          column.pack_start(*bubbles.back(), Gtk::PACK_SHRINK);
        }
        Gtk::ScrolledWindow scroll;
        // Without horizontal scrolling the column gets the width of the window, so long texts have
        // to wrap.
        scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroll.add(column);
        BackdropGroup glass(scroll);
        // Keeps a pointer to the look, which is declared outside the loops and stays valid for
        // every backdrop.
        ChatBackdrop backdrop(true, glass, &look);
        show(backdrop, 640, group ? 900 : 640);
        // The wallpaper arrives some time after the window opens. Without this wait the picture
        // could be taken before it is there.
        if (!wallpaper.empty()) ASSERT_TRUE(runLoopUntil([&] { return !backdrop.picture().frameSource().empty(); }));
        settle();
        zunt::testing::saveScreenshot(*layers_.window, std::string("bubbles-") + (group ? "group-" : "direct-") + shade() +
                                                           (wallpaper.empty() ? "" : "-wallpaper"));
        const auto findings = zunt::testing::accessibilityFindings(*layers_.window);
        // gtest evaluates a streamed message only on failure, so the list is put together only
        // when there is something to report.
        EXPECT_TRUE(findings.empty()) << [&] {
          std::string all;
          for (const auto& f : findings) all += f + "\n";
          return all;
        }();
        // Closed while the column, the bubbles and the scroller of this pass are still alive.
        layers_.close();
      }
    }
  }
}

// Rows choose their view by the service test; a bubble's revision follows what it reads.
TEST_F(BubbleTest, RowViewsAndRevisions) {
  struct Case {
    const char* name;
    json::object fields;
    // Gives the message an opened end-to-end payload, as a message written by a member would have.
    bool sealedBySender;
    MessageView view;
  };
  // The same event text is used with and without a sender, so the text alone cannot be what
  // selects the view.
  const std::string event = R"({"event":"members_added","user_ids":[3]})";
  const std::string alert =
      R"({"event":"admin_alert","kind":"info","state":"info","texts":{"fr":{"title":"T","body":"B"}}})";
  const Case cases[] = {
      {"a text", {}, false, MessageView::bubble},
      {"the service's group event", {{"kind", "system"}, {"text", event}, {"sender_id", nullptr}}, false,
       MessageView::system},
      {"a member's sealed event is an ordinary bubble", {{"kind", "system"}, {"text", event}}, true,
       MessageView::bubble},
      {"the service's alert", {{"kind", "alert"}, {"text", alert}, {"sender_id", nullptr}}, false,
       MessageView::alert},
      {"a member's alert is an ordinary bubble", {{"kind", "alert"}, {"text", alert}}, true, MessageView::bubble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::Message m = message(c.fields);
    if (c.sealedBySender) {
      m.e2ee = api::E2EEPayload{};
      m.e2eeState = api::E2EEState::open;
    }
    EXPECT_EQ(messageViewOf(*state, m), c.view);
  }

  // The revision moves with the message, its ticks, its star and its upload; not otherwise.
  api::Message own = message({{"id", 50}, {"sender_id", 1}, {"client_id", "r1"}});
  // Captures the message by reference, so the changes made to it below are seen by the next call.
  const auto revision = [&] { return bubbleRevision(*state, own, conv(kGroup), true); };
  const std::uint64_t first = revision();
  // Asking twice without a change must give the same number, or rows would be refreshed for
  // nothing.
  EXPECT_EQ(revision(), first);
  EXPECT_NE(bubbleRevision(*state, own, conv(kGroup), false), first);
  // Both other members now stand at 50, the id of this message, so its tick turns to read.
  state->_upsertConversation(conversation(kGroup, {memberJson(1), markedMember(2, 50, 50), markedMember(3, 50, 50)}, "group"));
  const std::uint64_t read = revision();
  EXPECT_NE(read, first);
  state->starredIds = {50};
  const std::uint64_t starred = revision();
  // Compared with the value just before and not with the first one, so that each change has to
  // move the number by itself.
  EXPECT_NE(starred, read);
  own.reactions.push_back(api::Reaction{"👍", {2}});
  EXPECT_NE(revision(), starred);
  state->_sendProgress["r1"] = {0.5, false};
  const std::uint64_t half = revision();
  // 0.505 is still 50 % once cut to whole percents, so nothing visible has changed; 0.51 is 51 %
  // and has to count.
  state->_sendProgress["r1"] = {0.505, false};
  EXPECT_EQ(revision(), half);
  state->_sendProgress["r1"] = {0.51, false};
  EXPECT_NE(revision(), half);
}

// A row bound again keeps its widgets while the layout stays (a text bubble on the same side,
// with the same parts) and shows the new message in them; a new layout builds the row anew.
TEST_F(BubbleTest, BindingAgainKeepsTheWidgetsOfTheSameLayout) {
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
  MessageBubble bubble(*state, recording());
  page.pack_start(bubble, Gtk::PACK_SHRINK);
  show(page, 720, 300);
  // Makes the input for an own message in the direct chat; fields in `more` replace the defaults,
  // for example to add a quote or a deletion date.
  const auto own = [&](std::int64_t id, const char* text, int minute, json::object more = {}) {
    json::object fields{{"id", id}, {"conversation_id", kDirect}, {"sender_id", 1}, {"text", text},
                        {"created_at", at(minute)}};
    for (auto& [k, v] : more) fields[k] = v;
    return MessageBubbleInput{message(fields), conv(kDirect), true, std::nullopt};
  };
  bubble.bind(own(10, "Bonjour", 600));
  settle();
  ASSERT_EQ(bubble.builds(), 1);
  // Kept as plain addresses, to find out after the next bind whether the widgets are still the
  // same ones.
  Gtk::Widget* text = findByName(bubble, "message-text");
  GlassBubble* glass = bubble.bubble();
  ASSERT_NE(text, nullptr);

  MessageBubbleInput next = own(11, "Une autre phrase, plus longue que la première", 700);
  // The text, the time, the run and the marks all differ from the first message, and none of them
  // calls for a new layout.
  next.startsRun = false;
  state->_upsertConversation(conversation(kDirect, {memberJson(1), markedMember(2, 11, 11)}));
  // own() took the conversation before the new marks were stored, so it has to be read again, or
  // the tick would follow the old ones.
  next.conversation = conv(kDirect);
  bubble.bind(next);
  settle();
  EXPECT_EQ(bubble.builds(), 1);
  EXPECT_EQ(findByName(bubble, "message-text"), text);
  EXPECT_EQ(bubble.bubble(), glass);
  EXPECT_EQ(textOf(text), "Une autre phrase, plus longue que la première");
  EXPECT_EQ(textOf(findByName(bubble, "message-time")), footerText(next.message));
  EXPECT_FALSE(glass->shape().tail);
  // Read by the other member: the double tick in its own colour.
  auto* status = dynamic_cast<toolkit::Icon*>(findByName(bubble, "message-status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->iconName(), statusGlyph(MessageStatus::read, 15).icon);
  EXPECT_EQ(inkOf(*status), *statusGlyph(MessageStatus::read, 15).color);
  // The name a screen reader speaks has to follow the new message too, not just the visible
  // labels.
  EXPECT_NE(bubble.get_accessible()->get_name().find("Une autre phrase"), std::string::npos);
  // Bound again to the same message: nothing changes, nothing is laid out again.
  int allocations = 0;
  // Counts layout passes of the row, because a needless one would not show in the number of
  // builds.
  auto counted = bubble.signal_size_allocate().connect([&](Gtk::Allocation&) { ++allocations; });
  bubble.bind(next);
  settle();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(bubble.builds(), 1);
  // Disconnected before the binds below, which do lay the row out again.
  counted.disconnect();
  // The actions act on the message shown now.
  bubble.grab_focus();
  zunt::testing::pressKey(bubble, GDK_KEY_Menu);
  // The callbacks were set when the bubble held no message at all, so id 11 shows that they look
  // up the present one.
  EXPECT_EQ(opened, (std::vector<std::int64_t>{11}));

  // A reply has a quote: built anew, and again when the quote goes.
  bubble.bind(own(12, "Réponse", 710, {{"reply_to_id", 11}}));
  settle();
  EXPECT_EQ(bubble.builds(), 2);
  // Message 11 was bound but never stored. The quote is still built, as the reply only needs to
  // name an id.
  EXPECT_NE(findByName(bubble, "message-quote"), nullptr);
  bubble.bind(own(13, "Sans citation", 720));
  settle();
  EXPECT_EQ(bubble.builds(), 3);
  EXPECT_EQ(findByName(bubble, "message-quote"), nullptr);
  // A deleted message is never shown in a kept text bubble.
  bubble.bind(own(14, "x", 730, {{"deleted_at", at(731)}}));
  settle();
  // The deletion changes the kind of content, so the row is built again although sender and side
  // stay the same.
  EXPECT_EQ(bubble.builds(), 4);
  EXPECT_EQ(findByName(bubble, "message-text"), nullptr);
  EXPECT_EQ(textOf(findByName(bubble, "footed-text")), tr("deleted_message"));

  // In a group, the first message of another sender's run: that sender's avatar and name.
  bubble.bind(MessageBubbleInput{message({{"id", 20}, {"sender_id", 2}}), conv(kGroup), true, std::nullopt});
  settle();
  // Moving from the direct chat to the group may cost a build, so the count is taken here and must
  // hold for the next bind.
  const int built = bubble.builds();
  ASSERT_NE(findByName(bubble, "message-avatar"), nullptr);
  // Another sender but the same parts: avatar, name and text are refilled in place.
  bubble.bind(MessageBubbleInput{message({{"id", 21}, {"sender_id", 3}, {"text", "Moi aussi"}}), conv(kGroup), true,
                                 std::nullopt});
  settle();
  EXPECT_EQ(bubble.builds(), built);
  EXPECT_EQ(textOf(findByName(bubble, "message-sender")), state->memberName(kGroup, 3));
  // false stands for the light theme, which the fixture sets at the start.
  EXPECT_EQ(inkOf(*findByName(bubble, "message-sender")), senderColor(3, false));
  auto* avatar = dynamic_cast<Avatar*>(findByName(bubble, "message-avatar"));
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->params().userId, std::optional<std::int64_t>(3));
  EXPECT_EQ(textOf(findByName(bubble, "message-text")), "Moi aussi");
}

// A theme change while shown draws the bubble in the new theme.
TEST_F(BubbleTest, FollowsTheTheme) {
  Gtk::Box page(Gtk::ORIENTATION_VERTICAL);
  MessageBubble bubble(*state, MessageBubbleInput{message({}), conv(kGroup), true, std::nullopt}, recording());
  page.pack_start(bubble, Gtk::PACK_SHRINK);
  show(page, 720, 300);
  settle();
  ASSERT_NE(bubble.bubble(), nullptr);
  EXPECT_FALSE(bubble.bubble()->shape().dark);
  useTheme(toolkit::Brightness::dark);
  settle();
  // Asked for again and not kept from before, because a theme change may replace the inner
  // widgets.
  ASSERT_NE(bubble.bubble(), nullptr);
  EXPECT_TRUE(bubble.bubble()->shape().dark);
  // The sender's colour depends on the theme as well, so the name must have been recoloured along
  // with the bubble.
  EXPECT_EQ(inkOf(*findByName(bubble, "message-sender")), senderColor(2, true));
}

}  // namespace
}  // namespace zunt::widgets
