// The conversation screen: what it decides in plain code (shown messages and the cut-off, rows,
// bottom region, header, hand-off), then the screen in a real window on a state seeded by hand
// (states, rows, scrolling and the down button, anchoring, effects, file drop), with pictures in
// the light and the dark theme.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "api/models/app_language.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/chat_view.h"
#include "screens/chat_view_search.h"
#include "screens/contact_verification.h"
#include "screens/home_screen.h"
#include "state/file_drop.h"
#include "tests/state/store_fixture.h"
#include "tests/support/accessibility.h"
#include "tests/support/gui.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/screen_theme.h"
#include "toolkit/windowed_list.h"
#include "widgets/brand.h"
#include "widgets/chat_look.h"
#include "widgets/expandable_message_text.h"
#include "widgets/chat_stand_ins.h"
#include "widgets/season_stand_ins.h"
#include "widgets/theme.h"
#include "toolkit/icon.h"
#include "widgets/paint.h"

namespace zunt::screens {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::runLoopUntil;
using zunt::testing::runUntilDone;
namespace json = boost::json;

api::Message held(std::int64_t id, std::int64_t sender = 2, int minute = 0, std::string kind = "text") {
  json::object m{{"id", id}, {"conversation_id", 1}, {"sender_id", sender}, {"kind", kind},
                 {"text", "m" + std::to_string(id)}, {"created_at", at(minute)}};
  return api::Message::fromJson(m);
}

// Every label's text under the widget.
std::string textsOf(Gtk::Widget& widget) {
  std::string out;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out += std::string(label->get_text()) + "\n";
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
    for (Gtk::Widget* child : container->get_children()) out += textsOf(*child);
  return out;
}

std::vector<std::int64_t> idsOf(const ShownMessages& shown) {
  std::vector<std::int64_t> out;
  for (const api::Message* m : shown.messages) out.push_back(m->id);
  return out;
}

// ---- plain code ----

TEST(ChatViewModel, ShownMessagesAndTheCutOff) {
  const auto noBlank = [](const api::Message&) { return false; };
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> cut;
    std::vector<std::int64_t> shown;
    bool cleared;
  };
  const std::vector<Case> cases = {
      {"no cut-off: everything", {1, 2, 3}, std::nullopt, {1, 2, 3}, false},
      {"the newest held is pending: everything, cleared", {1, 2, 3, -1}, 2, {1, 2, 3, -1}, true},
      {"above every confirmed id: cleared", {1, 2, 3}, 9, {1, 2, 3}, true},
      {"its own id not held: up to it", {1, 2, 5, 7}, 4, {1, 2}, false},
      {"its own id held", {1, 2, 5, 7}, 5, {1, 2, 5}, false},
      {"nothing confirmed up to it: cleared", {5, 7}, 3, {5, 7}, true},
      {"an empty list: cleared", {}, 3, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<api::Message> list;
    for (std::int64_t id : c.ids) list.push_back(held(id));
    const ShownMessages shown = shownMessages(list, c.cut, noBlank);
    EXPECT_EQ(idsOf(shown), c.shown) << c.name;
    EXPECT_EQ(shown.cutCleared, c.cleared) << c.name;
  }
  // Blank service messages have no row.
  std::vector<api::Message> list{held(1), held(2), held(3)};
  EXPECT_EQ(idsOf(shownMessages(list, std::nullopt, [](const api::Message& m) { return m.id == 2; })),
            (std::vector<std::int64_t>{1, 3}));
}

TEST(ChatViewModel, RowsDayChipsRunsAndKeyNotes) {
  // Minutes from 00:00 on 1 March (the fixture's day) in local time would depend on the zone:
  // the day change is checked with local midnight itself.
  std::vector<api::Message> list{held(1, 2, 600), held(2, 2, 601), held(3, 0, 602, "system"), held(4, 2, 603),
                                 held(5, 3, 604)};
  std::vector<const api::Message*> shown;
  for (const api::Message& m : list) shown.push_back(&m);
  const std::vector<KeyNote> notes = {{*api::parseIsoTime(at(590)), 2, "A"},
                                      {*api::parseIsoTime(at(601)), 2, "B"},
                                      {*api::parseIsoTime(at(603)), 3, "C"},
                                      {*api::parseIsoTime(at(700)), 3, "D"}};
  struct Expect {
    bool newDay, run;
    std::vector<std::string> before, after;
  };
  const std::vector<Expect> expected = {
      {true, true, {"A"}, {}},   // oldest: its day, and notes older than it
      {false, false, {"B"}, {}},  // same sender, same day: no run; p < t <= m
      {false, true, {}, {}},      // another sender (the service)
      {false, true, {"C"}, {}},   // after a system message, always a run
      {false, true, {}, {"D"}},   // newest: later notes after it
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const RowPlan plan = rowPlan(shown, i, notes);
    EXPECT_EQ(plan.newDay, expected[i].newDay) << i;
    EXPECT_EQ(plan.startsRun, expected[i].run) << i;
    std::vector<std::string> before, after;
    for (const KeyNote& n : plan.before) before.push_back(n.name);
    for (const KeyNote& n : plan.after) after.push_back(n.name);
    EXPECT_EQ(before, expected[i].before) << i;
    EXPECT_EQ(after, expected[i].after) << i;
  }
  // Just after local midnight, from the same sender: a new day.
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 2;
  tm.tm_mday = 2;
  tm.tm_isdst = -1;
  const api::Time midnight = std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::from_time_t(std::mktime(&tm)));
  api::Message before(10, 1, "text", "a", midnight - std::chrono::minutes(1));
  api::Message after(11, 1, "text", "b", midnight + std::chrono::minutes(1));
  before.senderId = after.senderId = 2;
  const RowPlan plan = rowPlan({&before, &after}, 1, {});
  EXPECT_TRUE(plan.newDay);
  EXPECT_TRUE(plan.startsRun);
}

TEST(ChatViewModel, KeyNotesFromActiveOthersSorted) {
  json::object gone = memberJson(4);
  gone["left_at"] = at(5);
  const api::Conversation group = conversation(1, {memberJson(1), memberJson(2), memberJson(3), gone}, "group");
  const auto changes = [](std::int64_t user) -> std::vector<std::int64_t> {
    if (user == 1 || user == 4) return {5};
    if (user == 2) return {3000, 1000};
    return {2000};
  };
  const std::vector<KeyNote> notes = keyNotes(group, 1, true, changes);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].userId, 2);
  EXPECT_EQ(notes[1].userId, 3);
  EXPECT_EQ(notes[2].userId, 2);
  EXPECT_EQ(notes[1].name, "U3");
  EXPECT_TRUE(keyNotes(group, 1, false, changes).empty());
  EXPECT_TRUE(keyNotes(conversation(9, {memberJson(1), memberJson(2)}, "system"), 1, true, changes).empty());
}

