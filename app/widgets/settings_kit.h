// The kit every settings-like page is assembled from: the page and its frame, cards of rows with
// their dividers, section titles, notes, a header with a large icon, an introduction card, a
// block with a control under its title, and a full-width button. The parts hold no state; rows
// and buttons carry the page's actions.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/card.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/top_bar.h"
#include "widgets/page_body.h"

namespace zunt::widgets {

inline constexpr int kSettingsMaxWidth = 720;

// The back button's tooltip in the application's language (the toolkit's own word for it).
Glib::ustring backTooltip();

// A page with its title bar and body, both on the settings background. Pages whose body is no
// plain list (help, contact form, profile, restriction) use it directly.
class SettingsScaffold : public Gtk::Box {
 public:
  SettingsScaffold(const Glib::ustring& title, Gtk::Widget& body);
  toolkit::TopBar& bar() { return bar_; }

 protected:
  // For pages whose body is a member of their own, built after the scaffold: setBody follows.
  explicit SettingsScaffold(const Glib::ustring& title);
  void setBody(Gtk::Widget& body);

 private:
  toolkit::TopBar bar_;
};

// The scaffold over a scrolling list of `children` (managed), 4 pixels above and 32 below, at
// most 720 pixels wide and centred.
class SettingsPage : public SettingsScaffold {
 public:
  SettingsPage(const Glib::ustring& title, const std::vector<Gtk::Widget*>& children);
  Gtk::Box& list() { return *list_; }

 private:
  SettingsPage(const Glib::ustring& title, Gtk::ScrolledWindow* scroll, Gtk::Box* list,
               const std::vector<Gtk::Widget*>& children);
  Gtk::Box* list_;
};

struct CardOptions {
  int dividerIndent = 56;
  bool dividers = true;
  int inset = 0;  // the inner inset on the four sides
};

// A card of rows (managed children). Without children it is an empty box of no size.
class SettingsCard : public Gtk::Box {
 public:
  explicit SettingsCard(const std::vector<Gtk::Widget*>& children, CardOptions options = {});
  bool empty() const { return card_ == nullptr; }
  int dividerCount() const { return dividers_; }

 private:
  toolkit::Card* card_ = nullptr;
  int dividers_ = 0;
};

class SettingsChevron : public toolkit::Icon {
 public:
  explicit SettingsChevron(bool enabled = true);
};

struct SettingsRowSpec {
  std::string icon;
  std::optional<std::uint32_t> iconColor;
  Glib::ustring title;
  std::optional<Glib::ustring> subtitle;
  Gtk::Widget* trailing = nullptr;  // managed
  bool destructive = false;
  bool chevron = false;
  bool highlighted = false;
  std::function<void()> onTap;
};

class SettingsRow : public toolkit::ListTile {
 public:
  explicit SettingsRow(SettingsRowSpec spec);
  bool hasSubtitle() { return subtitleLabel().get_visible(); }
  // The trailing part, or null when the row has none.
  Gtk::Box* trailingPart() { return trailing_; }
  toolkit::Icon* icon() { return icon_; }

 private:
  Gtk::Box* trailing_ = nullptr;
  toolkit::Icon* icon_ = nullptr;
};

class SettingsSection : public Gtk::Label {
 public:
  explicit SettingsSection(const Glib::ustring& title);
};

class SettingsNote : public Gtk::Label {
 public:
  explicit SettingsNote(const Glib::ustring& text);
};

// The large icon in its tinted circle, the optional title and the text, centred.
class SettingsHeader : public Gtk::Box {
 public:
  SettingsHeader(std::string icon, std::optional<std::uint32_t> color, std::optional<Glib::ustring> title,
                 const Glib::ustring& text);

 private:
  std::uint32_t color();
  Gtk::DrawingArea circle_;
  std::optional<std::uint32_t> color_;
  Glib::RefPtr<Gtk::CssProvider> ink_;
  std::uint32_t inked_ = 0;
};

class SettingsIntro : public SettingsCard {
 public:
  SettingsIntro(const Glib::ustring& text, std::string icon);
};

class SettingsBlock : public Gtk::Box {
 public:
  SettingsBlock(std::string icon, const Glib::ustring& title, std::optional<Glib::ustring> value, Gtk::Widget& child);
};

class SettingsButton : public Gtk::Box {
 public:
  explicit SettingsButton(Gtk::Widget& button);
};

}  // namespace zunt::widgets
