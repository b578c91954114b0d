// The conversation screen: one conversation read and written, in the split layout's pane or as a
// page of its own. It follows the state (one refresh per turn of the loop) through three states:
// unavailable (with a spinner while a sync runs), sealed behind the chat lock's gate, and open. The
// open screen is the header (or the search bar), the banners, the windowed message list with its
// down button and seasonal overlays, and the bottom region (composer or a status bar), on the chat
// backdrop and under the chat text scale; dragged files drop onto it.
//
// chat_view.cc: the frame, the states, the rows and scrolling; chat_view_header.cc: the header,
// banners, bottom bars and the encryption dialog; chat_view_drop.cc: the file drop.
#pragma once

#include "widgets/message_actions.h"

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/back_guard.h"
#include "engine/clock.h"
#include "screens/chat_view_composer.h"
#include "screens/chat_view_model.h"
#include "screens/e2ee_views.h"
#include "state/file_drop.h"
#include "state/season.h"
#include "toolkit/tween.h"
#include "widgets/blocks_state.h"
#include "widgets/lock_gates.h"

namespace zunt::state {
class AppState;
}
namespace zunt::toolkit {
class WindowedList;
}
namespace zunt::widgets {
class ChatBackdrop;
class ChatTextScale;
class BackdropGroup;
class Garland;
struct MessageBubbleActions;
}  // namespace zunt::widgets

namespace zunt::screens {

// Runs a store operation in the background through runAction: a failure becomes the error bar.
void spawnAction(Gtk::Widget& context, engine::Task<void> action, const char* name);

// How the screen moves in the router.
struct ChatRouting {
  // Goes to a location (the back controls).
  std::function<void(const std::string&)> go;
  // Pushes a location's page over the current one ("/c/<id>/info").
  std::function<void(const std::string&)> push;
  // Where the router stands, as the chat lock's gate reads it.
  widgets::RouteView route;
};

class ChatView : public Gtk::Box, public state::FileDropTarget, public BackGuard, public widgets::MessageActionsHost {
 public:
  enum class Shown { none, unavailable, sealed, open };

  ChatView(state::AppState& state, std::int64_t conversationId, bool standalone, ChatRouting routing = {},
           engine::Clock& clock = engine::Clock::system());
  ~ChatView() override;

  std::int64_t conversationId() const { return _id; }
  bool standalone() const { return standalone_; }
  Shown shown() const { return shown_; }
  // Refreshes so far (one per loop turn with notifications; scrolling makes none).
  int refreshes() const { return refreshes_; }
  // Refreshes now instead of at the next turn.
  void refreshNow() { refresh(); }

  // ---- file drop ----
  bool acceptsFiles() const override;
  void onFilesHover(bool hovering) override;
  void onFilesDropped(std::vector<state::OutgoingFile> files, bool skippedFolders) override;
  bool dropHover() const { return _dropHover; }

  // ---- back ----
  bool onBackRequest() override;

  // ---- what the other parts of the screen set (search, jump, composer) ----
  std::optional<std::int64_t> cutAfter() const { return _cutAfter; }
  std::optional<std::int64_t> focusId() const { return _focusId; }
  void setCutAfter(std::optional<std::int64_t> cut, std::optional<std::int64_t> focus);
  bool searching() const { return _searching; }
  bool emojiOpen() const { return _emojiOpen; }
  void setEmojiOpen(bool open);
  // The composer's own services in tests (picker, recorder, send-media page, clipboard); the
  // composer is built anew with them.
  void setComposerHooks(ChatComposer::Host hooks);
  ChatComposer* composerView() { return composer_.get(); }
  // The edit and recording states as the composer reports them (tests set them by hand).
  void setEditing(std::optional<std::int64_t> messageId) { _editing = messageId; }
  void setRecording(bool recording) { _recording = recording; }
  // A reply to the message (the rows' reply callback, the message actions, swipes).
  void _startReply(const api::Message& message) override;
  // Edit mode of my own message (the message actions).
  void startEdit(const api::Message& message) override;
  // chat_view_search.cc: the in-chat search and the jump to a message.
  void _startSearch();
  void _closeSearch();
  void _runSearch(const std::string& query);
  void _stepHit(int step);
  void _focusMessage(std::int64_t messageId);
  void _showLatest();
  const std::vector<std::int64_t>& hits() const { return _hits; }
  std::size_t hitIndex() const { return _hitIndex; }
  bool highlighted() const { return _highlight; }
  void _toEnd();
  // Files picked, dropped or pasted: each is sent.
  void _sendPicked(std::vector<state::OutgoingFile> files);

