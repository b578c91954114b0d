// What the group pages share: the contact picker, the group picture button, the text of several
// lines, and the photo file of an upload.
#include <atk/atk.h>
#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>
#include <unistd.h>

#include <cmath>

#include "engine/worker.h"
#include "l10n/tr.h"
#include "platform/private_temp.h"
#include "screens/group_screens/group_screens.h"
#include "state/app_state.h"
#include "toolkit/accessible.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/selection.h"
#include "toolkit/tooltip.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"

namespace zunt::screens {

using l10n::tr;

// Builds the widgets that both group pages use and lends an upload its temporary file. The picker
// turns contacts and the caller's selection into keyed rows, which the windowed list hands back to
// bindRow() to fill. A tick travels out through onToggle and shows once the owner has changed its
// selection and called refresh(). The picture button rebuilds its content at each set(), and the
// text area cuts its buffer from the buffer's own change signal. This function is declared ahead
// because ContactRow calls it while its members are initialised.
Gtk::Box& titleRowOf(toolkit::ListTile& tile);

namespace {

// Chosen in refresh() and passed to the list's create callback. The casts in bindRow() go by the
// key, so each key must stay paired with the widget its kind creates.
enum PickerKind { kLead = 0, kContact = 1, kEmpty = 2, kEnd = 3 };

// One contact: the tick box, the avatar with presence, the name with its level chip, "@" + user name.
class ContactRow : public toolkit::ListTile {
 public:
  ContactRow() {
    setActivatable(true);
    // The row itself is activated, so the box is not a second stop for the keyboard.
    check.set_can_focus(false);
    lead.set_spacing(16);
    lead.pack_start(check, Gtk::PACK_SHRINK);
    setLeading(&lead);
    titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
  }
  // Runs before the constructor's body but after the base tile is built, so the title it moves
  // already exists.
  Gtk::Box& nameRow = titleRowOf(*this);
  toolkit::CheckBox check;
  Gtk::Box lead{Gtk::ORIENTATION_HORIZONTAL};
  // Null until the first bind. The box `lead` manages the avatar; this pointer lets bindRow()
  // compare and replace it.
  widgets::Avatar* avatar = nullptr;
  std::unique_ptr<widgets::LevelTag> tag;
  // No value means never bound, which differs from an empty badge: a contact without a level.
  std::optional<std::string> tagBadge;
  std::int64_t userId = 0;
  // True while code, not the user, sets the box; the toggled handler then stays silent.
  bool binding = false;
};

}  // namespace

// The tile's title in a row of its own, so that a level chip can follow the name.
Gtk::Box& titleRowOf(toolkit::ListTile& tile) {
  Gtk::Label& title = tile.titleLabel();
  auto* texts = dynamic_cast<Gtk::Box*>(title.get_parent());
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  if (texts == nullptr) return *row;
  // A GTK widget has one parent at a time, so the title leaves the old box before it enters the
  // new row.
  texts->remove(title);
  row->pack_start(title, Gtk::PACK_SHRINK);
  texts->pack_start(*row, Gtk::PACK_SHRINK);
  // pack_start appends, so without this the name would stand below the tile's other texts.
  texts->reorder_child(*row, 0);
  row->show_all();
  return *row;
}

namespace {

// Two equal revisions mean that the row looks the same. Whatever bindRow() shows from the contact
// has to go into the hash, or a change to it stays invisible. The tick sits in the lowest bit: a
// hash of 5 gives 10 unticked and 11 ticked. An unknown presence counts as offline, as it does in
// bindRow().
std::uint64_t contactRevision(const api::UserInfo& user, bool ticked) {
  std::size_t h = std::hash<std::string>{}(user.displayName);
  h = h * 31 + std::hash<std::string>{}(user.username);
  h = h * 31 + std::hash<std::string>{}(user.badge);
  h = h * 31 + static_cast<std::size_t>(user.avatarVersion);
  h = h * 31 + (user.online.value_or(false) ? 1 : 0);
  return (static_cast<std::uint64_t>(h) << 1) | (ticked ? 1 : 0);
}

}  // namespace

// The group pages' own looks: the member card's parts, the role chip, the text area's frame, the
// photo's camera button and the floating "create".
void installGroupStyle() {
  static bool installed = false;
  auto screen = Gdk::Screen::get_default();
  // Without a screen the flag stays false, so a later call can still install the style; after
  // that, further calls add no second provider.
  if (installed || !screen) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(R"(
.group-card { background-color: @settings_card; margin-left: 16px; margin-right: 16px; }
.group-card.top { border-top-left-radius: 16px; border-top-right-radius: 16px; }
.group-card.bottom { border-bottom-left-radius: 16px; border-bottom-right-radius: 16px; }
.group-role-chip { background-color: @secondary_container; color: @on_secondary_container; border-radius: 8px;
                   padding: 2px 8px; }
.group-text-frame { border: 1px solid @outline; border-radius: 4px; }
.group-text-area, .group-text-area text { background-color: transparent; }
.group-photo-change { min-width: 32px; min-height: 32px; padding: 0; border-radius: 16px; }
.group-create { min-height: 56px; border-radius: 16px; padding-left: 20px; padding-right: 20px; }
)");
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The list's callbacks capture `this`, and refresh() needs the list, so it comes last. The picker
// keeps a pointer to the selection, not a copy: the vector must stay alive as long as the picker
// can refresh.
ContactPicker::ContactPicker(state::AppState& state, Params params)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), params_(std::move(params)), blocks_(widgets::blocksStateOf(state)) {
  toolkit::WindowedList::Delegate delegate;
  delegate.create = [this](int kind) -> std::unique_ptr<Gtk::Widget> {
    if (kind == kLead) return std::make_unique<Gtk::Box>();
    if (kind == kEmpty) {
      auto label = std::make_unique<Gtk::Label>();
      label->set_name("contacts-empty");
      label->set_line_wrap(true);
      label->set_justify(Gtk::JUSTIFY_CENTER);
      label->property_margin() = 24;
      label->get_style_context()->add_class("secondary-text");
      return label;
    }
    if (kind == kEnd) return std::make_unique<Gtk::Box>();
    auto row = std::make_unique<ContactRow>();
    ContactRow* raw = row.get();
    // A row widget can serve different contacts in turn, so the handlers read userId when they run
    // instead of capturing an id.
    row->signalActivate().connect([this, raw] {
      // Activation asks for the opposite of the tick but leaves the box alone; the rebind after
      // the owner's refresh changes it.
      if (params_.onToggle) params_.onToggle(raw->userId, !raw->check.get_active());
    });
    row->check.signal_toggled().connect([this, raw] {
      if (raw->binding) return;
      const bool now = raw->check.get_active();
      // The owner decides: the box shows the selection again once it was told.
      raw->binding = true;
      // set_active emits toggled again, hence the guard. A click on an empty box gives now = true,
      // the box goes back to empty, and onToggle gets true. If the owner ignores the request, the
      // box is already right.
      raw->check.set_active(!now);
      raw->binding = false;
      if (params_.onToggle) params_.onToggle(raw->userId, now);
    });
    return row;
  };
  delegate.bind = [this](Gtk::Widget& widget, const std::string& key) { bindRow(widget, key); };
  list_ = std::make_unique<toolkit::WindowedList>(toolkit::WindowedList::Origin::top, std::move(delegate), state.clock());
  list_->set_name("contact-picker");
  if (auto accessible = list_->get_accessible()) {
    accessible->set_name(tr("select_members"));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  refresh();
}

ContactPicker::~ContactPicker() {
  // Empties the list while blocks_, params_ and index_ still exist, since the avatars in the rows
  // point to blocks_.
  if (list_) list_->setRows({});
}

void ContactPicker::setContacts(std::vector<api::UserInfo> contacts) {
  // index_ holds positions in the old vector, so refresh() must follow at once.
  params_.contacts = std::move(contacts);
  refresh();
}

// Rebuilds the whole row list from the contacts and the selection. index_ is filled before
// setRows(), so that a bind it causes finds the new positions.
void ContactPicker::refresh() {
  std::vector<toolkit::WindowedList::Row> rows;
  // Room for the lead, the end row and, when there are no contacts, the empty text.
  rows.reserve(params_.contacts.size() + 3);
  index_.clear();
  // The last field marks the row as kept. Its revision stays 0 because the caller's widget updates
  // itself.
  if (params_.lead) rows.push_back({"picker-lead", kLead, 0, true});
  // Stands in for a missing selection: nothing is ticked. Being a named const vector, it lets the
  // reference below bind without a copy.
  const std::vector<std::int64_t> none;
  const std::vector<std::int64_t>& selected = params_.selected ? *params_.selected : none;
  if (params_.contacts.empty()) {
    rows.push_back({"contacts-empty", kEmpty, std::hash<std::string>{}(params_.emptyKey)});
  } else {
    index_.reserve(params_.contacts.size());
    for (std::size_t i = 0; i < params_.contacts.size(); ++i) {
      const api::UserInfo& user = params_.contacts[i];
      const bool ticked = std::find(selected.begin(), selected.end(), user.id) != selected.end();
      std::string key = "contact-" + std::to_string(user.id);
      // The index takes a copy of the key first; the next line moves the key away.
      index_.emplace(key, i);
      rows.push_back({std::move(key), kContact, contactRevision(user, ticked)});
    }
  }
  if (params_.endSpace > 0) rows.push_back({"picker-end", kEnd, 0});
  list_->setRows(std::move(rows));
}

void ContactPicker::bindRow(Gtk::Widget& widget, const std::string& key) {
  if (key == "picker-lead") {
    auto& box = static_cast<Gtk::Box&>(widget);
    // On a later bind the lead is already in this box and must not be packed twice.
    if (params_.lead && params_.lead->get_parent() != &box) {
      box.pack_start(*params_.lead, Gtk::PACK_EXPAND_WIDGET);
      params_.lead->show_all();
    }
    return;
  }
  if (key == "contacts-empty") {
    static_cast<Gtk::Label&>(widget).set_text(tr(params_.emptyKey));
    return;
  }
  if (key == "picker-end") {
    widget.set_size_request(-1, params_.endSpace);
    return;
  }
  const auto found = index_.find(key);
  // A key that is not in the current index leaves the widget as it is.
  if (found == index_.end()) return;
  const api::UserInfo& user = params_.contacts[found->second];
  auto& row = static_cast<ContactRow&>(widget);
  row.set_name(key);
  row.userId = user.id;
  const std::vector<std::int64_t> none;
  const std::vector<std::int64_t>& selected = params_.selected ? *params_.selected : none;
  // Without the guard, setting the box would look like a click and call onToggle from inside a
  // refresh.
  row.binding = true;
  row.check.set_active(std::find(selected.begin(), selected.end(), user.id) != selected.end());
  row.binding = false;
  widgets::AvatarParams avatar;
  avatar.name = user.displayName;
  avatar.radius = 20;
  avatar.userId = user.id;
  avatar.avatarVersion = user.avatarVersion;
  avatar.online = user.online.value_or(false);
  // A tick rebinds the row: the avatar stays unless what it shows changed.
  const widgets::AvatarParams* shown = row.avatar ? &row.avatar->params() : nullptr;
  // The radius is left out of the comparison because it is 20 for each row.
  if (!shown || shown->name != avatar.name || shown->userId != avatar.userId ||
      shown->avatarVersion != avatar.avatarVersion || shown->online != avatar.online) {
    if (row.avatar) {
      row.lead.remove(*row.avatar);
      // Removing only detaches the avatar, so it is deleted here before the pointer is replaced.
      delete row.avatar;
    }
    row.avatar = Gtk::make_managed<widgets::Avatar>(avatar, &blocks_);
    row.lead.pack_start(*row.avatar, Gtk::PACK_SHRINK);
  }
  row.setTitle(user.displayName);
  row.setSubtitle("@" + user.username);
  // The level chip, made only for a contact who has a level (each chip has its own style).
  if (row.tagBadge != user.badge) {
    if (row.tag) row.nameRow.remove(*row.tag);
    row.tag.reset();
    row.tagBadge = user.badge;
    if (!user.badge.empty()) {
      row.tag = std::make_unique<widgets::LevelTag>(user.badge, std::nullopt, 11);
      row.tag->set_valign(Gtk::ALIGN_CENTER);
      row.nameRow.pack_start(*row.tag, Gtk::PACK_SHRINK);
      row.tag->set_visible(!row.tag->empty());
    }
  }
  toolkit::nameAfter(row.check, user.displayName);
  if (auto accessible = row.get_accessible()) accessible->set_name(user.displayName);
  row.show_all();
  row.lead.show_all();  // the tile's slot keeps its children out of show_all
}

// ---- the group picture ----

_GroupPhotoButton::_GroupPhotoButton() : frame_(Gtk::ORIENTATION_VERTICAL) {
  set_name("group-photo");
  set_halign(Gtk::ALIGN_CENTER);
  // 96 is the diameter of the picture, so the layout does not move when a photo replaces the
  // avatar.
  frame_.set_size_request(96, 96);
  add(frame_);
}

_GroupPhotoButton::~_GroupPhotoButton() = default;

Gtk::Widget* _GroupPhotoButton::changeButton() { return change_ && change_->get_visible() ? change_.get() : nullptr; }

// Replaces picture and action together. The old child is deleted first, so the caller passes a new
// avatar each time and keeps no pointer to the previous one. Empty or undecodable bytes fall back
// to the avatar, if one is given.
void _GroupPhotoButton::set(std::optional<files::Bytes> bytes, Gtk::Widget* avatar, std::function<void()> onChange) {
  for (Gtk::Widget* child : frame_.get_children()) {
    frame_.remove(*child);
    delete child;
  }
  avatar_ = nullptr;
  photo_.reset();
  if (bytes && !bytes->empty()) {
    try {
      auto loader = Gdk::PixbufLoader::create();
      loader->set_size(96, 96);
      loader->write(bytes->data(), bytes->size());
      // Closing ends the decoding and throws on a broken image, so it comes before the pixbuf is
      // taken.
      loader->close();
      photo_ = loader->get_pixbuf();
    } catch (const Glib::Error&) {
      photo_.reset();
    }
  }
  if (photo_) {
    auto* area = new Gtk::DrawingArea();
    area->set_size_request(96, 96);
    area->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
      if (!photo_) return true;
      // The circle is clipped before the scaling, so its centre and radius are in widget pixels
      // whatever the image's size.
      cr->arc(48, 48, 48, 0, 2 * M_PI);
      cr->clip();
      // Makes the shorter side 96 pixels long; for a 96 × 96 image the factor is 1.
      const double scale = 96.0 / std::min(photo_->get_width(), photo_->get_height());
      cr->scale(scale, scale);
      Gdk::Cairo::set_source_pixbuf(cr, photo_, 0, 0);
      cr->paint();
      return true;
    });
    area->get_accessible()->set_name(tr("photo"));
    frame_.pack_start(*area, Gtk::PACK_SHRINK);
    area->show();
  } else if (avatar) {
    avatar_ = avatar;
    avatar->set_halign(Gtk::ALIGN_CENTER);
    avatar->set_valign(Gtk::ALIGN_CENTER);
    frame_.pack_start(*avatar, Gtk::PACK_EXPAND_WIDGET);
    avatar->show();
  }
  onChange_ = std::move(onChange);
  if (!change_) {
    change_ = std::make_unique<Gtk::Button>();
    change_->set_name("change-photo");
    change_->get_style_context()->add_class("m3-icon-button");
    change_->get_style_context()->add_class("filled");
    change_->get_style_context()->add_class("group-photo-change");
    auto* icon = Gtk::make_managed<toolkit::Icon>("photo_camera", 20);
    change_->add(*icon);
    change_->set_halign(Gtk::ALIGN_END);
    change_->set_valign(Gtk::ALIGN_END);
    toolkit::setTooltip(*change_, tr("change_photo"));
    // The handler reads onChange_ at the click, so the button is built once and later calls of
    // set() just swap the action.
    change_->signal_clicked().connect([this] {
      if (onChange_) onChange_();
    });
    add_overlay(*change_);
    change_->show_all();
    // Set after show_all has shown the icon. From here a page's own show_all cannot reveal the
    // button when there is no action.
    change_->set_no_show_all(true);
  }
  change_->set_visible(static_cast<bool>(onChange_));
}

