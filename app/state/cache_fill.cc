// The cache fill: the attachments of the held conversations fetched ahead of time into the media
// cache, newest first, as wide as the network allows; and the automatic fill after new media.
#include <glib.h>

#include <algorithm>
#include <variant>

#include "state/app_state.h"
#include "storage/local_db.h"

namespace zunt::state {
namespace {

// Plans which attachments are missing from the cache and fetches them several at a time.
// `cachePlan` filters the held messages, `fillCache` launches one `fetchOne` per attachment, and
// these report through a common `FillShared`, waking the launching loop each time one ends. The
// published `cacheFill` value doubles as the lock: while it is set, no other fill starts. The
// automatic path runs from a timer through `_autoFill` into the same `fillCache`.
std::int64_t millisOf(const api::Time& time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// What the fetches of one fill share.
struct FillShared {
  std::shared_ptr<FillRun> run;
  std::int64_t total = 0;
  std::int64_t planBytes = 0;
  std::int64_t fetched = 0;
  std::int64_t failed = 0;
  // Failures since the last success, in the order the fetches end; at three the fill launches
  // nothing more.
  std::int64_t inRow = 0;
  // Failed files count here with their full size too, so the progress can still reach `planBytes`.
  std::int64_t finishedBytes = 0;
  std::map<std::int64_t, std::int64_t> inFlight;
  FillPace pace;
  int running = 0;
  // Completed whenever a fetch ends; replaced before each wait.
  engine::Completer<std::monostate> ended;

  // Finished files plus the partial bytes of running ones: with 10 MB finished and two fetches at
  // 2 MB and 1 MB, it reports 13 MB.
  CacheFillProgress progress() const {
    std::int64_t flying = 0;
    for (const auto& [id, bytes] : inFlight) flying += bytes;
    return {fetched + failed, total, finishedBytes + flying, planBytes};
  }
};

// Holds `shared` by value, so the counters live as long as the fetch. Exceptions from the store
// end as a failed file, which lets the slot be given back below.
engine::Task<void> fetchOne(AppState* self, std::shared_ptr<FillShared> shared, api::AttachmentRef attachment) {
  shared->inFlight[attachment.id] = 0;
  const engine::Duration started = self->clock().monotonic();
  bool stored = false;
  try {
    stored = co_await self->_storeAttachment(
        attachment, [run = shared->run] { return run->cancelled; },
        [self, shared, id = attachment.id, size = attachment.size](std::int64_t bytes) {
          // The `contains` test matters because `operator[]` would recreate an entry erased at the
          // end of the fetch, and its bytes would then be counted twice.
          if (shared->run->cancelled || !self->cacheFill.value() || !shared->inFlight.contains(id)) return;
          shared->inFlight[id] = std::min(bytes, size);
          self->_publishFill(*shared->run, shared->progress());
        });
  } catch (const std::exception& e) {
    g_debug("remise en cache du fichier %lld : %s", static_cast<long long>(attachment.id), e.what());
    stored = false;
  }
  shared->inFlight.erase(attachment.id);
  // A fetch cut short by cancelling is no failure and leaves the pace alone; a file stored in
  // spite of the cancel still counts.
  if (!shared->run->cancelled || stored) {
    shared->pace.done(stored, attachment.size, self->clock().monotonic() - started);
    if (stored) {
      ++shared->fetched;
      shared->inRow = 0;
    } else {
      ++shared->failed;
      ++shared->inRow;
    }
    shared->finishedBytes += attachment.size;
    self->_publishFill(*shared->run, shared->progress());
  }
  // The slot is freed before the wake-up, so the loop sees the lower count when it resumes.
  --shared->running;
  shared->ended.complete(std::monostate{});
}

}  // namespace

AutoDownload AppState::autoDownload(const std::string& kind) const {
  return autoDownloadRule(prefs.getString("auto_dl_" + kind));
}

CachePlan AppState::cachePlan(std::optional<std::set<std::string>> kinds, bool automatic) const {
  const std::shared_ptr<storage::LocalDb> db = localDb_;
  if (!db) return {};
  // Only an automatic fill respects the last clearing of the media; one asked for by hand also
  // takes older messages.
  const std::optional<std::int64_t> clearedAt =
      automatic ? prefs.getInt("media_cleared_at") : std::optional<std::int64_t>();
  std::set<std::int64_t> taken;
  std::vector<CacheCandidate> candidates;
  for (const api::Conversation* conversation : sortedConversations()) {
    for (const api::Message& message : messages(conversation->id)) {
      if (message.id < 1 || message.deletedAt || message.expiresAt) continue;
      const std::int64_t created = millisOf(message.createdAt);
      if (clearedAt && created < *clearedAt) continue;
      for (const api::AttachmentRef& attachment : message.attachments) {
        // No set at all admits every kind, while an empty set admits none.
        if (kinds && !kinds->contains(mediaKindName(attachment.mime))) continue;
        if (attachment.size < 1) continue;
        if (mediaKindName(attachment.mime) == "document" && attachment.size > kMaxCachedDocumentBytes) continue;
        if (purgedFileIds.contains(attachment.id)) continue;
        if (db->isCached("a" + std::to_string(attachment.id))) continue;
        // An attachment carried by two messages is planned once, with the creation time of the
        // first one visited.
        if (!taken.insert(attachment.id).second) continue;
        candidates.push_back({created, attachment});
      }
    }
  }
  return planWithin(std::move(candidates), db->limitBytes() - db->usedBytes(),
                    [db](std::int64_t size, bool image) { return db->canStore(size, image); });
}

void AppState::_publishFill(const FillRun& run, const CacheFillProgress& progress) {
  if (run.cancelled) return;
  if (progressMoved(cacheFill.value(), progress)) cacheFill.set(progress);
}

engine::Task<CacheFillResult> AppState::fillCache(std::optional<std::set<std::string>> kinds, bool automatic) {
  // Nothing suspends between this test and the `cacheFill.set` below, so two calls cannot both get
  // through.
  if (cacheFill.value()) co_return kFillNotStarted;
  CachePlan plan = cachePlan(std::move(kinds), automatic);
  if (plan.isEmpty()) co_return kFillNotStarted;

  auto shared = std::make_shared<FillShared>();
  shared->run = std::make_shared<FillRun>();
  _fillRun = shared->run;
  shared->total = static_cast<std::int64_t>(plan.attachments.size());
  shared->planBytes = plan.bytes;
  cacheFill.set(CacheFillProgress{0, shared->total, 0, plan.bytes});

  std::size_t index = 0;
  try {
    while (index < plan.attachments.size() && !shared->run->cancelled && me && shared->inRow < 3) {
      // The pace may drop below the number already running. If a failure takes it from 16 to 8
      // with 15 still running, nothing starts until 7 remain, unless the pace changes again.
      if (shared->running < shared->pace.parallel) {
        ++shared->running;
        background(fetchOne(this, shared, plan.attachments[index]), "fillCache");
        ++index;
      } else {
        // A fresh completer each time: one already completed would end the wait at once without a
        // slot having been freed.
        shared->ended = {};
        co_await shared->ended.wait();
      }
    }
    // Fetches already launched are waited for even after a cancel or three failures, so the
    // returned counts are final.
    while (shared->running > 0) {
      shared->ended = {};
      co_await shared->ended.wait();
    }
  } catch (...) {
    if (!shared->run->cancelled) cacheFill.set(std::nullopt);
    throw;
  }
  // A cancelled fill has already let go of the published progress, which a newer fill may hold.
  if (!shared->run->cancelled) cacheFill.set(std::nullopt);
  // A newer fill may have put its own run here; only this fill's run is removed.
  if (_fillRun == shared->run) _fillRun.reset();
  co_return shared->run->cancelled ? CacheFillResult{shared->fetched, 0}
                                   : CacheFillResult{shared->fetched, shared->failed};
}

// Each call restarts the timer, so a burst leads to one fill: with a delay of 5 s, calls at 0 s
// and 3 s fire once at 8 s.
void AppState::_scheduleAutoFill(engine::Duration delay) {
  ++autoFillRequests;
  if (!me || !localDb_) return;
  _autoFillTimer.cancel();
  _autoFillTimer = clock_.startTimer(delay, [this] {
    // The coroutine lambda takes `self` as a parameter because parameters are copied into its
    // frame, while captures would die with the temporary closure at the first suspension.
    background(
        [](AppState* self) -> engine::Task<void> {
          co_await self->_autoFill();
          co_await self->saveToGallery();
        }(this),
        "_autoFill");
  });
}

engine::Task<void> AppState::_autoFill() {
  // Checked again because the account or the store may have gone while the timer ran.
  if (!me || !localDb_) co_return;
  if (cacheFill.value()) {
    _scheduleAutoFill(kAutoFillRetry);
    co_return;
  }
  std::set<std::string> kinds;
  for (std::string_view kind : kMediaKinds) {
    if (autoDownload(std::string(kind)) != AutoDownload::never) kinds.insert(std::string(kind));
  }
  // The desktop's network always counts as unmetered, so a rule other than "never" applies.
  if (kinds.empty()) co_return;
  co_await fillCache(std::move(kinds), true);
}

}  // namespace zunt::state
