#include "screens/e2ee_views.h"

#include <cmath>
#include <numbers>

#include "crypto/codes.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/e2ee_actions.h"
#include "screens/e2ee_screen.h"
#include "screens/e2ee_screen_model.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/icon.h"
#include "toolkit/text_field.h"
#include "widgets/brand.h"
#include "widgets/paint.h"
#include "widgets/settings_kit.h"
#include "widgets/stand_ins.h"

namespace zunt::screens {

using l10n::tr;

std::uint32_t Tint::resolve(Gtk::Widget& widget) const {
  if (green) return widgets::e2eeGreen(widget);
  if (!role.empty()) return widgets::roleColor(widget, role.c_str(), 0xFF000000);
  return argb;
}

namespace {

std::string cssHex(std::uint32_t argb) {
  char out[8];
  g_snprintf(out, sizeof out, "#%06x", argb & 0xFFFFFF);
  return out;
}

// One provider per widget, replaced on every change, so that a refresh never piles them up.
void setWidgetCss(Gtk::Widget& widget, const std::string& css) {
  static const Glib::Quark key("zunt-e2ee-css");
  auto* previous = static_cast<GtkCssProvider*>(g_object_get_qdata(G_OBJECT(widget.gobj()), key));
  if (previous != nullptr) gtk_style_context_remove_provider(widget.get_style_context()->gobj(), GTK_STYLE_PROVIDER(previous));
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(widget.get_style_context()->gobj(), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  g_object_set_qdata_full(G_OBJECT(widget.gobj()), key, provider, g_object_unref);
}

}  // namespace

void setTextColor(Gtk::Widget& widget, const Tint& tint) {
  const std::string colour = !tint.role.empty() ? "@" + tint.role : cssHex(tint.resolve(widget));
  setWidgetCss(widget, "* { color: " + colour + "; }");
}

Gtk::Label& styled(Gtk::Label& label, const char* typeClass) {
  static const char* kClasses[] = {"display-large", "display-medium", "display-small", "headline-large",
                                   "headline-medium", "headline-small", "title-large", "title-medium",
                                   "title-small", "body-large", "body-medium", "body-small",
                                   "label-large", "label-medium", "label-small"};
  auto context = label.get_style_context();
  for (const char* c : kClasses) context->remove_class(c);
  context->add_class(typeClass);
  return label;
}

IconDisc::IconDisc(double radius, std::string icon, double iconSize, Tint tint, double opacity)
    : radius_(radius), icon_(std::move(icon)), iconSize_(iconSize), tint_(std::move(tint)), opacity_(opacity) {
  const int side = static_cast<int>(std::ceil(radius * 2));
  set_size_request(side, side);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

void IconDisc::setTint(Tint tint) {
  tint_ = std::move(tint);
  queue_draw();
}

void IconDisc::setIcon(std::string icon) {
  icon_ = std::move(icon);
  queue_draw();
}

bool IconDisc::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double cx = get_allocated_width() / 2.0;
  const double cy = get_allocated_height() / 2.0;
  const std::uint32_t colour = tint_.resolve(*this);
  widgets::setArgb(cr, colour, opacity_);
  cr->arc(cx, cy, radius_, 0, 2 * std::numbers::pi);
  cr->fill();
  widgets::setArgb(cr, colour);
  widgets::drawIcon(*this, cr, icon_, iconSize_, cx, cy);
  return true;
}

namespace {

class NumberDisc : public Gtk::DrawingArea {
 public:
  explicit NumberDisc(int number) : number_(number) {
    set_size_request(22, 22);
    set_valign(Gtk::ALIGN_START);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    widgets::setArgb(cr, widgets::roleColor(*this, "primary", 0xFF3F51B5));
    cr->arc(11, 11, 11, 0, 2 * std::numbers::pi);
    cr->fill();
    widgets::setArgb(cr, widgets::roleColor(*this, "on_primary", 0xFFFFFFFF));
    widgets::drawCentredText(*this, cr, std::to_string(number_), 12, 700, 11, 11);
    return true;
  }

