/*
 * Presents an asynchronous byte source as a GInputStream, so that libsoup can read a request body
 * from it. readAsync() answers from the piece held in the Pump, or starts pullNext(), which
 * fetches the next piece, checks it against the declared length and leaves the reply to
 * answerLater(). The shared StreamBodyState carries the delivered count, the error and the
 * abandoned flag. An error stays there, so later reads fail as well.
 */
#include "api/stream_body.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/task.h"

namespace zunt::api {
namespace {

// The C++ state of one stream, kept apart from the GObject instance, whose memory GLib allocates
// without running constructors.
struct Pump {
  files::ByteStreamPtr source;
  // A negative value means that the length is unknown and is not checked.
  std::int64_t declared = -1;
  std::shared_ptr<StreamBodyState> state;
  std::int64_t received = 0;  // bytes pulled from the source so far
  files::ByteSlice current;   // the piece being handed out
  // Offset in `current` of the first byte not yet handed out.
  std::size_t at = 0;
  // Remembers the end of the source, so that later reads do not call next() again.
  bool ended = false;
  // The read waiting for the next piece.
  GTask* pending = nullptr;
  std::uint8_t* buffer = nullptr;
  // Size of the waiting read's buffer; the buffer itself travels as the task's data.
  gsize count = 0;
  // Holds the running pull, whose frame must live until the piece has arrived.
  engine::Task<void> pull;
};

// GObject casts between the instance and its parent, so the parent must be the first member.
struct ZuntStreamBody {
  GInputStream parent_instance;
  Pump* pump;
};

struct ZuntStreamBodyClass {
  GInputStreamClass parent_class;
};

// Generates the type function and the parent class pointer, and refers by name to the init and
// class_init functions below.
G_DEFINE_TYPE(ZuntStreamBody, zunt_stream_body, G_TYPE_INPUT_STREAM)

Pump* pumpOf(gpointer stream) { return reinterpret_cast<ZuntStreamBody*>(stream)->pump; }

// Rethrows the stored exception, the only way to reach its message; one that is not a
// std::exception gets a fixed text.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "échec du flux d'envoi";
  }
}

// Answers a read from what the pump holds: an error, bytes, or the end.
void answer(Pump* pump, GTask* task, std::uint8_t* buffer, gsize count) {
  if (pump->state->abandoned) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "envoi abandonné");
    return;
  }
  if (pump->state->error) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", describe(pump->state->error).c_str());
    return;
  }
  const std::size_t left = pump->current.size() - pump->at;
  // Zero bytes means end of stream to GIO, so this must be reached only when the source has ended
  // or was closed.
  if (left == 0) {
    g_task_return_int(task, 0);
    return;
  }
  // A piece may take several reads: 10 bytes read with a count of 4 go out as 4, 4 and 2.
  const std::size_t n = std::min<std::size_t>(left, count);
  std::memcpy(buffer, pump->current.data() + pump->at, n);
  pump->at += n;
  pump->state->delivered += static_cast<std::int64_t>(n);
  if (pump->at == pump->current.size()) {
    pump->current = files::ByteSlice();
    pump->at = 0;
  }
  g_task_return_int(task, static_cast<gssize>(n));
}

// The waiting read is answered from an idle callback rather than from inside the pull: answering
// runs libsoup's callback, which may drop the last reference to this stream, and that must not
// happen while the pull's own frame is still running.
void answerLater(Pump* pump) {
  GSource* idle = g_idle_source_new();
  GTask* task = pump->pending;
  // The task's reference passes to the idle source, which drops it after the answer. Until then
  // the task keeps the stream, and so the Pump, alive.
  pump->pending = nullptr;
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<GTask*>(data);
        Pump* p = pumpOf(g_task_get_source_object(t));
        answer(p, t, static_cast<std::uint8_t*>(g_task_get_task_data(t)), p->count);
        return G_SOURCE_REMOVE;
      },
      task, g_object_unref);
  // The task's own context is the one the read was started from, where GIO expects the callback.
  g_source_attach(idle, g_task_get_context(task));
  g_source_unref(idle);
}

