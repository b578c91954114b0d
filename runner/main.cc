#include <gtk/gtk.h>

#include "runner/font_config.h"
#include "runner/my_application.h"

int main(int argc, char** argv) {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  zunt::runner::applyBundledFontConfig(exe);
  g_free(exe);

  gdk_set_allowed_backends("x11,wayland,*");
  // Nothing is drawn with OpenGL: without this GDK probes GLX at start, which loads the GL driver
  // (with Mesa, LLVM): about half the idle memory and part of the start-up. A user may still ask
  // for GL through GDK_GL.
  g_setenv("GDK_GL", "disable", FALSE);

  MyApplication* app = my_application_new();
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
