/*
 * Decides which attachments a cache fill takes, how wide it runs and when its progress counts as
 * moved. The MIME type gives an attachment its kind, and kind and size together decide whether it
 * is keepable. planWithin spends a byte budget on the newest candidates first. FillPace changes
 * its parallel count after each finished transfer and is the one piece here that carries state
 * from call to call.
 */
#include <algorithm>
#include <cmath>

#include "state/cache_fill.h"

namespace zunt::state {

std::string_view autoDownloadName(AutoDownload rule) {
  switch (rule) {
    case AutoDownload::wifi:
      return "wifi";
    case AutoDownload::never:
      return "never";
    case AutoDownload::always:
      break;
  }
  return "always";
}

std::string autoDownloadText(AutoDownload rule) { return "AutoDownload." + std::string(autoDownloadName(rule)); }

// Only the exact text "never" turns downloads off; an absent value, "wifi" and unknown texts all
// act as always.
AutoDownload autoDownloadRule(const std::optional<std::string>& stored) {
  return stored && *stored == "never" ? AutoDownload::never : AutoDownload::always;
}

bool isImageType(std::string_view mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/gif" || mime == "image/webp";
}

// An image outside the four types above, image/heic for one, becomes a document and so falls under
// keepable's size limit.
std::string mediaKindName(std::string_view mime) {
  if (isImageType(mime)) return "photo";
  if (mime.starts_with("video/")) return "video";
  if (mime.starts_with("audio/")) return "audio";
  return "document";
}

bool keepable(const api::AttachmentRef& attachment) {
  if (attachment.size <= 0) return false;
  return !(mediaKindName(attachment.mime) == "document" && attachment.size > kMaxCachedDocumentBytes);
}

double CacheFillProgress::fraction() const {
  if (bytesTotal < 1) return 0;
  return std::clamp(static_cast<double>(bytesDone) / static_cast<double>(bytesTotal), 0.0, 1.0);
}

bool progressMoved(const std::optional<CacheFillProgress>& current, const CacheFillProgress& next) {
  if (!current) return true;
  // Compares whole steps of a thousandth, so small byte gains within one step do not count as
  // movement.
  return current->filesDone != next.filesDone ||
         std::floor(current->fraction() * 1000) != std::floor(next.fraction() * 1000);
}

void FillPace::done(bool success, std::int64_t bytes, engine::Duration elapsed) {
  if (!success) {
    parallel = std::clamp(parallel / 2, kMin, kMax);
    return;
  }
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  // Zero elapsed time would divide by zero; infinity makes it count as fast.
  const double rate = micros <= 0 ? INFINITY : static_cast<double>(bytes) / (static_cast<double>(micros) / 1e6);
  constexpr std::int64_t kMebibyte = 1048576;
  // Above 1 MiB the rate decides, because a big file takes long even on a good link; up to 1 MiB
  // only the elapsed time does.
  const bool slow = (bytes > kMebibyte && rate < 262144) || (bytes <= kMebibyte && elapsed > slowAfter);
  const bool fast = elapsed <= fastWithin || rate >= 2097152;
  if (slow) {
    parallel = std::clamp(parallel - 1, kMin, kMax);
  } else if (fast) {
    parallel = std::clamp(parallel + 1, kMin, kMax);
  }
}

CachePlan planWithin(std::vector<CacheCandidate> candidates, std::int64_t room,
                     const std::function<bool(std::int64_t size, bool image)>& canStore) {
  std::sort(candidates.begin(), candidates.end(),
                   [](const CacheCandidate& a, const CacheCandidate& b) { return a.createdAtMs > b.createdAtMs; });
  CachePlan plan;
  for (CacheCandidate& candidate : candidates) {
    const std::int64_t size = candidate.attachment.size;
    // A refusal skips one candidate without ending the loop, as an older, smaller one may still
    // fit. canStore is not asked when the room is already too small.
    if (room < size || !canStore(size, isImageType(candidate.attachment.mime))) {
      ++plan.skipped;
      continue;
    }
    plan.bytes += size;
    room -= size;
    plan.attachments.push_back(std::move(candidate.attachment));
  }
  return plan;
}

}  // namespace zunt::state
