/*
 * Takes attachment bodies in over HTTP, keeps them as files and serves them back. For a streamed
 * body, the got-headers hook opens a numbered upload in the AttachmentStore, the got-chunk hook
 * fills it, and the route handler then claims it by that number; other bodies reach the handler
 * whole and are put through the same upload steps. A relayed upload is stored and completed in one
 * request, while a direct one takes three: a grant, a PUT to the storage URL, then completion.
 * Downloads are served only once an attachment is complete and while it is not purged. All
 * handlers and hooks share the one store.
 */
#include "testserver/attachments.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cstring>
#include <stdexcept>

#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

constexpr const char* kUploadHeader = "X-Zunt-Upload";

// Joins four random 32-bit values, each padded to 8 hex digits, so a token is always 32
// characters. The buffer has a ninth byte for the terminating NUL.
std::string randomToken() {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  return token;
}

// The origin the client reached this server by, for the storage URLs it hands out.
std::optional<std::string> storageOrigin(const Request& request, const AttachmentStore& store) {
  // The override is used whole, so it must carry its own scheme, and it works even for a request
  // without a Host header.
  if (store.faults.storageOrigin) return store.faults.storageOrigin;
  const auto host = request.header("Host");
  if (!host || host->empty()) return std::nullopt;
  return "http://" + *host;
}

std::string storageUrl(const std::string& origin, const StoredAttachment& attachment) {
  return origin + "/storage/" + attachment.storageToken;
}

// The body of an upload route: streamed to a file by streamAttachmentBodies, or accumulated by the
// server when that is not installed.
std::unique_ptr<AttachmentStore::Upload> uploadedBody(const Request& request, AttachmentStore& store) {
  // A number that no longer names an open upload falls through to the accumulated body, so the
  // callers get an upload in either case and need no null check.
  if (const auto number = request.header(kUploadHeader)) {
    if (auto upload = store.takeUpload(*number)) return upload;
  }
  return store.uploadOf(request.body);
}

// Bodies worth streaming: a PUT to the storage URL of a granted attachment, and a relayed upload
// POST /api/conversations/<id>/attachments. Anything else keeps the server's usual handling.
bool streamsBody(AttachmentStore& store, const char* method, const char* path) {
  const std::string_view p(path);
  constexpr std::string_view kStorage = "/storage/";
  if (std::strcmp(method, "PUT") == 0) {
    // The lookup goes by upload token, so a PUT to a download URL or to a grant already used is
    // not streamed.
    return p.starts_with(kStorage) && store.findByUploadToken(std::string(p.substr(kStorage.size())));
  }
  if (std::strcmp(method, "POST") != 0) return false;
  constexpr std::string_view kPrefix = "/api/conversations/";
  constexpr std::string_view kSuffix = "/attachments";
  // The size test matters because prefix and suffix can share a slash:
  // "/api/conversations/attachments" is 30 characters and passes both other tests, but prefix and
  // suffix together take 31, so the subtraction below would wrap around. It also rejects an empty
  // id.
  if (!p.starts_with(kPrefix) || !p.ends_with(kSuffix) || p.size() <= kPrefix.size() + kSuffix.size()) return false;
  const std::string_view id = p.substr(kPrefix.size(), p.size() - kPrefix.size() - kSuffix.size());
  return id.find_first_not_of("0123456789") == std::string_view::npos;
}

// An unknown conversation counts as not being a member, so callers need no separate check that it
// exists.
bool isMember(ServerState& state, std::int64_t conversationId, std::int64_t userId) {
  const ServerConversation* conversation = state.conversations.find(conversationId);
  return conversation && conversation->isActiveMember(userId);
}

Reply bytesReply(const AttachmentStore& store, const StoredAttachment& attachment) {
  auto bytes = store.bytes(attachment);
  // An attachment can be complete and still have no file, as when discardBodies was set during its
  // upload; that case is answered with 410 rather than 404.
  if (!bytes) return Reply::error(410, "gone", "Bytes not kept");
  return Reply::bytes("application/octet-stream", std::move(*bytes));
}

