// The storage pages' operations: the account's server storage and its automatic cleaning, the
// files kept on the server, the local store's usage and limit, and clearing cached media.
#include <glib.h>

#include <boost/json/array.hpp>

#include <algorithm>

#include "crypto/base64.h"
#include "crypto/errors.h"
#include "e2ee/e2ee_records.h"
#include "e2ee/e2ee_service.h"
#include "state/app_state.h"
#include "storage/local_db.h"

namespace zunt::state {
namespace {

namespace json = boost::json;

// The wait starts again with each _scheduleStorage call, so a burst of changes costs one request,
// two seconds after the last of them.
constexpr engine::Duration kStorageDebounce = std::chrono::seconds(2);
constexpr const char* kPageSize = "100";

// Runs a refresh nobody waits for; its failure is only logged.
template <typename T>
engine::Task<void> quietly(engine::Task<T> task, const char* what) {
  // The task's result is dropped. Only exceptions derived from std::exception end here; others
  // pass on to whoever runs the wrapper.
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    g_debug("%s : %s", what, e.what());
  }
}

}  // namespace

// Counts the request even when no refresh follows, as the counter goes up before the account and
// plan are checked. Restarting the timer is what merges close requests.
void AppState::_scheduleStorage() {
  ++storageRefreshRequests;
  if (!me || !me->hasPlan()) return;
  _storageTimer.cancel();
  _storageTimer = clock_.startTimer(kStorageDebounce, [this] {
    // Checked again because the account can leave during the two seconds the timer waits.
    if (!me || !api.token) return;
    background(quietly(myStorage(), "stockage"), "myStorage");
  });
}

// Merges a storage reply into `me` and reacts to what changed. It does not check the session
// itself: callers do so after their await, or one account's figures would land in another's `me`.
api::MyStorage AppState::_keepStorage(const json::value& reply) {
  // Both values are read before setStorage, which changes `me` in place; read later, they would
  // always equal the new ones.
  const std::optional<std::int64_t> pctBefore = me ? me->storagePct() : std::nullopt;
  const std::optional<std::string> entitlementBefore = me ? std::optional(me->entitlement()) : std::nullopt;
  if (me && reply.is_object()) me->setStorage(reply.get_object());
  const std::optional<std::int64_t> pct = me ? me->storagePct() : std::nullopt;
  const std::optional<std::string> entitlement = me ? std::optional(me->entitlement()) : std::nullopt;
  if (entitlement != entitlementBefore) {
    background(_applyCacheMax(), "_applyCacheMax");
    background(quietly(refreshMe(), "compte"), "refreshMe");
  }
  // Listeners hear only of a changed percentage or entitlement: a reply that moves it from 41 to
  // 42 notifies, one that leaves it at 41 does not.
  if (pct != pctBefore || entitlement != entitlementBefore) notifyListeners();
  return api::MyStorage::fromJson(reply);
}

engine::Task<api::MyStorage> AppState::myStorage() {
  // Taken before the request, so that it stands for the account that asked, not the one present
  // when the reply arrives.
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.get("/api/me/storage");
  // The summary of an account that left is shown to nobody and kept by nobody.
  if (!session.current()) co_return api::MyStorage::fromJson(reply);
  co_return _keepStorage(reply);
}

engine::Task<api::MyStorage> AppState::setAutoClean(std::optional<std::int64_t> days,
                                                    std::optional<std::vector<std::string>> kinds,
                                                    std::optional<bool> on) {
  // Only the settings given are sent. An empty `kinds` still sends an empty list, whereas nullopt
  // leaves the member out.
  json::object body;
  if (on) body["auto_clean"] = *on;
  if (kinds) {
    json::array list;
    for (const std::string& kind : *kinds) list.push_back(json::value(kind));
    body["auto_clean_kinds"] = std::move(list);
  }
  if (days) body["auto_clean_days"] = *days;
  const SessionToken session = sessionToken();
  const json::value reply = co_await api.put("/api/me/storage", std::move(body));
  if (!session.current()) co_return api::MyStorage::fromJson(reply);
  co_return _keepStorage(reply);
}

