// The "drop" channel: files dragged over the view are offered to the application, which decides
// whether it takes them.
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "runner/channels.h"
#include "runner/local_path.h"

namespace {

using zunt::runner::LocalPath;

using zunt::engine::MethodChannel;
using zunt::engine::MethodResponse;
using zunt::engine::Value;
using zunt::engine::ValueList;

constexpr const char* kChannelName = "app.brelwood.zunt/drop";

// One window, one drag at a time. The generation tags every "entered" so that an answer that
// comes back after the drag moved on is not applied to the next one.
bool g_inside = false;
bool g_accepted = false;
gint32 g_drag = 0;

void NextDrag() { g_drag = static_cast<gint32>(static_cast<guint32>(g_drag) + 1u); }

void EnteredAnswer(gint32 tag, const MethodResponse& response) {
  if (tag != g_drag) return;
  const bool* yes = response.isSuccess() ? response.value.get<bool>() : nullptr;
  g_accepted = yes != nullptr && *yes;
}

gboolean OnMotion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) return FALSE;
  if (!g_inside) {
    g_inside = true;
    g_accepted = false;
    NextDrag();
    const gint32 tag = g_drag;
    static_cast<MethodChannel*>(data)->invokeMethod("entered", Value(),
                                                    [tag](MethodResponse response) { EnteredAnswer(tag, response); });
  }
  gdk_drag_status(context, g_accepted ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  return TRUE;
}

// GTK also reports a leave right before a drop; g_accepted keeps its value for that drop.
void OnLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  if (!g_inside) return;
  g_inside = false;
  NextDrag();
  static_cast<MethodChannel*>(data)->invokeMethod("exited");
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  const GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target != GDK_NONE && g_accepted)
    gtk_drag_get_data(widget, context, target, time);
  else
    gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void OnData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
            gpointer data) {
  g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
  ValueList files;
  std::string path;
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri)
    if (LocalPath(*uri, &path)) files.emplace_back(path);
  const bool any = !files.empty();
  if (any) static_cast<MethodChannel*>(data)->invokeMethod("dropped", Value(std::move(files)));
  gtk_drag_finish(context, any, FALSE, time);
}

}  // namespace

zunt::engine::MethodChannel* file_drop_register(zunt::engine::Messenger& messenger, GtkWidget* view) {
  auto* channel = new MethodChannel(messenger, kChannelName);
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), kTargets, G_N_ELEMENTS(kTargets), GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion", G_CALLBACK(OnMotion), channel);
  g_signal_connect(view, "drag-leave", G_CALLBACK(OnLeave), channel);
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDrop), channel);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(OnData), channel);
  return channel;
}
