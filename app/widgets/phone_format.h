// Hands-free phone numbers, always written in international form: "+", the country code, a space
// and the national digits in groups. The format, its length check, the formatter of a phone entry
// and the dialog that explains why the number is asked.
#pragma once

#include <string>
#include <string_view>

#include "engine/task.h"

namespace Gtk {
class Entry;
class Widget;
}  // namespace Gtk

namespace zunt::widgets {

// The written form of what was typed; text that starts with neither "+" nor "00" comes back as its
// bare digits.
std::string formatPhoneNumber(std::string_view text);
// Whether the formatted number has an acceptable length; empty is valid (the number is optional).
bool isValidPhoneNumber(std::string_view text);

// One edit of a phone entry: the text before it, the text after it and the caret after it (in
// characters). The result goes into the entry with the caret at its end.
std::string formatPhoneEdit(std::string_view before, std::string_view after, int caret);

// Formats a phone entry while the user types: only digits, "+" and blanks get in, and every change
// is re-written at once with the caret at the end. Lives as long as the entry.
void attachPhoneNumberFormatter(Gtk::Entry& entry);

// Explains why a hands-free number is asked; `withHiddenSwitch` adds the hidden-number part.
// Completes when the dialog is closed.
engine::Task<void> showHandsfreeInfo(Gtk::Widget& context, bool withHiddenSwitch = true);

}  // namespace zunt::widgets
