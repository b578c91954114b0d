/*
 * Shows the new chat page in GTK: a searchable list of contacts inside a card or sheet that slides
 * in over the page below. State changes lead to refresh, which feeds the contacts to the model;
 * rebuildLines turns the model's lines into keyed rows for the windowed list, which asks createRow
 * for widgets and bindRow to fill them. Typing goes straight to rebuildLines. Lines and the key
 * index are replaced together, and both binding and taps find their line through the key. The
 * surrounding page places and animates the frame, and turns back requests into clearing the search
 * or closing.
 */
#include "screens/new_chat_screen.h"

#include <atk/atk.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>

#include "l10n/tr.h"
#include "screens/contacts_screen.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/tap_target.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/blocks_state.h"
#include "widgets/kit_style.h"
#include "widgets/chat_list_parts.h"
#include "widgets/paint.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Handed to the list with each row and given back to createRow. The kind decides the widget's
// type, and bindRow casts by the line's kind, so the two mappings must agree. kEnd has no line in
// the model.
enum RowKind { kTitle = 0, kAction = 1, kContact = 2, kEmpty = 3, kEnd = 4 };

// Shared by the leading columns and the divider, so the divider starts where the texts start.
constexpr int kLeading = 72;
constexpr int kCardInset = 16;
constexpr double kCardRadius = 22;
constexpr double kFrameRadius = 28;
constexpr int kCardWidth = 520;
constexpr int kCardMaxHeight = 760;
constexpr double kBarrierOpacity = 0.54;
constexpr auto kEnter = std::chrono::milliseconds(320);
constexpr auto kExit = std::chrono::milliseconds(240);
// The window's bottom inset is 0 on the desktop: 16 px after the last line.
constexpr int kEndSpace = 16;

// The desktop's text size: the font resolution over 96 dpi.
double desktopTextScale() {
  if (auto settings = Gtk::Settings::get_default()) {
    // GTK gives this setting in 1024ths of a dpi: 122880 / 1024 = 120 dpi, and 120 / 96 = 1.25.
    // Unset, it is not positive and the scale stays 1.
    const int dpi = settings->property_gtk_xft_dpi().get_value();
    if (dpi > 0) return dpi / 1024.0 / 96.0;
  }
  return 1.0;
}