// May be called only for messages on which onGotHeaders has set the number. The chunk and finished
// handlers meet this because they are connected after it is set. The message owns the string.
const std::string& uploadNumber(SoupServerMessage* msg) {
  return *static_cast<std::string*>(g_object_get_data(G_OBJECT(msg), "zunt-upload"));
}

void onGotChunk(SoupServerMessage* msg, GBytes* chunk, gpointer store) {
  gsize size = 0;
  const void* data = g_bytes_get_data(chunk, &size);
  // The result is the running total, not the size of this chunk. With a length of 100 and chunks
  // of 60 and 40 it is 60, then 100, and only the second call reaches the length below.
  const std::int64_t received = static_cast<AttachmentStore*>(store)->appendUpload(uploadNumber(msg), data, size);
  // The server flattens every body before its handler runs, which a body that does not
  // accumulate refuses: once the last chunk is in, it accumulates again (and holds nothing).
  const goffset length = soup_message_headers_get_content_length(soup_server_message_get_request_headers(msg));
  if (received >= length) soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), TRUE);
}

// An upload that no handler took (refused, connection dropped) is thrown away with its message.
void onFinished(SoupServerMessage* msg, gpointer store) {
  // Does nothing after a handler has claimed the upload, since takeUpload removed it from the map;
  // a stored file therefore survives the end of its request.
  static_cast<AttachmentStore*>(store)->dropUpload(uploadNumber(msg));
}

// Decides, before any of the body is read, whether it goes to a file. The client's header is
// removed ahead of the early return, so that it is gone from requests that are not streamed too.
void onGotHeaders(SoupServerMessage* msg, gpointer data) {
  auto* store = static_cast<AttachmentStore*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  // Only this server sets it: a client's own copy could pick another upload's body.
  soup_message_headers_remove(headers, kUploadHeader);
  // Only bodies of a declared length: the end of the last chunk must be known as it arrives.
  if (!streamsBody(*store, soup_server_message_get_method(msg), g_uri_get_path(soup_server_message_get_uri(msg))) ||
      soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH ||
      soup_message_headers_get_content_length(headers) <= 0) {
    return;
  }
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  auto* number = new std::string(store->startUpload());
  soup_message_headers_replace(headers, kUploadHeader, number->c_str());
  // From here the message owns the string and deletes it with itself, so the number stays valid
  // for both handlers connected below.
  g_object_set_data_full(G_OBJECT(msg), "zunt-upload", number, [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(msg, "got-chunk", G_CALLBACK(onGotChunk), store);
  g_signal_connect(msg, "finished", G_CALLBACK(onFinished), store);
}

// The method, path and headers are not known yet when a request starts, so the choice waits for
// got-headers.
void onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer store) {
  g_signal_connect(msg, "got-headers", G_CALLBACK(onGotHeaders), store);
}

}  // namespace

bool AttachmentStore::knownCategory(std::string_view category) {
  return category == "photo" || category == "video" || category == "audio" || category == "document" ||
         category == "thumbnail";
}

// Adds up stored sizes on each call instead of keeping a counter, so purging or completing a file
// needs no bookkeeping. Bytes of a direct upload count only after completion: with 10 bytes
// complete and 20 awaiting completion the result is 10.
std::int64_t AttachmentStore::usedBy(std::int64_t ownerId) const {
  std::int64_t used = 0;
  for (const auto& [id, attachment] : attachments_) {
    if (attachment.ownerId == ownerId && attachment.complete && !attachment.purged) used += attachment.storedSize;
  }
  return used;
}

void AttachmentStore::namedBy(std::int64_t messageId, std::int64_t conversationId, const std::vector<std::int64_t>& ids) {
  for (std::int64_t id : ids) {
    StoredAttachment* attachment = find(id);
    // Unknown ids and attachments of another conversation are skipped silently, and the first
    // message to name an attachment keeps it.
    if (attachment && attachment->conversationId == conversationId && !attachment->messageId) {
      attachment->messageId = messageId;
    }
  }
}

// Whether the account may store `size` more bytes under its quota (-1: none).
static bool withinQuota(ServerState& state, const Account& account, std::int64_t size) {
  return state.attachments.withinQuota(account.id, account.quotaBytes, size);
}