// ---- a text of several lines ----

GroupTextArea::GroupTextArea(const Glib::ustring& label, int maxLength, int minLines, int maxLines)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), max_(maxLength) {
  label_.set_text(label);
  label_.set_xalign(0);
  label_.get_style_context()->add_class("body-small");
  label_.get_style_context()->add_class("secondary-text");
  pack_start(label_, Gtk::PACK_SHRINK);
  view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus on instead of entering a tab character.
  view_.set_accepts_tab(false);
  view_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  view_.set_left_margin(12);
  view_.set_right_margin(12);
  view_.set_top_margin(10);
  view_.set_bottom_margin(10);
  view_.get_style_context()->add_class("group-text-area");
  view_.get_accessible()->set_name(label);
  // From `minLines` up to `maxLines` lines, then it scrolls.
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  const int line = 22;
  // The 20 is the view's top and bottom margin, 10 each. One to four lines give 1 × 22 + 20 = 42
  // up to 4 × 22 + 20 = 108 pixels.
  scroll->set_min_content_height(minLines * line + 20);
  scroll->set_max_content_height(maxLines * line + 20);
  scroll->add(view_);
  frame_.get_style_context()->add_class("group-text-frame");
  frame_.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  pack_start(frame_, Gtk::PACK_SHRINK);
  counter_.set_xalign(1);
  counter_.get_style_context()->add_class("body-small");
  counter_.get_style_context()->add_class("secondary-text");
  pack_start(counter_, Gtk::PACK_SHRINK);
  view_.get_buffer()->signal_changed().connect([this] { limit(); });
  // Shows the counter for the empty text, before any change signal has come.
  limit();
}

