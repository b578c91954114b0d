// The new chat page in a real window against the loopback server: the lines with their index, the
// letter bar and its jumps, the card or sheet frame, back clearing the search first, the page
// opened directly, and a tap that opens the direct chat.
#include <gtkmm/settings.h>

#include "l10n/tr.h"
#include "screens/new_chat_screen.h"
#include "state/app_state.h"
#include "tests/screens/screens_fixture.h"
#include "tests/support/gui.h"
#include "toolkit/windowed_list.h"
#include "widgets/paint.h"

namespace zunt::screens::testing {
namespace {

using l10n::tr;
using state::testing::requestsTo;

class NewChatTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    alice = server.createAccount("alice");
    bob = server.createAccount("bob");
    a.start(alice);
  }
  // Contacts known to the state only: enough of them, over several initials (none under C).
  void addContacts(int count) {
    static const char* kNames[] = {"Ada",  "Émile", "Bruno", "Dora",  "Fanny", "Gaspard", "Hugo", "Inès",
                                   "Jules", "Karim", "Léa",   "Marc",  "Nadia", "Oscar",   "Paul", "Rémi",
                                   "Sarah", "Théo",  "Ugo",   "Victor", "Yann", "Zoé",     "2Pac", "Ωmega"};
    for (int i = 0; i < count; ++i) {
      api::UserInfo u;
      u.id = 1000 + i;
      u.displayName = std::string(kNames[i % std::size(kNames)]) + (i < static_cast<int>(std::size(kNames)) ? "" : " " + std::to_string(i));
      u.username = "user" + std::to_string(i);
      u.status = i % 3 == 0 ? "Disponible" : "";
      u.online = i % 4 == 0;
      a.state->contacts[u.id] = u;
    }
    api::UserInfo b;
    b.id = bob.account->id;
    b.displayName = "Bob Martin";
    b.username = "bob";
    a.state->contacts[b.id] = b;
    a.state->notifyListeners();
  }
  // Pushes the page over an empty home, as the chat list does.
  NewChatPage& open(Screen& screen) {
    auto page = std::make_unique<NewChatPage>(*a.state, routing());
    NewChatPage& shown = *page;
    page->show_all();
    pushed = screen.navigator.push(std::move(page));
    pushed->start();
    screen.settle();
    drain();
    screen.settle();
    return shown;
  }
  NewChatRouting routing() {
    return {[this](const std::string& to) { went.push_back(to); },
            [this](const std::string& to) { pushedLocations.push_back(to); }};
  }
  static int cellY(char letter, double height) {
    const auto at = kAlphabet.find(letter);
    return static_cast<int>((static_cast<double>(at) + 0.5) * height / kAlphabetSize);
  }

  testserver::TestServer::Session alice, bob;
  Device a{server, clock};
  std::optional<engine::Task<void>> pushed;
  std::vector<std::string> went, pushedLocations;
};

TEST_F(NewChatTest, IndexedListAndLetterJumps) {
  addContacts(60);
  Screen screen(clock, 440, 900);
  NewChatPage& page = open(screen);
  NewChatScreen& chat = page.screen();
  ASSERT_TRUE(chat.letterBar().get_visible()) << "60 contacts: the index";
  EXPECT_NE(screen.find("letter-A"), nullptr);
  EXPECT_NE(screen.find("action-new_group"), nullptr);
  EXPECT_EQ(screen.find("letter-C"), nullptr) << "no contact under C";
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("new_chat_sheet_") + (dark ? "dark" : "light"));
  }
  useTheme(false);

  toolkit::WindowedList& list = chat.list();
  const double h = chat.letterBar().get_allocated_height();
  ASSERT_GT(h, 0);
  EXPECT_LE(h, _LetterBar::kMaxHeight);
  // C has no section: the real press lands on D's title.
  zunt::testing::clickAt(chat.letterBar(), 8, cellY('C', h));
  screen.settle();
  EXPECT_DOUBLE_EQ(list.offset(), letterOffset(chat.lines(), 'D'));
  // "#" near the end: clamped to the list's end.
  zunt::testing::clickAt(chat.letterBar(), 8, cellY('#', h));
  screen.settle();
  EXPECT_GT(letterOffset(chat.lines(), '#'), list.maxOffset());
  EXPECT_DOUBLE_EQ(list.offset(), list.maxOffset());
  // The same letter pressed again after scrolling away jumps again.
  list.jumpTo(0);
  zunt::testing::clickAt(chat.letterBar(), 8, cellY('#', h));
  screen.settle();
  EXPECT_DOUBLE_EQ(list.offset(), list.maxOffset());

  // A search: only the matches, no action card, no index; a tap opens the direct chat.
  chat.searchField().set_text("  MARTIN");
  screen.settle();
  EXPECT_FALSE(chat.letterBar().get_visible());
  EXPECT_EQ(screen.find("action-new_group"), nullptr);
  const std::string bobRow = "contact-" + std::to_string(bob.account->id);
  ASSERT_NE(screen.find(bobRow), nullptr);
  EXPECT_EQ(screen.find("contact-1011"), nullptr) << "Marc matches no more";
  screen.click(bobRow);
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  ASSERT_EQ(went.back().rfind("/c/", 0), 0u);
  const std::int64_t direct = std::stoll(went.back().substr(3));
  ASSERT_TRUE(a.state->conversations.contains(direct));
  EXPECT_NE(a.state->conversations.at(direct).member(bob.account->id), nullptr);
  EXPECT_EQ(requestsTo(server, "POST", "/api/conversations/direct"), 1);
  chat.searchField().set_text("zzz");
  screen.settle();
  EXPECT_EQ(screen.get<Gtk::Label>("empty").get_text(), tr("no_results"));
}