// The size reported is that of the stored bytes, so it is -1 if called before anything is stored.
json::object StoredAttachment::toJson() const {
  return {
      {"id", id}, {"conversation_id", conversationId}, {"category", category}, {"size", storedSize}, {"e2ee", e2ee},
  };
}

// Releases what is still open. finish() sets the file pointer to null, so a finished upload is not
// closed twice.
AttachmentStore::Upload::~Upload() {
  if (out) std::fclose(out);
  if (sha) g_checksum_free(sha);
}

// Must come after the last append, because reading the digest closes the checksum to further data.
// It may be called again and gives the same digest, or an empty string when bodies are discarded
// and there is no checksum.
std::string AttachmentStore::Upload::finish() {
  if (out) {
    std::fclose(out);
    out = nullptr;
  }
  return sha ? g_checksum_get_string(sha) : "";
}

// Each store gets a fresh folder of its own, which lets the destructor delete everything in it.
AttachmentStore::AttachmentStore() {
  gchar* dir = g_dir_make_tmp("zunt-test-server-XXXXXX", nullptr);
  if (!dir) throw std::runtime_error("cannot make a folder for attachments");
  dir_ = dir;
  g_free(dir);
}

AttachmentStore::~AttachmentStore() {
  // Closes the files of uploads still open before they are deleted. The folder must be emptied
  // first, since g_rmdir removes only an empty one.
  uploads_.clear();
  if (GDir* dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) g_remove((dir_ + "/" + name).c_str());
    g_dir_close(dir);
  }
  g_rmdir(dir_.c_str());
}

const StoredAttachment* AttachmentStore::find(std::int64_t id) const {
  auto it = attachments_.find(id);
  return it == attachments_.end() ? nullptr : &it->second;
}

StoredAttachment* AttachmentStore::find(std::int64_t id) {
  auto it = attachments_.find(id);
  return it == attachments_.end() ? nullptr : &it->second;
}

// Matches on the token alone; whether the attachment is complete or purged is for the caller to
// check.
StoredAttachment* AttachmentStore::findByToken(const std::string& token) {
  for (auto& [id, attachment] : attachments_) {
    if (attachment.storageToken == token) return &attachment;
  }
  return nullptr;
}

StoredAttachment* AttachmentStore::findByUploadToken(const std::string& token) {
  // Relayed uploads, copies and used grants all have an empty upload token, so without this test
  // an empty token would match the first of them.
  if (token.empty()) return nullptr;
  for (auto& [id, attachment] : attachments_) {
    if (attachment.uploadToken == token) return &attachment;
  }
  return nullptr;
}

std::optional<std::string> AttachmentStore::bytes(const StoredAttachment& attachment) const {
  gchar* data = nullptr;
  gsize size = 0;
  if (attachment.file.empty() || !g_file_get_contents(attachment.file.c_str(), &data, &size, nullptr)) {
    return std::nullopt;
  }
  // Built with the explicit size, so zero bytes inside the file are kept.
  std::string out(data, size);
  g_free(data);
  return out;
}

// Makes only the record: no bytes, not complete, and no upload token, which the direct route adds
// itself. The reference returned stays valid while other attachments are added, because map
// elements do not move.
StoredAttachment& AttachmentStore::create(std::int64_t conversationId, std::int64_t ownerId, std::string category,
                                          std::int64_t declaredSize) {
  StoredAttachment attachment;
  attachment.id = nextId_++;
  attachment.conversationId = conversationId;
  attachment.ownerId = ownerId;
  attachment.category = std::move(category);
  attachment.declaredSize = declaredSize;
  attachment.storageToken = randomToken();
  attachment.createdAt = isoNow();
  return attachments_[attachment.id] = std::move(attachment);
}

// Registers the upload only once its file is open, so a failure to open leaves no entry behind.
// The number comes from a counter that only grows, so file names such as "upload-1" and "upload-2"
// do not repeat within a store.
std::string AttachmentStore::startUpload() {
  auto upload = std::make_unique<Upload>();
  const std::string number = std::to_string(nextUpload_++);
  // When bodies are discarded, the file name stays empty and both pointers null; the other upload
  // methods test for that and go on counting bytes.
  if (!discardBodies) {
    upload->file = dir_ + "/upload-" + number;
    upload->out = std::fopen(upload->file.c_str(), "wb");
    if (!upload->out) throw std::runtime_error("cannot write " + upload->file);
    upload->sha = g_checksum_new(G_CHECKSUM_SHA256);
  }
  uploads_[number] = std::move(upload);
  return number;
}