 private:
  int number_;
};

}  // namespace

Gtk::Widget& numberedStep(int number, const std::string& text) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->pack_start(*Gtk::make_managed<NumberDisc>(number), Gtk::PACK_SHRINK);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  styled(*label, "body-medium");
  row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

RoundedBox::RoundedBox(double radius, Tint fill, std::optional<Tint> outline)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), radius_(radius), fill_(std::move(fill)), outline_(std::move(outline)) {
  set_app_paintable(true);
}

bool RoundedBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width();
  const double h = get_allocated_height();
  const double r = std::min(radius_, std::min(w, h) / 2);
  const auto path = [&](double inset) {
    cr->begin_new_sub_path();
    cr->arc(w - r - inset, r + inset, r, -std::numbers::pi / 2, 0);
    cr->arc(w - r - inset, h - r - inset, r, 0, std::numbers::pi / 2);
    cr->arc(r + inset, h - r - inset, r, std::numbers::pi / 2, std::numbers::pi);
    cr->arc(r + inset, r + inset, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cr->close_path();
  };
  path(0);
  widgets::setArgb(cr, fill_.resolve(*this));
  cr->fill();
  if (outline_) {
    path(0.5);
    cr->set_line_width(1);
    widgets::setArgb(cr, outline_->resolve(*this));
    cr->stroke();
  }
  return Gtk::Box::on_draw(cr);
}

namespace interim {

namespace {

Gtk::Label& wrapped(const std::string& text, const char* typeClass = "body-medium") {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->set_max_width_chars(40);
  return styled(*label, typeClass);
}

}  // namespace

engine::Task<bool> showRecoveryKey(Gtk::Widget& context, std::string key) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return false;
  auto* field = Gtk::make_managed<toolkit::TextField>();
  field->set_name("recovery-key-check");
  field->setHint("XXXX");
  field->set_margin_top(8);
  auto build = [key, field](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    content->pack_start(wrapped(tr("e2ee_recovery_intro")), Gtk::PACK_SHRINK);
    auto* keyLabel = Gtk::make_managed<Gtk::Label>();
    keyLabel->set_name("recovery-key-text");
    keyLabel->set_markup("<span font_family=\"monospace\" size=\"13500\" weight=\"600\">" +
                         Glib::Markup::escape_text(key) + "</span>");
    keyLabel->set_selectable(true);
    keyLabel->set_line_wrap(true);
    keyLabel->set_margin_top(16);
    content->pack_start(*keyLabel, Gtk::PACK_SHRINK);
    auto* copy = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("e2ee_recovery_copy"), "content_copy");
    copy->set_halign(Gtk::ALIGN_START);
    copy->signal_clicked().connect([key] { Gtk::Clipboard::get()->set_text(key); });
    content->pack_start(*copy, Gtk::PACK_SHRINK);
    auto& confirm = wrapped(tr("e2ee_recovery_confirm"));
    confirm.set_margin_top(8);
    content->pack_start(confirm, Gtk::PACK_SHRINK);
    content->pack_start(*field, Gtk::PACK_SHRINK);
    auto* done = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("e2ee_recovery_done"));
    done->set_name("recovery-key-done");
    done->set_sensitive(false);
    field->entry().signal_changed().connect([key, field, done] {
      done->set_sensitive(recoveryKeyConfirmed(key, field->text().raw()));
    });
    done->signal_clicked().connect([scope] { scope.close(true); });
    auto& body = toolkit::detail::alertBody("", tr("e2ee_recovery_title"), "", content, {done});
    body.set_size_request(360, -1);
    return body;
  };
  toolkit::DialogOptions options;
  options.dismissible = false;
  // The check field takes the focus: a focused selectable key would come up all selected.
  options.focus = &field->entry();
  const std::optional<bool> done = co_await toolkit::showDialog<bool>(*host, build, options);
  co_return done.value_or(false);
}