// One card row: the card's surface (rounded at the top when first, at the bottom when last, a
// divider after the leading column unless last), one tap target holding the row's content.
class _CardRow : public Gtk::EventBox {
 public:
  _CardRow() : tap_(*this) {
    // An invisible window still receives events, but drawing lands on the parent's surface, so the
    // background shows outside the rounded corners.
    set_visible_window(false);
    set_margin_start(kCardInset);
    set_margin_end(kCardInset);
    tap_.setEnabled(true);
    // Enter and leave events are needed for the hover tint drawn below.
    add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    widgets::showFocusRing(*this);
  }
  void setPlace(bool first, bool last) {
    // Binding calls this each time; a row that keeps its place needs no redraw on that account.
    if (first == first_ && last == last_) return;
    first_ = first;
    last_ = last;
    queue_draw();
  }
  sigc::signal<void()>& signalActivate() { return tap_.signalActivate(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // A radius of 0 leaves a square corner, so the rows between the first and the last join into
    // one card without gaps.
    const double top = first_ ? kCardRadius : 0, bottom = last_ ? kCardRadius : 0;
    cr->begin_new_path();
    cr->move_to(top, 0);
    cr->line_to(w - top, 0);
    if (top > 0) cr->arc(w - top, top, top, -M_PI / 2, 0);
    cr->line_to(w, h - bottom);
    if (bottom > 0) cr->arc(w - bottom, h - bottom, bottom, 0, M_PI / 2);
    cr->line_to(bottom, h);
    if (bottom > 0) cr->arc(bottom, h - bottom, bottom, M_PI / 2, M_PI);
    cr->line_to(0, top);
    if (top > 0) cr->arc(top, top, top, M_PI, 3 * M_PI / 2);
    cr->close_path();
    widgets::setArgb(cr, widgets::roleColor(*this, "settings_card", 0xFFFFFFFF));
    // The path is kept, so the tint for hover or press covers exactly the same rounded shape.
    cr->fill_preserve();
    const auto flags = get_state_flags();
    if (flags & (Gtk::STATE_FLAG_PRELIGHT | Gtk::STATE_FLAG_ACTIVE)) {
      widgets::setArgb(cr, widgets::roleColor(*this, "on_surface", 0xFF1A1C1E),
                       flags & Gtk::STATE_FLAG_ACTIVE ? 0.12 : 0.08);
      cr->fill_preserve();
    }
    // Drops the kept path. Otherwise the divider's fill would paint the whole card in the
    // divider's colour.
    cr->begin_new_path();
    if (!last_) {
      widgets::setArgb(cr, widgets::roleColor(*this, "outline_variant", 0xFFC4C6D0));
      cr->rectangle(kLeading, h - 1, w - kLeading, 1);
      cr->fill();
    }
    // The content is drawn last, on top of surface, tint and divider.
    Gtk::EventBox::on_draw(cr);
    return true;
  }

 private:
  toolkit::TapTarget tap_;
  bool first_ = false;
  bool last_ = false;
};

// The leading column: 72 px wide, its view centred.
Gtk::Box* leadingColumn(Gtk::Widget& view) {
  auto* column = Gtk::make_managed<Gtk::Box>();
  column->set_size_request(kLeading, -1);
  view.set_halign(Gtk::ALIGN_CENTER);
  view.set_valign(Gtk::ALIGN_CENTER);
  // The column is managed by its parent, while the view stays with the caller, where it is a
  // member.
  column->set_center_widget(view);
  return column;
}

// An action: its 27 px icon in the primary colour, its label in 16 px semi-bold.
class _ActionRow : public Gtk::Box {
 public:
  // The icon given here is a placeholder: bind sets the real one whenever the row gets a line.
  _ActionRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), icon_("group_add", 27) {
    pack_start(*leadingColumn(icon_), Gtk::PACK_SHRINK);
    label_.set_xalign(0);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_lines(1);
    label_.set_margin_end(16);
    pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
    show_all();
  }
  void bind(const std::string& icon, const std::string& label, double scale) {
    icon_.setIcon(icon);
    widgets::setInk(icon_, widgets::roleColor(*this, "primary", 0xFF415F91));
    label_.set_text(label);
    widgets::setLabelSize(label_, 16 * scale, 600);
  }

 private:
  toolkit::Icon icon_;
  Gtk::Label label_;
};

// A contact: avatar (radius 20, presence), the name in 16 px semi-bold with the level chip, the
// status in 14 px under it when there is one.
class _ContactRow : public Gtk::Box {
 public:
  _ContactRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
    leading_.set_size_request(kLeading, -1);
    pack_start(leading_, Gtk::PACK_SHRINK);
    texts_.set_valign(Gtk::ALIGN_CENTER);
    texts_.set_margin_end(16);
    pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
    show_all();
  }
  // Fills the row for one contact. The row may have shown another contact before, so the avatar
  // and the name label are built anew and the status label is reused.
  void bind(const api::UserInfo& user, const widgets::BlocksState* blocks, double scale) {
    // Managed: removing it destroys it.
    for (Gtk::Widget* child : leading_.get_children()) leading_.remove(*child);
    widgets::AvatarParams avatar;
    avatar.name = user.displayName;
    avatar.radius = 20;
    avatar.userId = user.id;
    avatar.avatarVersion = user.avatarVersion;
    // An unknown presence counts as offline.
    avatar.online = user.online.value_or(false);
    auto* picture = Gtk::make_managed<widgets::Avatar>(avatar, blocks);
    picture->set_halign(Gtk::ALIGN_CENTER);
    picture->set_valign(Gtk::ALIGN_CENTER);
    leading_.set_center_widget(*picture);
    // The children leave the box before the objects that own them are replaced. The status label
    // is a member, so taking it out doesn't destroy it.
    for (Gtk::Widget* child : texts_.get_children()) texts_.remove(*child);
    nameRow_.reset();
    name_ = std::make_unique<Gtk::Label>(user.displayName);
    // The name is shown as plain text: a "<b>" in it appears as typed.
    name_->set_use_markup(false);
    name_->set_xalign(0);
    name_->set_ellipsize(Pango::ELLIPSIZE_END);
    name_->set_lines(1);
    widgets::setLabelSize(*name_, 16 * scale, 600);
    // The widget to pack is the returned one, which need not be the label itself.
    Gtk::Widget& name = widgets::nameWithTag(*name_, user.id, user.badge, 11 * scale, blocks, nameRow_);
    texts_.pack_start(name, Gtk::PACK_SHRINK);
    status_.set_text(user.status);
    status_.set_use_markup(false);
    status_.set_xalign(0);
    status_.set_ellipsize(Pango::ELLIPSIZE_END);
    status_.set_lines(1);
    status_.get_style_context()->add_class("secondary-text");
    widgets::setLabelSize(status_, 14 * scale);
    // Without a status the label stays out of the box, so the name alone is centred in the row.
    if (!user.status.empty()) texts_.pack_start(status_, Gtk::PACK_SHRINK);
    show_all();
  }

 private:
  Gtk::Box leading_;
  Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Label> name_;
  std::unique_ptr<Gtk::Box> nameRow_;
  Gtk::Label status_;
};

