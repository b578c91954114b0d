/*
 * Builds the widgets and dialogs that show, copy, confirm and enter encryption codes, next to the
 * plain rules they rest on. A recovery key goes from showRecoveryKey into a dialog whose done
 * button stays off until recoveryKeyConfirmed accepts the typed group. Its copy button leads to
 * copyRecoveryKey, which shares one CopiedKey record with the clipboard callbacks, the timer and
 * clearCopiedRecoveryKey; a generation number tells successive copies apart. The dialogs are
 * coroutines that need an overlay host for the given widget and end at once without one.
 */
#include "screens/e2ee_screen.h"

#include <pangomm/attrlist.h>
#include <qrencode.h>

#include <algorithm>
#include <memory>

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/scrolledwindow.h>

#include "crypto/codes.h"
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "toolkit/dialog.h"
#include "toolkit/icon.h"
#include "toolkit/text_field.h"
#include "widgets/dialogs.h"
#include "widgets/paint.h"
#include "widgets/settings_kit.h"
#include "widgets/stand_ins.h"

namespace zunt::screens {

namespace {

constexpr double kQrRadius = 12;

// Returns a view into the caller's text, valid only as long as that text lives; blank text gives
// an empty view. The blanks are listed by hand, so the result does not depend on the locale.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

Pango::AttrList codeAttributes(int pixels) {
  Pango::AttrList list;
  auto family = Pango::Attribute::create_attr_family("monospace");
  auto weight = Pango::Attribute::create_attr_weight(Pango::Weight(600));
  // Pango counts in units of 1/1024, so 24 pixels are passed as 24576. An absolute size is not
  // scaled by the font resolution.
  auto size = Pango::Attribute::create_attr_size_absolute(pixels * PANGO_SCALE);
  auto spacing = Pango::Attribute::create_attr_letter_spacing(PANGO_SCALE);
  list.insert(family);
  list.insert(weight);
  list.insert(size);
  list.insert(spacing);
  return list;
}

}  // namespace

// Compares only the part after the last dash. For "ZNT2-ABCD-EFGH" and " efgh " the group is
// "EFGH", the typed text is trimmed to "efgh" and raised letter by letter. Only the typed side is
// raised, so the key itself must be in capitals to match.
bool recoveryKeyConfirmed(std::string_view key, std::string_view typed) {
  const std::size_t dash = key.rfind('-');
  const std::string_view group = dash == std::string_view::npos ? key : key.substr(dash + 1);
  const std::string_view text = trimmed(typed);
  // A key that is empty or ends in a dash has an empty group. Without the first test, an empty
  // field would match it and confirm the key.
  if (group.empty() || text.size() != group.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Raises only ASCII letters; other bytes must match as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != group[i]) return false;
  }
  return true;
}

// The limit is inclusive: a side of 180 takes 24 and 12, one of 179 takes 22 and 8.
PairCodeMetrics pairCodeMetrics(double side) { return side >= 180 ? PairCodeMetrics{24, 12} : PairCodeMetrics{22, 8}; }

// The cap takes over from a window width of 488. Below 128 the result is negative, which no label
// fits, so the buttons end up in a column.
int approvalAvailableWidth(int windowWidth) { return std::min(windowWidth - 80 - 48, 360); }

// Tries equal shares first, then the labels' own widths, then gives up the row. Labels of 60, 70
// and 80 need 240 for equal shares and 210 for their own widths: a window of 368 leaves 240 and
// gives equal shares, one of 350 leaves 222 and gives a row of unequal buttons, and one of 330
// leaves 202 and gives a column.
ApprovalLayout approvalLayout(const std::vector<int>& labelWidths, int windowWidth) {
  // max_element returns the end iterator for an empty list, which must not be dereferenced below.
  if (labelWidths.empty()) return {true, true};
  const int available = approvalAvailableWidth(windowWidth);
  const int widest = *std::max_element(labelWidths.begin(), labelWidths.end());
  int sum = 0;
  for (const int w : labelWidths) sum += w;
  const bool equal = widest * static_cast<int>(labelWidths.size()) <= available;
  return {equal || sum <= available, equal};
}