TEST(ChatViewModel, DownButtonRule) {
  EXPECT_FALSE(downShown(0, 500, false));
  EXPECT_FALSE(downShown(300, 500, false));
  EXPECT_TRUE(downShown(301, 500, false));
  EXPECT_TRUE(downShown(0, 500, true));
  EXPECT_FALSE(downJumps(1500, 500));
  EXPECT_TRUE(downJumps(1501, 500));
}

// ---- on a state ----

class ChatViewTest : public state::testing::StoreTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(zunt::testing::initGtk());
    // The wallpapers and pictures the build installs, wherever the test runs from.
    widgets::setAssetsDirectory(ZUNT_BUNDLE_ASSETS);
  }
  void SetUp() override {
    api::setAppLanguage("fr");
    signedInState(1);
    // The state here is signed in by hand: the server does not know it, and its refusals (the read
    // marks, the pictures) must not end the session under the screen.
    api.onUnauthorized = nullptr;
    toolkit::setReduceMotion(true);
  }
  void TearDown() override {
    view_.reset();
    layers_.close();
    toolkit::setReduceMotion(false);
  }

  void direct(std::int64_t id = 1, std::int64_t other = 2) {
    state->_upsertConversation(conversation(id, {memberJson(1), memberJson(other)}));
  }
  void group(std::int64_t id = 1) {
    state->_upsertConversation(conversation(id, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
  }
  void contact(std::int64_t id, bool online = false) {
    state->contacts[id] = api::UserInfo::fromJson(
        json::object{{"id", id}, {"username", "u" + std::to_string(id)}, {"display_name", "U" + std::to_string(id)},
                     {"online", online}});
  }
  void add(std::int64_t id, std::int64_t sender, int minute, std::string text = {}, std::int64_t conv = 1) {
    json::object m{{"id", id}, {"conversation_id", conv}, {"sender_id", sender}, {"kind", "text"},
                   {"text", text.empty() ? "m" + std::to_string(id) : text}, {"created_at", at(minute)}};
    state->_upsertMessage(api::Message::fromJson(m));
  }

  void useTheme(toolkit::Brightness brightness) {
    widgets::applyTheme(screen_, widgets::buildTheme(brightness, state::AccentColor::blue, true));
  }

  ChatView& open(std::int64_t id, bool standalone, int width = 720, int height = 760) {
    view_ = std::make_unique<ChatView>(*state, id, standalone, routing(), clock);
    layers_.show(*view_, width, height);
    settle();
    return *view_;
  }
  ChatRouting routing() {
    ChatRouting r;
    r.go = [this](const std::string& location) { went.push_back(location); };
    r.push = [this](const std::string& location) { pushed.push_back(location); };
    return r;
  }
  void settle() {
    drain();
    zunt::testing::settle(*layers_.window);
    drain();
  }
  void drain() {
    for (int i = 0; i < 20 && Glib::MainContext::get_default()->iteration(false); ++i) {
    }
  }
  Gtk::Widget* find(const std::string& name) { return findIn(*layers_.window, name); }
  static Gtk::Widget* findIn(Gtk::Widget& widget, const std::string& name) {
    if (widget.get_name() == name) return &widget;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children())
        if (Gtk::Widget* found = findIn(*child, name)) return found;
    }
    return nullptr;
  }
  bool shows(const std::string& name) {
    Gtk::Widget* w = find(name);
    return w != nullptr && w->is_visible() && w->get_mapped();
  }
  std::string labelOf(const std::string& name) {
    auto* label = dynamic_cast<Gtk::Label*>(find(name));
    return label ? std::string(label->get_text()) : std::string();
  }
  void shoot(const std::string& name) {
    settle();
    zunt::testing::saveScreenshot(*layers_.window, name);
  }

  std::vector<std::string> went, pushed;
  std::unique_ptr<ChatView> view_;
  toolkit::ScreenTheme screen_;
  zunt::testing::RootLayers layers_;
};

TEST_F(ChatViewTest, BottomRegionInOrder) {
  direct(1, 2);
  state->_upsertConversation(conversation(5, {memberJson(1), memberJson(9)}, "system"));
  const auto& c = state->conversations.at(1);
  EXPECT_EQ(bottomRegion(*state, state->conversations.at(5)), BottomRegion::readOnly);
  // Not a contact, no request: "Ajouter".
  EXPECT_EQ(bottomRegion(*state, c), BottomRegion::notContact);
  EXPECT_EQ(notContactAction(*state, 2), NotContactAction::add);
  state->outgoingRequests.push_back(api::ContactRequest::fromJson(
      json::object{{"id", 1}, {"from", json::object{{"id", 1}}}, {"to", json::object{{"id", 2}}}, {"status", "pending"}}));
  EXPECT_EQ(notContactAction(*state, 2), NotContactAction::sent);
  state->incomingRequests.push_back(api::ContactRequest::fromJson(
      json::object{{"id", 2}, {"from", json::object{{"id", 2}}}, {"to", json::object{{"id", 1}}}, {"status", "pending"}}));
  EXPECT_EQ(notContactAction(*state, 2), NotContactAction::accept);
  contact(2);
  EXPECT_EQ(bottomRegion(*state, c), BottomRegion::composer);
  state->me->raw["restriction"] = json::object{{"until", "2999-01-01T00:00:00Z"}, {"reason", "spam"}};
  EXPECT_EQ(bottomRegion(*state, c), BottomRegion::restricted);
  state->blockedByIds.insert(2);
  EXPECT_EQ(bottomRegion(*state, c), BottomRegion::blockedByThem);
  state->blockedIds.insert(2);
  EXPECT_EQ(bottomRegion(*state, c), BottomRegion::blocked);
  // A member who left is not offered as a contact.
  json::object gone = memberJson(3);
  gone["left_at"] = at(1);
  state->_upsertConversation(conversation(6, {memberJson(1), gone}));
  state->me->raw.erase("restriction");
  EXPECT_EQ(bottomRegion(*state, state->conversations.at(6)), BottomRegion::composer);
}

