/*
 * Builds the page that adds a contact by e-mail or QR code, the list of sent requests and
 * invitations under it, and the dialog with an invitation's link. refresh() turns the app state
 * into keyed rows with revisions, and bind() builds a row's widgets when the windowed list asks
 * for them. Buttons, swipes and menus start coroutines that act on the app state; invitation
 * actions then reload the list, which leads back to refresh(). Coroutines that use members after
 * waiting first check a copy of the shared alive flag, since the widget may be gone by then.
 */
#include "screens/invitations_screen.h"

#include <gdk/gdkkeysyms.h>

#include <cmath>

#include "api/models/app_language.h"
#include "api/models/json_read.h"
#include "l10n/tr.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_views.h"
#include "screens/security_views.h"
#include "screens/settings/contact_qr.h"
#include "state/app_state.h"
#include "state/signup_helpers.h"
#include "toolkit/curves.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "toolkit/navigator.h"
#include "toolkit/tooltip.h"
#include "widgets/avatar.h"
#include "widgets/badges.h"
#include "widgets/blocks_state.h"
#include "widgets/chat_stand_ins.h"
#include "widgets/dialogs.h"
#include "widgets/email_tick.h"
#include "widgets/icon_menu_item.h"

namespace zunt::screens {

using l10n::tr;

namespace {

constexpr int kMaxWidth = 720;
constexpr int kQrSide = 200;
constexpr int kQrMargin = 8;
// A swipe archives past this part of the row's width, or when flung at this speed.
constexpr double kArchiveFraction = 0.4;
// Pixels per second, the unit the drag handler computes: 14 px in 20 ms is exactly this speed.
constexpr double kArchiveFling = 700;
constexpr engine::Duration kSlideBack{200};
// Pixels the pointer must travel before a press is taken for a swipe or a scroll.
constexpr double kSlop = 8;

// The sent rows' look, parsed once and shared by every row (a provider per row costs a parse and
// a style pass each).
void sentRowStyle(Gtk::Widget& widget, const char* styleClass) {
  static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto made = Gtk::CssProvider::create();
    made->load_from_data(
        ".sent-row { background-color: @settings_background; padding: 8px 8px 8px 16px; }"
        ".archive-backdrop { background-color: @primary_container; color: @on_primary_container; }");
    return made;
  }();
  widget.get_style_context()->add_class(styleClass);
  // One above the application priority, so these rules win over a stylesheet added at that
  // priority.
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Breaks between words, and inside a word when it alone is too wide, so a long address cannot
// force the layout wider. The label is managed: the container it is packed into deletes it.
Gtk::Label& textLabel(const std::string& text, const char* typeClass, const std::string& name = {}) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  styled(*label, typeClass);
  if (!name.empty()) label->set_name(name);
  return *label;
}

void copyText(const std::string& text) { Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(text); }

}  // namespace

// ---- showInvitationResult ------------------------------------------------------------------------

engine::Task<void> showInvitationResult(Gtk::Widget& context, api::Invitation invitation, bool mailed, bool resent) {
  // The report chooses the form: a short message ends the coroutine here, while a dialog goes on
  // to show the link as a QR code, as text and through a copy button.
  const InvitationReport report = invitationReport(invitation, mailed, resent);
  if (!report.dialog) {
    widgets::ActionReport::take(context).success(report.text);
    co_return;
  }
  const std::string link = invitation.link.value_or("");
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  content->set_name("invitation-dialog");
  content->pack_start(textLabel(tr("invitation_not_emailed", {{"email", invitation.email}}), "body-medium"),
                      Gtk::PACK_SHRINK);
  content->pack_start(textLabel(tr("invitation_qr_help"), "body-medium"), Gtk::PACK_SHRINK);
  auto* qr = Gtk::make_managed<QrBox>(link, kQrSide, kQrMargin);
  qr->set_name("invitation-qr");
  qr->get_accessible()->set_name(tr("invitation_qr_help"));
  content->pack_start(*qr, Gtk::PACK_SHRINK);
  auto* shown = Gtk::make_managed<Gtk::Label>(link);
  shown->set_name("invitation-link");
  shown->set_selectable(true);
  // Has to come after set_selectable(), which makes a label focusable. Without focus the label
  // does not become a tab stop, and the text can still be selected with the pointer.
  shown->set_can_focus(false);
  shown->set_xalign(0);
  shown->set_line_wrap(true);
  // A link has no spaces to break at, so it may break at any character.
  shown->set_line_wrap_mode(Pango::WRAP_CHAR);
  content->pack_start(*shown, Gtk::PACK_SHRINK);

  FieldDialog dialog;
  dialog.title = tr("invitation_link");
  dialog.content = content;
  dialog.width = 360;
  dialog.actions = [link, content](toolkit::DialogScope<bool> scope) {
    auto* copy = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("copy"), "content_copy");
    copy->set_name("invitation-copy");
    // The dialog stays open: the link may still be read or scanned.
    copy->signal_clicked().connect([link, content] {
      copyText(link);
      widgets::ActionReport::take(*content).success(tr("copied"));
    });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("ok"));
    ok->set_name("invitation-ok");
    ok->signal_clicked().connect([scope] { scope.close(true); });
    return std::vector<Gtk::Widget*>{copy, ok};
  };
  // What the dialog returns is dropped, so closing it by OK or in another way has the same effect
  // here.
  co_await showFieldDialog(context, std::move(dialog));
}

// ---- ArchivableRow -------------------------------------------------------------------------------

