// The phone entry's formatter and the hands-free explanation (the text rules are in
// phone_format.cc, without a display).
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "l10n/tr.h"
#include "toolkit/dialog.h"
#include "widgets/dialogs.h"
#include "widgets/phone_format.h"

namespace zunt::widgets {

void attachPhoneNumberFormatter(Gtk::Entry& entry) {
  struct Formatter {
    std::string previous;
    bool busy = false;
  };
  auto formatter = std::make_shared<Formatter>();
  formatter->previous = entry.get_text();
  // Only digits, "+" and blanks get in; what else a paste holds is dropped, the digits kept.
  entry.signal_insert_text().connect(
      [&entry](const Glib::ustring& text, int* position) {
        Glib::ustring kept;
        for (gunichar c : text) {
          if ((c >= '0' && c <= '9') || c == '+' || c == ' ') kept += c;
        }
        if (kept == text) return;
        entry.signal_insert_text().emission_stop();
        if (!kept.empty()) entry.insert_text(kept, static_cast<int>(kept.bytes()), *position);
      },
      false);
  entry.signal_changed().connect([&entry, formatter] {
    if (formatter->busy) return;
    const std::string now = entry.get_text();
    const std::string formatted = formatPhoneEdit(formatter->previous, now, entry.get_position());
    formatter->previous = formatted;
    if (formatted == now) {
      entry.set_position(-1);
      return;
    }
    formatter->busy = true;
    entry.set_text(formatted);
    formatter->busy = false;
    entry.set_position(-1);
    // GTK places the caret of the edit itself once this handler returns: at the end again after it.
    Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(entry, &Gtk::Editable::set_position), -1));
  });
}

engine::Task<void> showHandsfreeInfo(Gtk::Widget& context, bool withHiddenSwitch) {
  toolkit::OverlayHost* host = overlayHostOf(context);
  if (host == nullptr) co_return;
  std::string text = l10n::tr("handsfree_phone_help");
  if (withHiddenSwitch) {
    text += "\n\n" + l10n::tr("handsfree_hidden") + std::string(l10n::colon()) + l10n::tr("handsfree_hidden_desc");
  }
  toolkit::AlertDialogSpec<bool> spec;
  spec.icon = "directions_car_outlined";
  spec.title = l10n::tr("handsfree_why_title");
  spec.text = text;
  spec.actions = {{.label = l10n::tr("ok"), .value = true, .name = "handsfree-ok"}};
  co_await toolkit::showAlertDialog<bool>(*host, std::move(spec));
}

}  // namespace zunt::widgets