TEST_F(ChatViewTest, HeaderSubtitleAndButtons) {
  direct(1, 2);
  group(2);
  json::object gone = memberJson(4);
  gone["left_at"] = at(1);
  state->_upsertConversation(conversation(3, {memberJson(1), memberJson(2), gone}, "group"));
  state->_upsertConversation(conversation(4, {memberJson(1)}));
  state->_upsertConversation(conversation(5, {memberJson(1)}, "system"));
  const auto& direct1 = state->conversations.at(1);
  EXPECT_EQ(subtitleText(*state, direct1), "@u2");
  EXPECT_EQ(subtitleText(*state, state->conversations.at(4)), "@");
  EXPECT_EQ(subtitleText(*state, state->conversations.at(3)), "2 membres");
  EXPECT_EQ(subtitleText(*state, state->conversations.at(5)), "Alertes du serveur · administrateurs");
  contact(2);
  state->contacts[2].lastSeenAt = api::timeNow() - std::chrono::hours(3);
  EXPECT_NE(subtitleText(*state, direct1).find("vu "), std::string::npos);
  contact(2, true);
  EXPECT_EQ(subtitleText(*state, direct1), "en ligne");
  // Typing beats everything; two in a group; one recording in a one-to-one.
  const auto until = clock.monotonic() + std::chrono::seconds(5);
  state->typing[2] = {{2, until}, {3, until}};
  EXPECT_EQ(subtitleText(*state, state->conversations.at(2)), "Plusieurs personnes écrivent…");
  state->typing[1] = {{2, until}};
  state->recording[1] = {2};
  EXPECT_EQ(subtitleText(*state, direct1), "enregistre un message vocal…");

  // The verification mark: nobody typing, an other member, encrypted, service ready.
  state->typing.erase(1);
  auto encrypted = direct1;
  encrypted.e2ee = true;
  state->_upsertConversation(encrypted);
  state->e2ee().status = e2ee::E2EEStatus::ready;
  EXPECT_TRUE(showsVerificationMark(*state, state->conversations.at(1)));
  state->e2ee().status = e2ee::E2EEStatus::waitingApproval;
  EXPECT_FALSE(showsVerificationMark(*state, state->conversations.at(1)));

  // Buttons: calls only with a contact, unblocked either way, no restriction; the menu elsewhere.
  HeaderButtons b = headerButtons(*state, state->conversations.at(1));
  EXPECT_TRUE(b.calls && b.callsEnabled && !b.menu && !b.groupCall);
  state->blockedByIds.insert(2);
  EXPECT_FALSE(headerButtons(*state, state->conversations.at(1)).callsEnabled);
  state->blockedByIds.clear();
  state->contacts.erase(2);
  EXPECT_FALSE(headerButtons(*state, state->conversations.at(1)).callsEnabled);
  b = headerButtons(*state, state->conversations.at(2));
  EXPECT_TRUE(b.groupCall && b.groupCallEnabled && b.menu && !b.calls);
  state->me->raw["restriction"] = json::object{{"until", "2999-01-01T00:00:00Z"}};
  EXPECT_FALSE(headerButtons(*state, state->conversations.at(2)).groupCallEnabled);
  EXPECT_TRUE(headerButtons(*state, state->conversations.at(4)).menu);
  EXPECT_TRUE(headerButtons(*state, state->conversations.at(5)).menu);

  // Back: locked, else archived, else the list.
  EXPECT_EQ(backLocation(*state, 1), "/");
  state->archivedIds.insert(1);
  EXPECT_EQ(backLocation(*state, 1), "/archived");
  state->lockedIds.insert(1);
  EXPECT_EQ(backLocation(*state, 1), "/locked");
}

TEST_F(ChatViewTest, HandOffAfterTheFrame) {
  direct(1, 2);
  // Both requests: the search opens, then the jump; no read mark.
  state->openChatSearch(1);
  state->_messageJump = std::pair<std::int64_t, std::int64_t>(1, 7);
  HandOff h = takeHandOff(*state, 1, false);
  EXPECT_TRUE(h.openSearch);
  EXPECT_EQ(h.jump, 7);
  EXPECT_FALSE(h.markRead);
  // Taken once.
  h = takeHandOff(*state, 1, false);
  EXPECT_FALSE(h.openSearch || h.jump);
  EXPECT_TRUE(h.markRead);
  EXPECT_FALSE(takeHandOff(*state, 1, true).markRead);
}

TEST_F(ChatViewTest, StatesUnavailableSealedOpen) {
  // Not held, standalone: the spinner while syncing, then the text.
  state->_syncing = true;
  ChatView& view = open(1, true);
  EXPECT_EQ(view.shown(), ChatView::Shown::unavailable);
  EXPECT_TRUE(shows("chat-syncing"));
  state->_syncing = false;
  state->notifyListeners();
  settle();
  EXPECT_EQ(labelOf("chat-unavailable-text"), "Cette discussion n'est plus disponible.");
  // A sync brings it: open at the next notification.
  direct(1, 2);
  add(1, 2, 10);
  state->notifyListeners();
  settle();
  EXPECT_EQ(view.shown(), ChatView::Shown::open);
  EXPECT_TRUE(shows("chat-back"));
  // Chat-locked: the gate, with its back to "/".
  state->lockedIds.insert(1);
  state->notifyListeners();
  settle();
  EXPECT_EQ(view.shown(), ChatView::Shown::sealed);
  EXPECT_NE(textsOf(*layers_.window).find("Discussions verrouillées"), std::string::npos);
  state->lockedIds.clear();
  // Leaving turns it into the unavailable page.
  json::object left = memberJson(1);
  left["left_at"] = at(20);
  state->_upsertConversation(conversation(1, {left, memberJson(2)}));
  state->notifyListeners();
  settle();
  EXPECT_EQ(view.shown(), ChatView::Shown::unavailable);
  // In the pane: no back, and the pane's text.
  view_.reset();
  layers_.close();
  ChatView& pane = open(42, false);
  EXPECT_EQ(pane.shown(), ChatView::Shown::unavailable);
  EXPECT_EQ(labelOf("chat-unavailable-text"), "Sélectionnez une discussion");
}