engine::Task<std::optional<std::string>> enterRecoveryKey(Gtk::Widget& context) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return std::nullopt;
  auto* field = Gtk::make_managed<toolkit::TextField>();
  field->set_name("recovery-key-entry");
  field->setHint("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX");
  auto build = [field](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
    auto* cancel = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("cancel"));
    cancel->set_name("dialog-cancel");
    cancel->signal_clicked().connect([scope] { scope.dismiss(); });
    auto* ok = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("ok"));
    ok->set_name("dialog-ok");
    ok->signal_clicked().connect([scope, field] { scope.close(field->text().raw()); });
    auto& body = toolkit::detail::alertBody("", tr("e2ee_recovery_enter"), "", field, {cancel, ok});
    body.set_size_request(360, -1);
    return body;
  };
  toolkit::DialogOptions options;
  options.focus = &field->entry();
  co_return co_await toolkit::showDialog<std::string>(*host, build, options);
}

Gtk::Widget& notice(const std::string& titleKey, const std::string& bodyKey, bool warning, Gtk::Widget* action) {
  const Tint fill = Tint::of(warning ? "error_container" : "secondary_container");
  const Tint ink = Tint::of(warning ? "on_error_container" : "on_secondary_container");
  auto* box = Gtk::make_managed<RoundedBox>(16, fill);
  box->set_name("notice-" + titleKey);
  box->set_margin_start(12);
  box->set_margin_end(12);
  box->set_margin_bottom(12);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_top(16);
  row->set_margin_bottom(16);
  row->set_margin_start(16);
  row->set_margin_end(16);
  auto* icon = Gtk::make_managed<toolkit::Icon>(warning ? "warning" : "key", 24);
  icon->set_valign(Gtk::ALIGN_START);
  setTextColor(*icon, ink);
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto& title = wrapped(tr(titleKey), "title-small");
  setTextColor(title, ink);
  column->pack_start(title, Gtk::PACK_SHRINK);
  auto& body = wrapped(tr(bodyKey));
  setTextColor(body, ink);
  column->pack_start(body, Gtk::PACK_SHRINK);
  if (action != nullptr) {
    action->set_margin_top(6);
    action->set_halign(Gtk::ALIGN_START);
    column->pack_start(*action, Gtk::PACK_SHRINK);
  }
  row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  box->pack_start(*row, Gtk::PACK_EXPAND_WIDGET);
  return *box;
}

Gtk::Widget& contactButton() {
  auto* button = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::outlined, tr("contact_team"));
  button->set_name("contact-team");
  setTextColor(*button, Tint::of("on_error_container"));
  button->signal_clicked().connect([button] { engine::spawn(widgets::openContactTeam(*button, "keys"), "contactTeam"); });
  return *button;
}

std::vector<Gtk::Widget*> waitingWarnings(const e2ee::E2EEService& e2ee) {
  std::vector<Gtk::Widget*> out;
  if (e2ee.replaced) out.push_back(&notice("e2ee_replaced_title", "e2ee_replaced", true, &contactButton()));
  if (e2ee.bundleRefused) out.push_back(&notice("e2ee_unproven_title", "e2ee_unproven", true, &contactButton()));
  return out;
}

engine::Task<void> showInfo(Gtk::Widget& context, std::string title, std::string text, bool okButton) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return;
  toolkit::AlertDialogSpec<bool> spec;
  spec.title = title;
  spec.text = text;
  spec.actions = {{tr(okButton ? "ok" : "close"), true,
                   okButton ? toolkit::ButtonStyle::filled : toolkit::ButtonStyle::text, false, "dialog-close"}};
  co_await toolkit::showAlertDialog(*host, std::move(spec));
}

Gtk::Widget& infoSection(const std::string& sectionKey, const std::string& infoTitleKey,
                         const std::string& infoTextKey) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->pack_start(*Gtk::make_managed<widgets::SettingsSection>(tr(sectionKey)), Gtk::PACK_EXPAND_WIDGET);
  auto* info = Gtk::make_managed<toolkit::IconButton>("info_outline", tr(infoTitleKey));
  info->set_name("info-" + infoTextKey);
  info->set_margin_end(12);
  info->set_valign(Gtk::ALIGN_END);
  setTextColor(*info, Tint::of("primary"));
  info->signal_clicked().connect([info, infoTitleKey, infoTextKey] {
    engine::spawn(showInfo(*info, tr(infoTitleKey), tr(infoTextKey)), "info");
  });
  row->pack_start(*info, Gtk::PACK_SHRINK);
  return *row;
}

