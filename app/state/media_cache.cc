// The media cache as screens see it: every picture, voice message, document, video and poster
// comes through here, from a memo, the local store or the server.
#include <glib.h>

#include <algorithm>

#include "crypto/base64.h"
#include "crypto/errors.h"
#include "engine/worker.h"
#include "files/file_cipher.h"
#include "files/file_stream.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace zunt::state {
namespace {

using SharedBytes = AppState::SharedBytes;

// One letter and the id make the store's entry name: 'a' with 42 gives "a42", a file's content,
// and 'p' with 42 gives "p42", a poster kept for that video. _forgetMedia and _onPurged build the
// same names by hand, so a change here must be made there too.
std::string cacheName(char prefix, std::int64_t id) { return std::string(1, prefix) + std::to_string(id); }

crypto::StateError unknownKey(std::int64_t id) {
  return crypto::StateError("clé du fichier " + std::to_string(id) + " inconnue");
}

// A stream whose source is made on the first read (opening it needs a request first).
class LazyStream final : public files::ByteStream {
 public:
  using Open = std::function<engine::Task<files::ByteStreamPtr>()>;
  explicit LazyStream(Open open) : open_(std::move(open)) {}

  engine::Task<std::optional<files::ByteSlice>> next() override {
    // A failed opening leaves inner_ null, so the next read tries to open again; once opened, the
    // same source serves every later read.
    if (!inner_) inner_ = co_await open_();
    co_return co_await inner_->next();
  }

 private:
  Open open_;
  files::ByteStreamPtr inner_;
};

// Reports the share of `length` that passed after every piece.
class CountedStream final : public files::ByteStream {
 public:
  // The length divides in next(), so it must be above 0; _counted keeps that rule.
  CountedStream(files::ByteStreamPtr inner, std::int64_t length, std::function<void(double)> onFraction)
      : inner_(std::move(inner)), length_(length), onFraction_(std::move(onFraction)) {}

  engine::Task<std::optional<files::ByteSlice>> next() override {
    std::optional<files::ByteSlice> piece = co_await inner_->next();
    if (piece) {
      passed_ += static_cast<std::int64_t>(piece->size());
      // With a length of 200, a first piece of 50 reports 0.25. The clamp holds the share at 1.0
      // when more bytes pass than the length announced.
      onFraction_(std::clamp(static_cast<double>(passed_) / static_cast<double>(length_), 0.0, 1.0));
    }
    co_return piece;
  }

 private:
  files::ByteStreamPtr inner_;
  std::int64_t length_;
  std::function<void(double)> onFraction_;
  std::int64_t passed_ = 0;
};

// The store's own stream of a cached entry as pieces.
class StoreStream final : public files::ByteStream {
 public:
  explicit StoreStream(std::unique_ptr<storage::ByteStream> inner) : inner_(std::move(inner)) {}
  engine::Task<std::optional<files::ByteSlice>> next() override {
    std::optional<files::Bytes> chunk = co_await inner_->next();
    if (!chunk) co_return std::nullopt;
    co_return files::ByteSlice(std::move(*chunk));
  }

 private:
  std::unique_ptr<storage::ByteStream> inner_;
};

// The plaintext of a raw cached container, opened 1 MiB at a time from its parts.
class CachedRawStream final : public files::ByteStream {
 public:
  CachedRawStream(std::shared_ptr<storage::LocalDb> db, std::string name, files::Bytes key, std::int64_t size)
      : db_(std::move(db)), name_(std::move(name)), key_(std::move(key)), size_(size) {}

  // Each call opens one range of the plaintext: a size of 2.5 MiB gives two full ranges, then one
  // of half a MiB, then the end. The container's prefix is read once, on the first call, and kept
  // for the later ranges.
  engine::Task<std::optional<files::ByteSlice>> next() override {
    if (!prefix_) {
      const files::Bytes header = co_await db_->readRawPart(name_, 0, static_cast<std::int64_t>(files::kFileHeaderBytes));
      prefix_ = files::readPrefix(header);
    }
    if (start_ >= size_) co_return std::nullopt;
    const std::int64_t end = std::min(start_ + storage::LocalDb::kPartBytes, size_);
    // The range reader captures its own copies of the store and the name, so it does not reach
    // back into this stream.
    std::shared_ptr<storage::LocalDb> db = db_;
    std::string name = name_;
    files::ByteSlice range = co_await files::openRange(
        key_, *prefix_, static_cast<std::uint64_t>(size_), start_, end,
        [db, name](std::uint64_t offset, std::uint64_t length) -> engine::Task<files::ByteSlice> {
          co_return files::ByteSlice(
              co_await db->readRawPart(name, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length)));
        });
    // The position moves only after the range opened, so a failed read leaves it at the same
    // place.
    start_ = end;
    co_return range;
  }