// A row of the list as the pool keeps it: a card row around its content, or a plain line.
struct CardLine : _CardRow {
  // An _ActionRow or a _ContactRow, depending on the kind the row was created for. The pointer
  // doesn't own it: it is managed by the row it was added to.
  Gtk::Widget* content = nullptr;
  // The line bound last; a tap looks it up to know what to open.
  std::string key;
};

}  // namespace

// ---- _LetterBar ----

_LetterBar::_LetterBar(std::function<void(char)> onLetter) : onLetter_(std::move(onLetter)) {
  set_name("new-chat-letters");
  // The width is fixed; the height comes from placeLetters.
  set_size_request(kWidth, -1);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  // Read without it: the list itself says everything the bar points at.
  if (auto accessible = get_accessible()) atk_object_set_role(accessible->gobj(), ATK_ROLE_REDUNDANT_OBJECT);
  drag_ = Gtk::GestureDrag::create(*this);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  // A drag begins with the press itself, so a plain tap on a letter jumps too. Later updates give
  // the distance from this point and not a position: a press at 40 moved by 15 is at 55, hence the
  // stored start.
  drag_->signal_drag_begin().connect([this](double, double y) {
    startY_ = y;
    press(y);
  });
  drag_->signal_drag_update().connect([this](double, double dy) { moveTo(startY_ + dy); });
  drag_->signal_drag_end().connect([this](double, double) { release(); });
}

void _LetterBar::press(double y) { moveTo(y); }

void _LetterBar::moveTo(double y) {
  // No letter comes back while the pointer stays in one cell, so the list jumps once per cell
  // entered and not on each motion event.
  if (const auto letter = gesture_.at(y, get_allocated_height()); letter && onLetter_) onLetter_(*letter);
}

void _LetterBar::release() { gesture_.end(); }

bool _LetterBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  // The same division as in letterCell, so the letter under the pointer is the one reported. In a
  // bar 270 px high the cells are 10 px and B is centred at 15.
  const double cell = h / kAlphabetSize;
  const double size = letterFontSize(h);
  const std::uint32_t primary = widgets::roleColor(*this, "primary", 0xFF415F91);
  for (int i = 0; i < kAlphabetSize; ++i) {
    widgets::setArgb(cr, primary);
    widgets::drawCentredText(*this, cr, std::string(1, kAlphabet[static_cast<std::size_t>(i)]), size, 700, w / 2,
                             cell * (i + 0.5));
  }
  return true;
}

// ---- NewChatScreen ----