namespace {

struct Approval {
  state::AppState* state;
  e2ee::E2EEDevice device;
  Gtk::Widget* context;
  toolkit::TextField* field = nullptr;
  Gtk::Label* wrong = nullptr;
  toolkit::Button* approve = nullptr;
  toolkit::Button* decline = nullptr;
  toolkit::Button* later = nullptr;
  bool busy = false;
  std::shared_ptr<bool> open = std::make_shared<bool>(true);

  void refresh() {
    const bool parses = field != nullptr && crypto::parsePairCode(field->text().raw()).has_value();
    if (approve) approve->set_sensitive(!busy && parses);
    decline->set_sensitive(!busy);
    later->set_sensitive(!busy);
  }
};

engine::Task<void> runApproval(std::shared_ptr<Approval> a, toolkit::DialogScope<bool> scope) {
  a->wrong->hide();
  a->field->setError("");
  a->busy = true;
  a->refresh();
  std::exception_ptr failure;
  bool wrongCode = false;
  try {
    co_await a->state->approveDevice(a->device, a->field->text().raw());
  } catch (const e2ee::WrongPairCodeException&) {
    wrongCode = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*a->open) co_return;
  if (!wrongCode && !failure) {
    scope.close(false);
    co_return;
  }
  a->busy = false;
  if (wrongCode) {
    a->wrong->show();
    a->field->setError(" ");
  } else {
    showFailure(*a->context, failure);
  }
  a->refresh();
}

}  // namespace

engine::Task<void> approveDeviceDialog(Gtk::Widget& context, state::AppState& state, e2ee::E2EEDevice device) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return;
  auto a = std::make_shared<Approval>(Approval{&state, device, &context});
  const std::string name = deviceDisplayName(device);
  const bool tagged = device.pairTag.has_value();
  auto build = [a, name, tagged](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    content->pack_start(wrapped(tr(tagged ? "e2ee_approve_body" : "e2ee_approve_old_app", {{"name", name}})),
                        Gtk::PACK_SHRINK);
    if (tagged) {
      auto& label = wrapped(tr("e2ee_pair_code"));
      label.set_margin_top(16);
      content->pack_start(label, Gtk::PACK_SHRINK);
      a->field = Gtk::make_managed<toolkit::TextField>();
      a->field->set_name("approve-code");
      a->field->setHint("XXXX-XXXX-XXXX-XXXX");
      a->field->set_margin_top(6);
      content->pack_start(*a->field, Gtk::PACK_SHRINK);
      a->wrong = &wrapped(tr("e2ee_pair_wrong"), "body-small");
      a->wrong->set_name("approve-wrong");
      a->wrong->set_margin_top(4);
      a->wrong->set_no_show_all(true);
      setTextColor(*a->wrong, Tint::of("error"));
      content->pack_start(*a->wrong, Gtk::PACK_SHRINK);
    }
    a->decline = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("e2ee_decline"), "close");
    a->decline->set_name("approve-decline");
    a->decline->signal_clicked().connect([scope] { scope.close(true); });
    a->later = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, tr("update_later"), "schedule");
    a->later->set_name("approve-later");
    a->later->signal_clicked().connect([scope] { scope.dismiss(); });
    std::vector<Gtk::Widget*> actions{a->decline, a->later};
    if (tagged) {
      a->approve = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, tr("e2ee_approve"), "check");
      a->approve->set_name("approve-approve");
      a->approve->signal_clicked().connect([a, scope] { engine::spawn(runApproval(a, scope), "approve"); });
      a->field->entry().signal_changed().connect([a] {
        if (a->busy) return;
        a->wrong->hide();
        a->field->setError("");
        a->refresh();
      });
      a->field->entry().signal_activate().connect([a, scope] {
        if (!a->busy && crypto::parsePairCode(a->field->text().raw())) engine::spawn(runApproval(a, scope), "approve");
      });
      actions.push_back(a->approve);
    }
    a->refresh();
    auto& body = toolkit::detail::alertBody("", tr("e2ee_approve_title"), "", content, actions);
    body.set_size_request(360, -1);
    return body;
  };
  const std::optional<bool> answer = co_await toolkit::showDialog<bool>(*host, build);
  *a->open = false;
  if (answer.value_or(false)) co_await state.revokeDevice(std::move(device));
}

}  // namespace interim

}  // namespace zunt::screens