TEST_F(ChatViewTest, RowsScrollingAndTheDownButton) {
  direct(1, 2);
  contact(2);
  for (int i = 1; i <= 300; ++i) add(i, i % 3 == 0 ? 1 : 2, i * 7, "message " + std::to_string(i));
  ChatView& view = open(1, true);
  ASSERT_EQ(view.shown(), ChatView::Shown::open);
  toolkit::WindowedList& list = *view.list();
  EXPECT_EQ(list.rowCount(), 300u);
  EXPECT_EQ(list.offset(), 0);
  EXPECT_FALSE(view.downShownNow());
  const int refreshes = view.refreshes();
  const double viewport = list.viewportHeight();
  // Beyond 0.6 of the viewport: the button, and no refresh of the screen.
  list.jumpTo(viewport * 0.7);
  settle();
  EXPECT_TRUE(view.downShownNow());
  EXPECT_TRUE(shows("chat-to-end"));
  list.jumpTo(viewport * 0.5);
  settle();
  EXPECT_FALSE(view.downShownNow());
  EXPECT_EQ(view.refreshes(), refreshes);
  // Within three viewports a tap animates back; beyond, it jumps.
  list.jumpTo(viewport * 2);
  settle();
  view._toEnd();
  EXPECT_TRUE(list.animating() || list.offset() == 0);  // no animation under reduce motion
  toolkit::setReduceMotion(false);
  list.jumpTo(viewport * 2);
  settle();
  view._toEnd();
  EXPECT_TRUE(list.animating());
  list.jumpTo(viewport * 4);
  settle();
  view._toEnd();
  EXPECT_FALSE(list.animating());
  EXPECT_EQ(list.offset(), 0);
  toolkit::setReduceMotion(true);

  // A cut-off shows the button and only the messages up to it; a pending message ends it.
  view.setCutAfter(100, 100);
  settle();
  EXPECT_EQ(view.shownIds().back(), 100);
  EXPECT_TRUE(view.downShownNow() || view.cutAfter());
  state->_upsertMessage(api::Message(-1, 1, "text", "pending", api::timeNow()));
  state->notifyListeners();
  settle();
  EXPECT_FALSE(view.cutAfter());
  EXPECT_FALSE(view.focusId());
  EXPECT_EQ(view.shownIds().back(), -1);

  // A smaller window holds fewer live rows.
  const std::size_t tall = list.liveRowCount();
  view_.reset();
  layers_.close();
  ChatView& small = open(1, true, 720, 380);
  EXPECT_LT(small.list()->liveRowCount(), tall);
}

TEST_F(ChatViewTest, RowsKeepTheirPlaceThroughChanges) {
  direct(1, 2);
  contact(2);
  for (int i = 1000; i < 1400; ++i) add(i, 2, i - 900);
  ChatView& view = open(1, true);
  toolkit::WindowedList& list = *view.list();
  list.jumpTo(list.viewportHeight() * 3);
  settle();
  // The row in the middle of the view.
  const std::string key = "i1300";
  auto topOf = [&] { return list.rowRect(key) ? list.rowRect(key)->get_y() : -99999; };
  list.bringToCentre(key, false);
  settle();
  const int before = topOf();
  ASSERT_NE(before, -99999);
  for (int i = 1400; i < 1420; ++i) add(i, 2, 600);  // newer
  state->notifyListeners();
  settle();
  EXPECT_NEAR(topOf(), before, 1);
  for (int i = 800; i < 1000; ++i) add(i, 2, 1);  // older
  state->notifyListeners();
  settle();
  EXPECT_NEAR(topOf(), before, 1);
  // A pending message and its confirmed copy are one row; the view stays put through both.
  api::Message pending(-1, 1, "text", "en route", api::parseIsoTime(at(650)).value());
  pending.senderId = 1;
  pending.clientId = "1700000000000000-42";
  pending.sendState = api::SendState::pending;
  state->_upsertMessage(pending);
  state->notifyListeners();
  settle();
  EXPECT_NEAR(topOf(), before, 1);
  json::object confirmed{{"id", 1500}, {"conversation_id", 1}, {"sender_id", 1}, {"kind", "text"},
                         {"text", "en route"}, {"created_at", at(650)}, {"client_id", "1700000000000000-42"}};
  state->_upsertMessage(api::Message::fromJson(confirmed));
  state->notifyListeners();
  settle();
  EXPECT_NEAR(topOf(), before, 1);
  EXPECT_EQ(view.shownIds().back(), 1500);
  EXPECT_EQ(list.rowCount(), std::size_t(400 + 20 + 200 + 1));

  const auto edit = [&](std::int64_t id, const std::string& text) {
    json::object m{{"id", id}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", text},
                   {"created_at", at(static_cast<int>(id) - 900)}, {"edited_at", at(800)}};
    state->_upsertMessage(api::Message::fromJson(m));
    state->notifyListeners();
    settle();
  };
  // A row above the middle one grows by about 100 px (edited with five more lines).
  const std::string grown = "i1296";
  ASSERT_TRUE(list.rowRect(grown));
  const int grownFrom = list.rowRect(grown)->get_height();
  edit(1296, "m1296\nun\ndeux\ntrois\nquatre\ncinq");
  ASSERT_TRUE(list.rowRect(grown));
  EXPECT_GE(list.rowRect(grown)->get_height() - grownFrom, 80);
  EXPECT_NEAR(topOf(), before, 1);

  // A long text above the middle unfolds with its "Lire la suite": its own top edge stays.
  std::string longText;
  for (int i = 0; i < 120; ++i) longText += "mot" + std::to_string(i) + " suivi d'autres mots ";
  const std::string folded = "i1298";
  edit(1298, longText);
  EXPECT_NEAR(topOf(), before, 1);
  Gtk::Widget* row = list.rowWidget(folded);
  ASSERT_NE(row, nullptr);
  auto* toggle = findIn(*row, "expandable-toggle");
  auto* text = dynamic_cast<widgets::ExpandableMessageText*>(findIn(*row, "expandable-text"));
  ASSERT_NE(toggle, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->drawnWhole());
  const int foldedTop = list.rowRect(folded)->get_y();
  const int foldedHeight = list.rowRect(folded)->get_height();
  zunt::testing::clickAt(*toggle, toggle->get_allocated_width() / 2, toggle->get_allocated_height() / 2);
  settle();
  EXPECT_TRUE(text->drawnWhole());
  ASSERT_TRUE(list.rowRect(folded));
  EXPECT_GT(list.rowRect(folded)->get_height(), foldedHeight + 100);
  EXPECT_NEAR(list.rowRect(folded)->get_y(), foldedTop, 1);
  // Folded again (its toggle is now below the view: pressed through the button): the same edge.
  static_cast<Gtk::Button*>(toggle)->clicked();
  settle();
  EXPECT_FALSE(text->drawnWhole());
  EXPECT_NEAR(list.rowRect(folded)->get_y(), foldedTop, 1);
  // At offset 0 a new message shows and the list stays there.
  list.jumpTo(0);
  settle();
  add(2000, 2, 700);
  state->notifyListeners();
  settle();
  EXPECT_EQ(list.offset(), 0);
  EXPECT_TRUE(list.isBuilt("i2000"));
}

