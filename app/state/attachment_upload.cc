// Uploading one file: sealed under a key of its own, sent with its category and sealed size, and
// copied into the local cache as it flows (or from memory afterwards) when the conversation keeps
// its messages.
#include <glib.h>

#include <algorithm>
#include <cmath>

#include "api/api_exception.h"
#include "crypto/base64.h"
#include "crypto/primitives.h"
#include "files/file_cipher.h"
#include "files/file_stream.h"
#include "media/image_metadata.h"
#include "media/mime_for.h"
#include "state/app_state.h"
#include "storage/local_db.h"
#include "storage/raw_media_writer.h"

namespace zunt::state {
namespace {

namespace json = boost::json;

constexpr const char* kCopyFailed = "copie locale du fichier envoyé : ";

using Log = std::function<void(const std::string&)>;

// Keeps every piece of the current sealing pass, for the cache copy of a file sealed from memory.
class KeptPieces final : public files::ByteStream {
 public:
  KeptPieces(files::ByteStreamPtr inner, std::shared_ptr<std::vector<files::ByteSlice>> pieces)
      : inner_(std::move(inner)), pieces_(std::move(pieces)) {}
  engine::Task<std::optional<files::ByteSlice>> next() override {
    std::optional<files::ByteSlice> piece = co_await inner_->next();
    if (piece) pieces_->push_back(*piece);
    co_return piece;
  }

 private:
  files::ByteStreamPtr inner_;
  std::shared_ptr<std::vector<files::ByteSlice>> pieces_;
};

// The cache writer of the sealed stream of a direct upload, and what became of it.
struct Keeper {
  // Whether the session that began the upload is still in force: only then is a copy begun.
  std::function<bool()> current;
  Log log;
  std::shared_ptr<storage::LocalDb> db;
  storage::MediaKind kind = storage::MediaKind::document;
  std::int64_t sealedSize = 0;
  // The writer of a stream that ended normally, with its attachment id.
  std::unique_ptr<storage::RawMediaWriter> kept;
  std::int64_t keptId = 0;
};

void abortLater(std::unique_ptr<storage::RawMediaWriter> writer) {
  if (!writer) return;
  engine::spawn(
      [](std::unique_ptr<storage::RawMediaWriter> w) -> engine::Task<void> {
        try {
          co_await w->abort();
        } catch (const std::exception& e) {
          g_debug("%s%s", kCopyFailed, e.what());
        }
      }(std::move(writer)),
      "abortRawWriter");
}

// Copies the sealed stream into a cache writer while it passes to the network. A write failure
// drops the copy, never the upload.
class KeeperStream final : public files::ByteStream {
 public:
  KeeperStream(std::int64_t id, files::ByteStreamPtr inner, std::shared_ptr<Keeper> keeper)
      : id_(id), inner_(std::move(inner)), keeper_(std::move(keeper)) {}
  ~KeeperStream() override { abortLater(std::move(writer_)); }

  engine::Task<std::optional<files::ByteSlice>> next() override {
    if (!asked_) {
      asked_ = true;
      // An attempt that starts after its session ended (a retry, the relay after a refused PUT)
      // copies nothing into the store of whoever is signed in now.
      if (keeper_->current()) {
        try {
          writer_ = co_await keeper_->db->rawWriter("a" + std::to_string(id_), keeper_->kind, keeper_->sealedSize);
        } catch (const std::exception& e) {
          keeper_->log(std::string(kCopyFailed) + e.what());
        }
      }
    }
    std::optional<files::ByteSlice> piece;
    try {
      piece = co_await inner_->next();
    } catch (...) {
      abortLater(std::move(writer_));
      throw;
    }
    if (!piece) {
      // Ended normally: the writer waits for the final attachment id.
      if (writer_) {
        abortLater(std::move(keeper_->kept));
        keeper_->kept = std::move(writer_);
        keeper_->keptId = id_;
      }
      co_return piece;
    }
    if (writer_) {
      bool failed = false;
      try {
        co_await writer_->add(piece->copy());
      } catch (const std::exception& e) {
        keeper_->log(std::string(kCopyFailed) + e.what());
        failed = true;
      }
      if (failed) abortLater(std::move(writer_));
    }
    co_return piece;
  }

