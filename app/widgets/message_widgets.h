// One ordinary message as a row of the conversation list (`MessageBubble`): the frosted bubble
// with its tail, the sender's name and avatar in groups, the forwarded mark, the quote of a reply,
// upload progress, voice players and attachments, the text, and the footer (star, disappearing
// timer, edited mark, time, delivery status). Around it the reactions pill, the hover bar and the
// swipe; under a failed own message the bar with retry, help and discard. One to three emoji alone
// are drawn large without a bubble.
//
// What it shows is decided in message_widgets_model; it reads the state afresh at each `bind`, and
// never opens a page itself: the profile, the storage settings and the help come as callbacks from
// the screen. Peers' names and texts are plain text, never markup. A bind keeps the row's widgets
// when the new message is laid out as the one shown (a text bubble with the same parts: side,
// sender, quote, marks) and only sets their texts, ticks and tail; anything else builds it anew.
// It does not listen to the state: its list binds it again when `bubbleRevision` changes (a
// change of theme or chat text size it follows by itself). Bind it once it stands in its list, so
// that the chat text factor above it is known.
//
// Sources by concern: message_widgets.cc (the row and the bubble), message_footer.cc (the
// footer, `textWithFooter`, `messageStatusIcon`), message_send_bars.cc (`_failedBar`,
// `_SendingBar`).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/models/conversation.h"
#include "api/models/message.h"
#include "state/swipe_action.h"
#include "toolkit/icon.h"
#include "widgets/blocks_state.h"
#include "widgets/message_widgets_model.h"

namespace zunt::state {
class AppState;
}

namespace zunt::widgets {

class ExpandableMessageText;
class GlassBubble;
class HoverActions;
class SwipeToAct;

// The delivery glyph of a message in `color` (the chat list passes size 18, the bubble 15).
std::unique_ptr<toolkit::Icon> messageStatusIcon(const state::AppState& state, const api::Conversation& conversation,
                                                 const api::Message& message, std::uint32_t color, int size = 15);
// Shows another message's glyph in an icon made by `messageStatusIcon` (a row bound again).
void showMessageStatus(toolkit::Icon& icon, const state::AppState& state, const api::Conversation& conversation,
                       const api::Message& message, std::uint32_t color, int size = 15);

// The room a footer keeps at the end of a text, measured in the footer's type at the chat text
// factor: the edited mark and the time as one line, + 20 (own) + 16 (disappearing) + 16 (starred)
// + 10 across; the line's height down.
struct FooterRoom {
  int width = 0;
  int height = 0;
};
FooterRoom footerRoom(Gtk::Widget& context, const std::string& editedAndTime, double factor, bool own,
                      bool disappearing, bool starred);

// A text followed by the footer at its bottom right corner: on the last line when it fits there,
// on a line of its own when it does not. The text is plain (escaped), drawn in `size` px, italic
// when asked, in `color`.
class TextWithFooter : public Gtk::Overlay {
 public:
  TextWithFooter(const std::string& text, double size, bool italic, std::uint32_t color, Gtk::Widget& footer,
                 FooterRoom room);
  Gtk::Label& label() { return label_; }

 private:
  Gtk::Label label_;
};

// The upload of an outgoing file: "Envoi…" (or the compression's label), a bar and the percentage.
class SendingBar : public Gtk::Box {
 public:
  SendingBar(double fraction, bool compressing, std::uint32_t color);
  const Gtk::Label& label() const { return label_; }
  const Gtk::Label& percent() const { return percent_; }

 private:
  Gtk::Label label_, percent_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::DrawingArea bar_;
  double fraction_;
  std::uint32_t color_;
};

// The pages and actions a bubble hands back to its screen. `onSwipe` empty: the bubble cannot be
// swiped. A missing page callback leaves its control inert.
struct MessageBubbleActions {
  std::function<void(const api::Message&)> onActions;
  std::function<void(const api::Message&, const std::string& emoji)> onReact;
  std::function<void(const api::Message&)> onReply;
  std::function<void(const api::Message&)> onPickReaction;
  std::function<void(const api::Message&, state::SwipeAction)> onSwipe;
  std::function<void(std::int64_t userId)> showUserProfile;
  std::function<void()> openStorageSettings;
  std::function<void(const std::string& article)> openHelpArticle;
};

// What one bubble shows: the message and its conversation, whether it opens a run, the search.
struct MessageBubbleInput {
  api::Message message;
  api::Conversation conversation;
  bool startsRun = true;
  std::optional<std::string> searchQuery;
};

class MessageBubble : public Gtk::EventBox {
 public:
  // An unbound row (the list binds it to a message later).
  MessageBubble(state::AppState& state, MessageBubbleActions actions);
  MessageBubble(state::AppState& state, MessageBubbleInput input, MessageBubbleActions actions);
  ~MessageBubble() override;

