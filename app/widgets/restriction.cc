/*
 * Tells a restricted user about the restriction, as a tappable strip and as a full page. The strip
 * takes its text once, at construction. The page asks its source again on each refresh and swaps
 * the single child of holder_ when the answer differs from what is shown. Built from the app
 * state, it also refreshes on every notification, and openRestriction pushes that form onto the
 * navigator.
 */
#include "widgets/restriction.h"

#include <gtkmm/scrolledwindow.h>

#include "api/models/app_language.h"
#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "widgets/account_texts.h"
#include "widgets/stand_ins.h"

namespace zunt::widgets {

RestrictionBar::RestrictionBar(const api::Restriction& restriction, std::function<void()> open) {
  set_name("restriction-bar");
  get_style_context()->add_class("restriction-bar");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_margin_start(16);
  row->set_margin_end(8);
  row->set_margin_top(12);
  row->set_margin_bottom(12);
  auto* icon = Gtk::make_managed<toolkit::Icon>("block", 20);
  icon->get_style_context()->add_class("restriction-icon");
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  text_.set_text(restrictionText(restriction));
  text_.get_style_context()->add_class("restriction-text");
  text_.set_xalign(0);
  text_.set_line_wrap(true);
  row->pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  auto* chevron = Gtk::make_managed<toolkit::Icon>("chevron_right", 24);
  chevron->get_style_context()->add_class("restriction-chevron");
  row->pack_start(*chevron, Gtk::PACK_SHRINK);
  add(*row);
  get_accessible()->set_name(text_.get_text());
  tap_.setEnabled(true);
  // An empty callback is never connected, so a tap on such a strip runs nothing.
  if (open) tap_.signalActivate().connect(std::move(open));
}

RestrictionPage::RestrictionPage(Source restriction)
    : SettingsScaffold(l10n::tr("restriction_title")), source_(std::move(restriction)) {
  set_name("restriction-page");
  setBody(holder_);
  bar().setBack([this] {
    // The navigator is looked up at the time of the tap, since the page isn't inside one yet while
    // it is being constructed.
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, backTooltip());
  refresh();
}

RestrictionPage::RestrictionPage(state::AppState& app) : RestrictionPage([&app] { return app.restriction(); }) {
  // The observer can be called after the page is gone. It holds only a weak reference to alive_,
  // which expires with the page, so refresh isn't run on a destroyed object.
  std::weak_ptr<bool> alive = alive_;
  app.addObserver([this, alive] {
    if (alive.lock()) refresh();
  });
}

void RestrictionPage::refresh() {
  std::optional<api::Restriction> now = source_ ? source_() : std::nullopt;
  // built_ covers the first call: shown_ starts empty, so a page opened without a restriction
  // would otherwise count as unchanged and stay blank. Only reason and until are compared, so a
  // new field shown on the page must be added here too.
  const bool same = built_ && now.has_value() == shown_.has_value() &&
                    (!now || (now->reason == shown_->reason && now->until == shown_->until));
  if (same) return;
  built_ = true;
  shown_ = now;
  if (content_ != nullptr) holder_.remove(*content_);
  // The old row belonged to the content just removed, so the pointer is cleared before either
  // branch; only the restricted one sets it again.
  reason_ = nullptr;
  const std::string lang = api::appLanguage();
  if (!now) {
    auto* over = Gtk::make_managed<Gtk::Label>(l10n::tr("restriction_over"));
    over->set_name("restriction-over");
    over->set_xalign(0);
    over->set_valign(Gtk::ALIGN_START);
    over->set_line_wrap(true);
    // Applies the same 16 px margin to all four sides through pointers to the setter methods.
    for (auto side : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end, &Gtk::Widget::set_margin_top,
                      &Gtk::Widget::set_margin_bottom})
      (over->*side)(16);
    content_ = over;
  } else {
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    list->pack_start(*Gtk::make_managed<SettingsHeader>("block", std::nullopt, std::nullopt, l10n::tr("restriction_intro")),
                     Gtk::PACK_SHRINK);
    reason_ = Gtk::make_managed<SettingsRow>(SettingsRowSpec{
        .icon = "gavel_outlined",
        .title = l10n::tr("restriction_reason"),
        .subtitle = restrictionReasonText(lang, now->reason),
    });
    auto* end = Gtk::make_managed<SettingsRow>(SettingsRowSpec{
        .icon = "calendar_today",
        .title = l10n::tr("restriction_end"),
        .subtitle = restrictionEnd(lang, *now),
    });
    // Contacting the team is a coroutine, so the tap starts it with spawn and returns at once.
    auto* contest = Gtk::make_managed<SettingsRow>(SettingsRowSpec{
        .icon = "edit_note",
        .title = l10n::tr("restriction_contest"),
        .subtitle = l10n::tr("restriction_contest_sub"),
        .chevron = true,
        .onTap = [this] { engine::spawn(openContactTeam(*this, "appeal"), "contact team"); },
    });
    contest->set_name("restriction-contact");
    list->pack_start(*Gtk::make_managed<SettingsCard>(std::vector<Gtk::Widget*>{reason_, end, contest}),
                     Gtk::PACK_SHRINK);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No horizontal scrolling, so long texts have to fit the page's width; the vertical bar
    // appears only when needed.
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->add(*Gtk::make_managed<PageBody>(*list, kSettingsMaxWidth));
    content_ = scroll;
  }
  holder_.pack_start(*content_, Gtk::PACK_EXPAND_WIDGET);
  // GTK 3 widgets start hidden, and content swapped in after the page was opened isn't covered by
  // the show_all in openRestriction.
  content_->show_all();
}

// Empty while no restriction is shown, because reason_ is null then.
Glib::ustring RestrictionPage::reasonText() const {
  return reason_ != nullptr ? reason_->subtitleLabel().get_text() : Glib::ustring();
}

engine::Task<void> openRestriction(Gtk::Widget& context, state::AppState& app) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  // Outside a navigator the task completes without opening anything.
  if (nav == nullptr) co_return;
  auto page = std::make_unique<RestrictionPage>(app);
  page->show_all();
  // The navigator takes over the page, and the task resumes when the push completes.
  co_await nav->push(std::move(page));
}

}  // namespace zunt::widgets
