// Forwarding a message to another conversation: every file is copied on the server (still sealed)
// under a new id, and the new message carries the same file keys in its own sealed content.
#include "api/api_exception.h"
#include "api/models/json_read.h"
#include "crypto/errors.h"
#include "state/app_state.h"

namespace zunt::state {

namespace json = boost::json;
using api::Message;

namespace {

// Asks for one copy and returns the id the server gave it. The two callers in _forward use it for
// a file and for its thumbnail.
engine::Task<std::int64_t> copyFile(AppState* self, std::int64_t targetId, std::int64_t attachmentId) {
  const json::value reply = co_await self->api.post("/api/conversations/" + std::to_string(targetId) +
                                                    "/attachments/" + std::to_string(attachmentId) + "/forward");
  const json::object* object = reply.if_object();
  const json::value* id = object ? object->if_contains("id") : nullptr;
  // The request itself succeeded, hence status 200, but without an integer id the copy can't be
  // referred to, so it counts as a failure.
  if (!id || !id->is_int64()) throw api::ApiException(200, "invalid_reply", "transfert : identifiant manquant");
  co_return id->get_int64();
}

}  // namespace

engine::Task<void> AppState::forward(Message message, std::int64_t targetId) {
  Message pending = _addPending(targetId, message.kind, message.text);
  // The action is stored before the first attempt, and before `message` and `pending` are moved
  // from below. It holds its own copies, so a retry can run after this coroutine has ended, and it
  // reuses the same pending message and client id.
  _retryActions[*pending.clientId] = [this, message, targetId, pending]() {
    return _forward(message, targetId, pending);
  };
  co_await _forward(std::move(message), targetId, std::move(pending));
}

// Copies the attachments one after another, then posts the message. An exception while copying
// marks the pending message as failed and is thrown on to the caller, with nothing posted.
engine::Task<void> AppState::_forward(Message message, std::int64_t targetId, Message pending) {
  json::array entries;
  // Every copy and key below is the account's that asked: a session ended meanwhile keeps none.
  const SessionToken session = sessionToken();
  std::exception_ptr failure;
  try {
    co_await _checkCanSend(targetId);
    session.check();
    for (const api::AttachmentRef& attachment : message.attachments) {
      // Tested before the copy is requested, so a file without a key costs no request; attachments
      // earlier in the list have already been copied by then.
      if (!attachment.key) {
        throw crypto::StateError("clé du fichier " + std::to_string(attachment.id) + " inconnue");
      }
      const std::int64_t fileId = co_await messagePace.run<std::int64_t>(
          [this, targetId, id = attachment.id]() { return copyFile(this, targetId, id); },
          [this, pending](bool waiting) { _sendWaits(pending, waiting); });
      session.check();
      // The bytes are unchanged on the server, so the old key opens the copy and is filed under
      // the new id.
      if (auto key = api::base64Decode(*attachment.key)) _fileKeys[fileId] = std::move(*key);
      json::object entry = attachment.toJson();
      entry["id"] = fileId;
      // The source's thumbnail fields are taken out first and return only with the id of a
      // finished copy, so the entry never names the old thumbnail.
      entry.erase("thumbnail_id");
      entry.erase("thumbnail_key");
      if (attachment.thumbnailId != 0 && attachment.thumbnailKey) {
        try {
          const std::int64_t thumbnailId = co_await messagePace.run<std::int64_t>(
              [this, targetId, id = attachment.thumbnailId]() { return copyFile(this, targetId, id); });
          session.check();
          if (auto key = api::base64Decode(*attachment.thumbnailKey)) _fileKeys[thumbnailId] = std::move(*key);
          entry["thumbnail_id"] = thumbnailId;
          entry["thumbnail_key"] = *attachment.thumbnailKey;
        } catch (const std::exception& e) {
          _storeDebug(std::string("transfert de l'aperçu : ") + e.what());
        }
      }
      entries.push_back(std::move(entry));
    }
    session.check();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _sendFailed(pending, failure);
    std::rethrow_exception(failure);
  }
  json::object body{{"client_id", *pending.clientId}, {"kind", message.kind}, {"text", message.text},
                    {"forwarded", true}, {"_attachments", std::move(entries)}};
  // A failure from here on is not passed to _sendFailed by this method, since the handling above
  // covers the copying alone.
  co_await _postMessage(targetId, std::move(pending), std::move(body));
}

}  // namespace zunt::state
