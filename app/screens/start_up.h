// What the entry point decides before the root view exists: the desktop service's language and
// the write of the byte counters when the window is hidden.
#pragma once

#include <string>
#include <vector>

namespace zunt::platform {
class Preferences;
}

namespace zunt::screens {

// The stored "locale" when set, else the first of the system's locales among the four languages;
// then narrowed to the four ("en" for none or any other).
std::string startLanguage(const platform::Preferences& prefs, const std::vector<std::string>& systemLocales);

}  // namespace zunt::screens