QrBox::QrBox(const std::string& text, int side, int margin) : side_(side), margin_(margin) {
  // The encoder's result is freed when the constructor ends, so the modules are copied into dark_.
  // Version 0 lets libqrencode choose the smallest symbol that holds the text.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (code) {
    width_ = static_cast<unsigned>(code->width);
    dark_.resize(static_cast<std::size_t>(width_) * width_);
    // libqrencode stores one byte per module, and only its lowest bit says dark; the other bits
    // describe the module's role and must be masked off.
    for (std::size_t i = 0; i < dark_.size(); ++i) dark_[i] = code->data[i] & 1;
  }
  // The margin is added on both sides: a side of 180 with a margin of 10 requests 200 pixels.
  set_size_request(side + 2 * margin, side + 2 * margin);
  set_halign(Gtk::ALIGN_CENTER);
}

bool QrBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double box = side_ + 2 * margin_;
  cr->set_source_rgb(1, 1, 1);
  widgets::roundedRectPath(cr, 0, 0, box, box, kQrRadius);
  cr->fill();
  // A text that could not be encoded leaves just the white box. Returning here also keeps the
  // division by width_ below from dividing by zero.
  if (width_ == 0) return true;
  // Whole pixels per module keep the edges sharp for cameras; what is left centres the code.
  const int module = std::max(1, side_ / static_cast<int>(width_));
  // With a side of 180 and 29 modules, each module takes 6 pixels and the code 174. The 6 left
  // over are halved, so with a margin of 10 the code starts at 13.
  const double origin = margin_ + (side_ - module * static_cast<int>(width_)) / 2.0;
  cr->set_source_rgb(0, 0, 0);
  for (unsigned y = 0; y < width_; ++y)
    for (unsigned x = 0; x < width_; ++x)
      if (dark_[static_cast<std::size_t>(y) * width_ + x]) cr->rectangle(origin + x * module, origin + y * module, module, module);
  // The dark modules are gathered into one path and filled together.
  cr->fill();
  return true;
}

PairCodeView::PairCodeView(const std::string& code, std::optional<std::string> captionKey, int side)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), metrics_(pairCodeMetrics(side)), qr_(crypto::pairQr(code), side) {
  set_name("pair-code-view");
  set_halign(Gtk::ALIGN_CENTER);
  // Without a key the caption label stays out of the box, so it takes no space above the QR code.
  if (captionKey) {
    caption_.set_text(l10n::tr(*captionKey));
    caption_.set_justify(Gtk::JUSTIFY_CENTER);
    caption_.set_line_wrap(true);
    caption_.set_margin_bottom(16);
    pack_start(caption_, Gtk::PACK_SHRINK);
  }
  pack_start(qr_, Gtk::PACK_SHRINK);
  code_.set_text(code);
  code_.set_selectable(true);
  // Taking the focus would select the whole code as the window opens.
  code_.set_can_focus(false);
  Pango::AttrList attributes = codeAttributes(metrics_.codeSize);
  code_.set_attributes(attributes);
  code_.set_margin_top(metrics_.gap);
  code_.set_name("pair-code-text");
  pack_start(code_, Gtk::PACK_SHRINK);
  private_.set_text(l10n::tr("e2ee_pair_private"));
  private_.set_justify(Gtk::JUSTIFY_CENTER);
  private_.set_line_wrap(true);
  private_.set_max_width_chars(40);
  private_.set_margin_top(8);
  private_.set_margin_bottom(8);
  private_.get_style_context()->add_class("body-small");
  pack_start(private_, Gtk::PACK_SHRINK);
  show_all_children();
}