std::int64_t AttachmentStore::appendUpload(const std::string& number, const void* data, std::size_t size) {
  auto it = uploads_.find(number);
  // An unknown number gives 0, which onGotChunk sees as less than any declared length.
  if (it == uploads_.end()) return 0;
  Upload& upload = *it->second;
  if (upload.out) {
    std::fwrite(data, 1, size, upload.out);
    g_checksum_update(upload.sha, static_cast<const guchar*>(data), static_cast<gssize>(size));
  }
  upload.size += static_cast<std::int64_t>(size);
  return upload.size;
}

// Hands ownership to the caller and forgets the number, so an upload can be claimed only once.
std::unique_ptr<AttachmentStore::Upload> AttachmentStore::takeUpload(const std::string& number) {
  auto it = uploads_.find(number);
  if (it == uploads_.end()) return nullptr;
  auto upload = std::move(it->second);
  uploads_.erase(it);
  return upload;
}

void AttachmentStore::dropUpload(const std::string& number) {
  if (auto upload = takeUpload(number)) {
    // Closes the file before it is removed.
    upload->finish();
    if (!upload->file.empty()) g_remove(upload->file.c_str());
  }
}

// Runs a whole body through the steps of a streamed one, so that the file, digest and size come
// about in the same way. The number is used up before the call returns.
std::unique_ptr<AttachmentStore::Upload> AttachmentStore::uploadOf(const std::string& body) {
  const std::string number = startUpload();
  appendUpload(number, body.data(), body.size());
  return takeUpload(number);
}

// Finishes the upload first, so the file is flushed and closed before the attachment refers to it.
// It does not set complete: the relay route does so right after, whereas a direct upload waits for
// its completion request.
void AttachmentStore::store(StoredAttachment& attachment, std::unique_ptr<Upload> upload) {
  attachment.sha256 = upload->finish();
  if (!attachment.file.empty()) g_remove(attachment.file.c_str());
  attachment.file = upload->file;
  attachment.storedSize = upload->size;
}

