/*
 * Runs the desktop application on GApplication's callbacks: the command-line hook stores the
 * arguments and registers the process, activation then builds the window or brings up the one that
 * exists, and dispose frees the channels. The window is built hidden and shown by the view's first
 * frame, or by a timer if none has come; with --minimized both stand back and a later activation
 * shows it.
 */
#include "runner/my_application.h"

#include <cstring>

#include "engine/engine_project.h"
#include "engine/engine_view.h"
#include "engine/method_channel.h"
#include "runner/channels.h"
#include "runner/generated_plugin_registrant.h"

struct _MyApplication {
  GtkApplication parent_instance;
  gchar** entrypoint_arguments;
  GtkWindow* window;
  gint32 start_minimized;
  zunt::engine::MethodChannel* video_channel;
  zunt::engine::MethodChannel* drop_channel;
  zunt::engine::MethodChannel* clipboard_channel;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 760;
// The warning in show_fallback_cb spells this out as 3 s, so both change together.
constexpr guint kFallbackShowMs = 3000;

void first_frame_cb(MyApplication* self, ZuntEngineView* view) {
  if (self->start_minimized) return;
  gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

gboolean show_fallback_cb(gpointer data) {
  auto* self = MY_APPLICATION(data);
  if (!self->start_minimized && self->window != nullptr && !gtk_widget_get_visible(GTK_WIDGET(self->window))) {
    g_warning("Talvo: no frame rendered after 3 s, showing the window anyway");
    gtk_widget_show(GTK_WIDGET(self->window));
  }
  return G_SOURCE_REMOVE;
}

std::vector<std::string> entrypointArguments(MyApplication* self) {
  std::vector<std::string> args;
  for (gchar** a = self->entrypoint_arguments; a && *a; ++a) args.emplace_back(*a);
  return args;
}

void my_application_activate(GApplication* application) {
  auto* self = MY_APPLICATION(application);
  // A further launch ends up here in the first process. It shows the window whatever
  // start_minimized says, which is how a minimized start becomes visible.
  if (self->window != nullptr) {
    gtk_widget_show(GTK_WIDGET(self->window));
    gtk_window_present(self->window);
    return;
  }

  self->window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
  gtk_window_set_default_size(self->window, kDefaultWidth, kDefaultHeight);
  gtk_window_set_title(self->window, "Parlivox");

  auto project = zunt::engine::EngineProject::create();
  project->setEntrypointArguments(entrypointArguments(self));
  ZuntEngineView* view = zunt_engine_view_new(project);

  const GdkRGBA black{0, 0, 0, 1};
  zunt_engine_view_set_background_color(view, &black);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(view));

  // Connected before the view is realized, so a first frame from then on is caught. The swapped
  // form passes `self` first, as first_frame_cb expects.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  g_timeout_add(kFallbackShowMs, show_fallback_cb, self);

  // The window is still hidden, so showing it has not realized the view yet. Realizing a child
  // realizes its parents too, without putting them on screen.
  gtk_widget_realize(GTK_WIDGET(view));
  fl_register_plugins(&zunt_engine_view_get_registry(view));

  zunt::engine::Messenger& messenger = zunt_engine_view_get_messenger(view);
  self->video_channel = video_poster_register(messenger);
  self->drop_channel = file_drop_register(messenger, GTK_WIDGET(view));
  self->clipboard_channel = clipboard_register(messenger);

  gtk_widget_grab_focus(GTK_WIDGET(view));
  project.reset();
}

gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
  auto* self = MY_APPLICATION(application);
  g_strfreev(self->entrypoint_arguments);
  // Drops the program name: {"runner", "--minimized"} keeps {"--minimized"}. An empty vector has
  // no name to skip, and the offset stays 0.
  self->entrypoint_arguments = g_strdupv(*arguments + ((*arguments)[0] ? 1 : 0));
  // The flag is only noted, not removed, so the entry point receives it as well.
  for (gchar** a = self->entrypoint_arguments; *a; ++a)
    if (std::strcmp(*a, "--minimized") == 0) self->start_minimized = 1;

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }
  // In a process that is not the first instance, GApplication forwards this to the one that is.
  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

// Dispose may run more than once on a GObject; taking the pointer by reference lets the field be
// cleared, and a second delete then gets null.
template <typename T>
void releaseOnce(T*& owned) {
  delete owned;
  owned = nullptr;
}

void my_application_dispose(GObject* object) {
  auto* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  releaseOnce(self->video_channel);
  releaseOnce(self->drop_channel);
  releaseOnce(self->clipboard_channel);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

}  // namespace

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
  // GDK identifies the windows to the desktop by the program name, so it is set before the
  // application opens a display.
  g_set_prgname(kApplicationId);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kApplicationId, "flags",
                                     G_APPLICATION_DEFAULT_FLAGS, nullptr));
}