std::optional<std::int64_t> AppState::storagePct() const { return me ? me->storagePct() : std::nullopt; }

engine::Task<std::vector<api::StoredFile>> AppState::myFiles(std::string kind, std::int64_t offset, std::string sort) {
  api::Query query{{"sort", sort}};
  if (!kind.empty()) query.emplace_back("kind", kind);
  query.emplace_back("offset", std::to_string(offset));
  query.emplace_back("limit", kPageSize);
  const json::value reply = co_await api.get("/api/me/storage/files", std::move(query));
  std::vector<api::StoredFile> files;
  const json::object* object = reply.if_object();
  // A reply that is no object, or has no "files" array, gives an empty list rather than an error.
  const json::value* list = object ? object->if_contains("files") : nullptr;
  if (list && list->is_array()) {
    for (const json::value& entry : list->get_array()) files.push_back(api::StoredFile::fromJson(entry));
  }
  co_return files;
}

engine::Task<void> AppState::deleteMyFiles(std::vector<std::int64_t> ids) {
  json::array list;
  for (std::int64_t id : ids) list.push_back(id);
  const SessionToken session = sessionToken();
  co_await api.post("/api/me/storage/delete", json::object{{"ids", std::move(list)}});
  if (!session.current()) co_return;
  // Reached only once the server has accepted the deletion: a failed post throws and leaves the
  // local state as it was. The set drops duplicate ids.
  _onPurged(std::set<std::int64_t>(ids.begin(), ids.end()));
  _scheduleStorage();
  notifyListeners();
}

engine::Task<std::optional<api::AttachmentRef>> AppState::attachmentOf(api::StoredFile file) {
  // Points into the store's own messages. It stays good because nothing is awaited between the
  // search and the copy returned below, and it is not used after that.
  const api::AttachmentRef* held = nullptr;
  for (const api::Message& message : messages(file.conversationId)) {
    for (const api::AttachmentRef& attachment : message.attachments) {
      if (attachment.id == file.id && !held) held = &attachment;
    }
  }
  // A held attachment is enough only if its key is known, in itself or in `_fileKeys`; the copy
  // returned may thus have an empty `key`. Otherwise the message is fetched and opened again.
  if (held && (held->key || _fileKeys.contains(held->id))) co_return *held;
  if (!file.messageId) co_return std::nullopt;
  const SessionToken session = sessionToken();
  try {
    // Asks for the single message just below id + 1: for message 500, "before" is 501. If 500 is
    // gone, an older one may come back, which the id check below turns away.
    const json::value reply = co_await api.get(
        "/api/conversations/" + std::to_string(file.conversationId) + "/messages",
        api::Query{{"before", std::to_string(*file.messageId + 1)}, {"limit", "1"}});
    // The list is accepted either bare or under "messages" in an object.
    const json::array* list = reply.if_array();
    if (!list) {
      if (const json::object* object = reply.if_object()) {
        if (const json::value* inner = object->if_contains("messages")) list = inner->if_array();
      }
    }
    if (!list || list->empty()) co_return std::nullopt;
    api::Message message = api::Message::fromJson(list->back());
    if (message.id != *file.messageId || !message.e2ee) co_return std::nullopt;
    const std::optional<json::object> content = co_await opener(message);
    // A file key learnt for an account that left is kept by nobody.
    if (!content || !session.current()) co_return std::nullopt;
    const json::value* attachments = content->if_contains("attachments");
    if (!attachments || !attachments->is_array()) co_return std::nullopt;
    for (const json::value& entry : attachments->get_array()) {
      api::AttachmentRef attachment = api::AttachmentRef::fromJson(entry);
      if (attachment.id != file.id) continue;
      if (!attachment.key) co_return std::nullopt;
      const std::optional<files::Bytes> key = crypto::base64Decode(*attachment.key);
      if (!key) co_return std::nullopt;
      // Kept by attachment id, so a later call that finds the attachment held without its key can
      // return at once.
      _fileKeys[attachment.id] = *key;
      co_return attachment;
    }
    co_return std::nullopt;
  } catch (const api::ApiException& e) {
    // A refused or missing message means no attachment; other statuses, such as 500, go on to the
    // caller. Replaced keys and malformed data also end as nullopt.
    if (e.status != 403 && e.status != 404) throw;
  } catch (const e2ee::KeysReplacedException&) {
  } catch (const crypto::FormatError&) {
  } catch (const api::ModelFormatError&) {
  }
  co_return std::nullopt;
}