namespace {

// The returned label is managed: the container it is packed into owns it. The width limit in
// characters keeps a long translation from widening the dialog, and words too long for a line are
// broken.
Gtk::Label& wrappedLabel(const Glib::ustring& text, const char* typeClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->get_style_context()->add_class(typeClass);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_max_width_chars(44);
  return *label;
}

// The recovery key this client put on the clipboard, while the clipboard still holds it: GTK
// tells the owner when something else is copied, and then it is forgotten.
struct CopiedKey {
  std::string text;
  // Goes up by one with each copy, so that a callback or a timer can tell whether it still belongs
  // to the latest one.
  std::uint64_t generation = 0;
  bool owned = false;
};

CopiedKey& copiedKey() {
  // Never destroyed, so a clipboard callback that runs while the program exits still finds the
  // record.
  static auto* copied = new CopiedKey;
  return *copied;
}

// Offers the key as clipboard text that GTK fetches through a callback when something pastes. The
// callback reads the shared record, so wiping that record also ends what can be pasted.
void copyRecoveryKey(engine::Clock& clock, const std::string& key) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  CopiedKey& copied = copiedKey();
  // Replacing our own copy tells the previous one it lost the clipboard: mark ours afterwards.
  gtk_clipboard_set_with_data(
      clipboard, targets, static_cast<guint>(count),
      +[](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        gtk_selection_data_set_text(data, copiedKey().text.c_str(), static_cast<gint>(copiedKey().text.size()));
      },
      +[](GtkClipboard*, gpointer generation) {
        CopiedKey& held = copiedKey();
        // If a key is copied twice, the first copy's callback arrives with 1 while the record
        // already holds 2, so it leaves the new copy's flag alone.
        if (held.generation == GPOINTER_TO_SIZE(generation)) held.owned = false;
      },
      GSIZE_TO_POINTER(++copied.generation));
  gtk_target_table_free(targets, count);
  copied.text = key;
  copied.owned = true;
  const std::uint64_t generation = copied.generation;
  // Cleared after a minute, unless something else was copied since.
  engine::spawn(
      [](engine::Clock& c, std::uint64_t mine) -> engine::Task<void> {
        // The clock and the generation come in as parameters, not captures: the lambda object is
        // gone after this statement, while parameters live in the coroutine's frame. The clock is
        // held by reference and must outlast the wait.
        co_await c.sleep(kRecoveryKeyClipboardTime);
        // A key copied at 0 s and again at 40 s is cleared at 100 s: at 60 s the first timer finds
        // a newer generation and does nothing. If another program took the clipboard meanwhile,
        // the generation still matches, but owned is false, so only the stored text is wiped.
        if (copiedKey().generation == mine) clearCopiedRecoveryKey();
      }(clock, generation),
      "recovery key clipboard");
}

}  // namespace

void copyRecoveryKeyText(engine::Clock& clock, const std::string& key) { copyRecoveryKey(clock, key); }

void clearCopiedRecoveryKey() {
  CopiedKey& copied = copiedKey();
  // Clears the clipboard only while it is ours; otherwise this would erase what the user copied
  // from elsewhere.
  if (copied.owned) gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  copied.owned = false;
  // The text is a secret: nothing keeps it once the clipboard is given up.
  std::fill(copied.text.begin(), copied.text.end(), '\0');
  copied.text.clear();
}

void capitaliseTyping(Gtk::Entry& entry) {
  entry.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_CHARS | Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  // insert_text below emits the same signal again from inside the handler. The guard lets that
  // nested call through to the normal insertion.
  auto guard = std::make_shared<bool>(false);
  entry.signal_insert_text().connect(
      [&entry, guard](const Glib::ustring& text, int* position) {
        // Typing only: a pasted text (a scanned QR text) stays as it is.
        if (*guard || text.size() != 1) return;
        const Glib::ustring upper = text.uppercase();
        if (upper == text) return;
        // Stops the lower-case letter from being inserted as well. This works because the handler
        // is connected to run before the default one, by the final `false`.
        entry.signal_insert_text().emission_stop();
        *guard = true;
        // The length is in bytes, unlike size() above, which counts characters. The call moves the
        // position past the inserted text, so the caret ends up behind the letter.
        entry.insert_text(upper, static_cast<int>(upper.bytes()), *position);
        *guard = false;
      },
      false);
}

