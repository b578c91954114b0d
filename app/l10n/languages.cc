#include "l10n/languages.h"

#include <unicode/locid.h>

#include "l10n/text_table.h"

namespace zunt::l10n {

namespace {

// createCanonical applies the replacements of deprecated codes; the plain constructor keeps "iw"
// as it is.
icu::Locale canonical(std::string_view locale) {
  const std::string name(locale);
  return icu::Locale::createCanonical(name.c_str());
}

}  // namespace

std::string languageOf(std::string_view locale) {
  const icu::Locale canon = canonical(locale);
  return canon.isBogus() ? std::string() : std::string(canon.getLanguage());
}

std::optional<std::string> spokenLang(std::span<const std::string> locales) {
  for (const auto& locale : locales) {
    std::string language = languageOf(locale);
    if (languageName(language)) return language;
  }
  return std::nullopt;
}

std::string supportedLang(std::optional<std::string_view> code) {
  if (code) {
    // The whole code must name a language: "fr_CH" is not a code of the table.
    const icu::Locale canon = canonical(*code);
    if (!canon.isBogus() && languageName(canon.getName())) return canon.getName();
  }
  return "en";
}

}  // namespace zunt::l10n
