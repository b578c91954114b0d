#include "engine/engine_view.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <unistd.h>

#include "engine/engine_host.h"

namespace {

using zunt::engine::EngineProject;
using zunt::engine::Messenger;
using zunt::engine::PluginRegistrar;

class ViewEngine;

struct Private {
  std::shared_ptr<EngineProject> project;
  std::unique_ptr<Messenger> messenger;
  std::unique_ptr<ViewEngine> engine;
  GdkRGBA background{0, 0, 0, 1};
  void* appLibrary = nullptr;
  guint startSource = 0;
  guint frameSource = 0;
  bool started = false;
  bool firstFrame = false;
  bool awaitingDraw = false;  // the window is on screen: the next draw of the view is the first frame
};

}  // namespace

struct _ZuntEngineView {
  GtkEventBox parent_instance;
  Private* priv;
};

G_DEFINE_TYPE(ZuntEngineView, zunt_engine_view, GTK_TYPE_EVENT_BOX)

namespace {

enum { kSignalFirstFrame, kSignalCount };
guint gSignals[kSignalCount];

gboolean emitFirstFrame(gpointer data) {
  auto* self = ZUNT_ENGINE_VIEW(data);
  self->priv->frameSource = 0;
  if (!self->priv->firstFrame) {
    self->priv->firstFrame = true;
    g_signal_emit(self, gSignals[kSignalFirstFrame], 0);
  }
  return G_SOURCE_REMOVE;
}

// The size the window will give the view: its current one once shown, else its default size.
void windowContentSize(GtkWidget* view, int* width, int* height) {
  *width = -1;
  *height = -1;
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (GTK_IS_WINDOW(top)) gtk_window_get_default_size(GTK_WINDOW(top), width, height);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(view, nullptr, &natural);
  if (*width <= 0) *width = natural.width;
  if (*height <= 0) *height = natural.height;
  *width = std::max(*width, 1);
  *height = std::max(*height, 1);
}

// The first frame is the first drawn view of the application's tree. While the window is not yet
// on screen GTK draws nothing, so the tree is laid out at the window's size and drawn once into an
// image: the window then appears with content rather than an empty frame.
gboolean renderFirstFrame(gpointer data) {
  auto* self = ZUNT_ENGINE_VIEW(data);
  Private* p = self->priv;
  p->frameSource = 0;
  if (p->firstFrame || !gtk_bin_get_child(GTK_BIN(self))) return G_SOURCE_REMOVE;
  GtkWidget* widget = GTK_WIDGET(self);
  if (gtk_widget_get_mapped(gtk_widget_get_toplevel(widget))) {
    p->awaitingDraw = true;
    gtk_widget_queue_draw(widget);
    return G_SOURCE_REMOVE;
  }
  int width = 0;
  int height = 0;
  windowContentSize(widget, &width, &height);
  GtkAllocation allocation{0, 0, width, height};
  gtk_widget_size_allocate(widget, &allocation);
  // Mapping the view alone (its window stays hidden until the toplevel is shown) makes it drawable.
  if (gtk_widget_get_visible(widget) && gtk_widget_get_child_visible(widget) && !gtk_widget_get_mapped(widget))
    gtk_widget_map(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  emitFirstFrame(self);
  return G_SOURCE_REMOVE;
}

// The engine seen from the application library and from the plug-ins.
class ViewEngine final : public zunt::engine::EngineHost, public zunt::engine::PluginRegistry {
 public:
  explicit ViewEngine(ZuntEngineView* view) : view_(view) {}

  const std::vector<std::string>& arguments() const override { return view_->priv->project->entrypointArguments(); }
  Messenger& messenger() override { return *view_->priv->messenger; }
  std::string assetsPath() const override { return view_->priv->project->assetsPath(); }
  GtkWidget* view() override { return GTK_WIDGET(view_); }

  void setRootWidget(GtkWidget* root) override {
    GtkWidget* old = gtk_bin_get_child(GTK_BIN(view_));
    if (old == root) return;
    if (old) gtk_container_remove(GTK_CONTAINER(view_), old);
    if (!root) return;
    gtk_container_add(GTK_CONTAINER(view_), root);
    gtk_widget_show(root);
    // Drawn once the application has returned to the loop, so what it set up right after handing
    // the tree over (a spinner, the first page) is in the frame.
    if (!view_->priv->firstFrame && view_->priv->frameSource == 0)
      view_->priv->frameSource = g_idle_add_full(GDK_PRIORITY_REDRAW + 10, renderFirstFrame, view_, nullptr);
  }

  std::shared_ptr<PluginRegistrar> registrarForPlugin(const std::string& name) override {
    plugins_.push_back(name);
    return std::make_shared<PluginRegistrar>(name, messenger(), GTK_WIDGET(view_));
  }
  const std::vector<std::string>& registeredPlugins() const override { return plugins_; }

 private:
  ZuntEngineView* view_;
  std::vector<std::string> plugins_;
};

gboolean startApplication(gpointer data) {
  auto* self = ZUNT_ENGINE_VIEW(data);
  Private* p = self->priv;
  p->startSource = 0;
  const std::string path = p->project->appLibraryPath();
  p->appLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!p->appLibrary) {
    g_warning("Talvo: cannot load the application library: %s", dlerror());
    return G_SOURCE_REMOVE;
  }
  auto entry = reinterpret_cast<zunt::engine::AppEntryPoint>(dlsym(p->appLibrary, zunt::engine::kAppEntryPointSymbol));
  if (!entry) {
    g_warning("Talvo: the application library has no entry point: %s", path.c_str());
    return G_SOURCE_REMOVE;
  }
  entry(*p->engine);
  return G_SOURCE_REMOVE;
}

void viewRealize(GtkWidget* widget) {
  GTK_WIDGET_CLASS(zunt_engine_view_parent_class)->realize(widget);
  auto* self = ZUNT_ENGINE_VIEW(widget);
  if (self->priv->started) return;
  self->priv->started = true;
  // Plug-ins and channels are registered right after realisation; the application starts once
  // the runner has returned to the loop.
  self->priv->startSource = g_idle_add(startApplication, self);
}

gboolean viewDraw(GtkWidget* widget, cairo_t* cr) {
  auto* self = ZUNT_ENGINE_VIEW(widget);
  gdk_cairo_set_source_rgba(cr, &self->priv->background);
  cairo_paint(cr);
  const gboolean handled = GTK_WIDGET_CLASS(zunt_engine_view_parent_class)->draw(widget, cr);
  Private* p = self->priv;
  if (p->awaitingDraw && !p->firstFrame && p->frameSource == 0) {
    p->awaitingDraw = false;
    p->frameSource = g_idle_add(emitFirstFrame, self);  // signalled outside the draw
  }
  return handled;
}

void viewDispose(GObject* object) {
  auto* self = ZUNT_ENGINE_VIEW(object);
  Private* p = self->priv;
  if (p->startSource) g_source_remove(std::exchange(p->startSource, 0));
  if (p->frameSource) g_source_remove(std::exchange(p->frameSource, 0));
  G_OBJECT_CLASS(zunt_engine_view_parent_class)->dispose(object);
}

void viewFinalize(GObject* object) {
  auto* self = ZUNT_ENGINE_VIEW(object);
  // The application library stays loaded: code of it may still sit in queued callbacks.
  delete self->priv;
  G_OBJECT_CLASS(zunt_engine_view_parent_class)->finalize(object);
}

}  // namespace