NewChatScreen::NewChatScreen(state::AppState& state, NewChatRouting routing, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      state_(state),
      routing_(std::move(routing)),
      close_(std::move(close)),
      blocks_(widgets::blocksStateOf(state)),
      letters_([this](char letter) { _jumpTo(letter); }) {
  set_name("new-chat");
  // The header: the title centred, the close button at the end.
  header_.set_margin_start(16);
  header_.set_margin_end(12);
  header_.set_margin_top(12);
  header_.set_margin_bottom(8);
  title_.set_text(tr("new_chat"));
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_lines(1);
  widgets::setLabelSize(title_, 18, 700);
  auto* closeButton = Gtk::make_managed<widgets::RoundButton>("close", tr("close"), 44, false, [this] {
    if (close_) close_();
  });
  closeButton->set_name("new-chat-close");
  // The title is centred on the page: a space as wide as the button balances it.
  auto* balance = Gtk::make_managed<Gtk::Box>();
  balance->set_size_request(44, -1);
  header_.pack_start(*balance, Gtk::PACK_SHRINK);
  header_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
  header_.pack_start(*closeButton, Gtk::PACK_SHRINK);
  pack_start(header_, Gtk::PACK_SHRINK);

  search_.set_name("new-chat-search");
  search_.set_placeholder_text(tr("search_contact"));
  // The placeholder is the field's only visible caption, so the accessible name is given
  // explicitly.
  search_.get_accessible()->set_name(tr("search_contact"));
  search_.get_style_context()->add_class("new-chat-search");
  search_.set_icon_from_gicon(toolkit::materialIcon("search"), Gtk::ENTRY_ICON_PRIMARY);
  search_.set_icon_activatable(false, Gtk::ENTRY_ICON_PRIMARY);
  search_.set_icon_tooltip_text(tr("search_clear"), Gtk::ENTRY_ICON_SECONDARY);
  search_.set_margin_start(16);
  search_.set_margin_end(16);
  search_.set_margin_bottom(8);
  search_.signal_icon_release().connect([this](Gtk::EntryIconPosition position, const GdkEventButton*) {
    // Setting the text emits the changed signal, whose handler below removes this icon and brings
    // back the full list.
    if (position == Gtk::ENTRY_ICON_SECONDARY) search_.set_text("");
  });
  search_.signal_changed().connect([this] {
    if (search_.get_text().empty()) {
      // The clear icon is there only while there is text; the check in the next branch avoids
      // setting it again at each key press.
      search_.unset_icon(Gtk::ENTRY_ICON_SECONDARY);
    } else if (!search_.get_icon_gicon(Gtk::ENTRY_ICON_SECONDARY)) {
      search_.set_icon_from_gicon(toolkit::materialIcon("close"), Gtk::ENTRY_ICON_SECONDARY);
      search_.set_icon_tooltip_text(tr("search_clear"), Gtk::ENTRY_ICON_SECONDARY);
    }
    // Typing changes only the filter, so the contacts needn't be read from the state again.
    rebuildLines();
  });
  pack_start(search_, Gtk::PACK_SHRINK);
  // Filled, fully rounded, without an outline.
  static const bool styled = [] {
    // Runs once per process, when the first page is built: the provider serves the whole screen,
    // and a second one would add nothing.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "entry.new-chat-search, entry.new-chat-search:hover, entry.new-chat-search:focus {"
        " min-height: 44px; padding: 0 14px; border: none; border-radius: 22px; box-shadow: none;"
        " background-color: @settings_card; }"
        "entry.new-chat-search image { color: @on_surface_variant; }");
    // One step above the application priority, so these rules win over style sheets added at that
    // level.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    return true;
  }();
  (void)styled;

  toolkit::WindowedList::Delegate delegate;
  delegate.create = [this](int kind) { return createRow(kind); };
  // Binding relies on lines_ and byKey_, so both must be up to date before the list gets its rows.
  delegate.bind = [this](Gtk::Widget& widget, const std::string& key) { bindRow(widget, key); };
  list_ = std::make_unique<toolkit::WindowedList>(toolkit::WindowedList::Origin::top, std::move(delegate),
                                                   state_.clock());
  list_->set_name("new-chat-list");
  if (auto accessible = list_->get_accessible()) {
    accessible->set_name(tr("new_chat"));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  body_.add(*list_);
  body_.add_overlay(letters_);
  // Connected before the default handler (false). The overlay's own handler would otherwise place
  // the bar by its alignment first, and this position would not be used.
  body_.signal_get_child_position().connect(sigc::mem_fun(*this, &NewChatScreen::placeLetters), false);
  pack_start(body_, Gtk::PACK_EXPAND_WIDGET);

  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  // This shows the letter bar as well. From the next line on, show_all calls skip it, such as the
  // one the page makes later, and its visibility is left to rebuildLines, which refresh calls
  // right away.
  show_all_children();
  letters_.set_no_show_all(true);
  refresh();
}

NewChatScreen::~NewChatScreen() = default;

bool NewChatScreen::placeLetters(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  if (child != &letters_) return false;
  const int width = body_.get_allocated_width(), height = body_.get_allocated_height();
  // A tall body leaves the bar at its maximum height, centred; a low one squeezes it to the body's
  // height.
  const int h = std::min(height, _LetterBar::kMaxHeight);
  allocation = Gdk::Rectangle(width - _LetterBar::kWidth - 2, (height - h) / 2, _LetterBar::kWidth, h);
  return true;
}

void NewChatScreen::refresh() {
  contacts_.update(state_.sortedContacts());
  frequent_.clear();
  // Ids are enough: a row reads the contact's details from the state when it is bound.
  for (const api::UserInfo& user : state_.frequentContacts()) frequent_.push_back(user.id);
  rebuildLines();
}

void NewChatScreen::rebuildLines() {
  // The text scale is read at each rebuild, so a change of the desktop's font size is taken up
  // with the next one.
  heights_ = newChatHeights(desktopTextScale());
  const std::string query = newChatQuery(search_.get_text().raw());
  lines_ = newChatLines(contacts_, query.empty() ? frequent_ : std::vector<std::int64_t>{}, query, heights_);
  // The index holds positions in lines_, so it must be refilled whenever lines_ is replaced.
  byKey_.clear();
  byKey_.reserve(lines_.size());
  std::vector<toolkit::WindowedList::Row> rows;
  rows.reserve(lines_.size() + 1);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const NewChatLine& line = lines_[i];
    byKey_.emplace(line.key, i);
    int kind = kContact;
    // A number that sums up what the row shows, so that a change of content normally gives a
    // different value. Titles and actions start from 0, as does a contact missing from the state.
    std::uint64_t revision = 0;
    switch (line.kind) {
      case NewChatLine::Kind::title: kind = kTitle; break;
      case NewChatLine::Kind::action: kind = kAction; break;
      case NewChatLine::Kind::empty: kind = kEmpty; break;
      case NewChatLine::Kind::contact: {
        kind = kContact;
        if (auto it = state_.contacts.find(line.userId); it != state_.contacts.end()) {
          const api::UserInfo& u = it->second;
          // The line breaks keep the fields apart: without them "ab" + "c" and "a" + "bc" would
          // hash alike.
          revision = std::hash<std::string>{}(u.displayName + '\n' + u.status + '\n' + u.badge) ^
                     (static_cast<std::uint64_t>(u.avatarVersion) << 3) ^ (u.online.value_or(false) ? 1 : 0);
        }
        break;
      }
    }
    // Times 4 frees the two low bits for the card's edges: 3 for a card of one row, 2 for the
    // first row, 1 for the last. A row that becomes last when its neighbour goes thus changes its
    // number.
    revision = revision * 4 + (line.first ? 2 : 0) + (line.last ? 1 : 0);
    revision ^= std::hash<double>{}(line.height) << 1;
    rows.push_back({line.key, kind, revision, false, false, line.height});
  }
  // A spacer outside lines_ and byKey_: bindRow finds no line for its key and leaves it as it is.
  rows.push_back({"end", kEnd, 0, false, false, static_cast<double>(kEndSpace)});
  // Last among the data steps: the binds that follow look up the new lines.
  list_->setRows(std::move(rows));
  const bool index = hasLetterIndex(lines_);
  if (letters_.get_visible() != index) letters_.set_visible(index);
}