engine::Task<void> pullNext(Pump* pump) {
  std::optional<files::ByteSlice> piece;
  try {
    // Empty pieces are skipped, since answering with zero bytes would look like the end of the
    // body.
    do {
      piece = co_await pump->source->next();
    } while (piece && piece->empty());
  } catch (...) {
    // Stored rather than thrown: the waiting read must still be answered, and answer() turns this
    // into a GError.
    pump->state->error = std::current_exception();
  }
  if (pump->state->error) {
    // reported as it is
  } else if (!piece) {
    pump->ended = true;
    // With 10 bytes declared and 8 received, the end of the source becomes an error instead of a
    // short body that looks complete.
    if (pump->declared >= 0 && pump->received != pump->declared) {
      pump->state->error = std::make_exception_ptr(
          std::runtime_error("corps d'envoi plus court que annoncé : " + std::to_string(pump->received) +
                             " octets sur " + std::to_string(pump->declared)));
    }
  } else if (pump->declared >= 0 && static_cast<std::int64_t>(piece->size()) > pump->declared - pump->received) {
    // With 10 declared and 8 received, a piece of 3 exceeds the 2 that remain, and none of it is
    // handed out. `received` never passes `declared`, so the subtraction stays at zero or above.
    pump->state->error = std::make_exception_ptr(
        std::runtime_error("corps d'envoi plus long que annoncé : " + std::to_string(pump->declared) + " octets"));
  } else {
    pump->received += static_cast<std::int64_t>(piece->size());
    pump->current = std::move(*piece);
    pump->at = 0;
  }
  answerLater(pump);
}

void readAsync(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
               GAsyncReadyCallback callback, gpointer data) {
  Pump* pump = pumpOf(stream);
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  if (g_task_return_error_if_cancelled(task)) {
    g_object_unref(task);
    return;
  }
  // Everything that needs no pull is answered at once, including a read after closing, when the
  // source is gone.
  if (pump->state->abandoned || pump->state->error || pump->at < pump->current.size() || pump->ended || !pump->source) {
    answer(pump, task, static_cast<std::uint8_t*>(buffer), count);
    g_object_unref(task);
    return;
  }
  g_task_set_task_data(task, buffer, nullptr);
  // Keeps the reference from g_task_new() until answerLater() takes it. One slot is enough,
  // because GIO refuses a second read while one is outstanding.
  pump->pending = task;
  pump->count = count;
  // Replaces the previous pull, which has finished by now: its read was answered from a later loop
  // iteration.
  pump->pull = pullNext(pump);
  pump->pull.start();
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// libsoup only reads asynchronously; a blocking read would stall the loop that feeds it.
gssize readSync(GInputStream*, void*, gsize, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "lecture bloquante non prise en charge");
  return -1;
}

gboolean closeSync(GInputStream* stream, GCancellable*, GError**) {
  Pump* pump = pumpOf(stream);
  // Releases the source at closing, without waiting for the last reference to the stream.
  pump->source.reset();
  pump->current = files::ByteSlice();
  return TRUE;
}

// GIO's default would run closeSync on a worker thread; the source belongs to the loop.
void closeAsync(GInputStream* stream, int, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  closeSync(stream, cancellable, nullptr);
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
}

gboolean closeFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void zunt_stream_body_init(ZuntStreamBody* self) { self->pump = new Pump; }

// Frees what init allocated, then chains up, as GObject requires.
void finalize(GObject* object) {
  delete reinterpret_cast<ZuntStreamBody*>(object)->pump;
  G_OBJECT_CLASS(zunt_stream_body_parent_class)->finalize(object);
}

void zunt_stream_body_class_init(ZuntStreamBodyClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GInputStreamClass* in = G_INPUT_STREAM_CLASS(klass);
  in->read_fn = readSync;
  in->read_async = readAsync;
  in->read_finish = readFinish;
  in->close_fn = closeSync;
  in->close_async = closeAsync;
  in->close_finish = closeFinish;
}

}  // namespace

// `state` must not be null, as reads use it without a check; the caller keeps its share to follow
// the transfer.
GObjectRef<GInputStream> streamBody(files::ByteStreamPtr stream, std::int64_t declaredLength,
                                    std::shared_ptr<StreamBodyState> state) {
  auto* body = static_cast<ZuntStreamBody*>(g_object_new(zunt_stream_body_get_type(), nullptr));
  body->pump->source = std::move(stream);
  body->pump->declared = declaredLength;
  body->pump->state = std::move(state);
  // Adopts the reference that g_object_new() returned instead of adding one.
  return GObjectRef<GInputStream>::adopt(G_INPUT_STREAM(body));
}

}  // namespace zunt::api
