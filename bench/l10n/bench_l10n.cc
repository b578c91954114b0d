// Text lookup. The tables are compiled in as sorted constant arrays, so "ready at start" is the
// first use in a fresh process (the table of tables and one lookup per language, touching the
// pages of the data), measured once before any benchmark runs; the loop of BM_TablesReady repeats
// the same work warm. The lookups fill two placeholders of "quiet_range" ("De {from} à {to}"):
// with times (no vowel, no regular expression) and with names starting with a vowel (elision
// through ICU).
#include <benchmark/benchmark.h>

#include <chrono>

#include "l10n/text_table.h"
#include "l10n/tr.h"

namespace {

using zunt::l10n::TextTables;

double gFirstUseMs = 0;
double gFirstElisionMs = 0;  // the first elided lookup compiles the pattern

std::size_t makeReady() {
  const TextTables tables(zunt::l10n::builtInLanguageTables());
  std::size_t found = 0;
  for (const auto& language : zunt::l10n::kLanguageNames) {
    if (const auto* table = tables.language(language.code)) found += table->find("err_network").has_value();
  }
  return found;
}

void BM_TablesReady(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(makeReady());
  state.counters["first_use_ms"] = gFirstUseMs;
  state.counters["first_elision_ms"] = gFirstElisionMs;
}
BENCHMARK(BM_TablesReady);

void BM_TrTwoPlaceholders(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(zunt::l10n::trLang("fr", "quiet_range", {{"from", "08:00"}, {"to", "09:00"}}));
  }
}
BENCHMARK(BM_TrTwoPlaceholders);

void BM_TrTwoPlaceholdersElided(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(zunt::l10n::trLang("fr", "quiet_range", {{"from", "Emma"}, {"to", "Olivier"}}));
  }
}
BENCHMARK(BM_TrTwoPlaceholdersElided);

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(zunt::l10n::builtInTables());
  benchmark::DoNotOptimize(makeReady());
  gFirstUseMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto elision = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(zunt::l10n::trLang("fr", "quiet_range", {{"from", "Emma"}, {"to", "Olivier"}}));
  gFirstElisionMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - elision).count();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