  // Shows `input`, read afresh from the state: in the widgets already there when the layout is the
  // same, else in a row built anew.
  void bind(MessageBubbleInput input);
  // Binds so far that built the row anew (tests, benchmarks).
  int builds() const { return builds_; }
  const std::optional<MessageBubbleInput>& input() const { return input_; }

  // What is shown, for the screen and for tests.
  int jumboCount() const { return jumbo_; }
  bool own() const { return own_; }
  GlassBubble* bubble() const { return bubble_; }
  SwipeToAct* swipe() const { return swipe_; }
  HoverActions* hover() const { return hover_; }
  bool hasActions() const;
  // The widest the bubble may be in this window.
  double widthLimit() const;

  // The failed bar's steps, as its buttons run them.
  void _retry();
  void _discard();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  void on_style_updated() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  // What decides which widgets a text bubble has; none for any other kind of row.
  struct Layout {
    bool own = false, group = false, showSender = false, forwarded = false, reply = false, longText = false;
    bool starred = false, expires = false, sent = false, dark = false;
    double factor = 1;
    state::SwipeAction::Value right = state::SwipeAction::none, left = state::SwipeAction::none;
    bool operator==(const Layout&) const = default;
  };
  std::optional<Layout> layoutOf();
  void rebuild();
  // Sets, in the widgets of the same layout, what the new message changes; false, with nothing
  // changed, when they cannot show it.
  bool update();
  void describe();
  // Sets the bubble's width limit from the window's width when it changed.
  void applyWidthLimit();
  std::unique_ptr<Gtk::Widget> buildFooter(bool forJumbo);
  std::unique_ptr<Gtk::Widget> buildContent();
  std::unique_ptr<Gtk::Widget> buildJumbo();
  std::unique_ptr<Gtk::Widget> buildSenderLine();
  std::unique_ptr<Gtk::Widget> buildQuote();
  std::unique_ptr<Gtk::Widget> failedBar();
  void openActions();
  template <typename W, typename... Args>
  W& make(Args&&... args) {
    auto widget = std::make_unique<W>(std::forward<Args>(args)...);
    W& made = *widget;
    owned_.push_back(std::move(widget));
    return made;
  }
  Gtk::Widget& keep(std::unique_ptr<Gtk::Widget> widget) {
    Gtk::Widget& kept = *widget;
    owned_.push_back(std::move(widget));
    return kept;
  }

  state::AppState& state_;
  BlocksState blocks_;
  MessageBubbleActions actions_;
  std::optional<MessageBubbleInput> input_;
  double factor_ = 1.0;
  bool own_ = false, dark_ = false;
  int jumbo_ = 0;
  std::uint32_t foreground_ = 0, accent_ = 0;
  // Everything the row shows, built anew at each bind (children before their parents: destroyed
  // in reverse order).
  std::vector<std::unique_ptr<Gtk::Widget>> owned_;
  Gtk::Box* top_ = nullptr;
  GlassBubble* bubble_ = nullptr;
  SwipeToAct* swipe_ = nullptr;
  HoverActions* hover_ = nullptr;
  // The parts a bind sets while the layout stays.
  std::optional<Layout> layout_;
  int builds_ = 0;
  ExpandableMessageText* text_ = nullptr;
  Gtk::Label* time_ = nullptr;
  toolkit::Icon* status_ = nullptr;
  Gtk::Label* quoteAuthor_ = nullptr;
  Gtk::Label* quotePreview_ = nullptr;
  // The sender's avatar and name line of a run's first message in a group, made again for each
  // sender; what of `owned_` belongs to them.
  Gtk::Box* row_ = nullptr;
  Gtk::Box* content_ = nullptr;
  Gtk::Widget* avatar_ = nullptr;
  Gtk::Widget* senderLine_ = nullptr;
  std::vector<Gtk::Widget*> senderOwned_;
  // Whose avatar and name they show.
  std::pair<std::optional<std::int64_t>, std::string> senderShown_;
  Gtk::Widget& makeAvatar();
  void drop(const std::vector<Gtk::Widget*>& widgets);
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  Glib::RefPtr<Gtk::GestureMultiPress> secondary_;
  bool limitPending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::widgets