namespace zunt::screens {

PageObserver::PageObserver(state::AppState& state, Gtk::Widget& page, std::function<void()> refresh)
    : page_(page), refresh_(std::move(refresh)) {
  state.addObserver([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || pending_) return;
    pending_ = true;
    Glib::signal_idle().connect_once([this, alive] {
      if (alive.expired()) return;
      pending_ = false;
      refresh_();
    });
  });
}

PageObserver::~PageObserver() {
  alive_.reset();
  if (tick_ != 0) gtk_widget_remove_tick_callback(page_.gobj(), tick_);
}

void PageObserver::afterFirstFrame(std::function<void()> run) {
  firstFrame_ = std::move(run);
  tick_ = gtk_widget_add_tick_callback(
      page_.gobj(),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* self = static_cast<PageObserver*>(data);
        self->tick_ = 0;
        if (self->firstFrame_) self->firstFrame_();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Gives its child at most maxWidth, centred.
class CentredColumn::Limit : public Gtk::Bin {
 public:
  explicit Limit(int maxWidth) : maxWidth_(maxWidth) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) {
      child->get_preferred_width(minimum, natural);
      natural = std::max(minimum, std::min(natural, maxWidth_));
      minimum = std::min(minimum, maxWidth_);
    }
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    minimum = natural = 0;
    if (const Gtk::Widget* child = get_child()) child->get_preferred_height_for_width(std::min(width, maxWidth_), minimum, natural);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    get_preferred_height_for_width_vfunc(maxWidth_, minimum, natural);
  }
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    if (Gtk::Widget* child = get_child()) {
      const int width = std::min(allocation.get_width(), maxWidth_);
      Gtk::Allocation inner(allocation.get_x() + (allocation.get_width() - width) / 2, allocation.get_y(), width,
                            allocation.get_height());
      child->size_allocate(inner);
    }
  }

 private:
  int maxWidth_;
};

CentredColumn::CentredColumn(int maxWidth, int spacing)
    : limit_(std::make_unique<Limit>(maxWidth)), column_(Gtk::ORIENTATION_VERTICAL, spacing) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  limit_->add(column_);
  add(*limit_);
  column_.set_margin_start(16);
  column_.set_margin_end(16);
  column_.set_margin_top(24);
  column_.set_margin_bottom(24);
}

CentredColumn::~CentredColumn() = default;

void CentredColumn::clear(Gtk::Widget* keep) {
  for (Gtk::Widget* child : column_.get_children()) {
    if (child == keep) continue;
    // Deleting a widget takes it out of its container; the column makes only managed children.
    if (child->is_managed_()) {
      delete child;
    } else {
      column_.remove(*child);
    }
  }
}

}  // namespace zunt::screens

namespace zunt::screens::interim {

namespace {

bool validLockCode(const std::string& code) {
  if (code.size() < 4 || code.size() > 12) return false;
  return code.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

engine::Task<void> ensureLockCode(Gtk::Widget& context, state::AppState& state) {
  if (state.lockVerifier) co_return;
  const std::optional<std::string> code =
      co_await askPassword(context, tr("lock_code_create_title"), tr("lock_code_create_desc"), tr("ok"));
  if (!code) co_return;
  if (!validLockCode(*code)) {
    showMessage(context, tr("lock_code_invalid"));
    co_return;
  }
  co_await runAction(context, state.setLockCode(*code));
}

engine::Task<bool> confirmSensitive(Gtk::Widget& context, state::AppState& state) {
  if (!state.lockVerifier) {
    co_await ensureLockCode(context, state);
    co_return state.lockVerifier.has_value();
  }
  const std::optional<std::string> code = co_await askPassword(context, tr("lock_code_title"), "", tr("ok"));
  if (!code) co_return false;
  const std::optional<bool> right = co_await runAction(context, state.checkLockCode(*code));
  if (right && !*right) showMessage(context, tr("lock_code_wrong"));
  co_return right.value_or(false);
}

}  // namespace zunt::screens::interim
