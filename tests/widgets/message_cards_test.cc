// The special cards of the message list and the expandable message text in a real window, on a
// state seeded by hand: what they show, how they answer clicks and keys, and pictures of each in
// the light and the dark theme (saved under build/<tree>/screenshots).
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "api/models/app_language.h"
#include "plugins/url_launcher/url_launcher.h"
#include "tests/state/store_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/message_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/overlay_host.h"
#include "toolkit/row_resize.h"
#include "toolkit/screen_theme.h"
#include "widgets/expandable_message_text.h"
#include "widgets/message_cards.h"
#include "widgets/paint.h"
#include "widgets/theme.h"

namespace zunt::widgets {
namespace {

using state::testing::at;
using state::testing::conversation;
using state::testing::memberJson;
using zunt::testing::runLoopUntil;
namespace json = boost::json;

// Builds the JSON that an alert message carries as its text. The title and body are given under
// "fr" only, so the cards can show them because the fixture sets the app language to French. The
// state comes before the kind in the parameters.
std::string alertText(const std::string& state, const std::string& kind, const std::string& title,
                      const std::string& body) {
  return json::serialize(json::object{{"event", "admin_alert"}, {"kind", kind}, {"state", state},
                                      {"texts", json::object{{"fr", json::object{{"title", title}, {"body", body}}}}}});
}

// Keeps each height change a row reports, in order, as a pair of old and new height, so a test can
// check both the number of reports and their values.
struct Heights : toolkit::RowResizeListener {
  std::vector<std::pair<int, int>> reported;
  void rowResized(Gtk::Widget&, int oldHeight, int newHeight) override { reported.emplace_back(oldHeight, newHeight); }
};

// Every control under `root` (buttons, focusable views) that a screen reader cannot name.
void collectUnnamed(Gtk::Widget& root, std::vector<std::string>& out) {
  // A control is a button, or any other widget that can take the keyboard focus.
  const bool control = dynamic_cast<Gtk::Button*>(&root) != nullptr || root.get_can_focus();
  // Labels are left out even when they can take the focus, since GTK gives a label its own text as
  // accessible name.
  if (control && !dynamic_cast<Gtk::Label*>(&root)) {
    const std::string name = root.get_accessible()->get_name();
    // A name made only of digits and spaces tells a listener nothing, so it counts as missing:
    // "12" is reported, while "12:34" passes because of its colon.
    if (name.empty() || name.find_first_not_of("0123456789 ") == std::string::npos)
      out.push_back(root.get_name() + " named \"" + name + "\"");
  }
  // The walk goes on below a control that was just checked, so a button nested in a focusable view
  // is examined too.
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : container->get_children()) collectUnnamed(*child, out);
}

// The store comes from StoreTest. Each test picks a theme, builds its cards on the stack around
// that store, shows them through layers_ and closes the window again, here or in its own loop.
class CardsTest : public state::testing::StoreTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(zunt::testing::initGtk()); }
  void SetUp() override {
    // The expected texts are French, so the language has to be set before a card is built.
    api::setAppLanguage("fr");
    signedInState(1);
    // Conversation 1 is where message() puts its messages, and user 2, the default sender there,
    // is one of its members.
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    // The registered launcher records the addresses instead of opening a browser, and its answer
    // field decides whether opening succeeds.
    url_launcher::setUrlLauncher(&launcher);
  }
  void TearDown() override {
    // The global pointer refers to a member of this fixture, so it is cleared before the fixture
    // is destroyed.
    url_launcher::setUrlLauncher(nullptr);
    closeWindow();
  }

  void useTheme(toolkit::Brightness brightness) {
    // Remembered for shade(), which puts the theme in the screenshot names so that the dark
    // picture does not overwrite the light one.
    brightness_ = brightness;
    applyTheme(screen_, buildTheme(brightness, state::AccentColor::blue, true));
  }
  std::string shade() const { return brightness_ == toolkit::Brightness::light ? "light" : "dark"; }

  void show(Gtk::Widget& page, int width = 720, int height = 760) { layers_.show(page, width, height); }
  void settle() { zunt::testing::settle(*layers_.window); }
  void closeWindow() { layers_.close(); }

  // Makes a message from defaults (id 10, a text from user 2 in conversation 1) that the given
  // fields replace or extend, so a test writes down only what matters to it.
  api::Message message(json::object fields) {
    json::object m{{"id", 10}, {"conversation_id", 1}, {"sender_id", 2}, {"kind", "text"}, {"text", ""},
                   {"created_at", at(600)}};
    for (auto& [k, v] : fields) m[k] = v;
    // A null sender_id stands for no sender: the key is removed before parsing, which is how the
    // admin alerts below are made. A message that does not mention the field keeps sender 2.
    if (m["sender_id"].is_null()) m.erase("sender_id");
    return api::Message::fromJson(m);
  }

  url_launcher::RecordingUrlLauncher launcher;
  toolkit::ScreenTheme screen_;
  toolkit::Brightness brightness_ = toolkit::Brightness::light;
  zunt::testing::RootLayers layers_;
};