 private:
  std::int64_t id_;
  files::ByteStreamPtr inner_;
  std::shared_ptr<Keeper> keeper_;
  std::unique_ptr<storage::RawMediaWriter> writer_;
  bool asked_ = false;
};

storage::MediaKind kindOfCategory(const std::string& category) {
  if (category == "video") return storage::MediaKind::video;
  if (category == "audio") return storage::MediaKind::audio;
  return storage::MediaKind::document;
}

}  // namespace

std::string AppState::mimeFor(const std::string& fileName) { return media::mimeFor(fileName); }

std::string AppState::uploadCategory(const std::string& mime, bool thumbnail) {
  if (thumbnail) return "thumbnail";
  if (mime.starts_with("image/")) return "photo";
  if (mime.starts_with("video/")) return "video";
  if (mime.starts_with("audio/")) return "audio";
  return "document";
}

std::string AppState::messageKindOf(const std::string& mime) {
  if (isImageType(mime)) return "image";
  if (mime.starts_with("video/")) return "video";
  return "file";
}

std::int64_t AppState::uploadLimit(const std::string& fileName) const {
  const std::int64_t max = maxUploadBytes();
  return mimeFor(fileName).starts_with("image/") ? std::min<std::int64_t>(max, 104857600) : max;
}

std::optional<AppState::SendProgress> AppState::sendProgress(const api::Message& message) const {
  if (!message.clientId) return std::nullopt;
  const auto it = _sendProgress.find(*message.clientId);
  if (it == _sendProgress.end()) return std::nullopt;
  return it->second;
}

void AppState::_setSendProgress(const std::string& clientId, std::optional<double> fraction, bool compressing) {
  const auto it = _sendProgress.find(clientId);
  if (!fraction) {
    if (it == _sendProgress.end()) return;
    _sendProgress.erase(it);
    notifyListeners();
    return;
  }
  if (it != _sendProgress.end() && it->second.compressing == compressing &&
      std::floor(it->second.fraction * 100) == std::floor(*fraction * 100)) {
    return;
  }
  _sendProgress[clientId] = SendProgress{std::clamp(*fraction, 0.0, 1.0), compressing};
  notifyListeners();
}

bool AppState::_keepsSentFiles(std::int64_t conversationId) const {
  const auto it = conversations.find(conversationId);
  return it == conversations.end() || it->second.ephemeralSeconds == 0;
}

engine::Task<files::SendSourcePtr> AppState::_preparedSource(OutgoingFile file, std::string kind, std::string mime) {
  files::SendSourcePtr source = co_await file.source();
  if (static_cast<std::int64_t>(source->length()) > uploadLimit(file.name())) {
    throw api::ApiException(413, "too_large", file.name());
  }
  if (kind == "image") {
    const files::ByteSlice whole = co_await source->read(0, source->length());
    files::Bytes stripped = co_await engine::onWorker([whole, mime, name = file.name()] {
      try {
        return media::stripImageMetadata(whole.view(), mime);
      } catch (const media::ImageMetadataError&) {
        // Metadata that cannot be found cannot be removed: such a picture does not leave.
        throw api::ApiException(400, "invalid_image", name);
      }
    });
    co_return std::make_shared<files::BytesSource>(std::move(stripped));
  }
  if (kind == "video") co_return co_await media().withoutVideoMetadata(std::move(source));
  co_return source;
}

engine::Task<json::object> AppState::_uploadSource(std::int64_t conversationId, std::string name, std::string mime,
                                                   files::SendSourcePtr source, std::int64_t durationMs,
                                                   std::function<void(double)> onProgress, bool thumbnail) {
  // Noted before the first wait: everything the upload leaves behind (the file's key, its plain
  // bytes, the cache copy) belongs to this session and to no other.
  const SessionToken session = sessionToken();
  const files::Bytes key = crypto::randomBytes(32);
  const std::string category = uploadCategory(mime, thumbnail);
  const std::uint64_t length = source->length();
  const auto sealed = static_cast<std::int64_t>(files::sealedSize(length));
  const bool inMemory = static_cast<std::int64_t>(length) <= kSealFromMemoryBytes;

  SharedBytes plain;
  auto pieces = std::make_shared<std::vector<files::ByteSlice>>();
  api::OpenSealed openSealed;
  api::SealedTap tap;
  std::shared_ptr<Keeper> keeper;
  if (inMemory) {
    const files::ByteSlice whole = co_await source->read(0, length);
    plain = std::make_shared<const files::Bytes>(whole.data(), whole.data() + whole.size());
    auto memory = std::make_shared<files::BytesSource>(plain);
    openSealed = [key, memory, pieces] {
      pieces->clear();
      return files::ByteStreamPtr(std::make_unique<KeptPieces>(files::sealStream(key, memory), pieces));
    };
  } else {
    openSealed = [key, source] { return files::sealStream(key, source); };
    const std::shared_ptr<storage::LocalDb> db = localDb_;
    const bool bigDocument = category == "document" && static_cast<std::int64_t>(length) > kMaxCachedDocumentBytes;
    if (db && _keepsSentFiles(conversationId) && !bigDocument) {
      keeper = std::make_shared<Keeper>();
      keeper->current = [session] { return session.current(); };
      keeper->log = [this](const std::string& line) { _storeDebug(line); };
      keeper->db = db;
      keeper->kind = kindOfCategory(category);
      keeper->sealedSize = sealed;
      tap = [keeper](std::int64_t id, files::ByteStreamPtr stream) -> files::ByteStreamPtr {
        return std::make_unique<KeeperStream>(id, std::move(stream), keeper);
      };
    }
  }

  // Read for an account that left: it is not sent in the name of whoever is signed in now.
  session.check();
  json::object reply;
  std::exception_ptr failure;
  try {
    reply = co_await api.uploadSealedStream(conversationId, category, sealed, openSealed, tap,
                                            [onProgress, sealed](std::int64_t sent) {
                                              if (onProgress) onProgress(static_cast<double>(sent) / sealed);
                                            });
  } catch (...) {
    failure = std::current_exception();
  }
  if (!session.current()) {
    // Sent for an account that left: nothing of it is kept, and the caller posts nothing.
    if (keeper) abortLater(std::move(keeper->kept));
    session.check();
  }
  _scheduleStorage();
  if (failure) {
    if (keeper) abortLater(std::move(keeper->kept));
    std::rethrow_exception(failure);
  }

  const json::value* idValue = reply.if_contains("id");
  if (!idValue || !idValue->is_int64()) {
    if (keeper) abortLater(std::move(keeper->kept));
    throw api::ApiException(0, "network", "réponse d'envoi illisible");
  }
  const std::int64_t id = idValue->get_int64();
  _fileKeys[id] = key;
  if (plain) {
    BytesMemo memo;
    memo.result.complete(plain);
    _attachmentFutures[id] = memo;
  }

  json::object map{{"id", id}, {"name", name}, {"mime", mime}, {"size", static_cast<std::int64_t>(length)}};
  if (durationMs > 0) map["duration_ms"] = durationMs;
  map["key"] = crypto::base64Encode(key);

  if (plain) {
    api::AttachmentRef attachment = api::AttachmentRef::fromJson(map);
    background(_keepSentFile(conversationId, std::move(attachment), plain, pieces, session), "_keepSentFile");
  } else if (keeper && keeper->kept) {
    std::unique_ptr<storage::RawMediaWriter> writer = std::move(keeper->kept);
    if (keeper->keptId != id) {
      // Left by a direct attempt that fell back to the relay: not the file the server kept.
      abortLater(std::move(writer));
    } else {
      bool finished = false;
      try {
        co_await writer->finish();
        finished = true;
      } catch (const std::exception& e) {
        _storeDebug(std::string(kCopyFailed) + e.what());
      }
      if (!finished) {
        abortLater(std::move(writer));
      } else if (!session.current()) {
        co_await keeper->db->forget("a" + std::to_string(id));
      }
    }
  }
  co_return map;
}

engine::Task<json::object> AppState::_uploadEncrypted(std::int64_t conversationId, std::string name, std::string mime,
                                                      files::Bytes bytes, std::int64_t durationMs, bool thumbnail) {
  co_return co_await _uploadSource(conversationId, std::move(name), std::move(mime),
                                   std::make_shared<files::BytesSource>(std::move(bytes)), durationMs, {}, thumbnail);
}

engine::Task<void> AppState::_keepSentFile(std::int64_t conversationId, api::AttachmentRef attachment,
                                           SharedBytes plain,
                                           std::shared_ptr<const std::vector<files::ByteSlice>> sealed,
                                           SessionToken session) {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!session.current() || !db || !_keepable(attachment) || !_keepsSentFiles(conversationId)) co_return;
  const std::string name = "a" + std::to_string(attachment.id);
  try {
    if (isImageType(attachment.mime)) {
      co_await db->writeImage(name, *plain);
    } else {
      std::vector<files::ByteSlice> pieces = *sealed;
      struct Pieces final : storage::ByteStream {
        std::vector<files::ByteSlice> list;
        std::size_t next_ = 0;
        engine::Task<std::optional<files::Bytes>> next() override {
          if (next_ >= list.size()) co_return std::nullopt;
          co_return list[next_++].copy();
        }
      } stream;
      stream.list = std::move(pieces);
      co_await db->writeRawMedia(
          name, storage::mediaKindOf(attachment.mime), stream,
          static_cast<std::int64_t>(files::sealedSize(static_cast<std::uint64_t>(attachment.size))));
    }
  } catch (const std::exception& e) {
    _storeDebug(std::string(kCopyFailed) + e.what());
  }
  // The session ended while the copy was written: the file leaves the store of whoever came next.
  if (!session.current()) {
    co_await db->forget(name);
    co_return;
  }
  notifyListeners();
}

