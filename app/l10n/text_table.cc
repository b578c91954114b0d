/*
 * Finds a text by language, then by key. The views returned point into the tables, which must
 * outlive them.
 */
#include "l10n/text_table.h"

#include <algorithm>
#include <stdexcept>

namespace zunt::l10n {

std::optional<std::string_view> LanguageTable::find(std::string_view key) const {
  // Gives the first key not below `key`, possibly a larger one, hence the equality check after it.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const TextEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  return it->text;
}

// Keeps a pointer into the caller's span, so TextTables::french needs no check later.
TextTables::TextTables(std::span<const LanguageTable> tables) : tables_(tables), french_(nullptr) {
  for (const auto& table : tables_) {
    if (table.code == "fr") french_ = &table;
  }
  if (!french_) throw std::invalid_argument("text tables without the French table");
}

const LanguageTable* TextTables::language(std::string_view code) const {
  for (const auto& table : tables_) {
    if (table.code == code) return &table;
  }
  return nullptr;
}

// Built on the first call, then shared.
const TextTables& builtInTables() {
  static const TextTables tables(builtInLanguageTables());
  return tables;
}

std::optional<std::string_view> languageName(std::string_view code) {
  for (const auto& language : kLanguageNames) {
    if (language.code == code) return language.name;
  }
  return std::nullopt;
}

}  // namespace zunt::l10n