 private:
  std::shared_ptr<storage::LocalDb> db_;
  std::string name_;
  files::Bytes key_;
  std::int64_t size_;
  std::int64_t start_ = 0;
  std::optional<files::FilePrefix> prefix_;
};

// A download's pieces for the store, counted, and stopped when the cache fill is cancelled.
class CountingReceiver final : public storage::ByteStream {
 public:
  CountingReceiver(files::ByteStreamPtr inner, std::shared_ptr<RawDownload> download)
      : inner_(std::move(inner)), download_(std::move(download)) {}

  engine::Task<std::optional<files::Bytes>> next() override {
    std::optional<files::ByteSlice> piece = co_await inner_->next();
    if (!piece) co_return std::nullopt;
    // Cancelling throws instead of answering the end of the stream, which the store could not tell
    // from a complete download.
    if (download_->cancelled()) throw crypto::StateError("remise en cache annulée");
    total_ += static_cast<std::int64_t>(piece->size());
    // This counts bytes as they arrive from the server; the store reports what it has written
    // through advance() in _runRawDownload.
    download_->receive(total_);
    co_return piece->copy();
  }

 private:
  files::ByteStreamPtr inner_;
  std::shared_ptr<RawDownload> download_;
  std::int64_t total_ = 0;
};

// Decrypts a whole container on a worker, away from the calling loop. The key and the container
// move into the job, which then owns them for as long as it runs.
engine::Task<SharedBytes> opened(files::Bytes key, files::Bytes container) {
  co_return co_await engine::onWorker([key = std::move(key), container = std::move(container)] {
    const files::ByteSlice plain = files::decryptFile(key, container);
    return std::make_shared<const files::Bytes>(plain.data(), plain.data() + plain.size());
  });
}

}  // namespace

void AppState::_wireAttachments() {
  if (services_.media) media_ = services_.media;
  store.scheduleStorage = [this] { _scheduleStorage(); };
}

// The remembered key comes first, then the one carried by the attachment itself. A carried key
// that is not valid base64 counts as missing and ends in the same error.
files::Bytes AppState::_keyOf(const api::AttachmentRef& attachment) const {
  if (auto it = _fileKeys.find(attachment.id); it != _fileKeys.end()) return it->second;
  if (attachment.key) {
    if (std::optional<files::Bytes> key = crypto::base64Decode(*attachment.key)) return *key;
  }
  throw unknownKey(attachment.id);
}

engine::Task<SharedBytes> AppState::_download(std::int64_t id) {
  const auto it = _fileKeys.find(id);
  if (it == _fileKeys.end()) throw unknownKey(id);
  // The key is copied before the request, because _fileKeys may change during the wait and the
  // iterator must not be used after it.
  files::Bytes key = it->second;
  files::Bytes container = co_await api.download(id);
  co_return co_await opened(std::move(key), std::move(container));
}

// Reads the picture from the local store, else runs fetch and stores its result in the background.
// A read error of the store counts as a miss, while a failure of fetch passes to the caller. Empty
// bytes are returned but not stored.
engine::Task<SharedBytes> AppState::_cachedImage(std::string name, std::function<engine::Task<SharedBytes>()> fetch) {
  if (std::shared_ptr<storage::LocalDb> db = localDb_) {
    try {
      if (std::optional<files::Bytes> image = co_await db->readImage(name)) {
        co_return std::make_shared<const files::Bytes>(std::move(*image));
      }
    } catch (const storage::ReadError& e) {
      g_debug("cache d'images : %s", e.what());
    }
  }
  SharedBytes bytes = co_await fetch();
  // The store is looked up again, since localDb_ may have changed while the fetch was waiting.
  if (std::shared_ptr<storage::LocalDb> db = localDb_; db && !bytes->empty()) {
    // The picture shows now; the store refuses what does not fit.
    background(
        [](std::shared_ptr<storage::LocalDb> store, std::string entry, SharedBytes image) -> engine::Task<void> {
          // Store, name and bytes are parameters, which live in the coroutine's frame. Captures
          // would be gone with the temporary lambda when this statement ends, before the write is
          // done.
          co_await store->writeImage(std::move(entry), *image);
        }(db, name, bytes),
        "writeImage");
  }
  co_return bytes;
}

