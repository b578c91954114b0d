/*
 * Builds the passkeys settings page and its rename and add dialogs. The page's constructor lays
 * out the spinner, the empty tile and the list card, then starts two coroutines: one asks whether
 * this device can create a passkey, the other loads the list after the first frame. Their answers
 * end in refresh(), which derives what shows from available_, list_ and busy_. Renaming, removing
 * and adding wait on dialogs or an identity check, and test the page's alive flag and the session
 * again before they go on. A new list replaces the old one whole through showList(), and
 * updateRows() fits the rows to it.
 */
#include "screens/passkeys_page.h"

#include <gdk/gdkkeysyms.h>

#include <set>

#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "platform/passkey_exception.h"
#include "state/app_state.h"
#include "toolkit/card.h"
#include "toolkit/list_tile.h"
#include "widgets/chat_lock.h"
#include "widgets/dialogs.h"
#include "widgets/formatters.h"
#include "widgets/icon_menu_item.h"

namespace zunt::screens {

using l10n::tr;

namespace {

constexpr int kAddDialogWidth = 360;
constexpr int kMaxNameLength = 60;
constexpr auto kAddedNotice = std::chrono::seconds(4);
// For a new passkey that does not unlock, or one that _add() cannot pick out of the list.
constexpr auto kAddedOnlyNotice = std::chrono::seconds(10);
// The name this platform gives its passkeys.
constexpr const char* kPlatformName = "linux";

// Empty text counts as blank too, since the loop then finds nothing against it. _rename() uses
// this to drop a name made of spaces alone.
bool blank(const Glib::ustring& text) {
  for (const gunichar c : text) {
    if (!g_unichar_isspace(c)) return false;
  }
  return true;
}

// The label is managed, so the container it is packed into owns it and callers need not keep the
// reference. WRAP_WORD_CHAR breaks inside a word when the word alone is wider than the line.
Gtk::Label& wrapped(const std::string& text, const char* typeClass = "body-medium") {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  styled(*label, typeClass);
  return *label;
}

// An icon of 22 px, coloured by its style class, beside a text.
Gtk::Widget& point(const char* icon, const char* colourClass, const std::string& text) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  row->set_margin_start(16);
  row->set_margin_end(16);
  row->set_margin_top(10);
  row->set_margin_bottom(10);
  auto* image = Gtk::make_managed<toolkit::Icon>(icon, 22);
  image->set_valign(Gtk::ALIGN_START);
  image->get_style_context()->add_class(colourClass);
  row->pack_start(*image, Gtk::PACK_SHRINK);
  row->pack_start(wrapped(text), Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

// Compares what a row shows apart from its dates. updateRows() compares those as finished text,
// because a relative date can change while the passkey stays the same.
bool sameRow(const api::PasskeyInfo& a, const api::PasskeyInfo& b) {
  return a.id == b.id && a.name == b.name && a.synced == b.synced && a.unlocks == b.unlocks;
}

// Searches depth first and returns the first button met, or null. shownRow() uses it to get back
// the button that _tile() handed to the tile.
Gtk::Widget* findMenuButton(Gtk::Widget& root) {
  if (dynamic_cast<toolkit::IconButton*>(&root) != nullptr) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Widget* hit = findMenuButton(*child)) return hit;
    }
  }
  return nullptr;
}

// The first icon in child order wins, and shownRow() takes it for the tile's leading icon. An icon
// placed ahead of that one would be the one fill() renames and recolours.
toolkit::Icon* findIcon(Gtk::Widget& root) {
  if (auto* icon = dynamic_cast<toolkit::Icon*>(&root)) return icon;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (toolkit::Icon* hit = findIcon(*child)) return hit;
    }
  }
  return nullptr;
}

}  // namespace

// The text is relative to the moment of the call, so the same passkey can give another text later;
// updateRows() then sees a changed row and fills it again.
std::string passkeyDates(const api::PasskeyInfo& passkey) {
  const std::string used = passkey.lastUsedAt
                               ? tr("passkey_used", {{"when", widgets::formatRelative(*passkey.lastUsedAt)}})
                               : tr("passkey_never_used");
  return tr("passkey_created", {{"when", widgets::formatRelative(passkey.createdAt)}}) + " · " + used;
}

// ---- the page ----