namespace {

// What a swipe uncovers at the end of the row: as high and wide as the row it lies under. Its
// icon and text are made at the first swipe: most rows are never swiped.
class Backdrop : public Gtk::Box {
 public:
  // Keeps a reference to the row for measuring, so the row must live as long as the backdrop is
  // laid out. Both sit in the same overlay.
  Backdrop(Gtk::Widget& row, bool archived) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), row_(row), archived_(archived) {
    sentRowStyle(*this, "archive-backdrop");
  }
  // Called at the start of each swipe; the flag makes later calls do nothing, so the icon and text
  // are added once.
  void fill() {
    if (filled_) return;
    filled_ = true;
    auto* end = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    end->set_margin_end(20);
    end->set_valign(Gtk::ALIGN_CENTER);
    end->pack_start(*Gtk::make_managed<toolkit::Icon>(archived_ ? "unarchive" : "archive", 22), Gtk::PACK_SHRINK);
    end->pack_start(*Gtk::make_managed<Gtk::Label>(tr(archived_ ? "unarchive_request" : "archive_request")),
                    Gtk::PACK_SHRINK);
    pack_end(*end, Gtk::PACK_SHRINK);
    // The page was shown long before the first swipe, so widgets added now have to be shown here.
    end->show_all();
  }

 protected:
  // An overlay takes its size from its main child, which is this backdrop, and not from the row
  // laid over it. Passing on the row's own sizes gives the overlay the room the row needs.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { row_.get_preferred_width(minimum, natural); }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    row_.get_preferred_height(minimum, natural);
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    row_.get_preferred_height_for_width(width, minimum, natural);
  }
  // The row holds wrapping text, so its height depends on the width it gets.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

 private:
  Gtk::Widget& row_;
  bool archived_;
  bool filled_ = false;
};

}  // namespace

// Lays the content over the backdrop and places it by shift_, so a swipe moves the content while
// the backdrop stays still. The drag gesture drives _start(), _update() and _end() in that order.
// A long press, a right click and the menu key offer the same action through openMenu().
ArchivableRow::ArchivableRow(Gtk::Widget& child, bool archived, std::function<void()> onArchive, engine::Clock& clock)
    : archived_(archived), onArchive_(std::move(onArchive)), back_(*this, clock) {
  // A list item the keyboard reaches: its menu key opens the archive entry. The owner names it.
  set_can_focus(true);
  atk_object_set_role(get_accessible()->gobj(), ATK_ROLE_LIST_ITEM);
  get_accessible()->set_description(tr(archived ? "unarchive_request" : "archive_request"));
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  auto* backdrop = Gtk::make_managed<Backdrop>(child, archived);
  backdrop_ = backdrop;
  overlay->add(*backdrop);
  overlay->add_overlay(child);
  // Connected ahead of the default handler (the last argument), because the answer true ends the
  // search for a position and must come first. The width stays that of the whole overlay, so the
  // content slides out instead of shrinking: a shift_ of -80.4 puts its left edge at -80.
  overlay->signal_get_child_position().connect(
      [this, overlay, &child](Gtk::Widget* widget, Gdk::Rectangle& at) {
        if (widget != &child) return false;
        const Gtk::Allocation whole = overlay->get_allocation();
        at = Gdk::Rectangle(static_cast<int>(std::lround(shift_)), 0, whole.get_width(), whole.get_height());
        return true;
      },
      false);
  add(*overlay);

  drag_ = Gtk::GestureDrag::create(*this);
  // Dragging with the mouse swipes as well.
  drag_->set_touch_only(false);
  // In the bubble phase the widgets inside the row, such as its buttons, get the event before this
  // gesture does.
  drag_->set_propagation_phase(Gtk::PHASE_BUBBLE);
  drag_->signal_drag_begin().connect([this](double, double) {
    dragging_ = false;
    lastX_ = 0;
    lastTime_ = 0;
    velocity_ = 0;
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    if (!dragging_) {
      // A mostly vertical move is given up for good, which leaves it to the list for scrolling. A
      // move to (3, 12) ends here, (5, 3) is still undecided and waits for more, and (-12, 4)
      // becomes a swipe.
      if (std::fabs(dy) > kSlop && std::fabs(dy) > std::fabs(dx)) {
        drag_->set_state(Gtk::EVENT_SEQUENCE_DENIED);
        return;
      }
      if (std::fabs(dx) <= kSlop) return;
      dragging_ = true;
      // Claiming the sequence takes it away from other gestures and widgets, so the end of a swipe
      // does not also count as a click on a button.
      drag_->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
      _start();
    }
    // The speed of the last move, from the events' own times.
    const GdkEvent* event = drag_->get_last_event(drag_->get_current_sequence());
    const std::int64_t time = event != nullptr ? gdk_event_get_time(event) : 0;
    // Event times are in milliseconds. The first move has no earlier time and gives no speed, and
    // a move with the same time keeps the last one. Going from -20 to -34 in 16 ms gives -875
    // px/s, enough for a fling.
    if (lastTime_ != 0 && time > lastTime_) velocity_ = (dx - lastX_) * 1000.0 / static_cast<double>(time - lastTime_);
    lastTime_ = time;
    // The gesture reports the distance from where the press began, while _update() wants the step
    // since the last move. The first step includes the slop, so the row catches up with the
    // pointer.
    _update(dx - lastX_);
    lastX_ = dx;
  });
  drag_->signal_drag_end().connect([this](double, double) {
    // A press that never became a swipe, such as a click or a scroll, also ends here and must not
    // start the slide back.
    if (!dragging_) return;
    dragging_ = false;
    _end(velocity_);
  });

  press_ = Gtk::GestureLongPress::create(*this);
  press_->signal_pressed().connect([this](double x, double y) {
    // A pointer that rests during a swipe must not open the menu on top of it.
    if (dragging_) return;
    openMenu(static_cast<int>(x), static_cast<int>(y));
  });
}