TEST_F(ChatViewTest, FiftyThousandMessagesKeepFewLiveRows) {
  direct(1, 2);
  contact(2);
  for (int i = 1; i <= 50000; ++i) add(i, i % 2 ? 1 : 2, i / 50);
  ChatView& view = open(1, true, 720, 760);
  toolkit::WindowedList& list = *view.list();
  EXPECT_EQ(list.rowCount(), 50000u);
  const double viewport = list.viewportHeight();
  std::size_t peak = 0;
  int steps = 0;
  while (list.offset() < list.maxOffset() - 1 && steps < 400) {
    list.jumpTo(list.offset() + viewport * 30);
    settle();
    peak = std::max(peak, list.liveRowCount());
    ++steps;
  }
  EXPECT_GT(steps, 0);
  // Three viewports of rows at most, by the smallest row seen.
  EXPECT_LT(peak, 3 * viewport / 30 + 16);
  // From the newest end, a message 4,000 rows back is brought to the centre.
  list.jumpTo(0);
  settle();
  list.bringToCentre("i46000", false);
  settle();
  ASSERT_TRUE(list.rowRect("i46000"));
  const auto rect = *list.rowRect("i46000");
  EXPECT_NEAR(rect.get_y() + rect.get_height() / 2.0, viewport / 2, 2);
}

TEST_F(ChatViewTest, EffectsAndGarland) {
  direct(1, 2);
  contact(2);
  add(1, 2, 10);
  ChatView& view = open(1, true);
  toolkit::setReduceMotion(false);
  state->seasonEffects().emit(1, state::SeasonEffect::fireworks);
  state->seasonEffects().emit(1, state::SeasonEffect::snow);
  state->seasonEffects().emit(2, state::SeasonEffect::snow);  // another conversation
  settle();
  EXPECT_EQ(view.effectsRunning(), 2u);
  clock.advance(widgets::Sleigh::kLength);
  settle();
  EXPECT_EQ(view.effectsRunning(), 1u);  // the sleigh's entry left, the fireworks run on
  clock.advance(widgets::Fireworks::kLength - widgets::Sleigh::kLength);
  settle();
  EXPECT_EQ(view.effectsRunning(), 0u);
  toolkit::setReduceMotion(true);
  // The garland follows the season (the decorations on, December to 6 January), given the newest id.
  EXPECT_EQ(view.garland() != nullptr, state->christmas());
  if (view.garland()) EXPECT_EQ(view.garland()->newest(), 1);
  view_.reset();
  layers_.close();
  // The system conversation: no wallpaper, no garland, but greeting effects.
  state->_upsertConversation(conversation(5, {memberJson(1)}, "system"));
  ChatView& system = open(5, true);
  EXPECT_EQ(system.garland(), nullptr);
  EXPECT_EQ(system.backdrop()->shown(), "");
  EXPECT_EQ(system.bottom(), BottomRegion::readOnly);
  toolkit::setReduceMotion(false);
  state->seasonEffects().emit(5, state::SeasonEffect::fireworks);
  settle();
  EXPECT_EQ(system.effectsRunning(), 1u);
  // Under reduce motion an effect is done after its first frame.
  toolkit::setReduceMotion(true);
  state->seasonEffects().emit(5, state::SeasonEffect::snow);
  settle();
  EXPECT_EQ(system.effectsRunning(), 1u);
}

TEST_F(ChatViewTest, FileDropRulesAndLocalFiles) {
  direct(1, 2);
  contact(2);
  ChatView& view = open(1, true);
  EXPECT_TRUE(view.acceptsFiles());
  view.setEditing(5);
  EXPECT_FALSE(view.acceptsFiles());
  view.setEditing(std::nullopt);
  view.setRecording(true);
  EXPECT_FALSE(view.acceptsFiles());
  view.setRecording(false);
  state->appLocked = true;
  EXPECT_FALSE(view.acceptsFiles());
  state->appLocked = false;
  // The hover shows the overlay; folders only: the bar, nothing sent.
  EXPECT_TRUE(state::FileDrop::instance().entered());
  settle();
  EXPECT_TRUE(view.dropHover());
  EXPECT_TRUE(shows("chat-drop-overlay"));
  EXPECT_EQ(labelOf("chat-drop-text"), "Déposer pour envoyer");
  state::FileDrop::instance().exited();
  settle();
  EXPECT_FALSE(view.dropHover());
  // Blocked: I cannot write here.
  state->blockedIds.insert(2);
  EXPECT_FALSE(view.acceptsFiles());
  state->blockedIds.clear();
  // Sealed, already before the screen turns into the gate, and after.
  state->lockedIds.insert(1);
  EXPECT_FALSE(view.acceptsFiles());
  state->notifyListeners();
  settle();
  ASSERT_EQ(view.shown(), ChatView::Shown::sealed);
  EXPECT_FALSE(view.acceptsFiles());
  EXPECT_FALSE(state::FileDrop::instance().entered());
  state->lockedIds.clear();
  state->notifyListeners();
  settle();
  EXPECT_TRUE(view.acceptsFiles());
  // A screen left under a page pushed over it (off the current route) takes nothing.
  view_.reset();
  layers_.close();
  bool current = true;
  ChatRouting routed = routing();
  routed.route.isCurrent = [&current]() -> std::optional<bool> { return current; };
  view_ = std::make_unique<ChatView>(*state, 1, true, routed, clock);
  layers_.show(*view_, 720, 760);
  settle();
  EXPECT_TRUE(view_->acceptsFiles());
  current = false;
  EXPECT_FALSE(view_->acceptsFiles());
  EXPECT_FALSE(state::FileDrop::instance().entered());
  current = true;

  // localFiles: a file, a folder, a pipe, a missing path, a link to a file.
  storage::testing::TempDir dir;
  const std::string base = dir.path().string();
  const std::string file = base + "/a.txt", folder = base + "/d", pipe = base + "/p", link = base + "/l";
  std::ofstream(file) << "x";
  ::mkdir(folder.c_str(), 0700);
  ::mkfifo(pipe.c_str(), 0600);
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const state::LocalFiles local = state::localFiles({file, folder, pipe, base + "/missing", link});
  ASSERT_EQ(local.files.size(), 2u);
  EXPECT_EQ(local.files[0].path(), file);
  EXPECT_EQ(local.files[1].path(), link);
  EXPECT_TRUE(local.skippedFolders);
  EXPECT_FALSE(state::localFiles({file}).skippedFolders);
}