PasskeysPage::PasskeysPage(state::AppState& state)
    : widgets::SettingsScaffold(tr("passkeys_title")), state_(state), observer_(state, *this, [this] { refresh(); }) {
  set_name("passkeys-page");
  setUpPage(*this, content_, content_.column());
  Gtk::Box& column = content_.column();
  auto* header = Gtk::make_managed<widgets::SettingsHeader>("fingerprint", std::nullopt, std::nullopt,
                                                            tr("passkeys_intro"));
  header->set_name("passkeys-header");
  column.pack_start(*header, Gtk::PACK_SHRINK);
  column.pack_start(*Gtk::make_managed<widgets::SettingsCard>(
                        std::vector<Gtk::Widget*>{&point("cloud_outlined", "notice-orange-icon", tr("passkeys_warning")),
                                                  &point("password", "primary-icon", tr("passkeys_password_stays"))},
                        widgets::CardOptions{56, false, 4}),
                    Gtk::PACK_SHRINK);
  column.pack_start(addSlot_, Gtk::PACK_SHRINK);
  column.pack_start(listSlot_, Gtk::PACK_SHRINK);
  // The settings card's look, with rows that come and go in place.
  auto* card = Gtk::make_managed<toolkit::Card>(toolkit::CardStyle::filled, 0);
  card->set_name("passkeys-list");
  card->get_style_context()->add_class("settings-card");
  card->set_margin_start(12);
  card->set_margin_end(12);
  card->set_margin_bottom(12);
  card->content().pack_start(rows_, Gtk::PACK_SHRINK);
  listCard_ = card;
  auto* spinner = Gtk::make_managed<toolkit::CircularProgress>();
  spinner->set_name("passkeys-loading");
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_margin_top(24);
  loading_ = spinner;
  auto* none = Gtk::make_managed<toolkit::ListTile>(tr("passkeys_none"));
  none->set_name("passkeys-none");
  none->setLeadingIcon("key_outlined");
  none_ = Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{none});
  // The three stay in the slot for as long as the page lives; refresh() switches between them by
  // visibility and does not build them again.
  for (Gtk::Widget* part : {loading_, none_, listCard_}) {
    listSlot_.pack_start(*part, Gtk::PACK_SHRINK);
    ownVisibility(*part, false);
  }
  // Whether this device can add one: asked without waiting, shown once answered.
  engine::spawn(
      [](PasskeysPage* page, std::shared_ptr<bool> alive) -> engine::Task<void> {
        // The page and the flag come in as parameters, not captures: the lambda is a temporary
        // that is gone after this statement, while parameters are copied into the coroutine's
        // frame.
        bool can = false;
        try {
          can = co_await page->state_.passkeys().available();
        } catch (const std::exception&) {
          // A question that fails counts as a no, so the page shows the unsupported note instead
          // of staying undecided.
          can = false;
        }
        // The page may have been closed during the wait, so the flag is read before `page` is
        // touched.
        if (!*alive) co_return;
        page->available_ = can;
        page->refresh();
      }(this, observer_.alive()),
      "passkeys available");
  observer_.afterFirstFrame([this, alive = observer_.alive()] {
    if (*alive) engine::spawn(load(), "passkeys");
  });
  refresh();
  show_all();
}

// observer_ is the last member declared and so the first destroyed, while the widgets and the list
// that its callback works on still exist.
PasskeysPage::~PasskeysPage() = default;

engine::Task<void> PasskeysPage::load() {
  const std::shared_ptr<bool> alive = observer_.alive();
  std::optional<PasskeyList> loaded = co_await widgets::runAction(*this, state_.listPasskeys());
  if (!*alive) co_return;
  if (loaded) {
    showList(std::move(*loaded));
  } else {
    // A failed load ends the spinner as well: the list held before stays, or an empty one takes
    // its place, which shows the tile for no passkeys and lets the add button be used.
    showList(list_.value_or(PasskeyList{}));
  }
}

// Returns a copy, so a caller can carry the passkey through a coroutine while the rows change.
// None when the button belongs to no row now.
std::optional<api::PasskeyInfo> PasskeysPage::passkeyOf(const Gtk::Widget* menuButton) const {
  for (const ShownRow& row : shown_) {
    if (row.menuButton == menuButton) return row.passkey;
  }
  return std::nullopt;
}