// The type is checked too, because GTK sends double and triple presses through this handler as
// well, and those would open the menu again.
bool ArchivableRow::on_button_press_event(GdkEventButton* event) {
  // A right click opens the menu where it was made.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
    openMenu(static_cast<int>(event->x), static_cast<int>(event->y));
    return true;
  }
  return Gtk::EventBox::on_button_press_event(event);
}

ArchivableRow::~ArchivableRow() {
  // The menu is attached to this widget, so it is let go while the widget still exists; the
  // unique_ptr deletes it afterwards.
  if (menu_ && menu_->get_attach_widget() != nullptr) menu_->detach();
}

void ArchivableRow::_start() {
  static_cast<Backdrop*>(backdrop_)->fill();
  // A row caught while it slides back must stop moving by itself, or the animation and the pointer
  // would both write shift_.
  back_.stop();
  // The new swipe goes on from where the row stands: caught at -60, it continues from -60 and does
  // not jump to 0.
  dragX_ = shift_;
}

void ArchivableRow::_update(double dx) {
  // Kept without the limit below, so the row stays in step with the pointer. Pulled 30 px the
  // wrong way and then 50 px back, dragX_ is -20 and so is shift_.
  dragX_ += dx;
  // Only towards the start: the archive lies at the end.
  shift_ = std::min(0.0, dragX_);
  // A new layout makes the overlay ask for the content's position again, which is where shift_
  // takes effect.
  queue_resize();
}

void ArchivableRow::_end(double velocity) {
  // At least 1, since with a width of 0 the distance test would hold for a row that was not moved
  // at all.
  const double width = std::max(1, get_allocated_width());
  // Distance or speed is enough. A row 600 px wide archives from 240 px on, or after a shorter
  // swipe that was still going at 700 px/s towards the start when released.
  const bool archive = -shift_ >= kArchiveFraction * width || velocity <= -kArchiveFling;
  const double from = shift_;
  // The row slides back in both cases. It leaves its place when refresh() sets new rows, so an
  // archive that fails leaves it where it was.
  back_.start(from, 0, kSlideBack, toolkit::Curves::easeOut, [this](double value) {
    shift_ = value;
    queue_resize();
  });
  // Comes last: nothing of this row is touched after the callback, which may lead to the list
  // replacing the row.
  if (archive && onArchive_) onArchive_();
}