// A call under way takes the drops (the call's view is over the screen) unless it is minimised.
TEST_F(ChatViewTest, FileDropRefusedDuringACallNotMinimised) {
  class CallUnderWay : public state::IdleCallService {
   public:
    state::CallPhase phase() const override { return phase_; }
    bool minimised() const override { return minimised_; }
    state::CallPhase phase_ = state::CallPhase::idle;
    bool minimised_ = false;
  };
  CallUnderWay* calls = nullptr;
  disposeState();
  makeCalls = [&calls](state::CallServiceDeps) {
    auto service = std::make_unique<CallUnderWay>();
    calls = service.get();
    return service;
  };
  signedInState(1);
  api.onUnauthorized = nullptr;
  direct(1, 2);
  contact(2);
  ChatView& view = open(1, true);
  EXPECT_TRUE(view.acceptsFiles());
  ASSERT_NE(calls, nullptr);
  for (const auto phase : {state::CallPhase::ringing, state::CallPhase::calling, state::CallPhase::connecting,
                           state::CallPhase::active}) {
    calls->phase_ = phase;
    calls->minimised_ = false;
    EXPECT_FALSE(view.acceptsFiles());
    EXPECT_FALSE(state::FileDrop::instance().entered());
    calls->minimised_ = true;
    EXPECT_TRUE(view.acceptsFiles());
  }
  calls->phase_ = state::CallPhase::ended;
  calls->minimised_ = false;
  EXPECT_TRUE(view.acceptsFiles());
  state::FileDrop::instance().exited();
}

// Changed keys: one band per active member in the set, and notes among the rows while the device
// shows them; with the notes off the bands stay.
TEST_F(ChatViewTest, ChangedKeysBandsAndNotes) {
  group(1);
  add(1, 2, 10);
  add(2, 3, 20);
  state->e2ee().changed.insert(3);
  const auto ms = [](int minute) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(state::testing::message(1, 1, 2, minute).createdAt.time_since_epoch())
        .count();
  };
  state->e2ee().keyChanges.set(3, {ms(15), ms(30)});
  ChatView& view = open(1, true);
  EXPECT_TRUE(shows("chat-keys-changed-3"));
  EXPECT_FALSE(find("chat-keys-changed-2"));
  EXPECT_TRUE(find("chat-key-note-3"));
  runUntilDone(state->device().setKeyChangeNotes(false));
  state->notifyListeners();
  settle();
  EXPECT_FALSE(find("chat-key-note-3"));
  EXPECT_TRUE(shows("chat-keys-changed-3"));
  // Acknowledged: the band goes at the next notification.
  state->e2ee().changed.erase(3);
  state->notifyListeners();
  settle();
  EXPECT_FALSE(find("chat-keys-changed-3"));
  EXPECT_EQ(view.shown(), ChatView::Shown::open);
}

// The encryption mark of an encrypted one-to-one conversation: the dialog with "verify", which
// opens the contact's verification page.
TEST_F(ChatViewTest, EncryptionDialogLeadsToVerification) {
  auto c = conversation(1, {memberJson(1), memberJson(2)});
  c.e2ee = true;
  state->_upsertConversation(c);
  contact(2);
  open(1, true);
  auto* mark = dynamic_cast<Gtk::Button*>(find("chat-e2ee-mark"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(std::string(mark->get_tooltip_text()), "Messages chiffrés de bout en bout");
  mark->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return find("chat-e2ee-verify") != nullptr; }));
  EXPECT_TRUE(find("chat-e2ee-ok"));
  const std::size_t depth = layers_.nav->depth();
  static_cast<Gtk::Button*>(find("chat-e2ee-verify"))->clicked();
  EXPECT_TRUE(runLoopUntil([&] { return layers_.nav->depth() == depth + 1; }));
  EXPECT_NE(dynamic_cast<ContactVerificationPage*>(layers_.nav->top()), nullptr);
}

// Asked about a conversation not yet encrypted, the dialog needs the members' keys first: when
// they cannot be fetched, the error's bar shows and no dialog opens; fetched, the members without
// keys are named.
TEST_F(ChatViewTest, EncryptionDialogKeyFetchAndMissingKeys) {
  useTheme(toolkit::Brightness::light);
  direct(1, 2);
  contact(2);
  state->e2ee().status = e2ee::E2EEStatus::ready;
  open(1, true);
  auto* mark = dynamic_cast<Gtk::Button*>(find("chat-e2ee-mark"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(std::string(mark->get_tooltip_text()), l10n::tr("e2ee_conv_new"));
  // This state is signed in by hand: the server refuses its key request.
  const int before = state::testing::requestsTo(server, "GET", "/api/e2ee/users");
  mark->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return find("message-bar") != nullptr; }));
  EXPECT_EQ(state::testing::requestsTo(server, "GET", "/api/e2ee/users"), before + 1);
  settle();
  EXPECT_EQ(find("chat-e2ee-ok"), nullptr);
  EXPECT_EQ(find("chat-e2ee-verify"), nullptr);

  // Signed in: the server has no keys for these members. The dialog names them under the open
  // lock, drawn in the error colour.
  api.token = server.createAccount("alice").token;
  mark->clicked();
  ASSERT_TRUE(runLoopUntil([&] { return find("chat-e2ee-ok") != nullptr; }));
  const std::string texts = textsOf(*layers_.window);
  EXPECT_NE(texts.find(l10n::tr("e2ee_conv_new_desc")), std::string::npos);
  EXPECT_NE(texts.find("U2"), std::string::npos);
  EXPECT_EQ(texts.find(l10n::tr("e2ee_conv_off_next")), std::string::npos);
  toolkit::Icon* lock = nullptr;
  std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& w) {
    if (auto* icon = dynamic_cast<toolkit::Icon*>(&w); icon && icon->get_style_context()->has_class("icon")) lock = icon;
    if (auto* container = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : container->get_children()) look(*child);
  };
  look(*layers_.window);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->iconName(), "lock_open");
  const Gdk::RGBA ink = lock->get_style_context()->get_color(lock->get_state_flags());
  const std::uint32_t error = widgets::roleColor(*view_, "error", 0);
  ASSERT_NE(error, 0u);
  EXPECT_NEAR(ink.get_red() * 255, (error >> 16) & 0xFF, 1);
  EXPECT_NEAR(ink.get_green() * 255, (error >> 8) & 0xFF, 1);
  EXPECT_NEAR(ink.get_blue() * 255, error & 0xFF, 1);
  static_cast<Gtk::Button*>(find("chat-e2ee-ok"))->clicked();
}