// Builds the menu at the first call and keeps it in the row, so later calls return the same one.
// It survives the row being refilled, because its entries hold the button and not a passkey. Null
// when the id is not listed.
Gtk::Menu* PasskeysPage::menuOf(std::int64_t id) {
  const auto row = std::find_if(shown_.begin(), shown_.end(), [id](const ShownRow& r) { return r.passkey.id == id; });
  if (row == shown_.end() || row->menuButton == nullptr) return nullptr;
  if (row->menu == nullptr) {
    auto* menu = Gtk::make_managed<Gtk::Menu>();
    widgets::IconMenuItem& rename = widgets::iconMenuItem("rename", "edit", tr("passkey_rename"));
    widgets::IconMenuItem& remove = widgets::iconMenuItem("remove", "delete_outline", tr("passkey_remove"), true);
    // The row may show another passkey by then: the one it shows at the press counts.
    rename.signal_activate().connect([this, button = row->menuButton] {
      if (auto passkey = passkeyOf(button)) engine::spawn(_rename(*passkey), "passkey rename");
    });
    remove.signal_activate().connect([this, button = row->menuButton] {
      if (auto passkey = passkeyOf(button)) engine::spawn(_remove(*passkey), "passkey remove");
    });
    menu->append(rename);
    menu->append(remove);
    menu->show_all();
    // Goes with its button.
    menu->attach_to_widget(*row->menuButton);
    row->menu = menu;
  }
  return row->menu;
}

Gtk::Widget& PasskeysPage::_tile(const api::PasskeyInfo& passkey) {
  auto* tile = Gtk::make_managed<toolkit::ListTile>(passkey.name);
  tile->setThreeLine(true);
  // -1 lifts the limit on lines; fill() puts three into the subtitle, and each may wrap.
  tile->subtitleLabel().set_lines(-1);
  tile->setLeading(Gtk::make_managed<toolkit::Icon>("key_outlined", 24));
  auto* more = Gtk::make_managed<toolkit::IconButton>("more_vert", tr("more_options"));
  more->set_sensitive(!busy_);
  // The menu is made at the first press: a popup menu is a window of its own, costly to make.
  more->signal_clicked().connect([this, more] {
    // Goes from the button to the passkey to the menu at each press, since fill() may have given
    // this row another passkey after the handler was connected.
    const auto passkey = passkeyOf(more);
    Gtk::Menu* menu = passkey ? menuOf(passkey->id) : nullptr;
    if (menu != nullptr) menu->popup_at_widget(more, Gdk::GRAVITY_SOUTH_EAST, Gdk::GRAVITY_NORTH_EAST, nullptr);
  });
  tile->setTrailing(more);
  return *tile;
}

// Sets everything in the row that depends on the passkey, so a reused row keeps nothing of the one
// it showed before. A new detail in the row has to be set here, and compared in sameRow() too, or
// rows would go on showing the old value. The stored passkey and dates are what updateRows() and
// passkeyOf() look at afterwards.
void PasskeysPage::fill(ShownRow& row, const api::PasskeyInfo& passkey, std::string dates) {
  const std::string id = std::to_string(passkey.id);
  row.tile->set_name("passkey-" + id);
  row.tile->setTitle(passkey.name);
  row.tile->setSubtitle(tr(passkey.unlocks ? "passkey_unlocks" : "passkey_signs_in_only") + "\n" +
                        tr(passkey.synced ? "passkey_synced" : "passkey_not_synced") + "\n" + dates);
  row.icon->set_name("passkey-icon-" + id);
  row.icon->setIcon(passkey.unlocks ? "key" : "key_outlined");
  // A reused row may have shown a passkey that unlocks, so the class must be taken off as well as
  // put on.
  if (passkey.unlocks) {
    row.icon->get_style_context()->add_class("primary-icon");
  } else {
    row.icon->get_style_context()->remove_class("primary-icon");
  }
  row.menuButton->set_name("passkey-menu-" + id);
  row.menuButton->get_accessible()->set_description(passkey.name);
  row.passkey = passkey;
  row.dates = std::move(dates);
}

