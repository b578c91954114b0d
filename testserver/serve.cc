#include "testserver/serve.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace zunt::testserver {

void serveUntilStopped() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
  };
  const guint sources[] = {g_unix_signal_add(SIGTERM, quit, loop), g_unix_signal_add(SIGINT, quit, loop),
                           g_unix_signal_add(SIGHUP, quit, loop)};
  // A parent that went before the death signal was armed leaves us to init.
  if (getppid() == 1) g_main_loop_quit(loop);
  g_main_loop_run(loop);
  for (const guint source : sources) g_source_remove(source);
  g_main_loop_unref(loop);
}

}  // namespace zunt::testserver
