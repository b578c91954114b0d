// Text lookup: the text of a key in a language, with its "{name}" placeholders filled.
//
// There is no view context on the desktop: tr() and colon() speak the language the root view
// shows, the application state's `locale`, which the state mirrors in api::appLanguage().
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "l10n/text_table.h"

namespace zunt::l10n {

// A placeholder's name (without braces) and the text that replaces it.
struct TrValue {
  std::string_view name;
  std::string_view value;
};

// The values of one lookup: tr("key", {{"name", name}, {"n", count}}). Views only: the caller's
// strings must outlive the call, which temporaries of the calling expression do.
class TrValues {
 public:
  TrValues() = default;
  TrValues(std::initializer_list<TrValue> values) : values_(values.begin(), values.size()) {}
  TrValues(std::span<const TrValue> values) : values_(values) {}

  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }
  bool empty() const { return values_.empty(); }

 private:
  std::span<const TrValue> values_;
};

// The text of the key in the application's language.
std::string tr(std::string_view key, TrValues values = {});
// The text of the key in the given language: its table, else French, else the key itself.
std::string trLang(std::string_view language, std::string_view key, TrValues values = {});
// The same over other tables (tests).
std::string trIn(const TextTables& tables, std::string_view language, std::string_view key, TrValues values = {});

// The separator between a label and its value: French puts a no-break space before the colon.
std::string_view colon();
std::string_view colonIn(std::string_view language);

}  // namespace zunt::l10n