std::unique_ptr<Gtk::Widget> NewChatScreen::createRow(int kind) {
  // Builds an empty widget for the kind; texts, key and card edges come with bindRow, since one
  // widget can serve several lines in turn.
  if (kind == kTitle || kind == kEmpty) {
    auto label = std::make_unique<Gtk::Label>();
    label->set_use_markup(false);
    label->set_lines(1);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    if (kind == kTitle) {
      label->set_xalign(0);
      label->set_yalign(0);
      label->set_margin_start(32);
      label->set_margin_end(32);
      // At scale 1 a title line is 51 px high: these 20, about 21 for the text, and 10 left under
      // it.
      label->set_margin_top(20);
      label->get_style_context()->add_class("secondary-text");
      label->get_accessible()->set_role(Atk::ROLE_HEADING);
    } else {
      label->get_style_context()->add_class("secondary-text");
    }
    return label;
  }
  if (kind == kEnd) return std::make_unique<Gtk::Box>();
  auto row = std::make_unique<CardLine>();
  if (kind == kAction) {
    row->content = Gtk::make_managed<_ActionRow>();
  } else {
    row->content = Gtk::make_managed<_ContactRow>();
  }
  row->add(*row->content);
  CardLine* raw = row.get();
  // The handler belongs to the row's own signal, so the raw pointer is valid whenever it runs. The
  // key is read at the time of the tap, because the row may have been bound to another line since
  // its creation.
  row->signalActivate().connect([this, raw] {
    const auto at = byKey_.find(raw->key);
    // The line may have gone with a rebuild since the row was bound; the tap then does nothing.
    if (at == byKey_.end()) return;
    const NewChatLine& line = lines_[at->second];
    if (line.kind == NewChatLine::Kind::contact) {
      openContact(line.userId);
    } else if (line.text == "new_group") {
      if (routing_.push) routing_.push("/new-group");
    } else if (line.text == "new_contact") {
      if (routing_.push) routing_.push("/contacts/add");
    }
  });
  row->show_all();
  return row;
}

