/*
 * Supplies the shared parts of the security pages: page set-up, text and code fields, an error
 * line, a button with a busy state and a dialog with fields. Widgets come back as managed
 * references, so the container they are packed into owns them. Visibility is handled with care
 * throughout, because a page's show_all would otherwise reveal lines meant to stay hidden. Both
 * fixedWidth and showFieldDialog rely on FixedWidth to have wrapped text measured at its real
 * width.
 */
#include "screens/security_views.h"

#include "screens/e2ee_views.h"
#include "toolkit/navigator.h"
#include "widgets/dialogs.h"

namespace zunt::screens {

namespace {

// Reports the same minimum and natural width, so long text in it wraps instead of widening the
// parent.
class FixedWidth : public Gtk::Box {
 public:
  explicit FixedWidth(int width) : width_(width) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = width_; }
  // A scroller asks its child's height without a width: answer the one at the width it will get,
  // so that wrapped texts are not measured on one line.
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_height_for_width_vfunc(width_, minimum, natural);
  }

 private:
  int width_;
};

}  // namespace

Gtk::Widget& fixedWidth(Gtk::Widget& child, int width) {
  auto* box = Gtk::make_managed<FixedWidth>(width);
  box->pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  return *box;
}

void popOnBack(widgets::SettingsScaffold& page) {
  page.bar().setBack(
      [&page] {
        // The navigator is looked up on the click, as the page may not be inside one yet when this
        // is set. Without one, nothing happens.
        if (auto* navigator = toolkit::Navigator::of(page)) navigator->pop();
      },
      widgets::backTooltip());
}

// The order matters: show_all does nothing on a widget already marked no-show-all, so the children
// must be shown first. After that, a parent's show_all no longer changes the visibility chosen
// here.
void ownVisibility(Gtk::Widget& widget, bool visible) {
  widget.show_all();
  widget.set_no_show_all(true);
  widget.set_visible(visible);
}

void setUpPage(widgets::SettingsScaffold& page, Gtk::Widget& content, Gtk::Box& column) {
  popOnBack(page);
  page.pack_start(content, Gtk::PACK_EXPAND_WIDGET);
  column.set_margin_start(0);
  column.set_margin_end(0);
  column.set_margin_top(4);
  page.get_style_context()->add_class("m3-root");
}

std::string trimmedText(const Glib::ustring& text) {
  const std::string raw = text.raw();
  const auto first = raw.find_first_not_of(" \t\r\n");
  // Blank text has no first character to keep, and the arithmetic below needs one.
  if (first == std::string::npos) return "";
  // For "  a b \n" the first kept byte is 2 and the last is 4, giving a length of 3 and "a b".
  // Working on bytes is sound because the four blanks are ASCII and never occur inside a longer
  // UTF-8 character.
  return raw.substr(first, raw.find_last_not_of(" \t\r\n") - first + 1);
}

// Starts hidden and stays so through a page's show_all; setError is what reveals it.
Gtk::Label& errorLine(const std::string& name) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_no_show_all(true);
  styled(*label, "body-small");
  setTextColor(*label, Tint::of("error"));
  return *label;
}

// Empty text hides the line, so callers clear an error by passing "".
void setError(Gtk::Label& line, const std::string& text) {
  if (line.get_text() != text) line.set_text(text);
  line.set_visible(!text.empty());
}

toolkit::TextField& codeField(const std::string& name, const Glib::ustring& label) {
  auto* field = Gtk::make_managed<toolkit::TextField>(label);
  field->set_name(name);
  Gtk::Entry& entry = field->entry();
  // Only a hint to input methods such as on-screen keyboards. Other characters can still be
  // entered, so the caller must check the text.
  entry.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  entry.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  entry.get_accessible()->set_name(label);
  return *field;
}

BusyButton::BusyButton(toolkit::ButtonStyle style, const Glib::ustring& label)
    : toolkit::Button(style, label), label_(label) {
  get_accessible()->set_name(label);
}

void BusyButton::setBusy(bool busy) {
  // Repeated calls with the same value leave the children alone.
  if (busy == busy_) return;
  busy_ = busy;
  // The indicator takes the label's place; the button keeps its size and its spoken name.
  auto* box = dynamic_cast<Gtk::Box*>(get_child());
  if (box == nullptr) return;
  for (Gtk::Widget* child : box->get_children()) {
    if (child != &spinner_) child->set_visible(!busy);
  }
  if (busy) {
    // Packed on first use and then kept, hidden between busy spells, so it is never added twice.
    if (spinner_.get_parent() == nullptr) box->pack_start(spinner_, Gtk::PACK_SHRINK);
    spinner_.setValue(std::nullopt);
    spinner_.show();
  } else {
    spinner_.hide();
  }
  get_accessible()->set_name(label_);
}

// The dialog description is taken by value because a coroutine can outlive its caller's
// temporaries, and the builder keeps a copy of its own. The context is only referenced, so it must
// stay alive until the task ends. No overlay host gives no answer instead of false.
engine::Task<std::optional<bool>> showFieldDialog(Gtk::Widget& context, FieldDialog dialog) {
  toolkit::OverlayHost* host = widgets::overlayHostOf(context);
  if (host == nullptr) co_return std::nullopt;
  toolkit::DialogOptions options;
  options.dismissible = dialog.dismissible;
  options.focus = dialog.focus;
  options.owner = &context;
  co_return co_await toolkit::showDialog<bool>(
      *host,
      [dialog](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
        std::vector<Gtk::Widget*> actions = dialog.actions ? dialog.actions(scope) : std::vector<Gtk::Widget*>{};
        // The text goes with the content, measured at the dialog's width.
        auto* middle = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
        if (!dialog.text.empty()) {
          auto* text = Gtk::make_managed<Gtk::Label>(dialog.text);
          text->get_style_context()->add_class("supporting");
          text->get_style_context()->add_class("body-medium");
          text->set_line_wrap(true);
          text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
          text->set_xalign(0);
          middle->pack_start(*text, Gtk::PACK_SHRINK);
        }
        if (dialog.content != nullptr) middle->pack_start(*dialog.content, Gtk::PACK_SHRINK);
        Gtk::Widget& content = fixedWidth(*middle, dialog.width - 48);
        // The text argument is empty because the label is already in the content box; passing it
        // here would show it twice.
        Gtk::Widget& body = toolkit::detail::alertBody(dialog.icon, dialog.title, "", &content, actions);
        // Without an icon the first child would be some other part of the layout and be coloured
        // by mistake.
        if (dialog.errorIcon && !dialog.icon.empty()) {
          // The icon leads the layout.
          const auto children = static_cast<Gtk::Box&>(body).get_children();
          if (!children.empty()) setTextColor(*children.front(), Tint::of("error"));
        }
        // The surface adds 24 px on each side.
        return fixedWidth(body, dialog.width - 48);
      },
      options);
}

}  // namespace zunt::screens
