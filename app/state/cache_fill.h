// The cache fill's types and its pure rules: what one fill plans to fetch, how it reports
// progress, how wide it runs, and the automatic download rule of each kind of media.
//
// The fill itself (`fillCache`, `cachePlan`, `_autoFill`) is a share of AppState
// (state/cache_fill.cc); what is here needs neither the store nor the network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/models/message.h"
#include "engine/clock.h"

namespace zunt::state {

// The rules of automatic downloads, stored by name under "auto_dl_" + the kind name.
enum class AutoDownload { always, wifi, never };

// "always", "wifi", "never": the stored form.
std::string_view autoDownloadName(AutoDownload rule);
// "AutoDownload.always"...
std::string autoDownloadText(AutoDownload rule);
// A stored rule as it acts: "never" stays never; "wifi" (the network always counts as unmetered
// here), anything unknown and nothing at all act as always.
AutoDownload autoDownloadRule(const std::optional<std::string>& stored);

// The kinds in the order the automatic fill takes them.
inline constexpr std::string_view kMediaKinds[] = {"photo", "audio", "video", "document"};

// "image/png", "image/jpeg", "image/gif" and "image/webp": kept decrypted in the image cache.
bool isImageType(std::string_view mime);
// "photo" for the image types, "video", "audio" by prefix, else "document".
std::string mediaKindName(std::string_view mime);

inline constexpr std::int64_t kMaxCachedDocumentBytes = 52428800;
// Whether an attachment may go into the media cache: not empty, not a document above 50 MiB.
bool keepable(const api::AttachmentRef& attachment);

struct CachePlan {
  std::vector<api::AttachmentRef> attachments;  // newest message first
  std::int64_t bytes = 0;                       // their plain sizes added up
  std::int64_t skipped = 0;                     // left out for want of room

  bool isEmpty() const { return attachments.empty(); }
};

struct CacheFillResult {
  std::int64_t fetched = 0;
  std::int64_t failed = 0;  // 0 when the fill was cancelled

  bool operator==(const CacheFillResult&) const = default;
};

// The answer of a fill that did not start.
inline constexpr CacheFillResult kFillNotStarted{};

struct CacheFillProgress {
  std::int64_t filesDone = 0;
  std::int64_t filesTotal = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;

  double fraction() const;
  bool operator==(const CacheFillProgress&) const = default;
};

// Whether `next` is worth publishing over `current`: another finished file, or another tenth of
// a percent of the bytes.
bool progressMoved(const std::optional<CacheFillProgress>& current, const CacheFillProgress& next);

// How many fetches one fill runs at once, adapted after every finished file.
struct FillPace {
  static constexpr int kMin = 2;
  static constexpr int kMax = 16;
  static constexpr engine::Duration fastWithin = std::chrono::milliseconds(1500);
  static constexpr engine::Duration slowAfter = std::chrono::seconds(4);

  int parallel = kMax;

  // Halves on a failure; narrows by one on a slow file (a large one below 256 KiB/s, a small one
  // above 4 s), widens by one on a fast one (within 1.5 s, or at 2 MiB/s and more).
  void done(bool success, std::int64_t bytes, engine::Duration elapsed);
};

// One attachment that a plan may take, with the creation time of its message.
struct CacheCandidate {
  std::int64_t createdAtMs = 0;
  api::AttachmentRef attachment;
};

// Takes the candidates newest first while they fit: one that does not fit the room left, or that
// the store refuses (`canStore(size, image)`), is counted in `skipped`.
CachePlan planWithin(std::vector<CacheCandidate> candidates, std::int64_t room,
                     const std::function<bool(std::int64_t size, bool image)>& canStore);

// The published progress of the running fill (none while no fill runs), with its own listeners:
// the storage page follows it without rebuilding on every change of the state.
class FillProgressHolder {
 public:
  const std::optional<CacheFillProgress>& value() const { return value_; }
  void set(std::optional<CacheFillProgress> value) {
    if (value == value_) return;
    value_ = value;
    const std::vector<std::function<void()>> now = listeners_;
    for (const auto& listener : now) listener();
  }
  void listen(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 private:
  std::optional<CacheFillProgress> value_;
  std::vector<std::function<void()>> listeners_;
};

// The cancel flag of one fill: a later fill gets its own, so a cancelled one never comes back.
struct FillRun {
  bool cancelled = false;
};

}  // namespace zunt::state