// The row owns its outer box, and the tile, icon and button are managed widgets inside it. The
// plain pointers to them therefore hold as long as `widget` does, also after the row is moved.
PasskeysPage::ShownRow PasskeysPage::shownRow(const api::PasskeyInfo& passkey, std::string dates) {
  ShownRow row;
  row.widget = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* divider = Gtk::make_managed<Gtk::Separator>();
  divider->get_style_context()->add_class("settings-divider");
  divider->set_margin_start(56);
  // Keeps show_all() below from revealing the divider; updateRows() shows it by the row's
  // position.
  divider->set_no_show_all(true);
  row.widget->pack_start(*divider, Gtk::PACK_SHRINK);
  auto& tile = static_cast<toolkit::ListTile&>(_tile(passkey));
  row.widget->pack_start(tile, Gtk::PACK_SHRINK);
  row.tile = &tile;
  row.menuButton = findMenuButton(tile);
  row.icon = findIcon(tile);
  fill(row, passkey, std::move(dates));
  row.widget->show_all();
  return row;
}

// Fits the rows to list_, which must be set, reusing widgets where it can. With rows A, B, C and a
// new list B, D: B keeps its row untouched, D is filled into A's row, the first one free, and C's
// row is removed. The rows are then put in the order B, D. A new row is built only when no old one
// is left over.
void PasskeysPage::updateRows() {
  std::vector<ShownRow> kept(list_->size());
  std::vector<std::string> dates;
  dates.reserve(list_->size());
  for (const api::PasskeyInfo& passkey : *list_) dates.push_back(passkeyDates(passkey));
  // Rows that show the same stay as they are.
  for (std::size_t i = 0; i < list_->size(); ++i) {
    const auto same = std::find_if(shown_.begin(), shown_.end(), [&](const ShownRow& row) {
      // A row without a widget was already moved into `kept`, so the test stops one row from
      // serving two entries.
      return row.widget && sameRow(row.passkey, (*list_)[i]) && row.dates == dates[i];
    });
    if (same != shown_.end()) kept[i] = std::move(*same);
  }
  // The others show the rest in place, and new rows only what is left.
  auto spare = shown_.begin();
  // `spare` only moves forward over the whole loop, as the rows behind it have been taken. Exact
  // matches were picked out first, so a row that could stay unchanged is not refilled here for
  // another passkey.
  for (std::size_t i = 0; i < list_->size(); ++i) {
    if (kept[i].widget) continue;
    while (spare != shown_.end() && !spare->widget) ++spare;
    if (spare != shown_.end()) {
      kept[i] = std::move(*spare);
      fill(kept[i], (*list_)[i], std::move(dates[i]));
    } else {
      kept[i] = shownRow((*list_)[i], std::move(dates[i]));
    }
  }
  // Rows no longer listed go with their widgets; the others take the server's order.
  for (ShownRow& gone : shown_) {
    // Rows moved into `kept` have left a null widget here and stay in the box, so only the
    // leftover ones are taken out.
    if (gone.widget) rows_.remove(*gone.widget);
  }
  // Destroys the leftover rows together with their boxes. From here shown_ and list_ match index
  // by index.
  shown_ = std::move(kept);
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    Gtk::Box& widget = *shown_[i].widget;
    // Only a row built in this pass has no parent yet; a reused one is already in the box and just
    // changes place.
    if (widget.get_parent() == nullptr) rows_.pack_start(widget, Gtk::PACK_SHRINK);
    rows_.reorder_child(widget, static_cast<int>(i));
    // The first child is the divider. It is set on every pass, because a row can move to or from
    // the top, where none is shown.
    widget.get_children().front()->set_visible(i > 0);
    if (shown_[i].menuButton != nullptr) shown_[i].menuButton->set_sensitive(!busy_);
  }
}

void PasskeysPage::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

void PasskeysPage::showList(PasskeyList list) {
  list_ = std::move(list);
  refresh();
}

