// Which of the interface languages a locale speaks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zunt::l10n {

// The language code of a locale ("pt_BR", "de-CH", "iw") after the standard replacement of
// deprecated codes, so a locale reported as "iw" gives "he". Empty for an empty locale.
std::string languageOf(std::string_view locale);

// The language of the first locale, in the order given, that is one of the interface languages;
// none when no locale qualifies.
std::optional<std::string> spokenLang(std::span<const std::string> locales);

// The code itself when it names an interface language (after the same replacement), else "en"
// (also for none).
std::string supportedLang(std::optional<std::string_view> code);

}  // namespace zunt::l10n