// Callers asking for the same id share one fetch: the first puts an entry in the map and the
// others wait on its result. A success stays in memory until the entry is erased, as _forgetMedia
// does; a failure removes it, so the next call fetches again.
engine::Task<SharedBytes> AppState::_memoBytes(std::int64_t id, std::function<engine::Task<SharedBytes>()> fetch) {
  if (auto it = _attachmentFutures.find(id); it != _attachmentFutures.end()) {
    co_return co_await it->second.result.wait();
  }
  static std::uint64_t serials = 0;
  BytesMemo memo;
  memo.serial = ++serials;
  // The entry is in the map before the fetch starts, so that a call made during the fetch finds
  // it. The copies of the memo share one result, which is how completing the task's copy wakes
  // those waiting on the others.
  _attachmentFutures[id] = memo;
  background(
      [](AppState* self, std::int64_t key, BytesMemo entry,
         std::function<engine::Task<SharedBytes>()> run) -> engine::Task<void> {
        try {
          entry.result.complete(co_await run());
        } catch (...) {
          // Only this attempt's entry goes: a later one (after a clearing) stays.
          if (auto it = self->_attachmentFutures.find(key);
              it != self->_attachmentFutures.end() && it->second.serial == entry.serial) {
            // The entry goes before the waiters learn of the failure, so that one asking again at
            // once starts a new fetch. The serial protects a newer entry: if attempt 5 fails after
            // a clearing and attempt 6 holds the id, 6 does not match 5 and stays.
            self->_attachmentFutures.erase(it);
          }
          entry.result.fail(std::current_exception());
        }
      }(this, id, memo, std::move(fetch)),
      "attachmentBytes");
  co_return co_await memo.result.wait();
}

// The memo goes by id alone, so `keep` counts only for the call that starts the fetch; a call
// answered from memory does not write to the store.
engine::Task<SharedBytes> AppState::attachmentBytes(std::int64_t id, bool keep) {
  if (keep) {
    co_return co_await _memoBytes(id, [this, id] {
      return _cachedImage(cacheName('a', id), [this, id] { return _download(id); });
    });
  }
  co_return co_await _memoBytes(id, [this, id] { return _download(id); });
}

// Fills the local cache first and reads the file back from it. When the cache cannot take it, or
// anything on that path throws, the file is downloaded straight into memory, so a local problem
// alone does not fail the call.
engine::Task<SharedBytes> AppState::documentBytes(api::AttachmentRef attachment) {
  const std::int64_t id = attachment.id;
  co_return co_await _memoBytes(id, [this, attachment]() -> engine::Task<SharedBytes> {
    try {
      if (co_await _ensureMedia(attachment)) {
        if (std::optional<SharedBytes> bytes = co_await _cachedBytes(attachment)) co_return *bytes;
      }
    } catch (const std::exception& e) {
      g_debug("copie locale du fichier %lld : %s", static_cast<long long>(attachment.id), e.what());
    }
    co_return co_await _download(attachment.id);
  });
}

// Voice messages take the document path and so share its memo entry for the same id.
engine::Task<SharedBytes> AppState::audioBytes(api::AttachmentRef attachment) {
  co_return co_await documentBytes(std::move(attachment));
}

