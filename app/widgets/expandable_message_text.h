// The text of a message inside its bubble: links underlined and opened in the browser, matches of
// the in-chat search highlighted, and the bubble's footer after the last word. A long text shows an
// excerpt fading out at its foot, with "Lire la suite" / "Réduire" under it; which messages the
// user expanded is remembered for the life of the process. A peer's text is plain text: it is
// escaped before it reaches the label, never read as markup.
//
// Toggling keeps the message's top edge in place: the new height goes to the nearest list that
// listens for its rows' resizes (toolkit/row_resize.h), after the frame that lays it out.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/message_search.h"
#include "toolkit/icon.h"

namespace zunt::widgets {

struct MessageTextStyle {
  double size = 15;
  std::uint32_t color = 0xFF000000;
};

// Draws its child fading out over its last 44 px (down to 15 %) while `fading`.
class FadeBox : public Gtk::Box {
 public:
  FadeBox() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
  void setFading(bool fading);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool fading_ = false;
};

class ExpandableMessageText : public Gtk::Box {
 public:
  struct FooterSize {
    int width = 0;
    int height = 0;
  };
  ExpandableMessageText(std::int64_t messageId, std::string text, MessageTextStyle style, std::uint32_t linkColor,
                        Gtk::Widget& footer, FooterSize footerSize, std::optional<std::string> searchQuery);
  ~ExpandableMessageText() override;

  void setSearchQuery(std::optional<std::string> query);
  // Shows another message's text in the same widgets (a row bound again). The text must be as long
  // or as short as the one shown (an excerpt for both or for neither); false, and nothing changed,
  // when it is not.
  bool setContent(std::int64_t messageId, const std::string& text, MessageTextStyle style, FooterSize footerSize,
                  std::optional<std::string> searchQuery);

  // The excerpt of a long text; none for a short one.
  static std::optional<std::string> excerpt(std::string_view text);
  // Whether the user expanded the message's long text in this process.
  static bool expandedByUser(std::int64_t messageId);

  bool isLong() const { return excerpt_.has_value(); }
  // Whether the whole text is drawn (always for a short text).
  bool drawnWhole() const { return whole_; }
  const std::u16string& drawnText() const { return drawn_; }
  Gtk::Label& label() { return label_; }
  // The toggle of a long text (a short one has none).
  Gtk::Button& toggle() { return long_->toggle; }

 private:
  void rebuild();
  void onToggle();
  void nameLinks();
  void nameLink(int index, AtkObject* link);
  bool onLink(const Glib::ustring& index);
  void reportHeight(int oldHeight);

  std::int64_t messageId_;
  std::u16string text_;
  std::optional<std::u16string> excerpt_;
  MessageTextStyle style_;
  Gtk::Widget& footer_;
  FooterSize footerSize_;
  std::optional<std::string> query_;
  bool whole_ = true;
  std::u16string drawn_;
  std::vector<state::TextRange> links_;

  Gtk::Label label_;
  Gtk::Overlay overlay_;
  // What only a long text shows, built only for one: most messages are short, and a list builds
  // a text for every row that comes into view.
  struct LongParts {
    FadeBox fade;
    Gtk::DrawingArea separator;
    Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Button toggle;
    Gtk::Box toggleRow{Gtk::ORIENTATION_HORIZONTAL, 2};
    Gtk::Label toggleText;
    toolkit::Icon arrow{"expand_more", 20};
  };
  std::unique_ptr<LongParts> long_;
  sigc::connection afterFrame_;
  bool linksWatched_ = false;
};

}  // namespace zunt::widgets