TEST_F(ChatViewTest, DroppedFoldersOnlySayItAndSendNothing) {
  direct(1, 2);
  contact(2);
  open(1, true);
  const std::size_t before = state->messages(1).size();
  storage::testing::TempDir dir;
  EXPECT_TRUE(state::FileDrop::instance().dropped({dir.path().string()}));
  EXPECT_TRUE(runLoopUntil([&] {
    return textsOf(*layers_.window).find("Les dossiers ne peuvent pas être envoyés.") != std::string::npos;
  }));
  EXPECT_EQ(state->messages(1).size(), before);
}

TEST_F(ChatViewTest, BackRefusedWhileTheEmojiPanelIsOpen) {
  direct(1, 2);
  ChatView& view = open(1, true);
  EXPECT_FALSE(view.onBackRequest());
  view.setEmojiOpen(true);
  EXPECT_TRUE(view.onBackRequest());
  EXPECT_FALSE(view.emojiOpen());
  // The header's back goes to the list.
  Gtk::Widget* back = find("chat-back");
  ASSERT_NE(back, nullptr);
  static_cast<Gtk::Button*>(back)->clicked();
  EXPECT_EQ(went, (std::vector<std::string>{"/"}));
}

TEST_F(ChatViewTest, CallUnderTheIdleServiceShowsTheError) {
  direct(1, 2);
  contact(2);
  open(1, true);
  auto* calls = dynamic_cast<widgets::CallButton*>(find("chat-calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_TRUE(calls->get_sensitive());
  calls->choose("voice");
  EXPECT_TRUE(runLoopUntil([&] { return textsOf(*layers_.window).find("Appel indisponible") != std::string::npos; }));
}

// Pictures of a one-to-one and a group conversation with each bottom bar, light and dark.
TEST_F(ChatViewTest, Screenshots) {
  direct(1, 2);
  contact(2, true);
  group(2);
  auto g = state->conversations.at(2);
  g.ephemeralSeconds = 86400;
  state->_upsertConversation(g);
  for (int i = 1; i <= 12; ++i) add(i, i % 4 == 0 ? 1 : 2, i * 90, i == 5 ? "🎉🎉🎉" : "Message numéro " + std::to_string(i) + (i % 3 == 0 ? " avec un texte un peu plus long pour voir le retour à la ligne dans la bulle." : ""));
  for (int i = 100; i <= 110; ++i) add(i, i % 3 == 0 ? 1 : (i % 2 ? 2 : 3), i * 30, "Groupe " + std::to_string(i), 2);
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    const std::string shade = brightness == toolkit::Brightness::light ? "light" : "dark";
    useTheme(brightness);
    open(1, true);
    shoot("chat_direct_" + shade);
    // Every control is named and reachable from the keyboard.
    EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
    view_.reset();
    layers_.close();
    open(2, false);
    shoot("chat_group_pane_" + shade);
    view_.reset();
    layers_.close();
  }
  // With a picture wallpaper behind the glass bubbles.
  runUntilDone(state->setWallpaper("bokeh"));
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    open(1, true);
    // Decoded on a worker: the first frame is shown once it came back.
    ASSERT_TRUE(runLoopUntil([&] {
      return view_->backdrop() && !view_->backdrop()->picture().frameSource().empty() &&
             !view_->backdrop()->picture().loading();
    }));
    shoot(std::string("chat_direct_wallpaper_") + (brightness == toolkit::Brightness::light ? "light" : "dark"));
    view_.reset();
    layers_.close();
  }
  runUntilDone(state->setWallpaper(""));
  useTheme(toolkit::Brightness::dark);
  state->blockedByIds.insert(2);
  open(1, true);
  shoot("chat_blocked_by_dark");
  view_.reset();
  layers_.close();
  state->blockedByIds.clear();
  useTheme(toolkit::Brightness::light);
  state->blockedIds.insert(2);
  open(1, true);
  shoot("chat_blocked_light");
  EXPECT_EQ(zunt::testing::accessibilityFindings(*layers_.window), std::vector<std::string>{});
  view_.reset();
  layers_.close();
  state->blockedIds.clear();
  state->contacts.erase(2);
  open(1, true);
  shoot("chat_not_contact_light");
  view_.reset();
  layers_.close();
  contact(2, true);

  // The service's conversation (read-only bar), a restricted account (restriction bar) and the
  // split layout with the list beside the conversation, in both themes.
  state->_upsertConversation(conversation(5, {memberJson(1), memberJson(9)}, "system"));
  for (int i = 200; i <= 203; ++i) add(i, 9, 100 + i, "Information du service numéro " + std::to_string(i), 5);
  for (const auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    const std::string shade = brightness == toolkit::Brightness::light ? "light" : "dark";
    useTheme(brightness);
    open(5, true);
    EXPECT_EQ(view_->bottom(), BottomRegion::readOnly);
    shoot("chat_read_only_" + shade);
    view_.reset();
    layers_.close();

    state->me->raw["restriction"] = json::object{{"until", "2999-01-01T00:00:00Z"}, {"reason", "spam"}};
    open(1, true);
    EXPECT_EQ(view_->bottom(), BottomRegion::restricted);
    shoot("chat_restricted_" + shade);
    view_.reset();
    layers_.close();
    state->me->raw.erase("restriction");

    ChatHome home(*state, 1, routing());
    layers_.show(home, 1100, 760);
    settle();
    home.layoutFor(1100, 760);
    settle();
    ASSERT_TRUE(home.split());
    ASSERT_NE(home.chat(), nullptr);
    EXPECT_FALSE(home.chat()->standalone());
    shoot("chat_split_" + shade);
    layers_.close();
  }
}