StoredAttachment& AttachmentStore::copy(const StoredAttachment& original, std::int64_t conversationId,
                                        std::int64_t ownerId) {
  const StoredAttachment& source = original;  // a map's elements stay where they are as others are added
  StoredAttachment& made = create(conversationId, ownerId, source.category, source.declaredSize);
  made.e2ee = source.e2ee;
  made.storedSize = source.storedSize;
  made.sha256 = source.sha256;
  // An original whose bytes were discarded has no file; its copy then has none either, but keeps
  // the size and digest.
  if (!source.file.empty()) {
    made.file = dir_ + "/copy-" + std::to_string(made.id);
    GFile* from = g_file_new_for_path(source.file.c_str());
    GFile* to = g_file_new_for_path(made.file.c_str());
    const gboolean copied = g_file_copy(from, to, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(from);
    g_object_unref(to);
    if (!copied) throw std::runtime_error("cannot copy " + source.file);
  }
  // Set last, so a copy whose file could not be made is never marked complete.
  made.complete = true;
  return made;
}

void addAttachmentRoutes(Router& router) {
  router.add(
      "POST", "/api/conversations/{id}/attachments/direct", Access::SignedIn, [](Request& request, ServerState& state) {
        AttachmentStore& store = state.attachments;
        const auto conversation = request.intParam("id");
        if (!conversation) return Reply::error(404, "not_found", "No such conversation");
        // Someone outside the conversation gets the same answer as for a conversation that does
        // not exist.
        if (!isMember(state, *conversation, request.account->id))
          return Reply::error(404, "not_found", "No such conversation");
        if (store.faults.refuseDirect) {
          const auto& [status, code] = *store.faults.refuseDirect;
          return Reply::error(status, code, code);
        }
        const auto body = request.jsonObject();
        const json::value* category = body ? body->if_contains("category") : nullptr;
        const json::value* size = body ? body->if_contains("size") : nullptr;
        // A size of 0, a negative one, a fraction such as 1.5 and a number too large for a signed
        // 64-bit integer all end here with 400.
        if (!category || !category->is_string() || !size || !size->is_int64() || size->get_int64() <= 0) {
          return Reply::error(400, "invalid_request", "category and size required");
        }
        if (!AttachmentStore::knownCategory(category->get_string())) {
          return Reply::error(400, "invalid_request", "Unknown category");
        }
        if (size->get_int64() > store.maxFileBytes) return Reply::error(413, "too_large", "File too large");
        if (!withinQuota(state, *request.account, size->get_int64())) {
          return Reply::error(403, "storage_full", "Storage space full");
        }
        const auto origin = storageOrigin(request, store);
        // Checked before create(), so a request without a usable origin leaves no attachment
        // behind.
        if (!origin) return Reply::error(400, "invalid_request", "Host required");
        StoredAttachment& attachment =
            store.create(*conversation, request.account->id, std::string(category->get_string()), size->get_int64());
        // Separate from the storage token, so the URL for uploading does not serve for
        // downloading.
        attachment.uploadToken = randomToken();
        json::object headers{{"Content-Type", "application/octet-stream"}};
        // Applied after Content-Type, so an entry with that same key replaces it.
        for (const auto& [key, value] : store.faults.extraGrantHeaders) headers[key] = value;
        return Reply::json(200, json::object{{"id", attachment.id},
                                             {"url", *origin + "/storage/" + attachment.uploadToken},
                                             {"headers", headers}});
      });

  // The storage service: reached by the URL alone, like a signed URL; it refuses a session token
  // it has no use for, and anything but the granted size. Only an open upload grant takes bytes,
  // and only once: a download link or a file already stored is no place to write.
  router.add("PUT", "/storage/{token}", Access::Public, [](Request& request, ServerState& state) {
    AttachmentStore& store = state.attachments;
    // Claimed before the checks, as the size test below needs it whichever way the body arrived.
    auto upload = uploadedBody(request, store);
    StoredAttachment* attachment = store.findByUploadToken(request.pathParams["token"]);
    if (!attachment || attachment->complete) return Reply::error(404, "not_found", "No such object");
    if (store.faults.failPut) return Reply::error(*store.faults.failPut, "forbidden", "Refused by storage");
    if (request.header("Authorization")) return Reply::error(400, "invalid_request", "Unexpected authorization");
    // Compares the bytes actually received, not a header. A refused PUT leaves the grant open, so
    // the client can try again with the right size.
    if (upload->size != attachment->declaredSize)
      return Reply::error(400, "invalid_request", "Size differs from the grant");
    store.store(*attachment, std::move(upload));
    // Closes the grant: a second PUT to the same URL finds no attachment and gets 404.
    attachment->uploadToken.clear();
    return Reply::noContent();
  });

  router.add("GET", "/storage/{token}", Access::Public, [](Request& request, ServerState& state) {
    AttachmentStore& store = state.attachments;
    StoredAttachment* attachment = store.findByToken(request.pathParams["token"]);
    // Bytes that were PUT but not yet completed are not served.
    if (!attachment || !attachment->complete || attachment->purged) return Reply::error(404, "not_found", "No such object");
    if (store.faults.failStorageGet) return Reply::error(*store.faults.failStorageGet, "forbidden", "Link expired");
    return bytesReply(store, *attachment);
  });

  router.add("POST", "/api/attachments/{id}/complete", Access::SignedIn, [](Request& request, ServerState& state) {
    AttachmentStore& store = state.attachments;
    const auto id = request.intParam("id");
    StoredAttachment* attachment = id ? store.find(*id) : nullptr;
    if (!attachment || attachment->ownerId != request.account->id)
      return Reply::error(404, "not_found", "No such attachment");
    if (store.faults.failComplete) {
      const auto& [status, code] = *store.faults.failComplete;
      return Reply::error(status, code, code);
    }
    // Before any PUT the stored size is -1 while a granted size is at least 1, so completing too
    // early ends here with 422.
    if (attachment->storedSize != attachment->declaredSize) return Reply::error(422, "invalid_file", "Nothing stored");
    // Checked again because open grants do not count as used. With a quota of 100 and 60 used, two
    // grants of 30 both pass; completing the first brings the use to 90, and the second would make
    // 120, so it is refused.
    if (!withinQuota(state, *request.account, attachment->storedSize)) {
      return Reply::error(403, "storage_full", "Storage space full");
    }
    attachment->complete = true;
    return Reply::json(200, attachment->toJson());
  });

  router.add("POST", "/api/conversations/{id}/attachments", Access::SignedIn, [](Request& request, ServerState& state) {
    AttachmentStore& store = state.attachments;
    auto upload = uploadedBody(request, store);
    const auto conversation = request.intParam("id");
    if (!conversation) return Reply::error(404, "not_found", "No such conversation");
    if (!isMember(state, *conversation, request.account->id))
      return Reply::error(404, "not_found", "No such conversation");
    // The lower of the two limits decides: the relay limit by default, since maxFileBytes starts
    // at 4 GiB, or maxFileBytes once it is set below that.
    if (upload->size > AttachmentStore::kRelayLimitBytes || upload->size > store.maxFileBytes) {
      return Reply::error(413, "too_large", "File too large");
    }
    const auto category = request.params.find("category");
    if (category == request.params.end() || !AttachmentStore::knownCategory(category->second)) {
      return Reply::error(400, "invalid_request", "category required");
    }
    if (!withinQuota(state, *request.account, upload->size)) return Reply::error(403, "storage_full", "Storage space full");
    // The size is read here, before the upload is moved into store() below. An empty body is
    // accepted, unlike a size of 0 in a direct request.
    StoredAttachment& attachment = store.create(*conversation, request.account->id, category->second, upload->size);
    // A new attachment starts with e2ee true, so this must be set either way; only the exact value
    // "1" keeps it true.
    attachment.e2ee = request.params.contains("e2ee") && request.params.at("e2ee") == "1";
    store.store(attachment, std::move(upload));
    attachment.complete = true;
    return Reply::json(201, attachment.toJson());
  });

  router.add("GET", "/api/attachments/{id}/url", Access::SignedIn, [](Request& request, ServerState& state) {
    AttachmentStore& store = state.attachments;
    const auto id = request.intParam("id");
    const StoredAttachment* attachment = id ? store.find(*id) : nullptr;
    // Membership is checked when the link is asked for; the link itself then works without a
    // session.
    if (!attachment || !attachment->complete || attachment->purged ||
        !isMember(state, attachment->conversationId, request.account->id)) {
      return Reply::error(404, "not_found", "No such attachment");
    }
    if (!store.faults.offerLinks) return Reply::error(404, "not_found", "No direct links");
    const auto origin = storageOrigin(request, store);
    if (!origin) return Reply::error(400, "invalid_request", "Host required");
    return Reply::json(200, json::object{{"url", storageUrl(*origin, *attachment)}});
  });

  router.add("GET", "/api/attachments/{id}", Access::SignedIn, [](Request& request, ServerState& state) {
    AttachmentStore& store = state.attachments;
    const auto id = request.intParam("id");
    const StoredAttachment* attachment = id ? store.find(*id) : nullptr;
    // Any active member may download, not just the owner.
    if (!attachment || !attachment->complete || attachment->purged ||
        !isMember(state, attachment->conversationId, request.account->id)) {
      return Reply::error(404, "not_found", "No such attachment");
    }
    return bytesReply(store, *attachment);
  });

  router.add("GET", "/status", Access::Public, [](Request& request, ServerState&) {
    const auto lang = request.params.find("lang");
    // The language is echoed back as given, or "fr" when the request names none.
    return Reply::json(200, json::object{{"status", "ok"},
                                         {"lang", lang == request.params.end() ? "fr" : lang->second},
                                         {"services", json::array{}}});
  });
}

// Hands the address of the store to every handler, so the store must outlive the server's handling
// of requests. Install it before requests start, as those already under way are not picked up.
void streamAttachmentBodies(SoupServer* server, AttachmentStore& store) {
  g_signal_connect(server, "request-started", G_CALLBACK(onRequestStarted), &store);
}

}  // namespace zunt::testserver