static void zunt_engine_view_class_init(ZuntEngineViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = viewDispose;
  G_OBJECT_CLASS(klass)->finalize = viewFinalize;
  GTK_WIDGET_CLASS(klass)->realize = viewRealize;
  GTK_WIDGET_CLASS(klass)->draw = viewDraw;
  gSignals[kSignalFirstFrame] = g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                             nullptr, nullptr, G_TYPE_NONE, 0);
}

static void zunt_engine_view_init(ZuntEngineView* self) {
  self->priv = new Private;
  self->priv->messenger = std::make_unique<Messenger>();
  self->priv->engine = std::make_unique<ViewEngine>(self);
  gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(self), TRUE);
}

ZuntEngineView* zunt_engine_view_new(std::shared_ptr<EngineProject> project) {
  auto* self = ZUNT_ENGINE_VIEW(g_object_new(ZUNT_TYPE_ENGINE_VIEW, nullptr));
  self->priv->project = std::move(project);
  return self;
}

void zunt_engine_view_set_background_color(ZuntEngineView* view, const GdkRGBA* color) {
  view->priv->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

Messenger& zunt_engine_view_get_messenger(ZuntEngineView* view) { return *view->priv->messenger; }

zunt::engine::PluginRegistry& zunt_engine_view_get_registry(ZuntEngineView* view) { return *view->priv->engine; }

gboolean zunt_engine_view_has_first_frame(ZuntEngineView* view) { return view->priv->firstFrame; }

// ---- EngineProject -----------------------------------------------------------------------------

namespace zunt::engine {

EngineProject::EngineProject(std::string bundleDir) : bundleDir_(std::move(bundleDir)) {}

std::shared_ptr<EngineProject> EngineProject::create() {
  std::string dir = ".";
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* d = g_path_get_dirname(exe);
    dir = d;
    g_free(d);
    g_free(exe);
  }
  return std::make_shared<EngineProject>(dir);
}

}  // namespace zunt::engine