// Answers true when the raw container is in the store, false when it cannot or should not be kept
// there, and throws when the download fails. Callers asking for the same file share one download
// through _rawDownloads, each with its own cancel check and listeners.
engine::Task<bool> AppState::_ensureMedia(api::AttachmentRef attachment, std::function<bool()> cancelled,
                                          std::function<void(std::int64_t)> onBytes,
                                          std::function<void(double)> onProgress) {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) co_return false;
  const std::string name = cacheName('a', attachment.id);
  if (db->isCached(name)) co_return true;
  if (attachment.size < 0) co_return false;
  // The store keeps the container as sealed, so its sealed size, not the plaintext size, decides
  // whether it fits and what share has been written.
  const auto sealed = static_cast<std::int64_t>(files::sealedSize(static_cast<std::uint64_t>(attachment.size)));
  if (!_keepable(attachment) || !db->canStore(sealed, false)) co_return false;
  std::shared_ptr<RawDownload> download;
  for (;;) {
    auto it = _rawDownloads.find(name);
    if (it == _rawDownloads.end()) {
      download = std::make_shared<RawDownload>();
      download->join(std::move(cancelled));
      // The download is registered before its task starts: callers arriving meanwhile join it, and
      // the task's end looks for this entry to remove it.
      _rawDownloads[name] = download;
      background(_runRawDownload(download, attachment), "_ensureMedia");
      break;
    }
    if (!it->second->cancelled()) {
      // Under way for another caller: this one's cancel check joins theirs, so the download stops
      // only when every caller has cancelled.
      download = it->second;
      download->join(std::move(cancelled));
      break;
    }
    // Cancelled by everyone who asked for it and stopping: it is not handed on. Its end deletes
    // what it wrote; a new download starts after that.
    const std::shared_ptr<RawDownload> stopping = it->second;
    // Only the end of the stopping download matters here, so its failure is swallowed. The loop
    // then looks again, as another waiter may already have started a new download.
    try {
      co_await stopping->done.wait();
    } catch (const std::exception&) {
    }
    // The stopping download may still have completed before it saw the cancel, or another store
    // may have come into use during the wait.
    if (db->isCached(name)) co_return true;
    if (localDb_ != db) co_return false;
  }
  if (onProgress) {
    // Progress follows the bytes written to the store: 250 stored of 1000 sealed reports 0.25.
    download->listen([onProgress, sealed](std::int64_t stored) {
      onProgress(std::clamp(static_cast<double>(stored) / static_cast<double>(sealed), 0.0, 1.0));
    });
  }
  if (onBytes) download->listenReceived(std::move(onBytes));
  // Every caller waits on the same result, so a failure reaches each of them.
  co_return co_await download->done.wait();
}

// Streams the container from the server into the store without decrypting it. Success and failure
// both end through `done`, which _ensureMedia waits on, so no path may leave it uncompleted.
engine::Task<void> AppState::_runRawDownload(std::shared_ptr<RawDownload> download, api::AttachmentRef attachment) {
  // The account is noted before the first wait, to be compared with the one signed in once the
  // file is written.
  const std::int64_t user = myId();
  const std::string name = cacheName('a', attachment.id);
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  // Runs before `done` is completed or failed, so that a caller woken by it no longer finds this
  // download in the map. The pointer comparison leaves another download registered under the same
  // name alone.
  const auto finish = [this, &download, &name] {
    if (auto it = _rawDownloads.find(name); it != _rawDownloads.end() && it->second == download) {
      _rawDownloads.erase(it);
    }
    download->finish();
  };
  try {
    // Thrown inside the try so that a missing store also reaches the waiters through `done`.
    if (!db) throw crypto::StateError("media not cached");
    const auto sealed = static_cast<std::int64_t>(files::sealedSize(static_cast<std::uint64_t>(attachment.size)));
    api::DownloadStream source = co_await api.downloadStream(attachment.id);
    CountingReceiver counted(std::move(source.stream), download);
    bool stored = co_await db->writeRawMedia(name, storage::mediaKindOf(attachment.mime), counted, sealed,
                                             [download](std::int64_t n) { download->advance(n); });
    if (myId() != user) {
      // Signed out or another account meanwhile: nothing of the old one stays.
      co_await db->forget(name);
      stored = false;
    }
    finish();
    download->done.complete(stored);
  } catch (...) {
    finish();
    download->done.fail(std::current_exception());
  }
}

// The store is consulted at the first read, not when the stream is made, so an entry that has gone
// by then throws there. A raw entry needs the file's key and is decrypted range by range; other
// entries are read from the store as they are, without a key. The stream holds `this`, so it must
// not outlive the state.
files::ByteStreamPtr AppState::_cachedPlain(api::AttachmentRef attachment) {
  return std::make_unique<LazyStream>([this, attachment]() -> engine::Task<files::ByteStreamPtr> {
    const std::shared_ptr<storage::LocalDb> db = localDb_;
    const std::string name = cacheName('a', attachment.id);
    if (!db || !db->isCached(name)) throw crypto::StateError("media not cached");
    if (db->isRawMedia(name)) {
      co_return std::make_unique<CachedRawStream>(db, name, _keyOf(attachment), attachment.size);
    }
    co_return std::make_unique<StoreStream>(db->readMedia(name));
  });
}