void ArchivableRow::openMenu(int x, int y) {
  // The old menu is detached before the next line replaces and deletes it. The menu is made anew
  // at each opening.
  if (menu_ && menu_->get_attach_widget() != nullptr) menu_->detach();
  menu_ = std::make_unique<Gtk::Menu>();
  widgets::IconMenuItem& item = widgets::iconMenuItem(archived_ ? "unarchive" : "archive",
                                                      archived_ ? "unarchive" : "archive",
                                                      tr(archived_ ? "unarchive_request" : "archive_request"));
  item.set_name("archive-menu-item");
  item.signal_activate().connect([this] {
    if (onArchive_) onArchive_();
  });
  menu_->append(item);
  menu_->show_all();
  menu_->attach_to_widget(*this);
  // The position is relative to the row's own window; a row that is not realized has none, and
  // then the menu is not popped up.
  if (get_window()) {
    const Gdk::Rectangle at(x, y, 1, 1);
    menu_->popup_at_rect(get_window(), at, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
  }
}

bool ArchivableRow::on_key_press_event(GdkEventKey* event) {
  const bool menuKey = event->keyval == GDK_KEY_Menu ||
                       (event->keyval == GDK_KEY_F10 && (event->state & GDK_SHIFT_MASK) != 0);
  // Asks for the focus on the row itself, so the key is left alone while a button inside the row
  // has it.
  if (menuKey && has_focus()) {
    // A key has no pointer position, so the menu opens at the middle of the row.
    openMenu(get_allocated_width() / 2, get_allocated_height() / 2);
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

// ---- SentList ------------------------------------------------------------------------------------

namespace {

// What a row shows comes from these fields and the day: a row is bound again only when they change
// (the texts themselves are made when the row comes into view).
std::string requestRevision(const api::ContactRequest& r, const std::string& badge, std::int64_t day) {
  // -1 stands for a request without a sending time, so that gaining one changes the revision.
  const std::int64_t sent = r.lastSentAt ? r.lastSentAt->time_since_epoch().count() : -1;
  // The day belongs here because the subtitle is made from the current time: a new day gives an
  // unchanged request a new revision. Request 7 to "Bo" with no badge, no sending time and avatar
  // version 2 gives "7|Bo||-1|2|20000" on day 20000.
  return std::to_string(r.id) + "|" + r.to.displayName + "|" + badge + "|" + std::to_string(sent) + "|" +
         std::to_string(r.to.avatarVersion) + "|" + (r.archived ? "a" : "") + std::to_string(day);
}

// closed and the day are not fields of the invitation, but invitationRow() takes closed and the
// time as input, so a change in either has to bind the row again.
std::string invitationRevision(const api::Invitation& i, bool closed, std::int64_t day) {
  return std::to_string(i.id) + "|" + i.email + "|" + i.status + "|" +
         std::to_string(i.createdAt.time_since_epoch().count()) + "|" +
         std::to_string(i.expiresAt.time_since_epoch().count()) + "|" + std::to_string(i.resendsLeft) +
         (i.archived ? "a" : "") + (closed ? "c" : "") + std::to_string(day);
}

// A row of the list on the page's background, so that what a swipe uncovers stays under it; its
// padding is in its style, so the background reaches its edges.
Gtk::Box& rowContent() {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  sentRowStyle(*content, "sent-row");
  return *content;
}


}  // namespace

namespace {

// kHead is the widget handed in by the owner, kHeader the title of a section. The list passes the
// kind on when it asks for a new slot.
enum RowKind { kHead, kHeader, kRequest, kInvitation, kLoading, kNone, kArchive };

// Without a default case a compiler can warn about a kind left out here; the last return covers a
// value outside the enum.
int rowKind(SentEntry::Kind kind) {
  switch (kind) {
    case SentEntry::Kind::header: return kHeader;
    case SentEntry::Kind::request: return kRequest;
    case SentEntry::Kind::invitation: return kInvitation;
    case SentEntry::Kind::loading: return kLoading;
    case SentEntry::Kind::none: return kNone;
    case SentEntry::Kind::archive: return kArchive;
  }
  return kNone;
}

// The inner box of a row's slot (the slot centres it at most 720 px wide).
Gtk::Box& slotBox(Gtk::Widget& slot) { return *dynamic_cast<Gtk::Box*>(dynamic_cast<Gtk::Bin&>(slot).get_child()); }

// Searches depth first and stops at the first hit. Titles, the loading spinner and the archive
// tile contain no such row and give null.
ArchivableRow* findArchivable(Gtk::Widget& root) {
  if (auto* row = dynamic_cast<ArchivableRow*>(&root)) return row;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children())
      if (ArchivableRow* hit = findArchivable(*child)) return hit;
  }
  return nullptr;
}

}  // namespace

// The list gets two callbacks: one makes an empty slot for a kind, the other fills a slot for a
// key through bind(). head may be null; if given, it stays the owner's widget and is just placed
// in a slot.
SentList::SentList(state::AppState& state, SectionHeader header, Gtk::Widget* head)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      state_(state),
      header_(std::move(header)),
      head_(head),
      blocks_(widgets::blocksStateOf(state)),
      list_(toolkit::WindowedList::Origin::top,
            {[](int kind) -> std::unique_ptr<Gtk::Widget> {
               auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
               // The head brings its own side margins, so adding these would indent it twice.
               if (kind != kHead) {
                 inner->set_margin_start(16);
                 inner->set_margin_end(16);
               }
               return std::make_unique<widgets::PageBody>(*inner, kMaxWidth);
             },
             [this](Gtk::Widget& slot, const std::string& key) { bind(slot, key); }}) {
  set_name("sent-list");
  if (auto accessible = list_.get_accessible()) {
    accessible->set_name(tr("add_contact_title"));
    atk_object_set_role(accessible->gobj(), ATK_ROLE_LIST);
  }
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  // The invitations are fetched once the list has been drawn.
  signal_map().connect([this] {
    // Mapping happens again whenever the page comes back into view; the flag keeps this to one
    // fetch, and a list already set by setInvitations() needs none.
    if (invitations_ || loadStarted_) return;
    loadStarted_ = true;
    // The idle callback may run after the list is destroyed, so it takes its own copy of the
    // pointer and asks the flag before it touches this.
    auto alive = alive_;
    Glib::signal_idle().connect_once([this, alive] {
      if (*alive) engine::spawn(reload(), "sent invitations");
    });
  });
  // Sets the first rows at once from what the state already holds; invitations_ has no value until
  // the first load is done.
  refresh();
}

// Waiting coroutines and idle callbacks share this flag through their copies, so they can still
// read it after the list is gone.
SentList::~SentList() { *alive_ = false; }

engine::Task<void> SentList::reload() {
  // Copied into the coroutine, because reading alive_ through this after the wait would itself
  // need a living list.
  const std::shared_ptr<bool> alive = alive_;
  const auto session = state_.sessionToken();
  std::optional<std::vector<api::Invitation>> list = co_await widgets::runAction(*this, state_.listInvitations());
  // Stops if the list is gone, if the session is no longer the one that asked, or if the action
  // gave no result. In the last case the invitations already shown stay.
  if (!*alive || !session.current() || !list) co_return;
  setInvitations(std::move(*list));
}

void SentList::setInvitations(std::vector<api::Invitation> invitations) {
  invitations_ = std::move(invitations);
  refresh();
}

void SentList::setArchiveOpen(bool open) {
  archiveOpen_ = open;
  refresh();
}

void SentList::headResized() {
  // The head has a parent once it has been bound to a slot; before that there is no row to measure
  // again.
  if (head_ != nullptr && head_->get_parent() != nullptr) list_.rowResized(*head_);
}

// Gives null when the key has no widget at the moment or when its row is not one that can be
// archived.
ArchivableRow* SentList::row(const std::string& key) {
  Gtk::Widget* slot = list_.rowWidget(key);
  return slot == nullptr ? nullptr : findArchivable(*slot);
}

// Works out keys and revisions for the entries, compares them with the last ones and hands the
// list new rows if something differs. The widgets themselves are made later, in bind().
void SentList::refresh() {
  const std::vector<SentEntry> entries = sentEntries(state_.outgoingRequests, invitations_, archiveOpen_);
  const std::int64_t day = std::chrono::floor<std::chrono::days>(api::timeNow()).time_since_epoch().count();
  const bool closed = state_.me && state_.me->invitesClosed();
  std::map<std::string, Shown> shown;
  std::vector<std::pair<std::string, std::string>> revisions;
  for (const SentEntry& e : entries) {
    Shown row{e, std::nullopt, {}};
    std::string key, revision;
    switch (e.kind) {
      case SentEntry::Kind::header:
        key = "h-" + e.headerKey;
        row.text = e.headerKey;
        // The revision is the translated title, so another language binds the row again, while
        // row.text keeps the key that bind() needs.
        revision = tr(e.headerKey);
        break;
      case SentEntry::Kind::request: {
        const api::ContactRequest& r = state_.outgoingRequests[e.index];
        // The key includes the archived flag, so archiving request 7 replaces row "req-7-false" by
        // "req-7-true" instead of changing a row in place.
        key = "req-" + std::to_string(r.id) + "-" + (r.archived ? "true" : "false");
        revision = requestRevision(r, state_.badgeOf(r.to.id), day);
        // A copy, since state_.outgoingRequests may change before the row comes into view and is
        // bound.
        row.request = r;
        break;
      }
      case SentEntry::Kind::invitation: {
        const api::Invitation& i = (*invitations_)[e.index];
        key = "inv-" + std::to_string(i.id) + "-" + (i.archived ? "true" : "false");
        revision = invitationRevision(i, closed, day);
        break;
      }
      case SentEntry::Kind::loading:
        // The revision stays empty, as the spinner has nothing that could change.
        key = "loading";
        break;
      case SentEntry::Kind::none:
        key = "none";
        row.text = tr("invitations_none");
        revision = row.text;
        break;
      case SentEntry::Kind::archive:
        key = "archive";
        // Opening an archive of 3 turns "3c" into "3o", so the row is bound again with the other
        // arrow.
        revision = std::to_string(e.count) + (archiveOpen_ ? "o" : "c");
        break;
    }
    revisions.emplace_back(key, revision);
    shown.emplace(key, std::move(row));
  }
  // With the same rows in the same order nothing is set, which spares the list the work. The first
  // call passes even without entries, because the head still has to be set.
  if (revisions == revisions_ && !revisions_.empty()) return;
  // Both members are replaced before setRows(), so that a bind() it causes finds the new rows.
  shown_ = std::move(shown);
  revisions_ = std::move(revisions);
  std::vector<toolkit::WindowedList::Row> rows;
  rows.reserve(revisions_.size() + 1);
  // The fixed revision 0 means the head never counts as changed; changes in its height are
  // reported through headResized().
  if (head_ != nullptr) rows.push_back({"head", kHead, 0, true, false});
  const std::hash<std::string> hash;
  for (const auto& [key, revision] : revisions_) {
    // The list is given a number for the revision, so the text is hashed. Equal texts give equal
    // numbers, and such a row counts as unchanged.
    rows.push_back({key, rowKind(shown_.at(key).entry.kind), hash(revision), false, false});
  }
  list_.setRows(std::move(rows));
}

void SentList::bind(Gtk::Widget& slot, const std::string& key) {
  Gtk::Box& inner = slotBox(slot);
  if (key == "head") {
    // The head is one widget that moves between slots, not one made per binding. If it is already
    // in this slot there is nothing to do.
    if (head_ != nullptr && head_->get_parent() != &inner) {
      clearBox(inner);
      // A GTK widget can have one parent, so it must leave its old slot before it is packed into
      // this one.
      if (head_->get_parent() != nullptr) head_->get_parent()->remove(*head_);
      inner.pack_start(*head_, Gtk::PACK_SHRINK);
      // Shows the head itself and not its children, which keep the visibility their owner gave
      // them.
      head_->show();
      inner.show();
    }
    return;
  }
  clearBox(inner);
  const auto found = shown_.find(key);
  // A key that refresh() has dropped leaves the slot empty.
  if (found == shown_.end()) return;
  const Shown& row = found->second;
  Gtk::Widget* widget = nullptr;
  switch (row.entry.kind) {
    case SentEntry::Kind::header:
      // Without a SectionHeader from the owner, a title is a plain label.
      widget = header_ ? header_(row.text) : Gtk::make_managed<Gtk::Label>(tr(row.text));
      break;
    case SentEntry::Kind::request:
      widget = requestRow(*row.request);
      break;
    case SentEntry::Kind::invitation: {
      const bool closed = state_.me && state_.me->invitesClosed();
      // The entry's index holds: the invitations change only through setInvitations, which
      // sets the rows again at once.
      const api::Invitation& invitation = (*invitations_)[row.entry.index];
      // The texts are made with the time of binding, although the revision counts whole days.
      widget = invitationRowWidget(invitation, invitationRow(invitation, closed, api::appLanguage(), api::timeNow()));
      break;
    }
    case SentEntry::Kind::loading: {
      auto* spinner = Gtk::make_managed<toolkit::CircularProgress>(24, 3);
      spinner->set_name("sent-loading");
      spinner->set_margin_top(12);
      spinner->set_margin_bottom(12);
      spinner->set_halign(Gtk::ALIGN_CENTER);
      widget = spinner;
      break;
    }
    case SentEntry::Kind::none: {
      auto* none = Gtk::make_managed<Gtk::Label>(row.text);
      none->set_name("invitations-none");
      none->set_xalign(0);
      none->set_margin_start(16);
      none->set_margin_top(8);
      none->set_margin_bottom(8);
      styled(*none, "body-small");
      none->get_style_context()->add_class("secondary-text");
      widget = none;
      break;
    }
    case SentEntry::Kind::archive:
      widget = archiveRow(row.entry.count);
      break;
  }
  widget->set_opacity(row.entry.archived ? 0.8 : 1.0);
  inner.pack_start(*widget, Gtk::PACK_SHRINK);
  inner.show_all();
}

// The row's name is built the same way as its key in refresh(), so the two have to be changed
// together.
Gtk::Widget* SentList::requestRow(const api::ContactRequest& request) {
  const std::string key = "req-" + std::to_string(request.id) + "-" + (request.archived ? "true" : "false");
  Gtk::Box& inner = rowContent();
  widgets::AvatarParams avatar;
  avatar.name = request.to.displayName;
  avatar.radius = 20;
  avatar.userId = request.to.id;
  avatar.avatarVersion = request.to.avatarVersion;
  const std::int64_t userId = request.to.id;
  avatar.onTap = [this, userId] { engine::spawn(widgets::showUserProfile(*this, state_, userId), "profile"); };
  auto* picture = Gtk::make_managed<widgets::Avatar>(avatar, &blocks_);
  picture->set_valign(Gtk::ALIGN_CENTER);
  inner.pack_start(*picture, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* name = Gtk::make_managed<Gtk::Label>(request.to.displayName);
  name->set_xalign(0);
  name->set_ellipsize(Pango::ELLIPSIZE_END);
  styled(*name, "body-large");
  std::unique_ptr<Gtk::Box> tagged;
  Gtk::Widget& title = widgets::nameWithTag(*name, request.to.id, request.to.badge, 11, &blocks_, tagged);
  // If the name was wrapped in a box, tagged owns that box. It is handed to the container here, or
  // it would be deleted at the end of this method while still packed.
  if (tagged) Gtk::manage(tagged.release());
  texts->pack_start(title, Gtk::PACK_SHRINK);
  Gtk::Label& subtitle = textLabel(requestSubtitle(request, api::appLanguage(), api::timeNow()), "body-medium");
  subtitle.get_style_context()->add_class("secondary-text");
  texts->pack_start(subtitle, Gtk::PACK_SHRINK);
  inner.pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
  cancel->set_name(key + "-cancel");
  cancel->set_valign(Gtk::ALIGN_CENTER);
  // The closure holds a copy, as refresh() may replace the entries in shown_ while this button is
  // still on screen. _cancel() also takes its argument by value, so it does not depend on the
  // button during the wait.
  cancel->signal_clicked().connect([this, request] { engine::spawn(_cancel(request), "cancel request"); });
  inner.pack_start(*cancel, Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<ArchivableRow>(
      inner, request.archived, [this, request] { engine::spawn(_archiveRequest(request), "archive request"); });
  row->set_name(key);
  row->get_accessible()->set_name(request.to.displayName);
  return row;
}

// shown decides the icon, the subtitle and which of the two buttons appear; the invitation itself
// gives the address, the id and the archived flag.
Gtk::Widget* SentList::invitationRowWidget(const api::Invitation& invitation, const InvitationRow& shown) {
  Gtk::Box& inner = rowContent();
  auto* icon = Gtk::make_managed<toolkit::Icon>(shown.icon, 24);
  icon->set_valign(Gtk::ALIGN_CENTER);
  // As wide as the avatar of a request row (radius 20, so 40 px), which lines up the texts of both
  // kinds of row.
  icon->set_size_request(40, -1);
  icon->get_style_context()->add_class("secondary-text");
  inner.pack_start(*icon, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* email = Gtk::make_managed<Gtk::Label>(invitation.email);
  email->set_xalign(0);
  email->set_ellipsize(Pango::ELLIPSIZE_END);
  styled(*email, "body-large");
  texts->pack_start(*email, Gtk::PACK_SHRINK);
  Gtk::Label& subtitle = textLabel(shown.subtitle, "body-medium");
  subtitle.get_style_context()->add_class("secondary-text");
  texts->pack_start(subtitle, Gtk::PACK_SHRINK);
  inner.pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  const std::int64_t id = invitation.id;
  if (shown.resend) {
    auto* resend = Gtk::make_managed<toolkit::IconButton>("forward_to_inbox", tr("resend"));
    resend->set_name(shown.key + "-resend");
    resend->set_valign(Gtk::ALIGN_CENTER);
    resend->get_accessible()->set_name(tr("resend"));
    resend->signal_clicked().connect([this, id] { engine::spawn(_resend(id), "resend invitation"); });
    inner.pack_start(*resend, Gtk::PACK_SHRINK);
  }
  if (shown.revoke) {
    auto* revoke = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("revoke"));
    revoke->set_name(shown.key + "-revoke");
    revoke->set_valign(Gtk::ALIGN_CENTER);
    revoke->signal_clicked().connect([this, id] { engine::spawn(_revoke(id), "revoke invitation"); });
    inner.pack_start(*revoke, Gtk::PACK_SHRINK);
  }
  auto* row = Gtk::make_managed<ArchivableRow>(inner, invitation.archived, [this, invitation] {
    engine::spawn(_archiveInvitation(invitation), "archive invitation");
  });
  row->set_name(shown.key);
  // Read aloud as one sentence part after the other: the address, then the state that sighted
  // users see below it.
  row->get_accessible()->set_name(invitation.email + ", " + shown.subtitle);
  return row;
}

Gtk::Widget* SentList::archiveRow(int count) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  auto* divider = Gtk::make_managed<Gtk::Separator>();
  divider->set_margin_top(8);
  box->pack_start(*divider, Gtk::PACK_SHRINK);
  auto* tile = Gtk::make_managed<toolkit::ListTile>(tr("archived_requests", {{"n", std::to_string(count)}}));
  tile->set_name("sent-archive");
  tile->setLeadingIcon("archive");
  tile->setTrailing(Gtk::make_managed<toolkit::Icon>(archiveOpen_ ? "expand_less" : "expand_more", 24));
  tile->setActivatable(true);
  // Goes through refresh(), which both adds or removes the archived rows and binds this one again.
  tile->signalActivate().connect([this] { setArchiveOpen(!archiveOpen_); });
  box->pack_start(*tile, Gtk::PACK_SHRINK);
  return box;
}

engine::Task<void> SentList::_resend(std::int64_t id) {
  const std::shared_ptr<bool> alive = alive_;
  const auto session = state_.sessionToken();
  std::optional<std::pair<api::Invitation, bool>> result =
      co_await widgets::runAction(*this, state_.resendInvitation(id));
  if (!*alive || !session.current() || !result) co_return;
  // The list is brought up to date before the result is shown, because the dialog holds this
  // coroutine until it is closed.
  co_await reload();
  // Asked again because reload() also waited, and the list or the session may have ended
  // meanwhile.
  if (!*alive || !session.current()) co_return;
  co_await showInvitationResult(*this, std::move(result->first), result->second, true);
}

engine::Task<void> SentList::_revoke(std::int64_t id) {
  const std::shared_ptr<bool> alive = alive_;
  const auto session = state_.sessionToken();
  // The result is not looked at, unlike in _resend() and _archiveInvitation(), which stop when
  // there is none.
  co_await widgets::runAction(*this, state_.revokeInvitation(id));
  // Whatever the outcome: the list shows what the server holds now.
  if (!*alive || !session.current()) co_return;
  co_await reload();
}

engine::Task<void> SentList::_archiveInvitation(api::Invitation invitation) {
  const std::shared_ptr<bool> alive = alive_;
  const auto session = state_.sessionToken();
  // The flag is turned round, so the same action archives an invitation and brings an archived one
  // back. The coroutine's own copy keeps the value from when the row was built.
  const auto done = co_await widgets::runAction(*this, state_.archiveInvitation(invitation.id, !invitation.archived));
  if (!*alive || !session.current() || !done) co_return;
  co_await reload();
}

engine::Task<void> SentList::_archiveRequest(api::ContactRequest request) {
  // No reload follows: requests are read from state_.outgoingRequests in refresh(), which the
  // state's observer schedules. Nothing of this object is used after the wait, so no alive check
  // is needed.
  co_await widgets::runAction(*this, state_.archiveRequest(request, !request.archived));
}

engine::Task<void> SentList::_cancel(api::ContactRequest request) {
  co_await widgets::runAction(*this, state_.cancelRequest(std::move(request)));
}

// ---- AddContactScreen ----------------------------------------------------------------------------

namespace {

// Given to the sent list as its SectionHeader. It receives the untranslated key, so the widget's
// name is the same in all languages.
Gtk::Widget* sectionTitle(const std::string& key) {
  auto* label = Gtk::make_managed<Gtk::Label>(tr(key));
  label->set_name("sent-section-" + key);
  label->set_xalign(0);
  label->set_margin_start(16);
  label->set_margin_top(20);
  label->set_margin_bottom(4);
  styled(*label, "title-small");
  setTextColor(*label, Tint::of("primary"));
  return label;
}

}  // namespace

// Hands column_, the box with the page's own controls, to the sent list as its head, so controls
// and sent rows scroll together as one list.
AddContactScreen::AddContactScreen(state::AppState& state, std::function<void()> back)
    : widgets::SettingsScaffold(tr("add_contact_title")),
      state_(state),
      back_(std::move(back)),
      send_(toolkit::ButtonStyle::filled, tr("add_by_email"), "send"),
      sentList_(state, sectionTitle, &column_) {
  set_name("add-contact-screen");
  get_style_context()->add_class("settings-page");
  bar().setBack(
      [this] {
        // A callback from the owner goes first; without one the page takes itself off the
        // navigator it lies in, if there is one.
        if (back_) {
          back_();
        } else if (auto* navigator = toolkit::Navigator::of(*this)) {
          navigator->pop();
        }
      },
      widgets::backTooltip());

  column_.set_margin_start(16);
  column_.set_margin_end(16);
  column_.set_margin_top(8);
  column_.set_margin_bottom(0);
  column_.set_spacing(12);

  help_.set_text(tr("add_help"));
  help_.set_name("add-help");
  help_.set_xalign(0);
  help_.set_line_wrap(true);
  styled(help_, "body-medium");
  help_.get_style_context()->add_class("secondary-text");
  column_.pack_start(help_, Gtk::PACK_SHRINK);

  widgets::SettingsRowSpec qr;
  qr.icon = "qr_code";
  qr.title = tr("qr_code");
  qr.subtitle = tr("qr_code_sub");
  qr.chevron = true;
  qr.onTap = [this] { openQr(); };
  auto* qrRow = Gtk::make_managed<widgets::SettingsRow>(qr);
  qrRow->set_name("add-by-qr");
  column_.pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{qrRow}), Gtk::PACK_SHRINK);

  // The invitation card: one of its two forms is shown at a time.
  quota_.set_name("add-quota");
  quota_.set_margin_start(16);
  quota_.set_margin_end(16);
  quota_.set_margin_top(14);
  quota_.set_margin_bottom(14);
  quotaIcon_.set_valign(Gtk::ALIGN_CENTER);
  quotaIcon_.get_style_context()->add_class("secondary-text");
  quotaRow_.pack_start(quotaIcon_, Gtk::PACK_SHRINK);
  quotaRow_.pack_start(quotaText_, Gtk::PACK_EXPAND_WIDGET);
  quotaText_.set_name("add-quota-text");
  quotaText_.set_xalign(0);
  quotaText_.set_line_wrap(true);
  styled(quotaText_, "body-medium");
  quota_.pack_start(quotaRow_, Gtk::PACK_SHRINK);
  quotaBar_.set_name("add-quota-bar");
  quotaBar_.set_size_request(-1, 6);
  quota_.pack_start(quotaBar_, Gtk::PACK_SHRINK);
  quotaCount_.set_name("add-quota-count");
  quotaCount_.set_xalign(0);
  quotaCount_.set_line_wrap(true);
  styled(quotaCount_, "body-small");
  quota_.pack_start(quotaCount_, Gtk::PACK_SHRINK);
  column_.pack_start(*Gtk::make_managed<widgets::SettingsCard>(std::vector<Gtk::Widget*>{&quota_}), Gtk::PACK_SHRINK);

  email_.set_name("add-email");
  email_.setLabel(tr("add_email_hint"));
  email_.setLeadingIcon("mail_outline");
  tick_ = std::make_unique<widgets::EmailTick>(email_.entry());
  email_.setTrailing(tick_.get());
  Gtk::Entry& entry = email_.entry();
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
  // An address is never corrected nor completed.
  entry.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_LOWERCASE);
  entry.get_accessible()->set_name(tr("add_email_hint"));
  entry.signal_changed().connect([this] {
    // The first edit after an error removes the message, since it spoke of the old text.
    if (error_) setError(std::nullopt);
    update();
  });
  entry.signal_activate().connect([this] {
    // Enter does not go through the send button, so the conditions that make the button
    // insensitive in update() are repeated here.
    if (busy_ || !state::isValidEmail(trimmedText(email_.text()))) return;
    engine::spawn(_send(), "add by e-mail");
  });
  column_.pack_start(email_, Gtk::PACK_SHRINK);

  send_.set_name("add-send");
  send_.set_halign(Gtk::ALIGN_END);
  send_.signal_clicked().connect([this] { engine::spawn(_send(), "add by e-mail"); });
  column_.pack_start(send_, Gtk::PACK_SHRINK);
  setBody(sentList_);
  // The address is asked first: the field takes the focus the first time it is shown.
  email_.entry().signal_map().connect([this] {
    if (focusedOnce_) return;
    focusedOnce_ = true;
    // The focus is taken after the mapping is finished, and by then the page may already be
    // closed.
    auto alive = alive_;
    Glib::signal_idle().connect_once([this, alive] {
      if (*alive) email_.entry().grab_focus();
    });
  });
  state_.addObserver([this] { refresh_.schedule(); }, alive_);
  // Has to run before the show_all() calls below: with a profile present it hides parts of the
  // quota card and marks them to be left out.
  refresh();
  // The head lies in the list's rows, out of the page's own show_all.
  column_.show_all();
  show_all();
}

