// Lookups of known and unknown words, and suggestion collections, on the
// shipped main dictionary:  build/bin/lexicon_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon.h"
#include "testing/test_machine.h"

namespace {

// One machine with the shipped dictionary open, shared by the benchmarks.
struct Fixture {
  pctest::TestMachine machine;
  lexicon::DictionaryEngine engine{machine.dos()};
  std::vector<std::string> known;
  std::vector<std::string> unknown;

  Fixture() {
    std::ifstream in(SHIPPED_DICTIONARY, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    machine.WriteFile("C:\\WORDSCAN.DIC", bytes.str());
    lexicon::SetName(engine.dictionary_name, "C:\\WORDSCAN.DIC");
    lexicon::SetName(engine.word_list_name, "");
    // Every 97th word, and a misspelling of it.
    lexicon::ExportDictionary(engine, "C:\\WORDS.TXT");
    std::stringstream words(machine.ReadFile("C:\\WORDS.TXT"));
    std::string line;
    for (int i = 0; std::getline(words, line); ++i) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (i % 97 != 0 || line.size() < 4) continue;
      known.push_back(line);
      std::string wrong = line;
      std::swap(wrong[2], wrong[3]);
      wrong += "Q";
      unknown.push_back(wrong);
    }
    lexicon::OpenDictionary(engine);
  }
};

Fixture& Shared() {
  static Fixture fixture;  // built once, on first use
  return fixture;
}

void Lookups(benchmark::State& state, const std::vector<std::string>& words) {
  Fixture& f = Shared();
  std::size_t i = 0;
  lexicon::WordText word;
  for (auto _ : state) {
    std::strcpy(word, words[i++ % words.size()].c_str());
    benchmark::DoNotOptimize(lexicon::LookupWord(f.engine, word));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LookupKnown(benchmark::State& state) { Lookups(state, Shared().known); }
void BM_LookupUnknown(benchmark::State& state) { Lookups(state, Shared().unknown); }

void BM_CollectSuggestions(benchmark::State& state) {
  Fixture& f = Shared();
  std::size_t i = 0;
  lexicon::WordText word;
  for (auto _ : state) {
    std::strcpy(word, f.unknown[i++ % f.unknown.size()].c_str());
    lexicon::CollectSuggestions(f.engine, word);
    benchmark::DoNotOptimize(f.engine.SuggestionScores[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LookupKnown);
BENCHMARK(BM_LookupUnknown);
BENCHMARK(BM_CollectSuggestions);

}  // namespace

BENCHMARK_MAIN();
