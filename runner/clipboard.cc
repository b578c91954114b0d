// The "clipboard" channel: what the desktop's CLIPBOARD selection offers, and its image as PNG.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "runner/channels.h"
#include "runner/local_path.h"

namespace {

using zunt::runner::LocalPath;

using zunt::engine::Bytes;
using zunt::engine::MethodCall;
using zunt::engine::MethodChannel;
using zunt::engine::Value;
using zunt::engine::ValueList;
using zunt::engine::ValueMap;

constexpr const char* kChannelName = "app.brelwood.zunt/clipboard";

// A "read" in flight: its reply and what the target list told so far.
struct ReadCall {
  std::unique_ptr<MethodChannel::Result> result;
  bool text = false;
  bool image = false;
};

// "files" holds local paths, while "text" and "image" only say that such content is on offer; the
// content itself is not sent.
void ReplyRead(ReadCall& call, ValueList files) {
  call.result->success(ValueMap{
      {"files", Value(std::move(files))},
      {"text", Value(call.text)},
      {"image", Value(call.image)},
  });
}

// Last step of a "read": takes over the ReadCall released by OnTargets and frees it after
// replying. `uris` is null when no list could be had, which gives an empty "files". URIs that
// LocalPath refuses are left out, so the list can be shorter than the one offered.
void OnUris(GtkClipboard*, gchar** uris, gpointer data) {
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  ValueList files;
  std::string path;
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri)
    if (LocalPath(*uri, &path)) files.emplace_back(path);
  ReplyRead(*call, std::move(files));
}

// Second step of a "read", owning the ReadCall made by HandleCall. The early returns reply and
// free it; only an offered URI list leads on to OnUris.
void OnTargets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  if (atoms == nullptr || count <= 0) return ReplyRead(*call, {});
  call->text = gtk_targets_include_text(atoms, count);
  // FALSE also accepts formats that GdkPixbuf can load but not save.
  call->image = gtk_targets_include_image(atoms, count, FALSE);
  const GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  if (std::find(atoms, atoms + count, uriList) == atoms + count) return ReplyRead(*call, {});
  // The request is asynchronous, so the ReadCall must outlive this function; OnUris deletes it.
  gtk_clipboard_request_uris(clipboard, OnUris, call.release());
}

// PNG encoding of a large screenshot takes long enough to stall the window, so it runs on a
// worker; the reply still leaves from the main loop.
void EncodeThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  gchar* png = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(GDK_PIXBUF(data), &png, &size, "png", nullptr, nullptr) || size == 0) {
    g_free(png);
    // Failure travels as a null pointer without a GError; EncodeDone answers it with an empty
    // success, just as OnImage does when there is no image.
    return g_task_return_pointer(task, nullptr, nullptr);
  }
  // The copy gives the result a single owner freed with delete, while the GLib buffer goes to
  // g_free below. The deleter runs only if the result is never propagated.
  g_task_return_pointer(task, new Bytes(png, png + size), [](gpointer b) { delete static_cast<Bytes*>(b); });
  g_free(png);
}

// Takes back the Result that travelled as callback data, and the Bytes, whose ownership passes to
// whoever propagates the task's pointer.
void EncodeDone(GObject*, GAsyncResult* outcome, gpointer data) {
  std::unique_ptr<MethodChannel::Result> result(static_cast<MethodChannel::Result*>(data));
  std::unique_ptr<Bytes> png(static_cast<Bytes*>(g_task_propagate_pointer(G_TASK(outcome), nullptr)));
  if (!png) return result->success();
  result->success(ValueMap{{"png", Value(std::move(*png))}});
}

void OnImage(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  if (pixbuf == nullptr) {
    std::unique_ptr<MethodChannel::Result> result(static_cast<MethodChannel::Result*>(data));
    return result->success();
  }
  GTask* task = g_task_new(nullptr, nullptr, EncodeDone, data);
  // GTK owns the pixbuf and may drop it after this callback, so the task holds a reference of its
  // own for the worker.
  g_task_set_task_data(task, g_object_ref(pixbuf), g_object_unref);
  g_task_run_in_thread(task, EncodeThread);
  // The running task keeps itself referenced, so this only gives up the creator's share.
  g_object_unref(task);
}

// Both clipboard requests return at once and carry a raw pointer, so ownership of `result` moves
// on to the callbacks, which must reply and free it. An unknown method is answered here.
void HandleCall(const MethodCall& call, std::unique_ptr<MethodChannel::Result> result) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (call.method == "read")
    return gtk_clipboard_request_targets(clipboard, OnTargets, new ReadCall{std::move(result)});
  if (call.method == "image") return gtk_clipboard_request_image(clipboard, OnImage, result.release());
  result->notImplemented();
}

}  // namespace

zunt::engine::MethodChannel* clipboard_register(zunt::engine::Messenger& messenger) {
  auto* channel = new MethodChannel(messenger, kChannelName);
  channel->setMethodCallHandler(HandleCall);
  return channel;
}
