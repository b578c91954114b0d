/*
 * Picks the start language: the stored choice wins over the system's locales, and the result is
 * narrowed last, so a stored "pt" ends as "en".
 */
#include "screens/start_up.h"

#include <optional>
#include <variant>

#include "l10n/languages.h"
#include "platform/preferences.h"

namespace zunt::screens {

std::string startLanguage(const platform::Preferences& prefs, const std::vector<std::string>& systemLocales) {
  std::optional<std::string> language;
  // A stored value that is not a string counts as unset.
  if (auto stored = prefs.get("locale"); stored && std::holds_alternative<std::string>(*stored))
    language = std::get<std::string>(*stored);
  else
    language = l10n::spokenLang(systemLocales);
  return l10n::supportedLang(language ? std::optional<std::string_view>(*language) : std::nullopt);
}

}  // namespace zunt::screens
