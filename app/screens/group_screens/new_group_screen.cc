// The new group page: photo, name, description and the members ticked among the contacts, then
// "create", which opens the new conversation.
#include <gtkmm/overlay.h>

#include "l10n/tr.h"
#include "screens/group_screens/group_screens.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "toolkit/windowed_list.h"
#include "widgets/avatar.h"
#include "widgets/dialogs.h"
#include "widgets/page_body.h"
#include "widgets/photo_crop.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

using l10n::tr;

// Keeps the form's input in the page and turns it into one createGroup call. Typing and ticking
// end in refreshForm(), which updates the initial picture and decides whether "create" can be
// pressed. A tick goes from the picker to toggle(), which changes selected_ and has the picker
// read it again. Both coroutines hold a weak pointer to alive_ and test it after each wait before
// they touch the page. The style function declared here is defined in group_parts.cc and is called
// first by the constructor.
void installGroupStyle();

NewGroupScreen::NewGroupScreen(state::AppState& state, GroupRouting routing)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(state), routing_(std::move(routing)),
      blocks_(widgets::blocksStateOf(state)), bar_(tr("new_group")) {
  installGroupStyle();
  set_name("new-group");
  get_style_context()->add_class("settings-page");
  bar_.setBack([this] { close(); }, widgets::backTooltip());
  pack_start(bar_, Gtk::PACK_SHRINK);

  // The form: the kept first row of the contacts' list.
  form_.set_margin_start(16);
  form_.set_margin_end(16);
  form_.set_margin_top(16);
  form_.pack_start(photoButton_, Gtk::PACK_SHRINK);
  name_ = std::make_unique<toolkit::TextField>(tr("group_name"));
  name_->set_name("group-name");
  name_->setMaxLength(kGroupNameMax);
  name_->entry().set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  name_->entry().get_accessible()->set_name(tr("group_name"));
  name_->entry().signal_changed().connect([this] { refreshForm(); });
  // Enter does what the button does, and under the same condition.
  name_->entry().signal_activate().connect([this] {
    if (create_->is_sensitive()) engine::spawn(create(), "create group");
  });
  form_.pack_start(*name_, Gtk::PACK_SHRINK);
  description_ = std::make_unique<GroupTextArea>(tr("group_description"), kGroupDescriptionMax, 1, 4);
  description_->set_name("group-description");
  form_.pack_start(*description_, Gtk::PACK_SHRINK);
  heading_.set_text(tr("select_members"));
  heading_.set_xalign(0);
  heading_.get_style_context()->add_class("title-small");
  heading_.set_margin_top(8);
  form_.pack_start(heading_, Gtk::PACK_SHRINK);

  ContactPicker::Params params;
  params.contacts = state_.sortedContacts();
  // The picker reads this vector in place, so a change shows after its refresh().
  params.selected = &selected_;
  params.onToggle = [this](std::int64_t userId, bool ticked) { toggle(userId, ticked); };
  params.emptyKey = "no_contacts";
  // The form is a member of the page and is only lent to the list; the destructor takes it back.
  params.lead = &form_;
  params.endSpace = 80;  // the floating button never covers the last contact
  picker_ = std::make_unique<ContactPicker>(state_, std::move(params));
  auto* body = Gtk::make_managed<widgets::PageBody>(*picker_, widgets::kSettingsMaxWidth);
  picker_->set_valign(Gtk::ALIGN_FILL);  // the whole height: the list scrolls by itself
  overlay_.add(*body);

  create_ = std::make_unique<toolkit::Button>(toolkit::ButtonStyle::filled, tr("create"), "check");
  create_->set_name("create");
  create_->get_style_context()->add_class("group-create");
  create_->set_halign(Gtk::ALIGN_END);
  create_->set_valign(Gtk::ALIGN_END);
  create_->set_margin_end(16);
  create_->set_margin_bottom(16);
  create_->signal_clicked().connect([this] { engine::spawn(create(), "create group"); });
  overlay_.add_overlay(*create_);
  pack_start(overlay_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
  // Last, because it uses create_. avatarName_ has no value yet, so even an empty name draws the
  // first picture.
  refreshForm();
}

// Members are destroyed in reverse order, so the picker and its rows go before form_, which must
// have left them by then. Releasing alive_ tells waiting coroutines that the page is gone.
NewGroupScreen::~NewGroupScreen() {
  *alive_ = false;
  // The form goes with this page, not with a pooled row of the list.
  if (form_.get_parent()) form_.get_parent()->remove(form_);
}

void NewGroupScreen::close() {
  if (routing_.back) {
    routing_.back();
  } else if (auto* nav = toolkit::Navigator::of(*this)) {
    nav->pop();
  }
}

void NewGroupScreen::refreshForm() {
  const std::string name = name_->text().raw();
  // A chosen photo stays whatever is typed. Without one, the avatar is rebuilt when the name
  // changed, not at each tick.
  if (!photoBytes_ && name != avatarName_) {
    avatarName_ = name;
    widgets::AvatarParams avatar;
    avatar.name = name;
    avatar.group = true;
    avatar.radius = 48;
    photoButton_.set(std::nullopt, Gtk::make_managed<widgets::Avatar>(avatar, &blocks_),
                     [this] { engine::spawn(_pickPhoto(), "group photo"); });
  }
  create_->set_sensitive(createEnabled(name, selected_.size(), busy_));
}

void NewGroupScreen::toggle(std::int64_t userId, bool ticked) {
  // The group is being created from a copy of the selection, so a late tick is dropped; the picker
  // has already put its box back.
  if (busy_) return;
  tickMember(selected_, userId, ticked);
  picker_->refresh();
  refreshForm();
}

engine::Task<void> NewGroupScreen::_pickPhoto() {
  std::weak_ptr<bool> alive = alive_;
  // Taken before the first wait, while the page is certain to exist.
  const widgets::ActionReport report = widgets::ActionReport::take(*this);
  std::optional<state::OutgoingFile> file = co_await widgets::pickAndCropPhoto(*this);
  // No file means that nothing was picked; the previous photo stays.
  if (!file || alive.expired()) co_return;
  files::Bytes bytes;
  try {
    bytes = co_await file->readAsBytes();
  } catch (...) {
    if (!alive.expired()) report.failure(std::current_exception());
    co_return;
  }
  if (alive.expired()) co_return;
  // Checked before anything is stored, so a refused photo leaves the earlier one in place.
  if (!photoAccepted(bytes.size())) {
    report.failure(std::make_exception_ptr(std::runtime_error(tr("photo_too_large"))));
    co_return;
  }
  photo_ = std::move(file);
  photoBytes_ = std::move(bytes);
  // The button gets a copy, as create() needs the bytes later. From now on refreshForm() leaves
  // the picture alone.
  photoButton_.set(photoBytes_, nullptr, [this] { engine::spawn(_pickPhoto(), "group photo"); });
}

engine::Task<void> NewGroupScreen::create() {
  const std::string name = name_->text().raw();
  // Asked again here, since this can be called without the button. busy_ is set before the first
  // wait, so a second call ends at this line.
  if (!createEnabled(name, selected_.size(), busy_)) co_return;
  busy_ = true;
  refreshForm();
  std::weak_ptr<bool> alive = alive_;
  // Taken before the wait, to be compared with the session that is current when the reply comes.
  const state::AppState::SessionToken session = state_.sessionToken();
  std::string title = name;
  // "  Ski  " loses its first 2 characters here and becomes "Ski  "; the next line cuts from
  // position 3, leaving "Ski".
  title.erase(0, title.find_first_not_of(" \t\r\n"));
  title.erase(title.find_last_not_of(" \t\r\n") + 1);
  auto* state = &state_;
  // Captures the state and copies of the input, not the page, so the request can finish after the
  // page is closed.
  auto upload = [state, title, members = selected_,
                 description = description_->text().raw()](std::optional<std::filesystem::path> photo) {
    return state->createGroup(title, members, description, std::move(photo));
  };
  const std::optional<std::int64_t> id =
      co_await widgets::runAction(*this, withPhotoFile(photoBytes_, std::move(upload)));
  // A page left meanwhile goes nowhere; the group exists all the same.
  if (alive.expired()) co_return;
  // Runs after a failure too: the input and the photo are still there, and "create" can be pressed
  // again.
  busy_ = false;
  refreshForm();
  // A reply of an ended session opens nothing of the next one.
  if (id && session.current() && routing_.go) routing_.go("/c/" + std::to_string(*id));
}

}  // namespace zunt::screens