// The conversation menu: "view" without a counterpart does nothing; "mute" on a muted chat
// unmutes at once; locking with a code keeps this chat shown while the locked section and the
// other locked chats still ask, until the area is closed again.
TEST_F(ChatViewTest, ConversationMenu) {
  api.token = server.createAccount("alice").token;
  direct(1, 2);
  direct(5, 3);
  direct(6, 4);
  add(1, 2, 10);
  state->lockVerifier = "v";
  state->lockedIds = {5, 6};
  ChatView& view = open(1, true);
  ASSERT_EQ(view.shown(), ChatView::Shown::open);

  zunt::testing::runUntilDone(view._onMenu("view", state->conversations.at(1), std::nullopt));
  EXPECT_TRUE(pushed.empty());
  EXPECT_TRUE(went.empty());

  state->mutes[1] = api::timeNow() + std::chrono::hours(24);
  server.script({"PUT", "/api/conversations/1/mute", 200, "application/json", "{}"});
  auto mute = view._onMenu("mute", state->conversations.at(1), std::nullopt);
  mute.start();
  runLoopUntil([&] { return mute.done(); });
  EXPECT_EQ(find("mute-28800"), nullptr) << "no chooser";
  EXPECT_EQ(state::testing::requestsTo(server, "PUT", "/api/conversations/1/mute"), 1);

  server.script({"PUT", "/api/conversations/1/lock", 200, "application/json",
                 R"({"conversation_ids":[1,5,6],"verifier":"v"})"});
  auto lock = view._onMenu("lock", state->conversations.at(1), std::nullopt);
  lock.start();
  runLoopUntil([&] { return lock.done(); });
  ASSERT_TRUE(state->isLocked(1));
  EXPECT_FALSE(state->locksOpen) << "the locked area stays closed";
  EXPECT_TRUE(state->isSealed(5));
  EXPECT_TRUE(state->isSealed(6));
  settle();
  EXPECT_EQ(view.shown(), ChatView::Shown::open) << "the chat being viewed stays shown";
  // Idle relock or a hidden window closes the area: this one asks too.
  state->closeLocks();
  settle();
  EXPECT_EQ(view.shown(), ChatView::Shown::sealed);
  // And opened again later, it asks.
  view_.reset();
  layers_.close();
  EXPECT_EQ(open(1, true).shown(), ChatView::Shown::sealed);
}


TEST(ChatViewSearch, CounterAndCut) {
  const struct {
    const char* query;
    std::size_t hits, index;
    std::optional<std::string> counter;
  } cases[] = {{" a ", 0, 0, std::nullopt},
               {"\u00DF", 3, 0, std::nullopt},
               {"e\u0301", 0, 0, "0/0"},
               {"bonjour", 12, 2, "3/12"}};
  for (const auto& c : cases) EXPECT_EQ(searchCounterText(c.query, c.hits, c.index), c.counter) << c.query;
  std::vector<api::Message> held;
  for (int i = 1; i <= 60; ++i) held.push_back(::zunt::screens::held(i));
  EXPECT_EQ(jumpCut(held, 19), std::optional<std::int64_t>(30)) << "40 back: 10 kept below";
  EXPECT_EQ(jumpCut(held, 49), std::nullopt) << "among the 11 newest: no cut";
  EXPECT_EQ(jumpCut(held, 48), std::optional<std::int64_t>(59));
}

// The search bar in a real window: twelve hits newest first, Enter steps to older ones, the ends
// of the list, the jump's cut and highlight, closing, and the emoji panel.
TEST_F(ChatViewTest, SearchAndJump) {
  direct(1, 2);
  for (int i = 1; i <= 60; ++i) add(i, 2, i, i % 5 == 0 ? "bonjour " + std::to_string(i) : "salut");
  ChatView& view = open(1, true);
  view.setEmojiOpen(true);
  view._startSearch();
  settle();
  EXPECT_FALSE(view.emojiOpen()) << "opening the search closes the emoji panel";
  auto* field = dynamic_cast<Gtk::Entry*>(find("chat-search-field"));
  ASSERT_NE(field, nullptr);
  field->set_text("b");
  EXPECT_TRUE(view.hits().empty());
  EXPECT_FALSE(shows("chat-search-counter"));
  field->set_text("bonjour");
  settle();
  ASSERT_EQ(view.hits().size(), 12u);
  EXPECT_EQ(view.hits().front(), 60);
  EXPECT_EQ(labelOf("chat-search-counter"), "1/12");
  EXPECT_EQ(view.focusId(), std::optional<std::int64_t>(60));
  EXPECT_EQ(view.cutAfter(), std::nullopt);
  field->activate();
  field->activate();
  EXPECT_EQ(labelOf("chat-search-counter"), "3/12");
  EXPECT_EQ(view.focusId(), std::optional<std::int64_t>(50));
  for (int i = 0; i < 20; ++i) field->activate();
  EXPECT_EQ(labelOf("chat-search-counter"), "12/12");
  EXPECT_FALSE(find("chat-search-older")->get_sensitive());
  EXPECT_TRUE(find("chat-search-newer")->get_sensitive());
  // The oldest hit, 5: ten kept below it, highlighted until 1600 ms after the scroll.
  EXPECT_EQ(view.focusId(), std::optional<std::int64_t>(5));
  EXPECT_EQ(view.cutAfter(), std::optional<std::int64_t>(15));
  settle();
  EXPECT_TRUE(view.highlighted());
  clock.advance(std::chrono::milliseconds(250 + 1599));
  EXPECT_TRUE(view.highlighted());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(view.highlighted());
  shoot("chat-search-light");
  // A message sent during the jump ends it; the search stays open with its hits.
  auto sent = held(-1, 1, 70);
  sent.sendState = api::SendState::pending;
  sent.clientId = "c1";
  state->_upsertMessage(sent);
  state->notifyListeners();
  settle();
  EXPECT_EQ(view.cutAfter(), std::nullopt);
  EXPECT_TRUE(view.searching());
  EXPECT_EQ(view.hits().size(), 12u);
  // Closing: field emptied, hits dropped, back to the newest.
  view._closeSearch();
  settle();
  EXPECT_FALSE(view.searching());
  EXPECT_TRUE(view.hits().empty());
  EXPECT_EQ(view.cutAfter(), std::nullopt);
  EXPECT_EQ(view.focusId(), std::nullopt);
}

}  // namespace
}  // namespace zunt::screens