  // ---- views, for the tests and the benchmarks ----
  toolkit::WindowedList* list() { return list_.get(); }
  Gtk::Widget* downButton();
  bool downShownNow() const { return _showDown; }
  widgets::Garland* garland() { return garland_.get(); }
  std::size_t effectsRunning() const { return _effects.size(); }
  widgets::ChatBackdrop* backdrop() { return backdrop_.get(); }
  BottomRegion bottom() const { return bottomShown_; }
  // Rows shown, oldest first, as their message ids.
  std::vector<std::int64_t> shownIds() const;
  // Runs after the next drawn frame of the screen.
  void afterNextFrame(std::function<void()> run);
  // The post-frame hand-off ran and called markRead (tests).
  int markReads() const { return markReads_; }

 private:
  struct Effect {
    int key = 0;
    state::SeasonEffect effect;
    std::vector<Gtk::Widget*> views;
  };
  class Row;
  class DownButton;
  class DropOverlay;

  void refresh();
  void clearPage();
  void showUnavailable(bool syncing);
  void showSealed();
  void buildOpen();
  void updateOpen(const api::Conversation& conversation);
  void updateRows(const api::Conversation& conversation);
  void handOff();
  void _onScroll(double offset);
  void onEffect(std::int64_t conversationId, state::SeasonEffect effect);
  void removeEffect(int key);
  void updateGarland(const api::Conversation& conversation);
  // The message of a row key, looked up again in the held list (rows outlive a store change until
  // the next refresh); null when the key is no longer shown.
  const api::Message* messageAt(std::size_t position) const;
  std::optional<std::size_t> positionOf(const std::string& key) const;
  void bindRow(Gtk::Widget& widget, const std::string& key);
  std::unique_ptr<Gtk::Widget> messageView(const api::Message& message, const api::Conversation& conversation,
                                           bool startsRun);
  widgets::MessageBubbleActions bubbleActions();

  // chat_view_header.cc
  void updateHeader(const api::Conversation& conversation);
  std::unique_ptr<Gtk::Widget> buildHeader(const api::Conversation& conversation);
  std::string _subtitle(const api::Conversation& conversation) const;
  void updateSubtitleLine(const api::Conversation& conversation);
  void updateBanners(const api::Conversation& conversation);
  void updateBottom(const api::Conversation& conversation);
  std::unique_ptr<Gtk::Widget> _readOnlyBar();
  std::unique_ptr<Gtk::Widget> _blockedBar(std::int64_t userId, const std::string& name, bool byThem);
  std::unique_ptr<Gtk::Widget> _notContactBar(const api::Member& other);
  std::unique_ptr<ChatComposer> composer();
  void onComposerChanged();
  std::unique_ptr<Gtk::Widget> searchBar();
  std::unique_ptr<Gtk::Widget> keyNote(const KeyNote& note);
  void openMenu(const api::Conversation& conversation);
  // chat_view_menu.cc: the conversation menu's entries run.
 public:
  engine::Task<void> _onMenu(std::string value, api::Conversation conversation, std::optional<api::Member> member);
  engine::Task<void> _pickMute();
  void _pickEphemeral(const api::Conversation& conversation);
  // The message actions' side of the screen (chat_view_menu.cc): the sheet, swipes, reactions and
  // alerts run through the shared actions with this screen as their host.
  engine::Task<void> _showActions(api::Message message);
  engine::Task<void> _onSwipe(api::Message message, state::SwipeAction action);
  engine::Task<void> _pickReaction(api::Message message);
  engine::Task<void> _forward(api::Message message);
  engine::Task<void> _showAlertActions(api::Message message);
  Gtk::Widget& actionsView() override;
  void openConversation(std::int64_t conversationId) override;
  engine::Task<std::optional<std::vector<std::int64_t>>> forwardPage(api::Message message) override;
  // Locked from this screen while the locked area stayed closed: shown until the user leaves or the
  // area is closed again.
  bool keptOpen() const;
  void keepOpen(bool on);