// Chooses the local copy if there is one at the time of the call, else a download decrypted as it
// is read. The key lookup and the request wait for the first read.
files::ByteStreamPtr AppState::_plainStream(api::AttachmentRef attachment) {
  if (localDb_ && localDb_->isCached(cacheName('a', attachment.id))) return _cachedPlain(attachment);
  return std::make_unique<LazyStream>([this, attachment]() -> engine::Task<files::ByteStreamPtr> {
    files::Bytes key = _keyOf(attachment);
    api::DownloadStream source = co_await api.downloadStream(attachment.id);
    // A negative size becomes 0, since the cast to unsigned would turn -1 into the largest 64-bit
    // value.
    co_return files::openStream(std::move(key), static_cast<std::uint64_t>(std::max<std::int64_t>(attachment.size, 0)),
                                std::move(source.stream));
  });
}

engine::Task<std::optional<SharedBytes>> AppState::_cachedBytes(api::AttachmentRef attachment) {
  // The damage is only noted in the handler, because C++ does not allow co_await inside a catch
  // block; the removal comes after it.
  bool damaged = false;
  try {
    files::ByteStreamPtr stream = _cachedPlain(attachment);
    // A state error, such as an entry that is not held or an unknown key, answers none and leaves
    // the copy in place. Only a format error marks it as damaged; other exceptions pass to the
    // caller.
    co_return std::make_shared<const files::Bytes>(co_await files::readAll(*stream));
  } catch (const crypto::StateError&) {
  } catch (const storage::StateError&) {
  } catch (const crypto::FormatError& e) {
    g_debug("copie locale du fichier %lld illisible : %s", static_cast<long long>(attachment.id), e.what());
    damaged = true;
  }
  // A damaged copy goes, so that the next read downloads the file again.
  if (std::shared_ptr<storage::LocalDb> db = localDb_; damaged && db) co_await db->forget(cacheName('a', attachment.id));
  co_return std::nullopt;
}

// Stores a file without handing back its bytes. Pictures are gathered in memory, decrypted and
// written as plain images, the form _cachedImage reads; everything else goes through _ensureMedia
// as a raw container.
engine::Task<bool> AppState::_storeAttachment(api::AttachmentRef attachment, std::function<bool()> cancelled,
                                              std::function<void(std::int64_t)> onBytes) {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) co_return false;
  if (!isImageType(attachment.mime)) co_return co_await _ensureMedia(attachment, cancelled, onBytes);
  const std::int64_t user = myId();
  const std::string name = cacheName('a', attachment.id);
  files::Bytes key = _keyOf(attachment);
  api::DownloadStream source = co_await api.downloadStream(attachment.id);
  files::Bytes container;
  while (std::optional<files::ByteSlice> piece = co_await source.stream->next()) {
    // Cancelling is checked after each piece, and nothing has been written to the store by then.
    if (cancelled && cancelled()) co_return false;
    container.insert(container.end(), piece->data(), piece->data() + piece->size());
    if (onBytes) onBytes(static_cast<std::int64_t>(container.size()));
  }
  SharedBytes plain = co_await opened(std::move(key), std::move(container));
  co_await db->writeImage(name, *plain);
  // If the account changed during the download or the write, the picture is removed again rather
  // than left under the new one.
  if (myId() != user) {
    co_await db->forget(name);
    co_return false;
  }
  // The store may refuse a picture that does not fit, so the answer comes from the store and not
  // from the write having returned.
  co_return db->isCached(name);
}

files::ByteStreamPtr AppState::_counted(files::ByteStreamPtr stream, std::int64_t length,
                                        std::function<void(double)> onFraction) {
  // Without a listener, or with a length of 0 or less, the stream passes through unwrapped; this
  // also keeps CountedStream from dividing by zero.
  if (!onFraction || length < 1) return stream;
  return std::make_unique<CountedStream>(std::move(stream), length, std::move(onFraction));
}

bool AppState::hasLocalCopy(const api::AttachmentRef& attachment) const {
  return localDb_ && localDb_->isCached(cacheName('a', attachment.id));
}

// A file purged from the server still shows while a local copy or an entry in memory can supply
// it, so all three conditions are needed.
bool AppState::mediaExpired(const api::AttachmentRef& attachment) const {
  return purgedFileIds.contains(attachment.id) && !hasLocalCopy(attachment) &&
         !_attachmentFutures.contains(attachment.id);
}

