/*
 * Keeps the listener as a borrowed pointer in the list widget's GObject data, under one shared
 * key, and finds it by climbing from a row's parent upwards, stopping at the first hit.
 */
#include "toolkit/row_resize.h"

namespace zunt::toolkit {
namespace {

GQuark listenerKey() {
  static const GQuark key = g_quark_from_static_string("zunt-row-resize-listener");
  return key;
}

}  // namespace

void setRowResizeListener(Gtk::Widget& list, RowResizeListener* listener) {
  g_object_set_qdata(G_OBJECT(list.gobj()), listenerKey(), listener);
}

RowResizeListener* rowResizeListenerOf(Gtk::Widget& row) {
  for (GtkWidget* w = gtk_widget_get_parent(row.gobj()); w; w = gtk_widget_get_parent(w))
    if (auto* listener = static_cast<RowResizeListener*>(g_object_get_qdata(G_OBJECT(w), listenerKey())))
      return listener;
  return nullptr;
}

}  // namespace zunt::toolkit