 private:
  std::optional<std::uint64_t> keptOpenEpoch_;
  void onCallChoice(const std::string& value);
  engine::Task<void> _showEncryption(api::Conversation conversation);
  void pushPage(std::unique_ptr<Gtk::Widget> page);
  void goBack();

  state::AppState& state_;
  const std::int64_t _id;
  const bool standalone_;
  ChatRouting routing_;
  engine::Clock& clock_;
  widgets::BlocksState blocks_;
  PageObserver observer_;
  Shown shown_ = Shown::none;
  bool shownSyncing_ = false;
  int refreshes_ = 0;
  int markReads_ = 0;

  // The screen's state.
  std::optional<std::int64_t> _cutAfter;
  std::optional<std::int64_t> _focusId;
  bool _highlight = false;
  engine::Timer _highlightTimer;
  bool _searching = false;
  bool _emojiOpen = false;
  std::optional<std::int64_t> _editing;
  bool _recording = false;
  bool _showDown = false;
  bool _dropHover = false;
  std::vector<Effect> _effects;
  int nextEffectKey_ = 0;
  state::SeasonEffects::Subscription _effectsSub;

  // What the rows show: the held index of each shown message (oldest first), and the position of
  // each row key.
  std::vector<std::size_t> shownHeld_;
  std::vector<std::int64_t> shownIds_;
  std::vector<std::uint64_t> revisions_, revisionsNext_;
  std::vector<int> kindsNext_;
  std::unordered_map<std::string, std::size_t> keyPosition_;
  std::vector<KeyNote> notes_;
  std::string searchText_;
  std::vector<std::int64_t> _hits;
  std::size_t _hitIndex = 0;
  int jumps_ = 0;
  int searchRuns_ = 0;
  Gtk::Label* searchCounter_ = nullptr;
  Gtk::Widget* searchOlder_ = nullptr;
  Gtk::Widget* searchNewer_ = nullptr;
  Gtk::Entry* searchField_ = nullptr;
  void updateSearchBar();

  // The open screen's views.
  std::unique_ptr<Gtk::Box> appBar_;
  std::unique_ptr<Gtk::Widget> header_;
  std::string headerSignature_;
  Gtk::Label* subtitle_ = nullptr;
  Gtk::Box* subtitleBox_ = nullptr;
  std::string subtitleSignature_;
  std::unique_ptr<Gtk::Widget> searchBar_;
  std::unique_ptr<Gtk::Overlay> bodyOverlay_;
  std::unique_ptr<Gtk::Box> column_;
  std::unique_ptr<widgets::ChatBackdrop> backdrop_;
  std::unique_ptr<widgets::ChatTextScale> textScale_;
  std::unique_ptr<Gtk::Box> banners_;
  std::string bannersSignature_;
  std::unique_ptr<Gtk::Overlay> area_;
  std::unique_ptr<toolkit::WindowedList> list_;
  std::unique_ptr<widgets::BackdropGroup> group_;
  std::unique_ptr<DownButton> down_;
  std::unique_ptr<widgets::Garland> garland_;
  std::unique_ptr<Gtk::Box> bottom_;
  BottomRegion bottomShown_ = BottomRegion::composer;
  std::string bottomSignature_;
  std::unique_ptr<Gtk::Widget> bottomView_;
  std::unique_ptr<ChatComposer> composer_;
  ChatComposer::Host composerHooks_;
  std::unique_ptr<Gtk::Widget> dropOverlay_;
  std::unique_ptr<Gtk::Widget> page_;  // the unavailable page or the gate
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