AddContactScreen::~AddContactScreen() {
  *alive_ = false;
  if (Gtk::Window* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    // The window would otherwise keep its focus on an entry that is about to be destroyed. Focus
    // that lies elsewhere is left alone.
    if (window->get_focus() == &email_.entry()) window->unset_focus();
  }
}

void AddContactScreen::refresh() {
  // Until the profile is there the card stays as it is, but update() below still runs.
  if (state_.me) {
    const QuotaCard card = quotaCard(*state_.me);
    // The weekly form shows a bar and a count under the text; the other form shows an icon beside
    // it.
    const bool weekly = card.kind == QuotaCard::Kind::weekly;
    quotaIcon_.setIcon(weekly ? "mail" : card.icon);
    quotaIcon_.set_visible(!weekly);
    quotaText_.set_text(card.text);
    quotaBar_.set_visible(weekly);
    quotaCount_.set_visible(weekly);
    if (weekly) {
      quotaBar_.setValue(card.fraction);
      setTextColor(quotaBar_, Tint::of(card.reached ? "error" : "primary"));
      quotaCount_.set_text(card.countText);
      setTextColor(quotaCount_, Tint::of(card.reached ? "error" : "on_surface_variant"));
    }
    // Without this mark a later show_all() would bring back the parts just hidden.
    quotaBar_.set_no_show_all(true);
    quotaCount_.set_no_show_all(true);
    quotaIcon_.set_no_show_all(true);
  }
  update();
}