std::vector<AppState::ChatUsage> AppState::storageByChat() const {
  std::vector<ChatUsage> out;
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) return out;
  for (const auto& [conversationId, held] : _messages) {
    ChatUsage usage;
    usage.convId = conversationId;
    for (const api::Message& message : held) {
      for (const api::AttachmentRef& attachment : message.attachments) {
        // An attachment can have two cache entries: for id 42, "a42" and "p42". Their sizes add
        // up, but the file counts once.
        const std::int64_t bytes = db->cachedBytes("a" + std::to_string(attachment.id)) +
                                   db->cachedBytes("p" + std::to_string(attachment.id));
        usage.files += bytes;
        if (bytes > 0) ++usage.count;
      }
    }
    usage.messages = _storedMessageBytes(conversationId);
    // Conversations that take no space here, or are no longer in `conversations`, are left out.
    if (usage.files + usage.messages < 1 || !conversations.contains(conversationId)) continue;
    out.push_back(usage);
  }
  std::sort(out.begin(), out.end(),
            [](const ChatUsage& a, const ChatUsage& b) { return a.files + a.messages > b.files + b.messages; });
  return out;
}

std::optional<storage::LocalUsage> AppState::localUsage() const {
  if (!localDb_) return std::nullopt;
  return localDb_->usage();
}

void AppState::cancelCacheFill() {
  if (_fillRun) _fillRun->cancelled = true;
  cacheFill.set(std::nullopt);
}

engine::Task<void> AppState::clearLocalMedia() {
  // The fill and its timer are stopped first, so that they do not bring media back while it is
  // being cleared.
  cancelCacheFill();
  _autoFillTimer.cancel();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
  const SessionToken session = sessionToken();
  co_await prefs.setInt("media_cleared_at", now);
  // Asked by an account that left: the next one's media stay.
  if (!session.current()) co_return;
  _attachmentFutures.clear();
  // The local pointer keeps the database alive until clearMedia has finished, even if `localDb_`
  // is reset meanwhile.
  if (std::shared_ptr<storage::LocalDb> db = localDb_) co_await db->clearMedia();
}

engine::Task<void> AppState::setCacheLimit(std::int64_t limit) {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  const std::int64_t accountMax = db ? db->accountMax() : storage::LocalDb::kNoMaximum;
  // Choosing the default removes the preference instead of storing the number, so no fixed limit
  // remains if the account's maximum later changes. Without a database the default is worked out
  // from kNoMaximum, and the preference is still updated.
  if (limit == storage::LocalDb::defaultFor(accountMax)) {
    co_await prefs.remove("cache_limit_bytes");
    if (db) co_await db->setCacheLimit(std::nullopt);
  } else {
    co_await prefs.setInt("cache_limit_bytes", limit);
    if (db) co_await db->setCacheLimit(limit);
  }
}

// Runs without awaiting, so no other coroutine on this thread sees it half done. An attachmentOf
// still waiting cannot put a key back into `_fileKeys` once its session has ended, as it checks
// that first.
void AppState::_clearAttachments() {
  if (_fillRun) _fillRun->cancelled = true;
  cacheFill.set(std::nullopt);
  _autoFillTimer.cancel();
  _storageTimer.cancel();
  _attachmentFutures.clear();
  _posterFutures.clear();
  _rawDownloads.clear();
  _fileKeys.clear();
  purgedFileIds.clear();
  _sendProgress.clear();
  _saveProgress.clear();
}

}  // namespace zunt::state