// Every card once, in both themes; the chip's names follow the members.
TEST_F(CardsTest, CardsInBothThemes) {
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    // The light pass ends with user 3 renamed to Zoé. Without seeding the members again, the dark
    // pass would not find "U2 a ajouté U3" at first.
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2), memberJson(3)}, "group"));
    // The column and its cards live on the stack of one pass, so the window has to be closed
    // before the pass ends.
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    column.get_style_context()->add_class("background");
    std::vector<api::Message> actions;
    const auto record = [&](const api::Message& m) { actions.push_back(m); };
    SystemMessageChip chip(*state, message({{"kind", "system"},
                                            {"text", R"({"event":"members_added","user_ids":[3]})"}}));
    // The three alerts differ in where the link stands: on a last line after some text here, as
    // the whole body in the next one, and in the middle of a sentence in the third.
    AlertMessageCard failover(*state,
                              message({{"kind", "alert"}, {"sender_id", nullptr},
                                       {"text", alertText("alert", "failover", "Bascule en cours",
                                                          "Le serveur de secours a pris le relais.\n"
                                                          "https://status.example.org/incident")}}),
                              record);
    AlertMessageCard welcome(*state,
                             message({{"kind", "alert"}, {"sender_id", nullptr},
                                      {"text", alertText("info", "welcome", "Bienvenue", "https://example.org/aide")}}),
                             record);
    AlertMessageCard recovered(
        *state,
        message({{"kind", "alert"}, {"sender_id", nullptr},
                 {"text", alertText("recovered", "", "Service rétabli", "Voir https://example.org/suivi pour le détail")}}),
        record);
    int keyTaps = 0;
    KeyChangeChip keys("U2", [&] { ++keyTaps; });
    // The second argument says whether the chip lies over scenery. One chip is for today, the
    // other for a day 30 days back.
    DayChip plain(api::timeNow(), false), onScenery(api::timeNow() - std::chrono::hours(24 * 30), true);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&plain, &chip, &failover, &welcome, &recovered, &keys,
                                                               &onScenery})
      column.pack_start(*w, Gtk::PACK_SHRINK);
    show(column, 720, 640);
    settle();

    // The sender, user 2, is the one who added, and user_ids holds the one added, so the event
    // reads as U2 adding U3.
    EXPECT_EQ(chip.text().get_text(), "U2 a ajouté U3");
    // Member 3 is written out by hand to give it another display name. The chip itself is not
    // built again, so the new text shows that it follows the store.
    state->_upsertConversation(conversation(1, {memberJson(1), memberJson(2),
                                                json::object{{"user_id", 3}, {"username", "u3"},
                                                             {"display_name", "Zoé"}, {"joined_at", at(0)}}},
                                            "group"));
    state->notifyListeners();
    settle();
    EXPECT_EQ(chip.text().get_text(), "U2 a ajouté Zoé");

    // The link alone on the last line is drawn apart; words after it keep the whole body as text.
    EXPECT_NE(zunt::testing::findByName(welcome, "alert-link"), nullptr);
    // Two lines of body, the link being the second, so a text before the link does not keep it
    // from being drawn apart.
    EXPECT_NE(zunt::testing::findByName(failover, "alert-link"), nullptr);
    EXPECT_EQ(zunt::testing::findByName(recovered, "alert-link"), nullptr);
    std::vector<std::string> unnamed;
    collectUnnamed(column, unnamed);
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);
    // One click on the chip's button must call the callback exactly once.
    zunt::testing::clickAt(keys.button(), 20, 10);
    EXPECT_EQ(keyTaps, 1);
    // A day chip over scenery is in the on-surface-variant colour, else in the outline colour.
    const auto ink = [](const Gtk::Label& label) {
      const Gdk::RGBA c = label.get_style_context()->get_color(label.get_state_flags());
      // Packs the colour as opaque ARGB to compare it with roleColor: a channel of 0.5 gives
      // 127.5, rounded to 128, which is 0x80 in its byte.
      return (0xFFu << 24) | (static_cast<std::uint32_t>(std::lround(c.get_red() * 255)) << 16) |
             (static_cast<std::uint32_t>(std::lround(c.get_green() * 255)) << 8) |
             static_cast<std::uint32_t>(std::lround(c.get_blue() * 255));
    };
    EXPECT_EQ(ink(plain.text()), roleColor(column, "outline", 0));
    EXPECT_EQ(ink(onScenery.text()), roleColor(column, "on_surface_variant", 0));
    EXPECT_FALSE(plain.scenery());
    EXPECT_TRUE(onScenery.scenery());
    // Taken after the rename, so the picture shows the chip with Zoé.
    zunt::testing::saveScreenshot(*layers_.window, "message-cards-" + shade());
    // Closes the window while the column and the cards still exist, and leaves the next theme to
    // open a new one.
    closeWindow();
  }
}

