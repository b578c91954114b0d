// Saving one attachment to a file the user chooses, and copying received media to the gallery.
#include <glib.h>

#include <boost/json/array.hpp>

#include <cmath>
#include <ctime>

#include "platform/file_names.h"
#include "state/app_state.h"
#include "state/save_stream.h"
#include "storage/local_db.h"

namespace zunt::state {
namespace {

namespace json = boost::json;

// 16 MiB. A larger attachment is streamed to disk by saveAttachment, unless it is an image or its
// bytes are already loaded or loading.
constexpr std::int64_t kWholeSaveBytes = 16777216;
constexpr const char* kGalleryRecord = "gallery";

// "YYYY-MM-DD_HH-MM-SS" of a time in local time.
std::string localStamp(const api::Time& time) {
  // Fractions of a second are dropped: localtime_r and strftime work in whole seconds.
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

}  // namespace

// A fraction creates or updates the entry of an attachment; nullopt removes it. Removing an entry
// that does not exist notifies nobody.
void AppState::_setSaving(std::int64_t id, std::optional<double> fraction) {
  const auto it = _saveProgress.find(id);
  if (!fraction) {
    if (it == _saveProgress.end()) return;
    _saveProgress.erase(it);
    notifyListeners();
    return;
  }
  // Listeners hear whole percents only: after 0.421, a step to 0.428 is still 42 and is dropped,
  // while 0.435 gives 43 and is stored.
  if (it != _saveProgress.end() && std::floor(*fraction * 100) == std::floor(it->second * 100)) return;
  _saveProgress[id] = *fraction;
  notifyListeners();
}

std::optional<double> AppState::saving(const api::AttachmentRef& attachment) const {
  const auto it = _saveProgress.find(attachment.id);
  if (it == _saveProgress.end()) return std::nullopt;
  return it->second;
}

// Large files go through saveStream with progress; everything else is gathered in memory first, by
// the way that fits its type, and then offered in the dialog. False means cancelled, already being
// saved, or signed out meanwhile.
engine::Task<bool> AppState::saveAttachment(api::AttachmentRef attachment) {
  if (services_.saveDialog == nullptr) throw std::logic_error("aucune fenêtre d'enregistrement");
  platform::SaveDialog* dialog = services_.saveDialog;
  const std::int64_t id = attachment.id;
  if (attachment.size > kWholeSaveBytes && !_attachmentFutures.contains(id) && !isImageType(attachment.mime)) {
    // An entry here means that this attachment is being written now, so no second dialog opens for
    // it.
    if (_saveProgress.contains(id)) co_return false;
    bool saved = false;
    std::exception_ptr failure;
    try {
      // Called by saveStream only once a target was chosen, so a cancelled dialog starts no stream
      // and shows no progress.
      saved = co_await saveStream(*dialog, activity_, attachment.name, attachment.mime, [this, attachment, id] {
        return _counted(_plainStream(attachment), attachment.size, [this, id](double f) { _setSaving(id, f); });
      });
    } catch (...) {
      failure = std::current_exception();
    }
    // The exception is held back until here so that the progress entry goes away on success,
    // cancel and failure alike.
    _setSaving(id, std::nullopt);
    if (failure) std::rethrow_exception(failure);
    co_return saved;
  }

  const SessionToken session = sessionToken();
  SharedBytes bytes;
  // A load already started for this attachment is joined instead of fetching the bytes again.
  if (auto it = _attachmentFutures.find(id); it != _attachmentFutures.end()) {
    bytes = co_await engine::Completer<SharedBytes>(it->second.result).wait();
  } else if (attachment.mime.starts_with("video/")) {
    // A failed local copy is only logged: the bytes then come from the cache if it has them, or
    // else from a direct download.
    try {
      co_await _ensureMedia(attachment);
    } catch (const std::exception& e) {
      g_debug("copie locale de la vidéo %lld : %s", static_cast<long long>(id), e.what());
    }
    std::optional<SharedBytes> cached = co_await _cachedBytes(attachment);
    bytes = cached ? *cached : co_await _download(id);
  } else if (attachment.mime.starts_with("audio/")) {
    bytes = co_await audioBytes(attachment);
  } else if (isImageType(attachment.mime)) {
    bytes = co_await attachmentBytes(id, false);
  } else {
    bytes = co_await documentBytes(attachment);
  }
  // A file of an account that left is offered to nobody.
  if (!session.current()) co_return false;
  const std::string name = platform::suggestedFileName(attachment.name);
  // The lambda shares ownership of the bytes, so they outlive the time the dialog stays open.
  co_return co_await activity_.run<bool>([dialog, name, bytes]() -> engine::Task<bool> {
    return dialog->save(name, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  });
}

// Lists the received images and videos that may be copied right now. It changes nothing, so
// saveToGallery calls it again before each file to see whether a candidate still qualifies.
std::vector<std::pair<api::Message, api::AttachmentRef>> AppState::galleryCandidates() {
  std::vector<std::pair<api::Message, api::AttachmentRef>> out;
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db || !me || !device().saveToGallery()) return out;
  const std::int64_t since = device().galleryFrom();
  for (const auto& [conversationId, conversation] : conversations) {
    if (conversation.isSystem() || conversation.ephemeralSeconds != 0 || isLocked(conversationId)) continue;
    for (const api::Message& message : messages(conversationId)) {
      // Leaves out local copies not yet confirmed (ids below 1), the user's own messages, and
      // deleted or disappearing ones.
      if (message.id < 1 || message.senderId == me->id || message.deletedAt || message.expiresAt) continue;
      // The limit is in milliseconds since the epoch; a message created exactly at it still
      // counts.
      if (std::chrono::duration_cast<std::chrono::milliseconds>(message.createdAt.time_since_epoch()).count() < since) {
        continue;
      }
      for (const api::AttachmentRef& attachment : message.attachments) {
        if (!isImageType(attachment.mime) && !attachment.mime.starts_with("video/")) continue;
        // Only media already in the local cache qualifies; attachment 42 is looked up as "a42".
        if (!db->isCached("a" + std::to_string(attachment.id))) continue;
        out.emplace_back(message, attachment);
      }
    }
  }
  return out;
}

// Videos are streamed. An image is loaded whole on the first next() and handed over as one slice,
// and the second call ends the stream. The slice shares ownership of the bytes, but the state is
// held by a bare pointer and must outlive the stream.
files::ByteStreamPtr AppState::_galleryBytes(api::AttachmentRef attachment) {
  if (!isImageType(attachment.mime)) return _plainStream(attachment);
  struct OneImage final : files::ByteStream {
    AppState* self;
    std::int64_t id;
    bool sent = false;
    OneImage(AppState* s, std::int64_t i) : self(s), id(i) {}
    engine::Task<std::optional<files::ByteSlice>> next() override {
      if (sent) co_return std::nullopt;
      sent = true;
      SharedBytes bytes = co_await self->attachmentBytes(id, true);
      co_return files::ByteSlice(std::shared_ptr<const void>(bytes, bytes->data()), bytes->data(), bytes->size());
    }
  };
  return std::make_unique<OneImage>(this, attachment.id);
}

// One pass at a time: a call during a running pass returns at once. Errors end in the debug log
// and do not reach the caller.
engine::Task<void> AppState::saveToGallery() {
  if (_gallerySaving || !localDb_ || !gallerySupported || !device().saveToGallery()) co_return;
  _gallerySaving = true;
  // Resets the flag on every way out, early returns and exceptions included; without it no later
  // pass could start.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{_gallerySaving};
  // The list of what went to the gallery is the account's: an account that left writes none.
  const SessionToken session = sessionToken();
  try {
    const auto candidates = galleryCandidates();
    if (candidates.empty()) co_return;
    const std::shared_ptr<storage::LocalDb> db = localDb_;
    std::vector<std::int64_t> done;
    const storage::JsonRead read = co_await db->readJson(kGalleryRecord);
    if (!session.current()) co_return;
    if (read.value && read.value->is_array()) {
      for (const json::value& id : read.value->get_array()) {
        // Ids stored as floating-point numbers are accepted too, so 42.0 counts as 42.
        if (id.is_int64()) done.push_back(id.get_int64());
        else if (id.is_double()) done.push_back(static_cast<std::int64_t>(id.get_double()));
      }
    }
    for (const auto& [message, attachment] : candidates) {
      if (std::find(done.begin(), done.end(), attachment.id) != done.end()) continue;
      // Earlier files were awaited, and meanwhile a message may have been deleted, its
      // conversation locked or the setting turned off.
      const auto now = galleryCandidates();
      if (std::none_of(now.begin(), now.end(), [&](const auto& c) { return c.second.id == attachment.id; })) continue;
      // Taken from the last dot on, so "a.b.png" gives ".png"; with no dot or an empty cleaned
      // extension, the type decides below.
      const std::size_t dot = attachment.name.rfind('.');
      std::string extension = dot == std::string::npos ? "" : platform::cleanExtension(attachment.name.substr(dot));
      if (extension.empty()) extension = attachment.mime.starts_with("video/") ? ".mp4" : ".jpg";
      const std::string name =
          "Parlivox_" + localStamp(message.createdAt) + "_" + std::to_string(attachment.id) + extension;
      GalleryResult result = GalleryResult::unreadable;
      bool failed = false;
      try {
        result = co_await media().gallery().add(name, attachment.mime, _galleryBytes(attachment));
      } catch (const std::exception& e) {
        _storeDebug("galerie, fichier " + std::to_string(attachment.id) + " : " + e.what());
        failed = true;
      }
      if (!session.current()) co_return;
      // Not recorded as done, so a later pass tries this file again.
      if (failed) continue;
      // A refusal ends the whole pass and leaves the file unrecorded. Any other result, unreadable
      // included, marks it as done.
      if (result == GalleryResult::refused) co_return;
      done.push_back(attachment.id);
      if (!me) co_return;
      // The complete list is written after each file, so a pass cut short keeps what it has
      // already recorded.
      json::array list;
      for (std::int64_t id : done) list.push_back(id);
      co_await db->writeJson(kGalleryRecord, std::move(list));
    }
  } catch (const std::exception& e) {
    _storeDebug(std::string("galerie : ") + e.what());
  }
}

}  // namespace zunt::state