Glib::ustring GroupTextArea::text() const { return view_.get_buffer()->get_text(); }

// The buffer's change signal runs limit(), so a text set by code is cut and counted like a typed
// one.
void GroupTextArea::setText(const Glib::ustring& text) { view_.get_buffer()->set_text(text); }

void GroupTextArea::limit() {
  // The set_text below emits the change signal again; the flag stops that inner call.
  if (limiting_) return;
  auto buffer = view_.get_buffer();
  Glib::ustring text = buffer->get_text();
  // Glib::ustring counts characters, not bytes, so an accented letter counts once. With a limit of
  // 5, "abcdefg" becomes "abcde" and the counter reads 5/5.
  if (static_cast<int>(text.size()) > max_) {
    // What passes the limit is cut off (a paste keeps its beginning).
    limiting_ = true;
    buffer->set_text(text.substr(0, max_));
    limiting_ = false;
    text = buffer->get_text();
  }
  counter_.set_text(std::to_string(text.size()) + "/" + std::to_string(max_));
}

// ---- the photo file of an upload ----

engine::Task<std::int64_t> withPhotoFile(
    std::optional<files::Bytes> bytes,
    std::function<engine::Task<std::int64_t>(std::optional<std::filesystem::path>)> use) {
  if (!bytes) co_return co_await use(std::nullopt);
  // The blocking writes run on a worker. The bytes are moved into the lambda, which owns them for
  // as long as it runs.
  const std::filesystem::path path = co_await engine::onWorker([data = std::move(*bytes)]() {
    platform::PrivateTempFile file = platform::PrivateTempDir::instance().create("zunt-photo-", "jpg");
    std::size_t written = 0;
    while (written < data.size()) {
      // write may take fewer bytes than asked: after 4096 of 10000, the next round starts at
      // offset 4096 with 5904 left.
      const ssize_t n = ::write(file.fd.get(), data.data() + written, data.size() - written);
      if (n < 0) {
        // An interrupted call wrote nothing, so the same range is tried again.
        if (errno == EINTR) continue;
        std::error_code ignored;
        // The guard below does not exist yet at this point, so a half-written file is removed here
        // before the error leaves the worker.
        std::filesystem::remove(file.path, ignored);
        throw std::runtime_error("écriture de la photo impossible");
      }
      written += static_cast<std::size_t>(n);
    }
    return file.path;
  });
  // Lives in the coroutine's frame, so the file goes on a normal end and on an exception alike.
  // Errors in removing are ignored and do not hide the result of `use`.
  struct Removal {
    std::filesystem::path path;
    ~Removal() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removal{path};
  // Awaited here rather than handed on as a task: the guard must outlive the whole upload, which
  // reads the file by its path.
  co_return co_await use(path);
}

}  // namespace zunt::screens