void NewChatScreen::bindRow(Gtk::Widget& widget, const std::string& key) {
  const auto at = byKey_.find(key);
  if (at == byKey_.end()) return;
  const NewChatLine& line = lines_[at->second];
  // Gets the text scale back from the title's height, 30 + 21 × scale: (57.3 - 30) / 21 = 1.3.
  // Taken from the stored heights and not from the setting, so the texts match the heights the
  // rows were laid out with.
  const double scale = heights_.title > 0 ? (heights_.title - 30) / (1.4 * 15) : 1.0;
  widget.set_name(key);
  switch (line.kind) {
    case NewChatLine::Kind::title: {
      auto& label = static_cast<Gtk::Label&>(widget);
      // A letter title is shown as it is; the other titles are keys to translate.
      label.set_text(line.letter ? line.text : tr(line.text));
      widgets::setLabelSize(label, 15 * scale, 700);
      return;
    }
    case NewChatLine::Kind::empty: {
      auto& label = static_cast<Gtk::Label&>(widget);
      label.set_text(tr(line.text));
      return;
    }
    case NewChatLine::Kind::action: {
      auto& row = static_cast<CardLine&>(widget);
      row.key = key;
      row.setPlace(line.first, line.last);
      static_cast<_ActionRow*>(row.content)
          ->bind(line.text == "new_group" ? "group_add" : "person_add", tr(line.text), scale);
      row.get_accessible()->set_name(tr(line.text));
      return;
    }
    case NewChatLine::Kind::contact: {
      auto& row = static_cast<CardLine&>(widget);
      row.key = key;
      row.setPlace(line.first, line.last);
      const auto it = state_.contacts.find(line.userId);
      if (it == state_.contacts.end()) return;
      static_cast<_ContactRow*>(row.content)->bind(it->second, &blocks_, scale);
      // A screen reader gets the user name when the display name is empty.
      row.get_accessible()->set_name(it->second.displayName.empty() ? it->second.username : it->second.displayName);
      return;
    }
  }
}

void NewChatScreen::openContact(std::int64_t userId) {
  engine::spawn(openChatWith(*this, state_, userId, routing_.go), "new chat");
}

