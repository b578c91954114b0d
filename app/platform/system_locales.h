// The languages the desktop session asks for, most preferred first ("de_DE.UTF-8", "de", "C").
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zunt::platform {

using SystemLocales = std::function<std::vector<std::string>()>;

// GLib's language names of the session (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> desktopLocales();

}  // namespace zunt::platform