engine::Task<json::object> AppState::_videoThumbnail(std::int64_t conversationId, files::SendSourcePtr source,
                                                     std::string mime, std::optional<std::string> path) {
  // A media area that makes no posters costs the send nothing: the video is not read again.
  if (!media().makesPosters()) co_return json::object{};
  std::optional<VideoPosterData> poster;
  if (path) {
    // From the file itself; a file it could make nothing of gives nothing from its bytes either.
    poster = co_await media().videoPosterFromSource(*path);
  } else if (static_cast<std::int64_t>(source->length()) <= kPosterFromMemoryBytes) {
    // Read once and handed on as read (a view, not a copy, of a source already in memory).
    poster = co_await media().videoPosterFromBytes(co_await source->read(0, source->length()), mime);
  }
  if (!poster) co_return json::object{};
  json::object out;
  try {
    auto jpeg = std::make_shared<const files::Bytes>(poster->jpeg);
    const json::object uploaded =
        co_await _uploadEncrypted(conversationId, "poster.jpg", "image/jpeg", poster->jpeg, 0, true);
    const std::int64_t thumbnailId = uploaded.at("id").as_int64();
    engine::Completer<std::optional<SharedBytes>> done;
    done.complete(jpeg);
    _posterFutures[thumbnailId] = done;
    out["thumbnail_id"] = thumbnailId;
    out["thumbnail_key"] = uploaded.at("key");
    if (poster->width > 0) out["width"] = poster->width;
    if (poster->height > 0) out["height"] = poster->height;
    if (poster->durationMs > 0) out["duration_ms"] = poster->durationMs;
  } catch (const std::exception& e) {
    _storeDebug(std::string("aperçu vidéo : ") + e.what());
    co_return json::object{};
  }
  co_return out;
}

}  // namespace zunt::state