TEST_F(NewChatTest, LetterBarReportsEachCellOncePerGesture) {
  Screen screen(clock, 200, 600);
  std::string reported;
  auto bar = std::make_unique<_LetterBar>([&](char letter) { reported += letter; });
  bar->set_size_request(_LetterBar::kWidth, 270);
  bar->set_valign(Gtk::ALIGN_START);
  _LetterBar& shown = *bar;
  screen.setHome(std::move(bar));
  ASSERT_EQ(shown.get_allocated_height(), 270);
  // Down from A's cell to the middle of E's, 10 px a cell, in many small moves.
  zunt::testing::dragAt(shown, 8, 5, 0, 40, 20);
  screen.settle();
  EXPECT_EQ(reported, "ABCDE");
  reported.clear();
  zunt::testing::clickAt(shown, 8, 45);
  zunt::testing::clickAt(shown, 8, 45);
  screen.settle();
  EXPECT_EQ(reported, "EE") << "each press reports, even the same letter";
}

TEST_F(NewChatTest, CardOrSheetAndBackClearsTheSearchFirst) {
  addContacts(12);
  struct Case { int width, height; bool card; };
  for (const Case& c : {Case{700, 500, true}, Case{699, 500, false}, Case{700, 499, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Screen screen(clock, c.width, c.height);
    open(screen);
    // Where the frame lies in the window: where it is drawn and where it takes clicks.
    auto& frameWidget = screen.get<Gtk::Widget>("new-chat-frame");
    int x = 0, y = 0;
    ASSERT_TRUE(frameWidget.translate_coordinates(screen.window, 0, 0, x, y));
    const int width = frameWidget.get_allocated_width(), height = frameWidget.get_allocated_height();
    if (c.card) {
      EXPECT_EQ(width, 520);
      EXPECT_EQ(x, 90);
      EXPECT_EQ(height, 452);
      EXPECT_EQ(y, 24);
    } else {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(x, 0);
      EXPECT_EQ(y, c.height >= 500 ? 10 : 0);
      EXPECT_EQ(y + height, c.height);
    }
    screen.navigator.pop();
    drain();
  }

  Screen screen(clock, 900, 700);
  NewChatPage& page = open(screen);
  for (const bool dark : {false, true}) {
    useTheme(dark);
    screen.shoot(std::string("new_chat_card_") + (dark ? "dark" : "light"));
  }
  useTheme(false);
  // With text, Escape empties the field and the page stays; then it closes.
  page.screen().searchField().set_text("ad");
  screen.settle();
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  drain();
  EXPECT_EQ(page.screen().searchField().get_text(), "");
  ASSERT_EQ(screen.navigator.depth(), 1u);
  zunt::testing::pressKey(screen.window, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return screen.navigator.depth() == 0; }));
  EXPECT_TRUE(went.empty()) << "popped, not navigated";

  // The barrier: the same rule for a tap beside the card.
  NewChatPage& again = open(screen);
  again.screen().searchField().set_text("x");
  screen.settle();
  zunt::testing::clickAt(screen.window, 5, 5);
  drain();
  EXPECT_EQ(again.screen().searchField().get_text(), "");
  EXPECT_EQ(screen.navigator.depth(), 1u);
  zunt::testing::clickAt(screen.window, 5, 5);
  ASSERT_TRUE(waitFor([&] { return screen.navigator.depth() == 0; }));
  // The actions push their locations.
  open(screen);
  screen.click("action-new_group");
  // From the keyboard: the row takes the focus and Enter runs it.
  auto& contactAction = screen.get<Gtk::Widget>("action-new_contact");
  ASSERT_TRUE(contactAction.get_can_focus());
  contactAction.grab_focus();
  zunt::testing::pressKey(screen.window, GDK_KEY_Return);
  drain();
  EXPECT_EQ(pushedLocations, (std::vector<std::string>{"/new-group", "/contacts/add"}));
}

TEST_F(NewChatTest, OpenedDirectlyClosesToTheStartOverTheSurface) {
  Screen screen(clock, 900, 700);
  auto& page = screen.show<NewChatPage>(*a.state, routing());
  screen.settle();
  EXPECT_FALSE(page.overPage());
  EXPECT_EQ(screen.get<Gtk::Label>("empty").get_text(), tr("no_contacts"));
  const auto picture = screen.shoot("new_chat_direct_light");
  const zunt::testing::Rgb surface = zunt::testing::pixelAt(picture, 3, 3);
  const std::uint32_t expected = widgets::roleColor(page, "surface", 0);
  EXPECT_TRUE(zunt::testing::near(surface, {static_cast<int>((expected >> 16) & 0xFF),
                                            static_cast<int>((expected >> 8) & 0xFF), static_cast<int>(expected & 0xFF)}))
      << zunt::testing::hex(surface);
  screen.click("new-chat-close");
  ASSERT_TRUE(waitFor([&] { return !went.empty(); }));
  EXPECT_EQ(went, std::vector<std::string>{"/"});
}

}  // namespace
}  // namespace zunt::screens::testing
