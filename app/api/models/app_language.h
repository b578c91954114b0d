// The application's language for text that model code composes itself (the system conversation's
// title). The application state writes it whenever it changes its own language; models only read it.
#pragma once

#include <string>

namespace zunt::api {

// A language code such as "fr"; French until the application state sets it.
const std::string& appLanguage();
void setAppLanguage(std::string language);

}  // namespace zunt::api