// Can be called again at any point without making anything twice: the button and the note are
// built only while their pointers are null. As long as available_ is empty, neither comparison
// holds, since an empty optional equals neither true nor false.
void PasskeysPage::refresh() {
  // The add button, the note, or nothing while the adapter has not answered.
  if (available_ == true && add_ == nullptr) {
    add_ = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("passkey_add"), "add");
    add_->set_name("passkey-add");
    add_->signal_clicked().connect([this] { engine::spawn(_add(), "passkey add"); });
    auto* wrap = Gtk::make_managed<widgets::SettingsButton>(*add_);
    addSlot_.pack_start(*wrap, Gtk::PACK_SHRINK);
    wrap->show_all();
  } else if (available_ == false && unsupported_ == nullptr) {
    auto* note = Gtk::make_managed<widgets::SettingsNote>(tr("passkeys_unsupported"));
    note->set_name("passkeys-unsupported");
    addSlot_.pack_start(*note, Gtk::PACK_SHRINK);
    note->show();
    unsupported_ = note;
  }
  // _add() recognises the new passkey by the ids already in list_, so the button waits until there
  // is a list.
  if (add_ != nullptr) add_->set_sensitive(list_.has_value() && !busy_);

  // One of the three shows: loading, no passkey, or the list.
  if (list_ && !list_->empty()) updateRows();
  loading_->set_visible(!list_);
  none_->set_visible(list_ && list_->empty());
  listCard_->set_visible(list_ && !list_->empty());
}

// Keeps the page busy while `action` runs. Its result is the account's whole new list, which
// replaces the old one; without a result the old list stays and the controls are enabled again.
engine::Task<void> PasskeysPage::_change(engine::Task<PasskeyList> action, std::optional<std::string> success) {
  const std::shared_ptr<bool> alive = observer_.alive();
  setBusy(true);
  std::optional<PasskeyList> changed = co_await widgets::runAction(*this, std::move(action), std::move(success));
  if (!*alive) co_return;
  // Set directly and not through setBusy(), as both branches below refresh and the rows then need
  // only one pass.
  busy_ = false;
  if (changed) {
    showList(std::move(*changed));
  } else {
    refresh();
  }
}

// Takes the passkey by value, so it lives in the coroutine's frame even if its row is refilled or
// removed while the dialog is open.
engine::Task<void> PasskeysPage::_rename(api::PasskeyInfo passkey) {
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  const std::optional<std::string> name = co_await NameDialog::open(*this, passkey.name);
  // The token was taken before the dialog opened, so a session that ended meanwhile stops the
  // rename. Blank only decides whether to go on: a name with any other character is passed on as
  // the dialog returned it, outer spaces included.
  if (!*alive || !name || blank(*name) || !session.current()) co_return;
  co_await _change(state_.renamePasskey(passkey.id, *name));
}

// Asks for the identity check first and the confirmation second. Each is a wait during which the
// page or the session can go, so both are followed by the same tests.
engine::Task<void> PasskeysPage::_remove(api::PasskeyInfo passkey) {
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  const bool confirmed = co_await widgets::confirmSensitive(*this, state_);
  if (!*alive || !confirmed || !session.current()) co_return;
  toolkit::OverlayHost* host = widgets::overlayHostOf(*this);
  if (host == nullptr) co_return;
  toolkit::AlertDialogSpec<bool> spec;
  spec.title = tr("passkey_remove_title");
  spec.text = tr("passkey_remove_body", {{"name", passkey.name}});
  spec.actions = {{tr("cancel"), false, toolkit::ButtonStyle::text, false, "passkey-remove-cancel"},
                  {tr("passkey_remove"), true, toolkit::ButtonStyle::filled, true, "passkey-remove-confirm"}};
  spec.options.owner = this;
  const std::optional<bool> yes = co_await toolkit::showAlertDialog<bool>(*host, std::move(spec));
  // An empty answer, from a dialog closed without a choice, differs from true just as Cancel's
  // false does, so only the confirm button goes on.
  if (!*alive || yes != true || !session.current()) co_return;
  co_await _change(state_.removePasskey(passkey.id), tr("passkey_removed"));
}