void AddContactScreen::update() {
  // The quota text may have become longer or shorter, or its bar may have gone, and the list keeps
  // the height of its rows until told.
  sentList_.headResized();
  // Insensitive while a request is under way, so a second click cannot send the same address
  // twice.
  send_.set_sensitive(!busy_ && state::isValidEmail(trimmedText(email_.text())));
}

// nullopt clears the message. The message takes room under the field, so the head is measured
// again in both cases.
void AddContactScreen::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  email_.setError(error_.value_or(""));
  sentList_.headResized();
}

void AddContactScreen::openQr() {
  if (auto* navigator = toolkit::Navigator::of(*this)) {
    engine::spawn(navigator->push(std::make_unique<ContactQrPage>(state_)), "contact QR code");
  }
}

// Checks the address, sends it and then reports in one of two ways: an invitation reloads the sent
// list and shows its own result, while other outcomes give a short message.
engine::Task<void> AddContactScreen::_send() {
  // Read before the wait and used to the end, so the final message names the address that was sent
  // even if the field has changed since.
  const std::string email = trimmedText(email_.text());
  if (!state::isValidEmail(email)) {
    setError(tr("add_email_invalid"));
    co_return;
  }
  const std::shared_ptr<bool> alive = alive_;
  const auto session = state_.sessionToken();
  busy_ = true;
  setError(std::nullopt);
  update();
  std::optional<state::AppState::AddByEmailResult> result = co_await widgets::runAction(*this, state_.addByEmail(email));
  if (!*alive) co_return;
  // Reset before the result and the session are looked at, or a failure would leave the send
  // button off.
  busy_ = false;
  update();
  // A failure keeps the address for correction; an ended session changes nothing.
  if (!result || !session.current()) co_return;
  email_.setText("");
  if (result->result == "invitation") {
    co_await sentList_.reload();
    if (!*alive || !session.current()) co_return;
    // An answer without the invitation's data has no link to show and falls through to the short
    // message below.
    if (result->invitation) {
      co_await showInvitationResult(*this, *result->invitation, result->emailSent);
      co_return;
    }
  }
  const std::optional<std::string> text =
      addResultText({result->result, result->emailSent, result->invitation.has_value(), email});
  // addResultText() may have nothing to say for an outcome, and then no message appears.
  if (text) widgets::ActionReport::take(*this).success(*text);
}

}  // namespace zunt::screens
