/*
 * Lists the favourite chats from the app state, with a tile that adds more and a button on each
 * row that removes it. The constructor fills the page once and then leaves updates to an observer,
 * which schedules `refresh_`, whose callback is `rebuild`. The handlers touch no rows themselves:
 * they call `setFavorite` on the state, and the rows change at the next `rebuild`, which clears
 * the list and makes it anew.
 */
#include "screens/favorites_screen.h"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "screens/chat_picker_screen.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "widgets/avatar.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// In GTK 3 a provider added to one widget's style context does not reach its children, so `*` here
// means this widget alone. The priority, one above the application's, lets these colours win over
// the application's style sheets.
void inked(Gtk::Widget& widget, const char* css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace

FavoritesScreen::FavoritesScreen(state::AppState& state)
    : widgets::SettingsPage(tr("filter_favorites"), {}), state_(state) {
  set_name("favorites-screen");
  bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  rebuild();
}

FavoritesScreen::~FavoritesScreen() = default;

void FavoritesScreen::rebuild() {
  clearBox(list());
  auto* add = Gtk::make_managed<toolkit::ListTile>(tr("favorites_add"));
  add->set_name("favorites-add");
  add->titleLabel().get_style_context()->add_class("semibold");
  auto* plus = Gtk::make_managed<toolkit::Icon>("add", 24);
  plus->set_halign(Gtk::ALIGN_CENTER);
  plus->set_valign(Gtk::ALIGN_CENTER);
  auto* badge = Gtk::make_managed<Gtk::Box>();
  badge->set_size_request(40, 40);
  badge->set_valign(Gtk::ALIGN_CENTER);
  badge->pack_start(*plus, Gtk::PACK_EXPAND_WIDGET);
  // The radius is half of the 40 px size, which makes the badge a circle. The icon inside is inked
  // separately because this provider stops at the badge.
  inked(*badge, "* { background-color: @primary; color: @on_primary; border-radius: 20px; }");
  inked(*plus, "* { color: @on_primary; }");
  add->setLeading(badge);
  add->setActivatable(true);
  add->signalActivate().connect([this] { addFavorites(*this, state_); });
  list().pack_start(*add, Gtk::PACK_SHRINK);

  const std::int64_t me = state_.myId();
  for (const api::Conversation* chat : state_.favoriteChats()) {
    // Copied out because the remove handler runs long after this loop, when `chat` may no longer
    // point at anything.
    const std::int64_t id = chat->id;
    const std::string title = chat->displayTitle(me);
    auto* row = Gtk::make_managed<toolkit::ListTile>(title);
    row->set_name("favorite-" + std::to_string(id));
    row->titleLabel().set_ellipsize(Pango::ELLIPSIZE_END);
    widgets::AvatarParams avatar;
    avatar.name = title;
    avatar.system = chat->isSystem();
    avatar.group = chat->isGroup();
    // A group is pictured by its own id and version, a chat of two by the other member's. If there
    // is no other member, the ids stay unset and the avatar has just the name to go by.
    if (chat->isGroup()) {
      avatar.groupId = id;
      avatar.avatarVersion = chat->avatarVersion;
    } else if (const api::Member* other = chat->other(me)) {
      avatar.userId = other->userId;
      avatar.avatarVersion = other->avatarVersion;
    }
    row->setLeading(Gtk::make_managed<widgets::Avatar>(avatar));
    auto* remove = Gtk::make_managed<toolkit::IconButton>("remove_circle", tr("favorite_remove"));
    remove->set_name("favorite-remove-" + std::to_string(id));
    inked(*remove, "* { color: @error; }");
    remove->signal_clicked().connect([this, id] {
      auto task = widgets::runAction(*this, state_.setFavorite(id, false));
      // The task goes in as a parameter, which the coroutine frame keeps. A capture would live in
      // the temporary lambda, gone before the coroutine finishes.
      engine::spawn([](engine::Task<bool> run) -> engine::Task<void> { co_await std::move(run); }(std::move(task)),
                    "favorite-remove");
    });
    row->setTrailing(remove);
    list().pack_start(*row, Gtk::PACK_SHRINK);  // the row itself does nothing when tapped
  }

  auto* footer = Gtk::make_managed<Gtk::Label>(tr("favorites_footer"));
  footer->set_name("favorites-footer");
  footer->set_justify(Gtk::JUSTIFY_CENTER);
  footer->set_line_wrap(true);
  footer->get_style_context()->add_class("muted");
  footer->get_style_context()->add_class("body-small");
  footer->set_margin_top(16);
  list().pack_start(*footer, Gtk::PACK_SHRINK);
  list().show_all_children();
}

engine::Task<void> openFavorites(Gtk::Widget& context, state::AppState& state) {
  toolkit::Navigator* navigator = toolkit::Navigator::of(context);
  if (navigator == nullptr) co_return;
  co_await navigator->push(std::make_unique<FavoritesScreen>(state));
}

// Both callbacks hold `state` by reference, so it has to outlive the picker page. Without a
// navigator above `context` nothing happens.
void addFavorites(Gtk::Widget& context, state::AppState& state) {
  toolkit::Navigator* navigator = toolkit::Navigator::of(context);
  if (navigator == nullptr) return;
  ChatPickerScreen::Params params;
  params.titleKey = "favorites_add";
  params.actionKey = "favorites_add";
  params.actionIcon = "check";
  params.filter = [&state](const api::Conversation& conversation) { return !state.isFavorite(conversation.id); };
  params.onPick = [&state](std::int64_t id) { return state.setFavorite(id, true); };
  auto page = std::make_unique<ChatPickerScreen>(state, std::move(params));
  page->show_all();
  engine::spawn(navigator->push(std::move(page)), "favorites-add");
}

}  // namespace zunt::screens