engine::Task<void> PasskeysPage::_add() {
  const std::shared_ptr<bool> alive = observer_.alive();
  const auto session = state_.sessionToken();
  const bool confirmed = co_await widgets::confirmSensitive(*this, state_);
  if (!*alive || !confirmed || !session.current()) co_return;
  // The ids are noted before the dialog opens, because showList() replaces list_ afterwards. With
  // 3 and 5 here and 3, 5, 9 in the new list, 9 is the one just added.
  std::set<std::int64_t> before;
  if (list_) {
    for (const api::PasskeyInfo& passkey : *list_) before.insert(passkey.id);
  }
  // Without a loaded account no code is asked for.
  const bool needsCode = state_.me && state_.me->totpEnabled;
  std::optional<PasskeyList> added = co_await AddDialog::open(*this, state_, needsCode, kPlatformName);
  if (!*alive || !added || !session.current()) co_return;
  showList(std::move(*added));
  // Searches list_ and not `added`, which was moved from above. The iterator holds only until
  // list_ is next replaced, so nothing may wait between here and its last use.
  const auto fresh = std::find_if(list_->begin(), list_->end(),
                                  [&before](const api::PasskeyInfo& p) { return !before.contains(p.id); });
  const widgets::ActionReport report = widgets::ActionReport::take(*this);
  // The short notice needs a passkey that was found and unlocks; any other outcome gets the longer
  // one.
  if (fresh != list_->end() && fresh->unlocks) {
    report.success(tr("passkey_added"), kAddedNotice);
  } else {
    report.success(tr("passkey_added_only"), kAddedOnlyNotice);
  }
}

// ---- the name dialog ----

NameDialog::NameDialog(std::string currentName, toolkit::DialogScope<std::string> scope)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), name_(tr("passkey_name")) {
  set_name("passkey-name-dialog");
  name_.set_name("passkey-name-field");
  name_.setMaxLength(kMaxNameLength);
  name_.setText(currentName);
  name_.entry().get_accessible()->set_name(tr("passkey_name"));
  // The handlers copy `scope`, since the constructor's parameter is gone by the time they run.
  // Enter and Save both close with the text as it stands; _rename() is what turns a blank one
  // down.
  name_.entry().signal_activate().connect([this, scope] { scope.close(name_.text().raw()); });
  auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
  cancel->set_name("passkey-name-cancel");
  cancel->signal_clicked().connect([scope] { scope.dismiss(); });
  auto* save = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("save"));
  save->set_name("passkey-name-save");
  save->signal_clicked().connect([this, scope] { scope.close(name_.text().raw()); });
  pack_start(toolkit::detail::alertBody("", tr("passkey_rename"), "", &name_, {cancel, save}), Gtk::PACK_EXPAND_WIDGET);
}

engine::Task<std::optional<std::string>> NameDialog::open(Gtk::Widget& context, std::string currentName) {
  toolkit::OverlayHost* host = widgets::overlayHostOf(context);
  // With no host to show it in, the caller gets the same empty result as from a cancelled dialog.
  if (host == nullptr) co_return std::nullopt;
  toolkit::DialogOptions options;
  options.owner = &context;
  co_return co_await toolkit::showDialog<std::string>(
      *host,
      [currentName](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
        // The field, first in the dialog, takes the focus.
        return *Gtk::make_managed<NameDialog>(currentName, scope);
      },
      options);
}

// ---- the add dialog ----

AddDialog::AddDialog(state::AppState& app, bool needsCode, std::string defaultName,
                     toolkit::DialogScope<PasskeyList> scope)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      app_(app),
      needsCode_(needsCode),
      scope_(std::move(scope)),
      name_(tr("passkey_name")),
      password_(widgets::PasswordFieldSpec{.label = tr("password"),
                                           .help = std::nullopt,
                                           .autofillHints = {"password"},
                                           .enabled = true,
                                           .onSubmitted = [this] {
                                             // With a code to give, Enter in the password goes on to it.
                                             if (!needsCode_) _submit();
                                           }}),
      cancel_(toolkit::ButtonStyle::text, tr("cancel")),
      create_(toolkit::ButtonStyle::filled, tr("create")) {
  set_name("passkey-add-dialog");
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  content->pack_start(wrapped(tr("passkey_add_body")), Gtk::PACK_SHRINK);
  auto* manager = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* info = Gtk::make_managed<toolkit::Icon>("info", 22);
  info->set_valign(Gtk::ALIGN_START);
  info->get_style_context()->add_class("notice-orange-icon");
  manager->pack_start(*info, Gtk::PACK_SHRINK);
  manager->pack_start(wrapped(tr("passkey_add_manager"), "body-small"), Gtk::PACK_EXPAND_WIDGET);
  content->pack_start(*manager, Gtk::PACK_SHRINK);
  name_.set_name("passkey-add-name");
  name_.setMaxLength(kMaxNameLength);
  name_.setText(defaultName);
  name_.entry().get_accessible()->set_name(tr("passkey_name"));
  content->pack_start(name_, Gtk::PACK_SHRINK);
  password_.set_name("passkey-add-password");
  password_.field().entry().get_accessible()->set_name(tr("password"));
  content->pack_start(password_, Gtk::PACK_SHRINK);
  // code_ stays null for an account without a code, which setBusy() has to check. With the field
  // present, Enter here submits in place of Enter in the password.
  if (needsCode_) {
    code_ = &codeField("passkey-add-code", tr("totp_code"));
    code_->entry().signal_activate().connect([this] { _submit(); });
    content->pack_start(*code_, Gtk::PACK_SHRINK);
  }
  error_ = &errorLine("passkey-add-error");
  content->pack_start(*error_, Gtk::PACK_SHRINK);
  cancel_.set_name("passkey-add-cancel");
  cancel_.signal_clicked().connect([this] { scope_.dismiss(); });
  create_.set_name("passkey-add-create");
  create_.signal_clicked().connect([this] { _submit(); });
  Gtk::Widget& body =
      toolkit::detail::alertBody("", tr("passkey_add"), "", &fixedWidth(*content, kAddDialogWidth - 48), {&cancel_, &create_});
  pack_start(fixedWidth(body, kAddDialogWidth - 48), Gtk::PACK_EXPAND_WIDGET);
}

