/*
 * Offers call choices from a button, shows a banner while a group call runs, and opens a help
 * page. A click builds a menu from the stored choices, and the pick reaches the owner's callback
 * through choose() in an idle step. The banner listens to the shared call state and recomputes its
 * visibility on each notice. The help page goes through one helper that pushes a titled page on
 * the nearest navigator.
 */
#include "widgets/chat_stand_ins.h"

#include <gtkmm/menu.h>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/navigator.h"
#include "widgets/icon_menu_item.h"
#include "widgets/settings_kit.h"

namespace zunt::widgets {

using l10n::tr;

CallButton::CallButton(const Glib::ustring& tooltip, std::vector<Choice> choices, bool enabled,
                       std::function<void(const std::string&)> onChoice)
    : toolkit::IconButton("call_outlined", tooltip), choices_(std::move(choices)), onChoice_(std::move(onChoice)) {
  set_valign(Gtk::ALIGN_CENTER);
  setEnabled(enabled);
  signal_clicked().connect([this] {
    auto* menu = Gtk::make_managed<Gtk::Menu>();
    for (const Choice& choice : choices_) {
      auto& item = iconMenuItem(choice.value, choice.icon, choice.label);
      item.signal_activate().connect([this, value = choice.value] {
        // The choice runs once the menu has closed.
        Glib::signal_idle().connect_once([this, value, alive = std::weak_ptr<bool>(alive_)] {
          // The weak pointer expires with the button, so an idle step that outlives it does
          // nothing instead of using a dead `this`.
          if (alive.lock()) choose(value);
        });
      });
      menu->append(item);
    }
    menu->show_all();
    menu->attach_to_widget(*this);
    menu->popup_at_widget(this, Gdk::GRAVITY_SOUTH_EAST, Gdk::GRAVITY_NORTH_EAST, nullptr);
  });
}

void CallButton::setEnabled(bool enabled) { set_sensitive(enabled); }

void CallButton::choose(const std::string& value) {
  // Sensitivity is tested again here because the button may have been disabled between the click
  // and the idle step.
  if (get_sensitive() && onChoice_) onChoice_(value);
}

GroupCallBanner::GroupCallBanner(state::AppState& state, std::int64_t conversationId)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), state_(state), conversationId_(conversationId) {
  // Without this, a show_all() on a parent would reveal the banner with no call running. It also
  // makes show_all() skip the box, which is why the label is shown by hand below.
  set_no_show_all(true);
  text_.set_text(tr("call_group_banner"));
  text_.set_margin_start(16);
  text_.set_margin_top(6);
  text_.set_margin_bottom(6);
  pack_start(text_, Gtk::PACK_SHRINK);
  text_.show();
  listener_ = state_.calls().addListener([this] { refresh(); });
  // The listener hears later changes only, so a call already running needs this first look.
  refresh();
}

// The listener captured `this`, so it must go before the banner does; the state must therefore
// outlive the banner.
GroupCallBanner::~GroupCallBanner() { state_.calls().removeListener(listener_); }

void GroupCallBanner::refresh() {
  const auto call = state_.calls().call();
  const bool running = call && call->group && call->conversationId == conversationId_ &&
                       state_.calls().phase() != state::CallPhase::idle && state_.calls().phase() != state::CallPhase::ended;
  set_visible(running);
}

namespace {

// A page of a title and a line, with a back arrow: the least of a page still to come.
class StandInPage : public SettingsScaffold {
 public:
  StandInPage(const Glib::ustring& title, const Glib::ustring& text) : SettingsScaffold(title) {
    bar().setBack(
        [this] {
          if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
        },
        backTooltip());
    text_.set_text(text);
    text_.set_line_wrap(true);
    text_.set_margin_top(24);
    text_.set_margin_start(16);
    text_.set_margin_end(16);
    setBody(text_);
    show_all();
  }

 private:
  Gtk::Label text_;
};

// The parameters are references, so the caller must keep them alive while this runs. Awaiting it
// in the same expression that creates the temporaries, as openHelpArticle does, achieves that.
engine::Task<void> pushStandIn(Gtk::Widget& context, const Glib::ustring& title, const Glib::ustring& text,
                               const std::string& name) {
  toolkit::Navigator* navigator = toolkit::Navigator::of(context);
  if (navigator == nullptr) co_return;
  auto page = std::make_unique<StandInPage>(title, text);
  page->set_name(name);
  co_await navigator->push(std::move(page));
}

}  // namespace

engine::Task<void> openHelpArticle(Gtk::Widget& context, std::string article) {
  co_await pushStandIn(context, tr("help"), article, "help-article");
}

}  // namespace zunt::widgets
