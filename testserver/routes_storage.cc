// The account's server storage: the summary and its automatic cleaning, the list of the files the
// account keeps on the server, and their deletion. Only the owner sees or deletes a file; a
// deleted file is no longer served and every member of its conversation hears of it.
#include <boost/json/array.hpp>

#include <algorithm>
#include <map>

#include "testserver/router.h"
#include "testserver/server_state.h"

namespace zunt::testserver {
namespace {

namespace json = boost::json;

// Reports and changes an account's storage settings, lists its files and purges chosen ones. The
// routes work on the attachment store, where a purge sets a flag on the entry instead of removing
// it, so the summary and the list have to leave flagged entries out themselves. Both also skip
// uploads that are not complete. Settings live on the account, and storageSummary is the reply to
// reading and to changing them alike.
constexpr std::int64_t kPageLimit = 100;

json::object storageSummary(ServerState& state, const Account& account) {
  json::object byKind;
  for (const auto& [id, attachment] : state.attachments.all()) {
    if (attachment.ownerId != account.id || !attachment.complete || attachment.purged) continue;
    // Adds to the category's running total, starting from 0 when it first appears: files of 300
    // and 200 bytes in one category give 500. A category without files does not appear at all.
    byKind[attachment.category] = (byKind.contains(attachment.category) ? byKind[attachment.category].as_int64() : 0) +
                                  attachment.storedSize;
  }
  json::array kinds;
  for (const auto& kind : account.autoCleanKinds) kinds.push_back(json::value(kind));
  return {
      {"used_bytes", state.attachments.usedBy(account.id)},
      {"quota_bytes", account.quotaBytes},
      {"cache_max_bytes", account.cacheMaxBytes},
      {"auto_clean", account.autoClean},
      {"auto_clean_kinds", std::move(kinds)},
      {"min_age_days", account.autoCleanDays},
      {"by_kind", std::move(byKind)},
  };
}

json::object fileJson(const StoredAttachment& attachment) {
  json::object out{{"id", attachment.id},
                   {"conversation_id", attachment.conversationId},
                   {"size", attachment.storedSize},
                   {"category", attachment.category},
                   {"created_at", attachment.createdAt}};
  // The key is left out, not sent as null, while no message is recorded for the file.
  if (attachment.messageId) out["message_id"] = *attachment.messageId;
  return out;
}

// An absent parameter gives the fallback, and one that is no number or too large gives -1. The
// caller must therefore treat negative values as errors, as the files route does.
std::int64_t queryInt(const Request& request, const std::string& name, std::int64_t fallback) {
  const auto it = request.params.find(name);
  if (it == request.params.end()) return fallback;
  try {
    return std::stoll(it->second);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

void addStorageRoutes(Router& router) {
  router.add("GET", "/api/me/storage", Access::SignedIn, [](Request& request, ServerState& state) {
    return Reply::json(200, storageSummary(state, *request.account));
  });

  router.add("PUT", "/api/me/storage", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    if (!body) return Reply::error(400, "invalid_body", "A JSON object expected");
    Account& me = *request.account;
    // Each setting is optional, and one that is left out keeps its value.
    if (const json::value* on = body->if_contains("auto_clean")) {
      if (!on->is_bool()) return Reply::error(400, "invalid_request", "auto_clean");
      me.autoClean = on->get_bool();
    }
    if (const json::value* kinds = body->if_contains("auto_clean_kinds")) {
      if (!kinds->is_array()) return Reply::error(400, "invalid_request", "auto_clean_kinds");
      // Gathered apart from the account, so an unknown category leaves the old list whole. An
      // empty array is accepted and clears it.
      std::vector<std::string> read;
      for (const json::value& kind : kinds->get_array()) {
        if (!kind.is_string() || !AttachmentStore::knownCategory(kind.get_string())) {
          return Reply::error(400, "invalid_request", "auto_clean_kinds");
        }
        read.emplace_back(kind.get_string());
      }
      me.autoCleanKinds = std::move(read);
    }
    if (const json::value* days = body->if_contains("auto_clean_days")) {
      // At least one whole day. The summary returns this value under another name, min_age_days.
      if (!days->is_int64() || days->get_int64() < 1) return Reply::error(400, "invalid_request", "auto_clean_days");
      me.autoCleanDays = days->get_int64();
    }
    return Reply::json(200, storageSummary(state, me));
  });

  router.add("GET", "/api/me/storage/files", Access::SignedIn, [](Request& request, ServerState& state) {
    const std::int64_t offset = queryInt(request, "offset", 0);
    const std::int64_t limit = queryInt(request, "limit", kPageLimit);
    if (offset < 0 || limit < 1) return Reply::error(400, "invalid_request", "offset and limit");
    const auto kind = request.params.find("kind");
    const auto sort = request.params.find("sort");
    // Pointers into the store, good for this request only; sorting them moves no attachment.
    std::vector<const StoredAttachment*> files;
    for (const auto& [id, attachment] : state.attachments.all()) {
      if (attachment.ownerId != request.account->id || !attachment.complete || attachment.purged) continue;
      // An empty kind means no filter, the same as leaving it out.
      if (kind != request.params.end() && !kind->second.empty() && attachment.category != kind->second) continue;
      files.push_back(&attachment);
    }
    // Any word other than "size" and "oldest" sorts newest first. Age is judged by id, the higher
    // id counting as newer.
    const std::string order = sort == request.params.end() ? "recent" : sort->second;
    // Stable, so files of equal size keep the store's order and pages do not shuffle between
    // requests.
    std::stable_sort(files.begin(), files.end(), [&](const StoredAttachment* a, const StoredAttachment* b) {
      if (order == "size") return a->storedSize > b->storedSize;
      if (order == "oldest") return a->id < b->id;
      return a->id > b->id;
    });
    json::array page;
    // A larger limit is cut to kPageLimit without an error. With 250 files, offset 200 and limit
    // 500 give the last 50, offset 0 gives 100, and an offset past the end gives an empty page.
    for (std::size_t i = static_cast<std::size_t>(offset);
         i < files.size() && page.size() < static_cast<std::size_t>(std::min(limit, kPageLimit)); ++i) {
      page.push_back(fileJson(*files[i]));
    }
    return Reply::json(200, json::object{{"files", std::move(page)}});
  });

  router.add("POST", "/api/me/storage/delete", Access::SignedIn, [](Request& request, ServerState& state) {
    const auto body = request.jsonObject();
    const json::value* ids = body ? body->if_contains("ids") : nullptr;
    if (!ids || !ids->is_array()) return Reply::error(400, "invalid_request", "ids required");
    // Conversation id -> the ids purged in it.
    std::map<std::int64_t, json::array> purged;
    for (const json::value& id : ids->get_array()) {
      if (!id.is_int64()) return Reply::error(400, "invalid_request", "ids required");
      StoredAttachment* attachment = state.attachments.find(id.get_int64());
      // Unknown, foreign and already purged files are passed over without an error. An id listed
      // twice is therefore purged and announced once.
      if (!attachment || attachment->ownerId != request.account->id || attachment->purged) continue;
      attachment->purged = true;
      purged[attachment->conversationId].push_back(attachment->id);
    }
    for (auto& [conversationId, list] : purged) {
      // One event goes out per conversation and member, not per file: three files in two
      // conversations make two events for someone in both. If the conversation is missing, the
      // files stay purged and nobody is told.
      ServerConversation* conversation = state.conversations.find(conversationId);
      if (!conversation || !state.push) continue;
      for (std::int64_t member : conversation->activeMemberIds()) {
        state.push(member, "files_purged", json::object{{"ids", list}});
      }
    }
    // Also the answer when no id matched, so it does not tell how many files were purged.
    return Reply::json(200, json::object{{"ok", true}});
  });
}

}  // namespace zunt::testserver