// submit() holds its own reference to the flag, so it can still read it after the dialog is gone.
AddDialog::~AddDialog() { *alive_ = false; }

engine::Task<std::optional<PasskeyList>> AddDialog::open(Gtk::Widget& context, state::AppState& app, bool needsCode,
                                                         std::string defaultName) {
  toolkit::OverlayHost* host = widgets::overlayHostOf(context);
  if (host == nullptr) co_return std::nullopt;
  toolkit::DialogOptions options;
  options.owner = &context;
  // A tap outside would lose what was typed, and no back action may leave a registration running.
  options.dismissible = false;
  co_return co_await toolkit::showDialog<PasskeyList>(
      *host,
      [&app, needsCode, defaultName](toolkit::DialogScope<PasskeyList> scope) -> Gtk::Widget& {
        // The dialog keeps only a reference to `app`, which therefore has to outlive it.
        return *Gtk::make_managed<AddDialog>(app, needsCode, defaultName, scope);
      },
      options);
}

// Cancel is locked along with the fields, since closing the dialog during a registration would
// lose its result.
void AddDialog::setBusy(bool busy) {
  busy_ = busy;
  name_.set_sensitive(!busy);
  password_.set_sensitive(!busy);
  if (code_ != nullptr) code_->set_sensitive(!busy);
  cancel_.set_sensitive(!busy);
  create_.set_sensitive(!busy);
  create_.setBusy(busy);
}

// The create button and Enter in a field both lead here, so the check keeps a second press from
// starting another registration.
void AddDialog::_submit() {
  if (busy_) return;
  engine::spawn(submit(), "passkey registration");
}

engine::Task<void> AddDialog::submit() {
  // Copied into the coroutine's frame, because alive_ itself goes with the dialog.
  const std::shared_ptr<bool> alive = alive_;
  setBusy(true);
  setError(*error_, "");
  std::optional<std::string> code;
  // An account without a code passes an empty optional, which differs from a code field left
  // empty.
  if (needsCode_) code = code_->text().raw();
  // The outcome is kept in locals and not written to the widgets by the handlers, as the dialog
  // may no longer exist when they run.
  std::string failure;
  std::optional<PasskeyList> added;
  try {
    added = co_await app_.addPasskey(password_.field().text().raw(), name_.text().raw(), code);
  } catch (const platform::PasskeyException& e) {
    // The user closed the platform's prompt: nothing to say.
    if (e.code != platform::PasskeyException::kCancelled) failure = l10n::trError(e);
  } catch (const std::exception& e) {
    failure = l10n::trError(e);
  }
  if (!*alive) co_return;
  if (added) {
    // Closes with the dialog still busy and touches no member afterwards, as closing may destroy
    // it.
    scope_.close(std::move(*added));
    co_return;
  }
  // Gives the form back with what was typed. After a cancelled prompt `failure` is empty, so the
  // error line stays clear.
  setBusy(false);
  setError(*error_, failure);
}

}  // namespace zunt::screens