std::string AppState::mediaKindOf(const api::AttachmentRef& attachment) { return mediaKindName(attachment.mime); }

// Posters are remembered by thumbnail id when the server has one, else by the video's own id. "No
// poster" is remembered too, until keepVideoPoster or _forgetMedia changes the entry.
engine::Task<std::optional<SharedBytes>> AppState::videoPoster(api::AttachmentRef attachment) {
  const std::int64_t key = attachment.thumbnailId != 0 ? attachment.thumbnailId : attachment.id;
  if (auto it = _posterFutures.find(key); it != _posterFutures.end()) co_return co_await it->second.wait();
  engine::Completer<std::optional<SharedBytes>> poster;
  // Registered before the first wait, so that calls made meanwhile share this lookup.
  _posterFutures[key] = poster;
  std::optional<SharedBytes> found;
  try {
    if (attachment.thumbnailId != 0) {
      if (attachment.thumbnailKey && !_fileKeys.contains(attachment.thumbnailId)) {
        if (std::optional<files::Bytes> thumbKey = crypto::base64Decode(*attachment.thumbnailKey)) {
          // _download finds keys only in _fileKeys, so the thumbnail's key must be there before
          // attachmentBytes is called. A key already held is left as it is.
          _fileKeys[attachment.thumbnailId] = *thumbKey;
        }
      }
      SharedBytes bytes = co_await attachmentBytes(attachment.thumbnailId, true);
      if (!bytes->empty()) found = bytes;
    } else if (std::shared_ptr<storage::LocalDb> db = localDb_) {
      if (std::optional<files::Bytes> image = co_await db->readImage(cacheName('p', attachment.id))) {
        found = std::make_shared<const files::Bytes>(std::move(*image));
      }
    }
  } catch (...) {
    // The entry goes before the failure is announced, so that the next call looks again.
    if (auto it = _posterFutures.find(key); it != _posterFutures.end()) _posterFutures.erase(it);
    poster.fail(std::current_exception());
  }
  // After a failure the completer is already settled, and the wait below throws that failure to
  // this caller as well.
  if (!poster.isCompleted()) poster.complete(found);
  co_return co_await poster.wait();
}

// Keeps a locally made poster for a video that has no thumbnail on the server; with one,
// videoPoster would look under the thumbnail's id and not see it.
engine::Task<void> AppState::keepVideoPoster(api::AttachmentRef attachment, files::Bytes jpeg) {
  if (attachment.thumbnailId != 0) co_return;
  engine::Completer<std::optional<SharedBytes>> done;
  auto bytes = std::make_shared<const files::Bytes>(std::move(jpeg));
  done.complete(bytes);
  // An already completed result replaces whatever was remembered, including an earlier "no
  // poster", so readers get the picture before the store write ends.
  _posterFutures[attachment.id] = done;
  if (std::shared_ptr<storage::LocalDb> db = localDb_) co_await db->writeImage(cacheName('p', attachment.id), *bytes);
  notifyListeners();
}

// Tries to fill the cache, then makes the playable file from the local copy. If there is no copy,
// or reading it fails, the video is streamed from the server instead; a failure of that last
// attempt passes to the caller.
engine::Task<std::string> AppState::openVideoSource(api::AttachmentRef attachment,
                                                    std::function<void(double)> onProgress) {
  try {
    co_await _ensureMedia(attachment, {}, {}, onProgress);
  } catch (const std::exception& e) {
    g_debug("copie locale de la vidéo %lld : %s", static_cast<long long>(attachment.id), e.what());
  }
  if (hasLocalCopy(attachment)) {
    bool damaged = false;
    try {
      co_return co_await media().createVideoSource(_cachedPlain(attachment), attachment.mime, attachment.id);
    } catch (const std::exception& e) {
      g_debug("copie locale de la vidéo %lld illisible : %s", static_cast<long long>(attachment.id), e.what());
      damaged = true;
    }
    // The unreadable copy is removed first, so that _plainStream below does not choose it again.
    if (std::shared_ptr<storage::LocalDb> db = localDb_; damaged && db) co_await db->forget(cacheName('a', attachment.id));
  }
  // Here the progress counts plaintext bytes against the attachment's size, and it starts again
  // from the beginning if the cache fill had already reported some.
  co_return co_await media().createVideoSource(_counted(_plainStream(attachment), attachment.size, onProgress),
                                               attachment.mime, attachment.id);
}

}  // namespace zunt::state