// Takes the key by value, because the coroutine goes on after the caller's expression has ended.
engine::Task<bool> showRecoveryKey(Gtk::Widget& context, std::string key) {
  toolkit::OverlayHost* host = widgets::overlayHostOf(context);
  if (host == nullptr) co_return false;
  engine::Clock& clock = host->clock();
  const auto build = [key, &clock](toolkit::DialogScope<bool> scope) -> Gtk::Widget& {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    column->pack_start(wrappedLabel(l10n::tr("e2ee_recovery_intro"), "body-medium"), Gtk::PACK_SHRINK);
    auto* keyLabel = Gtk::make_managed<Gtk::Label>(key);
    keyLabel->set_name("recovery-key-text");
    keyLabel->set_selectable(true);
    keyLabel->set_can_focus(false);
    keyLabel->set_line_wrap(true);
    keyLabel->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    keyLabel->set_xalign(0);
    keyLabel->set_margin_top(16);
    Pango::AttrList attributes = codeAttributes(18);
    keyLabel->set_attributes(attributes);
    keyLabel->get_style_context()->add_class("recovery-key");
    column->pack_start(*keyLabel, Gtk::PACK_SHRINK);
    auto* copy = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::text, l10n::tr("e2ee_recovery_copy"),
                                                    "content_copy");
    copy->set_name("recovery-key-copy");
    copy->set_halign(Gtk::ALIGN_START);
    // The button keeps its own copy of the key but only a reference to the host's clock.
    copy->signal_clicked().connect([key, &clock] { copyRecoveryKey(clock, key); });
    column->pack_start(*copy, Gtk::PACK_SHRINK);
    Gtk::Label& confirm = wrappedLabel(l10n::tr("e2ee_recovery_confirm"), "body-medium");
    confirm.set_margin_top(8);
    column->pack_start(confirm, Gtk::PACK_SHRINK);
    auto* field = Gtk::make_managed<toolkit::TextField>();
    field->set_name("recovery-key-field");
    field->setHint("XXXX");
    field->set_margin_top(8);
    capitaliseTyping(field->entry());
    column->pack_start(*field, Gtk::PACK_SHRINK);
    auto* done = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, l10n::tr("e2ee_recovery_done"));
    done->set_name("recovery-key-done");
    done->set_sensitive(false);
    done->signal_clicked().connect([scope] { scope.close(true); });
    // Evaluated again at each change, so the button goes off again when a confirmed group is
    // edited.
    field->entry().signal_changed().connect(
        [field, done, key] { done->set_sensitive(recoveryKeyConfirmed(key, field->text().raw())); });
    return toolkit::detail::alertBody({}, l10n::tr("e2ee_recovery_title"), {}, column, {done});
  };
  toolkit::DialogOptions options;
  options.dismissible = false;
  options.owner = &context;
  const std::optional<bool> typedBack = co_await toolkit::showDialog<bool>(*host, build, options);
  co_return typedBack.value_or(false);
}

engine::Task<std::optional<bool>> enterRecoveryKey(Gtk::Widget& context, Glib::RefPtr<Gtk::EntryBuffer> input) {
  toolkit::OverlayHost* host = widgets::overlayHostOf(context);
  if (host == nullptr) co_return std::nullopt;
  // Created only once a host is found: a managed widget that never reaches a container has no
  // owner to delete it.
  auto* field = Gtk::make_managed<toolkit::TextField>();
  field->set_name("recovery-entry-field");
  // The entry writes straight into the caller's buffer, which the caller can still read after the
  // dialog and its field are gone.
  field->entry().set_buffer(input);
  field->setHint("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX");
  field->entry().set_width_chars(40);
  capitaliseTyping(field->entry());
  toolkit::AlertDialogSpec<bool> spec;
  spec.title = l10n::tr("e2ee_recovery_enter");
  spec.content = field;
  spec.actions = {
      {l10n::tr("cancel"), false, toolkit::ButtonStyle::text, false, "recovery-entry-cancel"},
      {l10n::tr("ok"), true, toolkit::ButtonStyle::filled, false, "recovery-entry-ok"},
  };
  spec.options.focus = &field->entry();
  spec.options.owner = &context;
  co_return co_await toolkit::showAlertDialog<bool>(*host, std::move(spec));
}

