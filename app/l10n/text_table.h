// The language tables: one immutable map from text key to text per language, compiled into the
// program from assets/l10n/<lang>.json by l10n_tablegen. French is the reference and the fallback.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace zunt::l10n {

struct TextEntry {
  std::string_view key;
  std::string_view text;
};

// One language's table, its entries sorted by key.
struct LanguageTable {
  std::string_view code;
  std::span<const TextEntry> entries;

  std::optional<std::string_view> find(std::string_view key) const;
};

// The table of tables. The built-in one is ready at start (constant data, nothing to build);
// tests build their own from fixtures.
class TextTables {
 public:
  explicit TextTables(std::span<const LanguageTable> tables);

  // The table of a language, or none when there is no table for it.
  const LanguageTable* language(std::string_view code) const;
  const LanguageTable& french() const { return *french_; }

 private:
  std::span<const LanguageTable> tables_;
  const LanguageTable* french_;
};

const TextTables& builtInTables();
// The generated tables (fr, en, de, it), defined in the generated source.
std::span<const LanguageTable> builtInLanguageTables();

// The interface languages by code, in the order they are offered; also the languages supported.
struct LanguageName {
  std::string_view code;
  std::string_view name;
};
inline constexpr std::array<LanguageName, 4> kLanguageNames{{
    {"fr", "Français"},
    {"en", "English"},
    {"de", "Deutsch"},
    {"it", "Italiano"},
}};

// The name of a language in that language, or none when it is not one of the four.
std::optional<std::string_view> languageName(std::string_view code);

}  // namespace zunt::l10n
