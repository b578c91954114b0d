// The bundle ships a font configuration next to the executable; it wins unless the user chose
// otherwise through FONTCONFIG_FILE or ZUNT_SYSTEM_FONTS.
#pragma once

namespace zunt::runner {

// `exePath` is where the running executable lies (read from /proc/self/exe; null when that
// failed). Leaves the environment alone on any failure.
void applyBundledFontConfig(const char* exePath);

}  // namespace zunt::runner
