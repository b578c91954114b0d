/*
 * Checks the cache fill rules with plain values: no network, store or clock is involved, since
 * durations and the store's answer are passed in. The pace, plan, progress, stored rule and media
 * kind are each tested apart, mostly at the edges where a decision flips. The attachment helper
 * defaults to a PDF, so a test that gives no type is working with a document.
 */
#include "state/cache_fill.h"

#include <gtest/gtest.h>

namespace zunt::state {
namespace {

using namespace std::chrono_literals;

api::AttachmentRef attachment(std::int64_t id, std::int64_t size, std::string mime = "application/pdf") {
  api::AttachmentRef a;
  a.id = id;
  a.size = size;
  a.mime = std::move(mime);
  return a;
}

TEST(FillPace, NarrowsAndWidensWithinItsBounds) {
  FillPace pace;
  EXPECT_EQ(pace.parallel, 16);
  // Each failure halves the count from 16 until the floor of 2 holds it. The 10 ms would be fast
  // for a success, but a failure returns before time is looked at.
  for (int want : {8, 4, 2, 2}) {
    pace.done(false, 1000, 10ms);
    EXPECT_EQ(pace.parallel, want);
  }
  struct Case {
    const char* label;
    std::int64_t bytes;
    engine::Duration elapsed;
    int delta;
  };
  // The durations sit on both sides of the limits. 2 MiB at 300 KiB/s takes 6826 ms, between the
  // slow limit of 262144 bytes/s and the fast one of 2097152. 8 MiB in 4 s is exactly 2097152
  // bytes/s, which already counts as fast.
  const Case cases[] = {
      {"1 MiB in 5 s is slow", 1048576, 5s, -1},
      {"2 MiB at 300 KiB/s is neither", 2097152, std::chrono::milliseconds(2097152LL * 1000 / 307200), 0},
      {"1 MiB in 1 s is fast", 1048576, 1s, +1},
      {"a large file at 2 MiB/s is fast", 8388608, 4s, +1},
      {"a large file at 200 KiB/s is slow", 4194304, std::chrono::milliseconds(4194304LL * 1000 / 204800), -1},
      {"a small file in 3 s is neither", 1000, 3s, 0},
      {"no time at all is fast", 1000, 0s, +1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FillPace p;
    // Starting at 8 leaves space on both sides, so clamping cannot hide a step up or down.
    p.parallel = 8;
    p.done(true, c.bytes, c.elapsed);
    EXPECT_EQ(p.parallel, 8 + c.delta);
  }
  FillPace top;
  top.done(true, 10, 1ms);
  EXPECT_EQ(top.parallel, 16);
  FillPace bottom;
  bottom.parallel = 2;
  bottom.done(true, 1048576, 5s);
  EXPECT_EQ(bottom.parallel, 2);
}

TEST(CachePlan, NewestFirstWithinTheRoom) {
  // By date the order is 2, 4, 3, 1. Taking 500 leaves 350, taking 50 leaves 300; the image would
  // fit that exactly, so only the store's refusal keeps it out.
  std::vector<CacheCandidate> candidates{
      {100, attachment(1, 400)},
      {300, attachment(2, 500)},
      {200, attachment(3, 300, "image/png")},
      {250, attachment(4, 50)},
  };
  // Room for 850 bytes; the store refuses images above 200 bytes.
  const CachePlan plan = planWithin(candidates, 850, [](std::int64_t size, bool image) { return !image || size <= 200; });
  std::vector<std::int64_t> ids;
  for (const auto& a : plan.attachments) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(plan.bytes, 550);
  EXPECT_EQ(plan.skipped, 2);  // the image refused, then 400 bytes with 300 left
  EXPECT_FALSE(plan.isEmpty());
  EXPECT_TRUE(planWithin({}, 10, [](std::int64_t, bool) { return true; }).isEmpty());
}

TEST(CacheFill, ProgressMovesByFileOrTenthOfAPercent) {
  // The base stands at 0.001, the first whole step: 1999 bytes still floor to step 1, and 2000
  // reach step 2.
  const CacheFillProgress base{1, 10, 1000, 1000000};
  EXPECT_TRUE(progressMoved(std::nullopt, base));
  EXPECT_FALSE(progressMoved(base, {1, 10, 1999, 1000000}));
  EXPECT_TRUE(progressMoved(base, {1, 10, 2000, 1000000}));
  EXPECT_TRUE(progressMoved(base, {2, 10, 1000, 1000000}));
  // A zero total gives 0 without dividing, and 50 bytes of 10 are capped at 1.
  EXPECT_EQ((CacheFillProgress{0, 1, 5, 0}).fraction(), 0);
  EXPECT_EQ((CacheFillProgress{0, 1, 50, 10}).fraction(), 1);
}

TEST(AutoDownload, StoredRulesAsTheyAct) {
  EXPECT_EQ(autoDownloadRule(std::nullopt), AutoDownload::always);
  EXPECT_EQ(autoDownloadRule("always"), AutoDownload::always);
  EXPECT_EQ(autoDownloadRule("wifi"), AutoDownload::always);
  EXPECT_EQ(autoDownloadRule("sometimes"), AutoDownload::always);
  EXPECT_EQ(autoDownloadRule("never"), AutoDownload::never);
  EXPECT_EQ(autoDownloadText(AutoDownload::wifi), "AutoDownload.wifi");
}

TEST(MediaKinds, NamesAndKeepable) {
  struct Case {
    const char* mime;
    const char* kind;
  };
  const Case cases[] = {{"image/png", "photo"},   {"image/webp", "photo"},      {"image/heic", "document"},
                        {"image/svg+xml", "document"}, {"video/mp4", "video"}, {"audio/ogg", "audio"},
                        {"application/pdf", "document"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mime);
    EXPECT_EQ(mediaKindName(c.mime), c.kind);
  }
  EXPECT_FALSE(keepable(attachment(1, 0)));
  // 52428800 bytes is the largest document kept; one byte more is refused, while a video of that
  // size passes.
  EXPECT_TRUE(keepable(attachment(1, 52428800)));
  EXPECT_FALSE(keepable(attachment(1, 52428801)));
  EXPECT_TRUE(keepable(attachment(1, 52428801, "video/mp4")));
}

}  // namespace
}  // namespace zunt::state