// Both cards write to the same list of ids, so its size also shows that the hidden card never
// answers.
TEST_F(CardsTest, AlertCardActionsAndLink) {
  useTheme(toolkit::Brightness::light);
  std::vector<std::int64_t> actions;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  AlertMessageCard card(*state,
                        message({{"kind", "alert"}, {"sender_id", nullptr},
                                 {"text", alertText("info", "welcome", "Bienvenue", "https://example.org/aide")}}),
                        [&](const api::Message& m) { actions.push_back(m.id); });
  // A member's alert is none: the card takes no room.
  AlertMessageCard members(*state, message({{"kind", "alert"}, {"text", alertText("info", "", "Faux", "x")}}),
                           [&](const api::Message& m) { actions.push_back(m.id); });
  column.pack_start(card, Gtk::PACK_SHRINK);
  column.pack_start(members, Gtk::PACK_SHRINK);
  show(column);
  settle();
  // This message kept the default sender 2, unlike the first card's, so it is no admin alert
  // although its kind is "alert".
  EXPECT_FALSE(members.get_visible());
  // The window is 720 wide, yet the card stays within 560 - 58 = 502 pixels.
  EXPECT_LE(card.get_allocated_width(), 560 - 58);

  // A tap on the card does nothing; a right click and the menu key open its actions.
  zunt::testing::clickAt(card, 30, 12);
  EXPECT_TRUE(actions.empty());
  zunt::testing::clickAt(card, 30, 12, GDK_BUTTON_SECONDARY);
  // 10 is the default id of message(), so the callback received the card's own message.
  EXPECT_EQ(actions, std::vector<std::int64_t>{10});
  card.grab_focus();
  zunt::testing::pressKey(card, GDK_KEY_Menu);
  // One entry from the right click and one from the menu key.
  EXPECT_EQ(actions.size(), 2u);

  // The link opens in the browser; one the launcher cannot open shows the error bar.
  Gtk::Widget* link = zunt::testing::findByName(card, "alert-link");
  ASSERT_NE(link, nullptr);
  // Half the link's height puts the click on the link whatever size the font gives it.
  zunt::testing::clickAt(*link, 10, link->get_allocated_height() / 2);
  // The address may reach the launcher only after the click returns, so the loop runs until it is
  // recorded.
  ASSERT_TRUE(runLoopUntil([&] { return !launcher.asked.empty(); }));
  EXPECT_EQ(launcher.asked, std::vector<std::string>{"https://example.org/aide"});
  EXPECT_EQ(layers_.host->messageBars().current(), nullptr);
  // From here on the launcher reports failure, so the same click takes the other path.
  launcher.answer = false;
  zunt::testing::clickAt(*link, 10, link->get_allocated_height() / 2);
  // The wait is for the bar this time, because the list of asked addresses is already filled by
  // the first click and would end the wait at once.
  ASSERT_TRUE(runLoopUntil([&] { return layers_.host->messageBars().current() != nullptr; }));
  settle();
  zunt::testing::saveScreenshot(*layers_.window, "alert-link-failed");
}

