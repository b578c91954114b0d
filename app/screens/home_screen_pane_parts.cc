// The chat list pane's header menu and reading, the top block's assistant tip and encryption
// banner, the floating assistant button and the encryption footer.
#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/window.h>

#include "l10n/tr.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_screen_page.h"
#include "screens/home_layout_model.h"
#include "screens/home_screen_footer.h"
#include "screens/home_screen.h"
#include "screens/home_screen_pane.h"
#include "screens/shell_layout.h"
#include "screens/starred_page.h"
#include "e2ee/e2ee_service.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "widgets/brand.h"
#include "widgets/dialogs.h"
#include "widgets/glass.h"
#include "widgets/icon_menu_item.h"
#include "widgets/stand_ins.h"

namespace zunt::screens {

namespace {

// The button asks for a 62 px square and carries a 46 px face, so 16 px are left over for the
// glass around it. Change the two together or the face fills or outgrows the circle.
constexpr int kAssistantButton = 62;
constexpr int kAssistantFace = 46;

// `done` keeps what addHomeStyle returns, so a call that gives false is tried again next time,
// while a success is not repeated. Both openMenu and buildTopExtras call this first, so neither
// depends on the other having run.
void ensureStyle() {
  static bool done = false;
  if (done) return;
  done = addHomeStyle(
      ".offline-banner { background-color: @tertiary_container; color: @on_tertiary_container;"
      " padding: 4px 16px; }"
      ".e2ee-banner { background-color: @secondary_container; color: @on_secondary_container;"
      " border-radius: 0; padding: 8px 16px; min-height: 0; border: none; box-shadow: none; }"
      ".e2ee-banner image, .e2ee-banner label { color: @on_secondary_container; }"
      "menu.chat-list-menu, .chat-list-menu { border-radius: 22px; padding: 8px 0; }"
      ".favorites-button label { font-size: 15px; font-weight: bold; }");
}

// The pane is still shown after a wait.
bool shown(const std::weak_ptr<bool>& alive) {
  // Two ways to be gone: the last owner of the flag has dropped it and lock() gives null, or the
  // flag still exists but holds false. Holding the shared pointer keeps the bool valid while it is
  // read.
  const auto held = alive.lock();
  return held && *held;
}

}  // namespace

// ---- the header menu ----

void ConversationListPane::openMenu() {
  ensureStyle();
  auto* menu = Gtk::make_managed<Gtk::Menu>();
  menu->set_name("chat-list-menu");
  menu->get_style_context()->add_class("chat-list-menu");
  // Builds one row and wires its action. `value` is copied into a std::string because the handler
  // runs long after this call, and the flag is held weakly so that a waiting handler does not keep
  // it alive.
  const auto add = [this, menu](const char* value, const char* icon, const std::string& label) {
    auto& item = widgets::iconMenuItem(value, icon, label);
    item.signal_activate().connect([this, value = std::string(value), alive = std::weak_ptr<bool>(alive_)] {
      // After the menu has closed.
      Glib::signal_idle().connect_once([this, value, alive] {
        // The check belongs here, inside the idle callback: the pane can go between the click and
        // the idle turn, and `this` may be used only once the flag says it is still there.
        if (shown(alive)) engine::spawn(onMenu(value), "chat list menu");
      });
    });
    menu->append(item);
  };
  add("select", "check_circle_outline", l10n::tr("chats_select"));
  add("read", "done_all", l10n::tr("chats_read_all"));
  add("starred", "star_outline", l10n::tr("starred_title"));
  menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
  // Asked on each opening, so the row comes and goes with the state without a menu having to be
  // updated.
  if (state_.assistantAvailable()) add("assistant", "forum", l10n::tr("assistant"));
  add("help", "help_outline", l10n::tr("help"));
  menu->show_all();
  menu->attach_to_widget(*more_);
  menu->signal_deactivate().connect([this, alive = std::weak_ptr<bool>(alive_)] {
    // The menu can close because the pane is going away, so the member is written only while the
    // pane is still shown.
    if (shown(alive)) menu_ = nullptr;
  });
  menu_ = menu;
  // Over the button, within the window.
  menu->popup_at_widget(more_.get(), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

// `value` is taken by value so that the coroutine's frame owns it: the idle callback that started
// it is finished before an awaited branch resumes. A value that matches no branch does nothing.
engine::Task<void> ConversationListPane::onMenu(std::string value) {
  if (value == "select") {
    // No id means the selection opens without a chat of its own; a row would pass its id instead.
    startSelection(std::nullopt);
  } else if (value == "read") {
    co_await markRead(readAllIds(state_));
  } else if (value == "starred") {
    toolkit::Navigator* navigator = toolkit::Navigator::of(*this);
    // Outside a navigator there is nowhere to push the page, so the choice quietly ends here
    // before the page is built.
    if (navigator == nullptr) co_return;
    auto page = std::make_unique<StarredPage>(state_, std::nullopt, actions_.go);
    page->show_all();
    co_await navigator->push(std::move(page));
  } else if (value == "assistant") {
    co_await widgets::openAssistant(*this);
  } else if (value == "help") {
    co_await widgets::openHelp(*this);
  }
}

engine::Task<void> ConversationListPane::markRead(std::vector<std::int64_t> ids) {
  // The state acts only while the user looks at the window and keeps server errors to itself;
  // each mark is awaited before the next, and a pane gone meanwhile reads nothing more.
  const std::weak_ptr<bool> alive = alive_;
  // Taken before the first wait: after one, the pane may be gone and `state_` could no longer be
  // read through `this`. The loop below touches just locals, the flag and this reference.
  state::AppState& state = state_;
  for (const std::int64_t id : ids) {
    // Checked before every id, so with 4, 7 and 9 and a pane closed while 4 is awaited, the loop
    // stops at 7 and neither 7 nor 9 is marked.
    if (!shown(alive)) co_return;
    // The count is read when the id's turn comes, not when the list was made, so a chat read in
    // the meantime is skipped.
    if (state.unreadCount(id) > 0) co_await state.markRead(id);
  }
}

// ---- the top block ----

void ConversationListPane::buildTopExtras(Gtk::Box& top) {
  ensureStyle();
  auto* tip = Gtk::make_managed<widgets::AssistantTip>();
  assistantTip_ = tip;
  top.pack_start(*tip, Gtk::PACK_SHRINK);

  auto* banner = Gtk::make_managed<Gtk::Button>();
  banner->set_name("e2ee-banner");
  banner->get_style_context()->add_class("e2ee-banner");
  banner->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->pack_start(*Gtk::make_managed<toolkit::Icon>("lock", 20), Gtk::PACK_SHRINK);
  e2eeBannerText_ = Gtk::make_managed<Gtk::Label>();
  e2eeBannerText_->get_style_context()->add_class("body-medium");
  e2eeBannerText_->set_xalign(0);
  e2eeBannerText_->set_line_wrap(true);
  row->pack_start(*e2eeBannerText_, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(*Gtk::make_managed<toolkit::Icon>("chevron_right", 20), Gtk::PACK_SHRINK);
  banner->add(*row);
  banner->signal_clicked().connect([this] { engine::spawn(openE2EEBanner(), "encryption banner"); });
  // A show_all() on a parent now passes the banner by, leaving its visibility to refreshExtras.
  // The same call no longer reaches the row inside, which is why the row is shown by itself on the
  // next line.
  banner->set_no_show_all(true);
  row->show_all();
  e2eeBanner_ = banner;
  top.pack_start(*banner, Gtk::PACK_SHRINK);
}

// Picks the target at the time of the click, not from the text on the banner: a ready state with a
// device waiting opens the approval dialog, everything else opens the encryption page.
engine::Task<void> ConversationListPane::openE2EEBanner() {
  auto& e2ee = state_.e2ee();
  if (e2ee.status == e2ee::E2EEStatus::ready) {
    const auto pending = e2ee.pendingDevices();
    if (!pending.empty()) {
      // The first waiting device goes to the dialog; with three pending, this click passes on one
      // and leaves the other two in the list.
      co_await widgets::runAction(*this, approveDeviceDialog(*this, state_, pending.front()));
      co_return;
    }
  }
  toolkit::Navigator* navigator = toolkit::Navigator::of(*this);
  if (navigator == nullptr) co_return;
  auto page = std::make_unique<E2EEScreen>(state_);
  page->show_all();
  co_await navigator->push(std::move(page));
}

// ---- the assistant button ----

void ConversationListPane::buildAssistantButton() {
  // Expects the list to be packed in `column_` already, since it is moved into an overlay below.
  // It must run before refreshExtras, which uses `assistantButton_` without a null check.
  auto* face = Gtk::make_managed<widgets::ZuntAvatar>(kAssistantFace, true, widgets::ZuntFace::assistant, &blocks_);
  auto button = std::make_unique<widgets::GlassCircle>(kAssistantButton, *face, l10n::tr("assistant"), [this] {
    engine::spawn(widgets::openAssistant(*this), "assistant");
  });
  button->set_name("assistant-button");
  button->set_halign(Gtk::ALIGN_END);
  button->set_valign(Gtk::ALIGN_END);
  button->property_margin_end() = 16;
  button->property_margin_bottom() = 12;
  button->set_size_request(kAssistantButton, kAssistantButton);
  button->setBackdrop(list_.get());
  // Visibility is refreshExtras' business, so show_all() must not reveal the button. The face
  // needs its own show() for the same reason.
  button->set_no_show_all(true);
  face->show();
  // Floats over the list, above the pinned footer when there is one.
  auto* layer = Gtk::make_managed<Gtk::Overlay>();
  // A GTK widget has one parent at a time, so the list leaves the column before the overlay takes
  // it. The overlay then gets the expanding place in the column, with the list as its main child.
  column_.remove(*list_);
  layer->add(*list_);
  layer->add_overlay(*button);
  column_.pack_start(*layer, Gtk::PACK_EXPAND_WIDGET);
  layer->show();
  assistantButton_ = std::move(button);
}

// ---- what follows the state ----

int ConversationListPane::offlineBannerHeight() {
  // A hidden banner takes no room. A visible one with a natural height of 96, a top margin of 64
  // and no bottom margin gives 32.
  if (!offline_.get_visible()) return 0;
  int minimum = 0, natural = 0;
  offline_.get_preferred_height(minimum, natural);
  // Its top margin places it under the header: not its own height.
  return natural - offline_.property_margin_top() - offline_.property_margin_bottom();
}

bool ConversationListPane::footerKnown() const { return state_.e2ee().status != e2ee::E2EEStatus::unknown; }

// Nothing here keeps the pointer from `new`, so the caller has to take ownership.
Gtk::Widget* ConversationListPane::footerRow() { return new E2EEFooter(state_, false); }

// Can be called after any change of state or selection: it sets everything from current values,
// and the footer is built or dropped just when the wish and the widget disagree.
void ConversationListPane::refreshExtras() {
  assistantButton_->set_visible(state_.assistantAvailable() && !lists_.selecting);
  if (assistantTip_ != nullptr) assistantTip_->set_visible(state_.assistantTip());
  if (e2eeBanner_ != nullptr) {
    auto& e2ee = state_.e2ee();
    // No key means there is nothing to tell, and the banner is hidden; its old text stays but is
    // not seen.
    const auto key = e2eeBannerKey(e2ee.status, e2ee.pendingDevices().size());
    e2eeBanner_->set_visible(key.has_value());
    if (key) {
      e2eeBannerText_->set_text(l10n::tr(*key));
      e2eeBanner_->get_accessible()->set_name(l10n::tr(*key));
    }
    // Selecting: dimmed and inert, as the chips and the archived row.
    e2eeBanner_->set_opacity(lists_.selecting ? 0.4 : 1);
    // Opacity is only looks; this is what stops the click.
    e2eeBanner_->set_sensitive(!lists_.selecting);
  }
  if (assistantTip_ != nullptr) {
    assistantTip_->set_opacity(lists_.selecting ? 0.4 : 1);
    assistantTip_->set_sensitive(!lists_.selecting);
  }
  if (rows_.footerPinned && !pinnedFooter_) {
    pinnedFooter_ = std::make_unique<E2EEFooter>(state_, true);
    column_.pack_end(*pinnedFooter_, Gtk::PACK_SHRINK);
    pinnedFooter_->show();
  } else if (!rows_.footerPinned && pinnedFooter_) {
    // Out of the column first, then destroyed. The emptied pointer is what lets a later pin build
    // a new footer.
    column_.remove(*pinnedFooter_);
    pinnedFooter_.reset();
  }
}

}  // namespace zunt::screens