// Keeps the untranslated title key, so a notice can be recognised whatever the language; the
// widget name is built from it too.
Notice::Notice(const std::string& titleKey, const std::string& bodyKey, bool warning, Gtk::Widget* action)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), titleKey_(titleKey) {
  set_name("notice-" + titleKey);
  get_style_context()->add_class("e2ee-notice");
  get_style_context()->add_class(warning ? "warning" : "info");
  set_margin_start(12);
  set_margin_end(12);
  set_margin_bottom(12);
  auto* icon = Gtk::make_managed<toolkit::Icon>(warning ? "warning_amber" : "key", 24);
  icon->set_valign(Gtk::ALIGN_START);
  pack_start(*icon, Gtk::PACK_SHRINK);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  Gtk::Label& title = wrappedLabel(l10n::tr(titleKey), "body-large");
  title.get_style_context()->add_class("notice-title");
  column->pack_start(title, Gtk::PACK_SHRINK);
  Gtk::Label& body = wrappedLabel(l10n::tr(bodyKey), "body-medium");
  body.set_margin_top(6);
  column->pack_start(body, Gtk::PACK_SHRINK);
  // The notice sets the action's margin and alignment itself and takes it into its column; null
  // simply leaves the column at title and body.
  if (action != nullptr) {
    action->set_margin_top(12);
    action->set_halign(Gtk::ALIGN_START);
    column->pack_start(*action, Gtk::PACK_SHRINK);
  }
  pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

ContactButton::ContactButton() : toolkit::Button(toolkit::ButtonStyle::outlined, l10n::tr("contact_team")) {
  set_name("contact-team");
  get_style_context()->add_class("e2ee-contact");
  // Opening the form is a coroutine, so the click starts it as a task and returns at once.
  signal_clicked().connect([this] { engine::spawn(widgets::openContactTeam(*this, "keys"), "contact team"); });
}

InfoSection::InfoSection(const std::string& sectionKey, const std::string& infoTitleKey,
                         const std::string& infoTextKey)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  auto* section = Gtk::make_managed<widgets::SettingsSection>(l10n::tr(sectionKey));
  pack_start(*section, Gtk::PACK_EXPAND_WIDGET);
  auto* info = Gtk::make_managed<toolkit::IconButton>("info_outline", l10n::tr(infoTitleKey));
  info->set_name("info-" + infoTextKey);
  info->get_style_context()->add_class("e2ee-info");
  info->set_margin_end(12);
  info->set_valign(Gtk::ALIGN_CENTER);
  // The keys are captured by value, since the constructor's references are no longer valid when
  // the click comes. The host is also looked up only then, because the section is not in a window
  // yet while it is being built.
  info->signal_clicked().connect([this, infoTitleKey, infoTextKey] {
    toolkit::OverlayHost* host = widgets::overlayHostOf(*this);
    if (host == nullptr) return;
    toolkit::AlertDialogSpec<bool> spec;
    spec.title = l10n::tr(infoTitleKey);
    spec.text = l10n::tr(infoTextKey);
    spec.actions = {{l10n::tr("close"), true, toolkit::ButtonStyle::text, false, "info-close"}};
    spec.options.owner = this;
    // The spec is moved into the coroutine's parameter, so it outlives this handler while the
    // dialog is open.
    engine::spawn(
        [](toolkit::OverlayHost& h, toolkit::AlertDialogSpec<bool> sp) -> engine::Task<void> {
          co_await toolkit::showAlertDialog<bool>(h, std::move(sp));
        }(*host, std::move(spec)),
        "information");
  });
  info_ = info;
  pack_start(*info, Gtk::PACK_SHRINK);
  show_all_children();
}

// The two flags are independent, so the result holds none, one or both notices. Each call builds
// new managed widgets, which the caller has to pack for them to have an owner.
std::vector<Notice*> waitingWarnings(const e2ee::E2EEService& e2ee) {
  std::vector<Notice*> notices;
  if (e2ee.replaced) {
    notices.push_back(Gtk::make_managed<Notice>("e2ee_replaced_title", "e2ee_replaced", true,
                                                Gtk::make_managed<ContactButton>()));
  }
  if (e2ee.bundleRefused) {
    notices.push_back(Gtk::make_managed<Notice>("e2ee_unproven_title", "e2ee_unproven", true,
                                                Gtk::make_managed<ContactButton>()));
  }
  return notices;
}

}  // namespace zunt::screens
