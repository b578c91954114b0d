// Message search over 50,000 messages of realistic text with accents, per query: cold (every text
// folded into the cache), warm (the cache filled), and beside them a plain search of the same
// folded query in the same texts folded beforehand, keeping the same newest 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "bench/state/realistic.h"
#include "state/message_search.h"

namespace {

using zunt::state::SearchList;

// Message i goes to conversation 1 + i % 40 and sender 2 + i % 7, so the 50,000 texts spread over
// 40 conversations and seven senders.
constexpr int kMessages = 50'000;
// Indexed by the benchmark argument: the DenseRange(0, 2) at the registrations must follow the
// length of this array.
const char* const kQueries[] = {"réunion", "demain soir", "introuvable"};

// Built on the first call and never freed, so references and pointers into it, such as those in
// `Found`, stay valid through every benchmark.
const std::vector<zunt::api::Message>& messages() {
  static const auto* held = [] {
    auto* out = new std::vector<zunt::api::Message>();
    out->reserve(kMessages);
    for (int i = 1; i <= kMessages; ++i) {
      boost::json::object m = zunt::bench::realisticMessage(i, 1 + i % 40, 2 + i % 7, false);
      // Times rise by 37 s with i, from 1,700,000,037 to 1,701,850,000: no two messages tie when
      // the baseline sorts by newest.
      m["created_at"] = zunt::api::formatIsoTime(zunt::api::Time(std::chrono::seconds(1'700'000'000 + i * 37)));
      out->push_back(zunt::api::Message::fromJson(m));
    }
    return out;
  }();
  return *held;
}

void search(benchmark::State& state, bool warm) {
  const SearchList list{messages()};
  const char* query = kQueries[state.range(0)];
  // One search before the loop fills the fold cache, so that no warm iteration pays for folding.
  if (warm) benchmark::DoNotOptimize(zunt::state::searchMessages(std::span(&list, 1), query));
  std::size_t hits = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      // Emptied before every cold iteration with the timer paused; otherwise the second iteration
      // would already be a warm one.
      zunt::state::clearFoldedTexts();
      state.ResumeTiming();
    }
    hits = zunt::state::searchMessages(std::span(&list, 1), query).size();
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(std::string(query) + ", " + std::to_string(hits) + " hits");
}

void BM_SearchCold(benchmark::State& state) { search(state, false); }
void BM_SearchWarm(benchmark::State& state) { search(state, true); }

// The baseline: the same folded query found in texts folded beforehand, the newest 100 kept.
void BM_PlainSearchOfFoldedTexts(benchmark::State& state) {
  // Entry i is the folded text of `messages()[i]`; the loop below relies on the two sharing their
  // indexes.
  static const auto* folded = [] {
    auto* out = new std::vector<std::u16string>();
    for (const auto& m : messages()) out->push_back(zunt::state::foldForSearch(zunt::state::utf16(m.text)));
    return out;
  }();
  const std::u16string query = zunt::state::foldForSearch(zunt::state::utf16(kQueries[state.range(0)]));
  // The searcher keeps iterators into `query`, which must therefore outlive it unchanged.
  const std::boyer_moore_horspool_searcher searcher(query.begin(), query.end());
  for (auto _ : state) {
    struct Found {
      zunt::api::Time createdAt;
      const zunt::api::Message* message;
      std::size_t at;
    };
    std::vector<Found> found;
    for (std::size_t i = 0; i < folded->size(); ++i) {
      const auto& body = (*folded)[i];
      const auto hit = std::search(body.begin(), body.end(), searcher);
      // std::search gives the end when nothing matches; a text counts once, at its first match,
      // however often the query occurs in it.
      if (hit != body.end())
        found.push_back({messages()[i].createdAt, &messages()[i], static_cast<std::size_t>(hit - body.begin())});
    }
    // With 30 matches this is 30, with 4,000 it is 100: the middle iterator of the sort can never
    // pass the end.
    const std::size_t kept = std::min<std::size_t>(100, found.size());
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                      [](const Found& a, const Found& b) { return a.createdAt > b.createdAt; });
    benchmark::DoNotOptimize(found.data());
  }
}

BENCHMARK(BM_SearchCold)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchWarm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSearchOfFoldedTexts)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
