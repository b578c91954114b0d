// Attachments on the loopback server: relayed uploads, direct upload grants to storage URLs it
// serves itself, completion, download links and downloads, for active members of the conversation,
// with switches that make each step fail the way a real server or storage can.
//
// Bodies are written to files in a folder of their own as they arrive (not kept in memory), so a
// 1 GiB upload costs the server no more memory than a small one.
#pragma once

#include <libsoup/soup.h>

#include <boost/json/object.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zunt::testserver {

class Router;

struct StoredAttachment {
  std::int64_t id = 0;
  std::int64_t conversationId = 0;
  std::int64_t ownerId = 0;
  std::string category;
  bool e2ee = true;
  std::int64_t declaredSize = 0;  // granted size of a direct upload, length of a relayed one
  std::string storageToken;       // the last segment of its download URL
  // The last segment of its upload grant's URL: open until bytes of the granted size are stored
  // (then empty); empty from the start for relayed uploads and forwarded copies.
  std::string uploadToken;
  std::string file;               // where its bytes are; empty until stored
  std::int64_t storedSize = -1;
  std::string sha256;  // hex digest of the stored bytes
  bool complete = false;
  // The message that names it (set when a message carrying it is posted); none before.
  std::optional<std::int64_t> messageId;
  std::string createdAt;
  // Deleted by its owner: no longer served, no longer counted.
  bool purged = false;

  boost::json::object toJson() const;
};

// Ways to make the attachment routes fail, for tests.
struct AttachmentFaults {
  // The direct upload request answers this status and error code instead of a grant.
  std::optional<std::pair<unsigned, std::string>> refuseDirect;
  // A PUT to a storage URL answers this status and stores nothing.
  std::optional<unsigned> failPut;
  // Completion answers this status and error code.
  std::optional<std::pair<unsigned, std::string>> failComplete;
  // A GET of a storage URL answers this status.
  std::optional<unsigned> failStorageGet;
  // Whether "/api/attachments/<id>/url" hands out links (404 when not).
  bool offerLinks = true;
  // Added to every grant's headers, besides Content-Type.
  boost::json::object extraGrantHeaders;
  // Storage URLs handed out with this origin instead of the server's own.
  std::optional<std::string> storageOrigin;
};

class AttachmentStore {
 public:
  // Relayed bodies above this are refused, as the real server does.
  static constexpr std::int64_t kRelayLimitBytes = 104857600;
  // Direct uploads above this are refused.
  static constexpr std::int64_t kMaxBytes = std::int64_t{4} << 30;
  // The categories an upload may name.
  static bool knownCategory(std::string_view category);

  AttachmentStore();
  ~AttachmentStore();
  AttachmentStore(const AttachmentStore&) = delete;
  AttachmentStore& operator=(const AttachmentStore&) = delete;

  const StoredAttachment* find(std::int64_t id) const;
  StoredAttachment* find(std::int64_t id);
  // By the last segment of its download URL.
  StoredAttachment* findByToken(const std::string& token);
  // By the last segment of an upload grant still open.
  StoredAttachment* findByUploadToken(const std::string& token);
  // The stored bytes; none when nothing was stored or the bytes were discarded.
  std::optional<std::string> bytes(const StoredAttachment& attachment) const;
  StoredAttachment& create(std::int64_t conversationId, std::int64_t ownerId, std::string category,
                           std::int64_t declaredSize);
  const std::map<std::int64_t, StoredAttachment>& all() const { return attachments_; }

  AttachmentFaults faults;
  // The server's file-size limit: a direct grant or a relayed body above it is refused with 413
  // "too_large" (tests lower it).
  std::int64_t maxFileBytes = kMaxBytes;
  // The largest file the server tells clients they may send ("max_upload_mb" of /api/about).
  std::int64_t advertisedMaxMb = 100;
  // Bytes the owner's files hold on the server: complete and not purged.
  std::int64_t usedBy(std::int64_t ownerId) const;
  // Whether the owner may store `size` more bytes under a quota of `quotaBytes` (-1: none).
  bool withinQuota(std::int64_t ownerId, std::int64_t quotaBytes, std::int64_t size) const {
    return quotaBytes < 0 || usedBy(ownerId) + size <= quotaBytes;
  }
  // Records that a message names these attachments of its conversation.
  void namedBy(std::int64_t messageId, std::int64_t conversationId, const std::vector<std::int64_t>& ids);
  // Keep only the size of what arrives (benchmarks: the server then costs no disk and no hashing).
  bool discardBodies = false;

  // A body written to a file as it arrives; found again by the handler through the upload number
  // the server puts in the request's "X-Zunt-Upload" header.
  struct Upload {
    Upload() = default;
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    ~Upload();
    // Flushes and closes the file; the hex SHA-256 of what was written.
    std::string finish();

    std::string file;
    std::FILE* out = nullptr;
    std::int64_t size = 0;
    GChecksum* sha = nullptr;
  };
  std::string startUpload();
  // Returns the upload's size so far.
  std::int64_t appendUpload(const std::string& number, const void* data, std::size_t size);
  // Takes over the finished body; none when no such upload is open.
  std::unique_ptr<Upload> takeUpload(const std::string& number);
  void dropUpload(const std::string& number);
  // Stores a body that arrived whole (the server accumulated it).
  std::unique_ptr<Upload> uploadOf(const std::string& body);
  // Moves a finished upload into the attachment, replacing what it held.
  void store(StoredAttachment& attachment, std::unique_ptr<Upload> upload);
  // A complete copy of `original` in another conversation, owned by `ownerId`, with bytes of its
  // own (a file of its own, so that neither's deletion or replacement touches the other).
  StoredAttachment& copy(const StoredAttachment& original, std::int64_t conversationId, std::int64_t ownerId);

 private:
  std::string dir_;
  std::int64_t nextId_ = 1;
  std::int64_t nextUpload_ = 1;
  std::map<std::int64_t, StoredAttachment> attachments_;
  std::map<std::string, std::unique_ptr<Upload>> uploads_;
};

void addAttachmentRoutes(Router& router);
// The account's server storage: summary, automatic cleaning, stored files and their deletion.
void addStorageRoutes(Router& router);

// Makes the server write upload bodies of the attachment routes to files as they arrive instead
// of accumulating them in memory.
void streamAttachmentBodies(SoupServer* server, AttachmentStore& store);

}  // namespace zunt::testserver
