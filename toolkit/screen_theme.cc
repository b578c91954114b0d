/*
 * Keeps the whole theme in one stylesheet provider and, during a colour change, covers its colours
 * with a second. apply() loads the final stylesheet first, then startChange() covers it with the
 * old colours; onTick() moves the cover towards the target and finishChange() removes it,
 * uncovering what is already loaded. host_, tick_ and unmapHandler_ are set and cleared together,
 * and a nonzero tick_ marks a running change.
 */
#include "toolkit/screen_theme.h"

#include "toolkit/motion.h"

#include <algorithm>

namespace zunt::toolkit {
namespace {

constexpr const char* kAnimationsSetting = "gtk-enable-animations";

void loadCss(GtkCssProvider* provider, const std::string& css) {
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), &error)) {
    g_warning("theme: stylesheet not fully read: %s", error != nullptr ? error->message : "?");
    g_clear_error(&error);
  }
}

}  // namespace

ScreenTheme::ScreenTheme(GdkScreen* screen)
    : screen_(screen != nullptr ? screen : gdk_screen_get_default()),
      provider_(gtk_css_provider_new()),
      changeProvider_(gtk_css_provider_new()) {
  gtk_style_context_add_provider_for_screen(screen_, GTK_STYLE_PROVIDER(provider_), kPriority);
  followDesktopContrast();
}

ScreenTheme::~ScreenTheme() {
  // The tick callback and the unmap handler hold a raw pointer to this object, so they must go
  // before it does.
  if (changing()) finishChange(false);
  gtk_style_context_remove_provider_for_screen(screen_, GTK_STYLE_PROVIDER(provider_));
  setReduceMotion(false);
  g_object_unref(changeProvider_);
  g_object_unref(provider_);
}

void ScreenTheme::apply(const Theme& theme, std::string_view componentCss) {
  // Comes first because animationsEnabled() reads the same setting: an override being lifted must
  // be gone before that question is asked.
  setReduceMotion(theme.reduceMotion);
  // A copy, possibly a mix from the middle of a change. startChange() may end that change, which
  // overwrites shown_, and the new one still has to start from here.
  const ColorScheme from = shown_;
  const bool wasApplied = applied_;
  applied_ = true;

  std::string css = buildCss(theme, componentCss);
  if (css != css_) {
    css_ = std::move(css);
    loadCss(provider_, css_);
  }

  // The same theme again (the application rebuilds its frame on every change of its state) lets
  // a running change go on.
  if (changing() && theme.colors == to_ && !theme.reduceMotion) return;

  GtkWidget* host = nullptr;
  if (wasApplied && from != theme.colors && !theme.reduceMotion && animationsEnabled()) host = findShownWindow();
  if (host != nullptr) {
    startChange(host, from, theme.colors);
  } else {
    if (changing()) finishChange(false);
    shown_ = theme.colors;
  }
}

// The flag makes sure that only an override set by this object is reset.
void ScreenTheme::setReduceMotion(bool reduce) {
  GtkSettings* settings = gtk_settings_get_for_screen(screen_);
  if (reduce && !overridesAnimations_) {
    g_object_set(settings, kAnimationsSetting, FALSE, nullptr);
    overridesAnimations_ = true;
  } else if (!reduce && overridesAnimations_) {
    // Back to whatever the desktop says.
    gtk_settings_reset_property(settings, kAnimationsSetting);
    overridesAnimations_ = false;
  }
}

bool ScreenTheme::animationsEnabled() const {
  gboolean enabled = TRUE;
  g_object_get(gtk_settings_get_for_screen(screen_), kAnimationsSetting, &enabled, nullptr);
  return enabled != FALSE;
}

// Null when no window is mapped on this screen. The window only supplies frames to time the change
// and is borrowed here; startChange() takes the reference.
GtkWidget* ScreenTheme::findShownWindow() const {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (gtk_widget_get_mapped(widget) && gtk_widget_get_screen(widget) == screen_) found = widget;
  }
  g_list_free(windows);
  return found;
}

void ScreenTheme::startChange(GtkWidget* host, const ColorScheme& from, const ColorScheme& to) {
  if (changing()) finishChange(false);
  from_ = from;
  to_ = to;
  // Not started yet: onTick() counts from its first frame, so a wait before that frame does not
  // shorten the change.
  startTime_ = -1;
  host_ = GTK_WIDGET(g_object_ref(host));
  tick_ = gtk_widget_add_tick_callback(host_, &ScreenTheme::onTick, this, nullptr);
  unmapHandler_ = g_signal_connect(host_, "unmap", G_CALLBACK(&ScreenTheme::onHostUnmap), this);
  if (!changeProviderAdded_) {
    gtk_style_context_add_provider_for_screen(screen_, GTK_STYLE_PROVIDER(changeProvider_), kPriority + 1);
    changeProviderAdded_ = true;
  }
  // Until the first frame the old colours stay on screen.
  showColors(from);
}

void ScreenTheme::showColors(const ColorScheme& colors) {
  shown_ = colors;
  loadCss(changeProvider_, colorDefinitions(colors));
}

gboolean ScreenTheme::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<ScreenTheme*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (self->startTime_ < 0) self->startTime_ = now;
  const double duration = std::chrono::duration_cast<std::chrono::microseconds>(kChangeDuration).count();
  // Both times are in microseconds: 50000 after the first frame gives 50000 / 200000 = 0.25, and
  // 210000 gives 1.05, cut to 1.0.
  const double t = std::min(1.0, static_cast<double>(now - self->startTime_) / duration);
  if (t >= 1.0) {
    self->finishChange(true);
    return G_SOURCE_REMOVE;
  }
  self->showColors(mixSchemes(self->from_, self->to_, t));
  return G_SOURCE_CONTINUE;
}

void ScreenTheme::onHostUnmap(GtkWidget*, gpointer self) {
  // A hidden window gets no frames: end the change rather than leave it half way.
  static_cast<ScreenTheme*>(self)->finishChange(false);
}

void ScreenTheme::finishChange(bool fromTick) {
  if (host_ == nullptr) return;
  // From the tick, its G_SOURCE_REMOVE return value removes the callback instead.
  if (!fromTick) gtk_widget_remove_tick_callback(host_, tick_);
  g_signal_handler_disconnect(host_, unmapHandler_);
  g_object_unref(host_);
  host_ = nullptr;
  tick_ = 0;
  unmapHandler_ = 0;
  shown_ = to_;
  // The theme's own provider holds these colours already.
  gtk_style_context_remove_provider_for_screen(screen_, GTK_STYLE_PROVIDER(changeProvider_));
  changeProviderAdded_ = false;
  // Runs last, so the callback finds changing() false and shownColors() at the target.
  if (onSettled) onSettled();
}

}  // namespace zunt::toolkit
