// The chat list pane: the collapsing header over a bouncing windowed list whose first row (kept
// built) holds the search field, the filter chips, the locked-chats row and a filter's empty text,
// then the conversations, the archived row, message hits and the empty state; the selection bar
// at the bottom. What it lists is decided in home_screen_model; its rows are home_rows'.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/searchentry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "screens/home_list_memo.h"
#include "screens/home_rows.h"
#include "screens/home_screen_model.h"
#include "toolkit/windowed_list.h"
#include "widgets/blocks_state.h"
#include "widgets/chat_list_parts.h"
#include "widgets/season_stand_ins.h"

namespace zunt::screens {

class ConversationListPane : public Gtk::Overlay {
 public:
  // `openId`: the conversation shown beside the list (none on narrow windows).
  ConversationListPane(state::AppState& state, std::optional<std::int64_t> openId, ChatRowActions actions,
                       engine::Clock& clock = engine::Clock::system());
  ~ConversationListPane() override;

  void refresh();
  toolkit::WindowedList& list() { return *list_; }
  widgets::ChatListHeader& header() { return *header_; }
  widgets::ChatSelectionBar& selectionBar() { return *bar_; }
  const PaneLists& lists() const { return lists_; }
  const PaneRows& rows() const { return rows_; }
  bool lockedShown() const { return reveal_.shown(); }
  // Rows bound so far (the benchmarks count what a refresh binds again).
  std::size_t binds() const { return binds_; }
  // The desktop's screen reader navigation, which also shows the locked row (tests set it).
  void setAccessibleNavigation(bool on);
  // A back request: ends selection and answers true, or false when there is none to end.
  bool handleBack();

  void setFilter(state::ChatFilter filter);
  void setSearch(const std::string& text);
  void toggle(std::int64_t id);
  // Drops the keyboard focus, hides the locked row and selects `id` (nothing when none).
  void startSelection(std::optional<std::int64_t> id);
  // The selection bar's actions on the visible selection (each ends selection first; delete asks).
  engine::Task<void> archiveSelected(std::set<std::int64_t> ids);
  engine::Task<void> readSelected(std::set<std::int64_t> ids);
  engine::Task<void> deleteSelected(std::set<std::int64_t> ids);

  // ---- home_screen_pane_parts.cc: the menu, reading, the top block's banners, the assistant
  // button and the encryption footer ----
  // The header menu; its choice runs once it has closed.
  void openMenu();
  engine::Task<void> onMenu(std::string value);
  // Marks each chat with unread messages read, one at a time.
  engine::Task<void> markRead(std::vector<std::int64_t> ids);
  // The encryption banner's tap: the approval of the first waiting device, else the encryption page.
  engine::Task<void> openE2EEBanner();
  Gtk::Widget* assistantButton() { return assistantButton_.get(); }
  Gtk::Widget* e2eeBanner() { return e2eeBanner_; }
  Gtk::Widget* pinnedFooter() { return pinnedFooter_.get(); }
  Gtk::Menu* menu() { return menu_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  std::unique_ptr<Gtk::Widget> create(int kind);
  void bind(Gtk::Widget& widget, const std::string& key);
  LockedReveal::Conditions revealConditions() const;
  void buildTop(Gtk::Box& top);
  void updateTop();
  void updateChips(state::ChatFilter filter);
  // The winter look: the header's picture, the snow on the new-message button and the search field.
  void updateSeason();
  static Gtk::Widget& rowContent(Gtk::Widget& widget);
  void usePeopleIndex();
  void buildBar(bool canRead);
  void buildTopExtras(Gtk::Box& top);
  void buildAssistantButton();
  void refreshExtras();
  bool footerKnown() const;
  // The pinned offline banner's height while it shows, else 0.
  int offlineBannerHeight();
  Gtk::Widget* footerRow();
  // The list's rows, each with a revision of what it shows (home_list_memo).
  std::vector<toolkit::WindowedList::Row> listRows(const ListFingerprint& fingerprint, bool offline);
  // The theme, language, text size and day: a change rebinds every row.
  std::uint64_t lookHash();

  state::AppState& state_;
  std::optional<std::int64_t> openId_;
  ChatRowActions actions_;
  widgets::BlocksState blocks_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label offline_;
  std::unique_ptr<toolkit::WindowedList> list_;
  std::unique_ptr<widgets::RoundButton> more_, done_, compose_;
  std::unique_ptr<widgets::SnowCapped> composeCap_;
  std::unique_ptr<widgets::ChatListHeader> header_;
  std::unique_ptr<widgets::ChatSelectionBar> bar_;
  bool barCanRead_ = false;
  engine::Clock& clock_;
  // The kept top block's parts (owned by the list's widget of that row).
  Gtk::SearchEntry* search_ = nullptr;
  widgets::SnowCapped* searchCap_ = nullptr;
  Gtk::Box* chips_ = nullptr;
  Gtk::Revealer* lockedRow_ = nullptr;
  Gtk::Label* filterEmpty_ = nullptr;
  // The derived lists and rows, computed again only when what they read changed.
  PaneMemo memo_;
  const PaneLists& lists_{memo_.currentLists()};
  const PaneRows& rows_{memo_.currentRows()};
  // The filter chips as last built (filter, unread count, selecting).
  std::optional<std::tuple<state::ChatFilter, int, bool>> chipsShown_;
  widgets::ChatFilterBar* chipsBar_ = nullptr;  // owned by chips_
  LockedReveal reveal_;
  bool accessibleNavigation_ = false;
  bool pending_ = false;
  bool settingSearch_ = false;
  int width_ = 0, height_ = 0;
  // home_screen_pane_parts.cc
  std::unique_ptr<Gtk::Widget> assistantButton_;
  std::unique_ptr<Gtk::Widget> pinnedFooter_;
  Gtk::Widget* assistantTip_ = nullptr;
  Gtk::Widget* e2eeBanner_ = nullptr;
  Gtk::Label* e2eeBannerText_ = nullptr;
  Gtk::Menu* menu_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t binds_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