bool NewChatScreen::takeBack() {
  // False tells the caller that there was no search to clear, so the back request can close the
  // page instead.
  if (search_.get_text().empty()) return false;
  search_.set_text("");
  return true;
}

void NewChatScreen::_jumpTo(char letter) {
  // Without a realized list of some height there is no scroll range to clamp to.
  if (!list_->get_realized() || list_->viewportHeight() <= 0) return;
  // letterOffset doesn't clamp. A short last section can start beyond the furthest scroll
  // position: with a start of 1500 and a maximum of 1200 the list goes to 1200.
  list_->jumpTo(std::min(letterOffset(lines_, letter), list_->maxOffset()));
}

// ---- NewChatPage ----

// The card or sheet: its surface with rounded corners, what it holds clipped to them.
class NewChatPage::Frame : public Gtk::Box {
 public:
  Frame() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) { set_name("new-chat-frame"); }
  // Set by placeFrame together with the rectangle, and read when drawing.
  bool card = false;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    cr->save();
    if (card) {
      widgets::roundedRectPath(cr, 0, 0, w, h, kFrameRadius);
    } else {
      // The top corners only: the sheet runs down to the window's bottom edge.
      widgets::roundedRectPath(cr, 0, 0, w, h + kFrameRadius, kFrameRadius);
    }
    // The clip stays in force for the children drawn below, until restore; the kept path serves to
    // fill the surface.
    cr->clip_preserve();
    widgets::setArgb(cr, widgets::roleColor(*this, "settings_background", 0xFFF3F3FA));
    cr->fill();
    Gtk::Box::on_draw(cr);
    cr->restore();
    return true;
  }
};

// The page and the screen both need the routing: the page to go home when there is nothing to pop,
// the screen to push and open chats. It is copied first and then moved, so routing_ must be
// declared before screen_.
NewChatPage::NewChatPage(state::AppState& state, NewChatRouting routing)
    : state_(state),
      routing_(routing),
      frame_(std::make_unique<Frame>()),
      screen_(state, std::move(routing), [this] { _close(); }),
      slide_(*this, state.clock()) {
  set_name("new-chat-page");
  barrier_.set_name("new-chat-barrier");
  // The barrier only catches events; the shade is painted by the page's on_draw.
  barrier_.set_visible_window(false);
  barrier_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  // A tap on the barrier is a back request: a press and a release both on it.
  barrier_.signal_button_press_event().connect([this](GdkEventButton* event) {
    barrierPressed_ = event->button == GDK_BUTTON_PRIMARY;
    return true;
  });
  barrier_.signal_button_release_event().connect([this](GdkEventButton* event) {
    // Any release clears the mark, also that of another button, so an old press can't pair up with
    // a later release.
    if (std::exchange(barrierPressed_, false) && event->button == GDK_BUTTON_PRIMARY) onBackRequest();
    return true;
  });
  add(barrier_);
  frame_->pack_start(screen_, Gtk::PACK_EXPAND_WIDGET);
  add_overlay(*frame_);
  signal_get_child_position().connect(sigc::mem_fun(*this, &NewChatPage::placeFrame), false);
  // Pushed on a navigator, its back requests come here first.
  toolkit::Navigator::setPageBackHandler(*this, [this] { return onBackRequest(); });
  show_all_children();
}

// The animation's callbacks use this page, so they must end before its members go.
NewChatPage::~NewChatPage() { slide_.stop(); }

bool NewChatPage::overPage() const {
  // A page pushed on a navigator lies in one of its overlays; the routed page under its home.
  for (const Gtk::Widget* w = this; w != nullptr; w = w->get_parent()) {
    // The step just below the navigator decides: its main child is the home, anything else was
    // pushed over it. Outside a navigator the loop runs out and the answer is no.
    if (auto* nav = dynamic_cast<const toolkit::Navigator*>(w->get_parent())) return w != nav->get_child();
  }
  return false;
}