TEST_F(CardsTest, ExpandableTextTogglesAndKeepsItsState) {
  // The text has 32 lines: this one, "Ligne 0" to "Ligne 29", and the last one, which holds the
  // words searched for below.
  std::string longText = "Début du message avec un lien www.example.org/doc.\n";
  for (int i = 0; i < 30; ++i) longText += "Ligne " + std::to_string(i) + " d'un long message\n";
  longText += "la toute fin";
  for (auto brightness : {toolkit::Brightness::light, toolkit::Brightness::dark}) {
    useTheme(brightness);
    const bool dark = brightness == toolkit::Brightness::dark;
    // The text colour is passed in as ARGB rather than taken from the theme, so each pass picks
    // one that is readable on its background.
    const MessageTextStyle style{15, dark ? 0xFFE3E2E6u : 0xFF1A1C1Eu};
    // Declared before the column, so the listener outlives the widget it is registered on.
    Heights heights;
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 12);
    column.get_style_context()->add_class("background");
    toolkit::setRowResizeListener(column, &heights);
    // One footer for each text, since a GTK widget can have only one parent.
    Gtk::Label footer1("12:34"), footer2("12:35"), footer3("12:36");
    ExpandableMessageText shortText(101, "Un court message avec https://example.org/a et une fin", style,
                                    0xFF1B6FB5, footer1, {40, 16}, std::string("message"));
    // The choice to expand is remembered by message id beyond the view. The dark pass therefore
    // uses 112 instead of 102, or it would start with the text the light pass had already
    // expanded.
    ExpandableMessageText collapsed(102 + (dark ? 10 : 0), longText, style, 0xFF1B6FB5, footer2, {40, 16},
                                    std::nullopt);
    // The words searched for stand on the last line only, outside the excerpt.
    ExpandableMessageText found(103 + (dark ? 10 : 0), longText, style, 0xFF1B6FB5, footer3, {40, 16},
                                std::string("toute fin"));
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&shortText), static_cast<Gtk::Widget*>(&collapsed),
                           static_cast<Gtk::Widget*>(&found)}) {
      w->set_halign(Gtk::ALIGN_START);
      // A fixed width of 360 with a free height, so that expanding changes the height alone.
      w->set_size_request(360, -1);
      column.pack_start(*w, Gtk::PACK_SHRINK);
    }
    Gtk::ScrolledWindow scroller;
    scroller.add(column);
    show(scroller, 420, 900);
    settle();
    zunt::testing::saveScreenshot(*layers_.window, "expandable-text-" + shade());

    // A click on the link opens its address.
    launcher.asked.clear();
    // To click on the link, its place in the text is turned into a place in the label: byte
    // offset, then Pango rectangle, then pixels.
    Gtk::Label& label = shortText.label();
    auto layout = label.get_layout();
    int ox = 0, oy = 0;
    label.get_layout_offsets(ox, oy);
    const std::string plain = label.get_text();
    // find() gives a byte offset, which is what index_to_pos expects, so accents before the link
    // would do no harm. Searching for the host alone works whether or not the label shows the
    // scheme.
    const auto byte = static_cast<int>(plain.find("example.org"));
    const Pango::Rectangle pos = layout->index_to_pos(byte);
    const auto alloc = label.get_allocation();
    // The layout offsets include the label's own position, so the allocation is subtracted to get
    // label coordinates. Pango counts in units of 1/1024 pixel: 20480 becomes 20. The 4 and 6
    // extra pixels move the click from the glyph's corner to its inside.
    zunt::testing::clickAt(label, ox - alloc.get_x() + pos.get_x() / PANGO_SCALE + 4,
                           oy - alloc.get_y() + pos.get_y() / PANGO_SCALE + 6);
    ASSERT_TRUE(runLoopUntil([&] { return !launcher.asked.empty(); }));
    EXPECT_EQ(launcher.asked, std::vector<std::string>{"https://example.org/a"});
    std::vector<std::string> unnamed;
    collectUnnamed(column, unnamed);
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);
    EXPECT_FALSE(shortText.isLong());
    EXPECT_TRUE(collapsed.isLong());
    // isLong() is about the text, drawnWhole() about what is shown now: a long text can be either
    // collapsed or whole.
    EXPECT_FALSE(collapsed.drawnWhole());
    EXPECT_EQ(collapsed.toggle().get_accessible()->get_name(), "Lire la suite");
    // A match beyond the excerpt draws the text whole with "Réduire".
    EXPECT_TRUE(found.drawnWhole());
    EXPECT_EQ(found.toggle().get_accessible()->get_name(), "Réduire");

    // The toggle expands, reports the heights to the list, and the state outlives the view.
    const int before = collapsed.get_allocated_height();
    zunt::testing::clickAt(collapsed.toggle(), 10, 10);
    settle();
    EXPECT_TRUE(collapsed.drawnWhole());
    // Exactly one report for one click; the first layout of the column must not have added any. It
    // is an assertion because the entry is read right after.
    ASSERT_EQ(heights.reported.size(), 1u);
    EXPECT_EQ(heights.reported[0].first, before);
    EXPECT_GT(heights.reported[0].second, before);
    // Asked of the class by message id, not of the view, so a view built later for this message
    // can find the choice.
    EXPECT_TRUE(ExpandableMessageText::expandedByUser(102 + (dark ? 10 : 0)));

    // "Réduire" on a text opened by the search (from the keyboard) keeps it whole once the
    // search closes.
    found.toggle().grab_focus();
    zunt::testing::pressKey(found.toggle(), GDK_KEY_space);
    settle();
    // Without a query nothing of the search holds the text open any more, so what is drawn now
    // depends on the choice made by the key press.
    found.setSearchQuery(std::nullopt);
    EXPECT_TRUE(found.drawnWhole());

    closeWindow();
  }
}

}  // namespace
}  // namespace zunt::widgets
