/*
 * Reduces several desktop settings to one dark or light answer and tells listeners when it flips.
 * The constructor hooks change signals on GtkSettings and, where available, the desktop's
 * GSettings; they all lead through onChanged to update, which reads every input afresh instead of
 * trusting the signal that came. The stored answer filters out changes that leave the result the
 * same.
 */
#include "toolkit/platform_brightness.h"

#include <string_view>

namespace zunt::toolkit {
namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kColorSchemeKey = "color-scheme";

// Takes the separator and four letters: "Yaru:DARK" gives ":DARK" and passes, "Darkling" gives
// "kling" and fails, and a bare "dark" is too short.
bool endsWithDark(std::string_view name) {
  // "Adwaita-dark", "Yaru:dark" and the like, in any case.
  if (name.size() < 5) return false;
  const std::string_view tail = name.substr(name.size() - 5);
  if (tail[0] != '-' && tail[0] != ':') return false;
  return g_ascii_strncasecmp(tail.data() + 1, "dark", 4) == 0;
}

}  // namespace

PlatformBrightness::PlatformBrightness(GdkScreen* screen)
    : gtkSettings_(gtk_settings_get_for_screen(screen != nullptr ? screen : gdk_screen_get_default())) {
  // GSettings aborts on a schema that is not installed, so look it up first.
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE)) {
      // An installed schema may still lack this key, and GSettings aborts on reading an unknown
      // key; interface_ then stays null and GTK's hints decide alone.
      if (g_settings_schema_has_key(schema, kColorSchemeKey)) {
        interface_ = g_settings_new_full(schema, nullptr, nullptr);
        interfaceHandler_ =
            g_signal_connect_swapped(interface_, "changed::color-scheme", G_CALLBACK(&PlatformBrightness::onChanged), this);
      }
      g_settings_schema_unref(schema);
    }
  }
  for (const char* property : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    handlers_.push_back(
        g_signal_connect_swapped(gtkSettings_, property, G_CALLBACK(&PlatformBrightness::onChanged), this));
  }
  // Must follow the connections: GSettings emits "changed" for a key only once it has been read
  // with a handler connected.
  current_ = read();
}

PlatformBrightness::~PlatformBrightness() {
  // The handlers carry a raw `this`, and the GtkSettings object outlives this one, so they must go
  // first. That object is borrowed, hence no unref.
  for (gulong handler : handlers_) g_signal_handler_disconnect(gtkSettings_, handler);
  if (interface_ != nullptr) {
    g_signal_handler_disconnect(interface_, interfaceHandler_);
    g_object_unref(interface_);
  }
}

Brightness PlatformBrightness::resolve(const char* colorScheme, bool preferDarkTheme, const char* themeName) {
  const std::string_view scheme = colorScheme != nullptr ? colorScheme : "";
  if (scheme == "prefer-dark") return Brightness::dark;
  if (scheme == "prefer-light") return Brightness::light;
  if (preferDarkTheme) return Brightness::dark;
  return themeName != nullptr && endsWithDark(themeName) ? Brightness::dark : Brightness::light;
}

Brightness PlatformBrightness::read() const {
  gchar* scheme = interface_ != nullptr ? g_settings_get_string(interface_, kColorSchemeKey) : nullptr;
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  g_object_get(gtkSettings_, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
  const Brightness out = resolve(scheme, preferDark != FALSE, themeName);
  // Both strings are copies owned here; resolve returns a plain enum, so nothing refers to them
  // any more.
  g_free(themeName);
  g_free(scheme);
  return out;
}

void PlatformBrightness::onChanged(gpointer self) { static_cast<PlatformBrightness*>(self)->update(); }

void PlatformBrightness::update() {
  const Brightness now = read();
  if (now == current_) return;
  // Stored before the calls, so a listener asking current() gets the new value.
  current_ = now;
  // A listener may add listeners; walk a copy.
  const auto listeners = listeners_;
  for (const auto& listener : listeners) listener(now);
}

}  // namespace zunt::toolkit