Gdk::Rectangle NewChatPage::frameRect(int width, int height, double progress) {
  // The slide's shift downwards: the full height at progress 0, nothing at 1. At 0.75 in a window
  // 800 px high it is 200.
  const int below = static_cast<int>(std::lround((1.0 - progress) * height));
  if (width >= 700 && height >= 500) {
    // In a window of 1000 × 800 the card is 520 × 752 at (240, 24); from a height of 808 on it
    // stays at 760.
    const int h = std::min(height - 48, kCardMaxHeight);
    return Gdk::Rectangle((width - kCardWidth) / 2, (height - h) / 2 + below, kCardWidth, h);
  }
  // The window's top inset is 0 on the desktop.
  const int top = height >= 500 ? 10 : 0;
  return Gdk::Rectangle(0, top + below, width, height - top);
}

bool NewChatPage::placeFrame(Gtk::Widget* child, Gdk::Rectangle& allocation) {
  if (child != frame_.get()) return false;
  const int width = get_allocated_width(), height = get_allocated_height();
  allocation = frameRect(width, height, progress_);
  // Must be the same test as in frameRect, or the corners drawn wouldn't fit the rectangle.
  // Allocation comes before drawing, so the frame knows its shape in time.
  frame_->card = width >= 700 && height >= 500;
  return true;
}

void NewChatPage::setProgress(double value) {
  progress_ = value;
  // The new allocation moves the frame through placeFrame; the redraw changes the shade, which
  // depends on the progress as well.
  queue_allocate();
  queue_draw();
}

void NewChatPage::on_map() {
  Gtk::Overlay::on_map();
  // Mapped again after being hidden, the page neither slides in a second time nor takes the focus.
  if (std::exchange(entered_, true)) return;
  slide_.start(0.0, 1.0, kEnter, toolkit::Curves::easeOutCubic, [this](double v) { setProgress(v); });
  screen_.searchField().grab_focus();
}

bool NewChatPage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  if (overPage()) {
    cr->rectangle(0, 0, w, h);
    // The shade deepens with the slide: 0.27 halfway, 0.54 at the end.
    cr->set_source_rgba(0, 0, 0, kBarrierOpacity * progress_);
    cr->fill();
  } else {
    // Nothing to show through: the page's own surface covers the barrier.
    widgets::setArgb(cr, widgets::roleColor(*this, "surface", 0xFFF9F9FF));
    cr->paint();
  }
  return Gtk::Overlay::on_draw(cr);
}

bool NewChatPage::onBackRequest() {
  // Each path answers true, so the request goes no further than this page. During the closing
  // slide it is swallowed; otherwise a running search is cleared first, and the next request
  // closes.
  if (closing_) return true;
  if (screen_.takeBack()) return true;
  _close();
  return true;
}

void NewChatPage::_close() {
  // The close button calls this directly, without passing through onBackRequest, so the check is
  // needed here too.
  if (closing_) return;
  if (!overPage()) {
    // Nothing to pop back to.
    if (routing_.go) {
      // Navigation waits for the idle loop, outside the handler of the tap that asked for it. The
      // function is copied, so the call doesn't depend on this page still existing.
      auto go = routing_.go;
      Glib::signal_idle().connect_once([go] { go("/"); });
    }
    return;
  }
  closing_ = true;
  // Closing in mid-entry starts from the current position and takes a matching share of the time:
  // at 0.5 it lasts 120 ms and not 240.
  const double from = progress_;
  slide_.start(from, 0.0, std::chrono::duration_cast<engine::Duration>(kExit * from), toolkit::Curves::easeInCubic,
               [this](double v) { setProgress(v); }, [this] {
                 // Popping destroys this page: after the frame's callback.
                 Glib::signal_idle().connect_once(sigc::track_obj(
                     [this] {
                       // Checked again, because the page's place may have changed since the slide
                       // ended. If the page is destroyed before that, track_obj cancels the call.
                       if (auto* nav = toolkit::Navigator::of(*this); nav && overPage()) nav->pop();
                     },
                     *this));
               });
}

Gtk::Widget* newChatPage(state::AppState& state, NewChatRouting routing) {
  // Not managed: whoever receives the pointer takes charge of the page.
  auto* page = new NewChatPage(state, std::move(routing));
  page->show();
  return page;
}

}  // namespace zunt::screens
