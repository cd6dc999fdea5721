// The spell checker's lookup path on a text, on the shipped main dictionary.
//
//   lexicon_bench text WORDS FILE   writes a text of WORDS words made from the
//                                   shipped dictionary's words (5% misspelt)
//   lexicon_bench run FILE          checks every word of the text in this
//                                   process and prints words per second:
//                                   the check run's path (personal table and
//                                   its cache, then the dictionary) and the
//                                   dictionary's lookup alone
//
// bench/spell_bench.sh runs both beside lexbase lookup and hunspell.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "lexicon.h"
#include "testing/test_machine.h"
#include "wordscan.h"

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A machine with the shipped dictionary at C:\WORDSCAN.DIC.
struct Machine {
  pctest::TestMachine machine;
  Machine() { machine.WriteFile("C:\\WORDSCAN.DIC", ReadHostFile(SHIPPED_DICTIONARY)); }
};

std::vector<std::string> DictionaryWords(Machine& m) {
  lexicon::DictionaryEngine engine(m.machine.dos());
  lexicon::SetName(engine.dictionary_name, "C:\\WORDSCAN.DIC");
  lexicon::SetName(engine.word_list_name, "");
  lexicon::ExportDictionary(engine, "C:\\WORDS.TXT");
  std::stringstream lines(m.machine.ReadFile("C:\\WORDS.TXT"));
  std::vector<std::string> words;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) words.push_back(line);
  }
  return words;
}

// Words drawn with a Zipf-like frequency from the dictionary in a shuffled
// order, in lower case (a capital at the start of a sentence), sentences of
// 6 to 20 words, about 12 words a line; every 20th word misspelt by a letter
// dropped, doubled, swapped with the next or replaced, so that it is no
// word of the dictionary.
int MakeText(long count, const char* path) {
  Machine m;
  std::vector<std::string> words = DictionaryWords(m);
  if (words.empty()) {
    std::fprintf(stderr, "lexicon_bench: no words in %s\n", SHIPPED_DICTIONARY);
    return 1;
  }
  std::vector<std::string> sorted = words;
  std::mt19937 random(20250101);
  std::shuffle(words.begin(), words.end(), random);
  std::vector<double> weights(words.size());
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

  auto misspell = [&](std::string w) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::string v = w;
      std::size_t at = 2 + random() % std::max<std::size_t>(1, v.size() - 2);
      if (at >= v.size()) at = v.size() - 1;
      switch (random() % 4) {
        case 0: v.erase(at, 1); break;
        case 1: v.insert(at, 1, v[at]); break;
        case 2:
          if (at + 1 < v.size()) std::swap(v[at], v[at + 1]);
          break;
        default: v[at] = static_cast<char>('A' + random() % 26); break;
      }
      if (v.size() > 2 && !std::binary_search(sorted.begin(), sorted.end(), v)) return v;
    }
    return w + "QX";
  };

  std::ofstream out(path, std::ios::binary);
  int in_sentence = 0, sentence_length = 10, on_line = 0;
  for (long i = 0; i < count; ++i) {
    std::string w = words[pick(random)];
    if (i % 20 == 19) w = misspell(w);
    w = dos::LowerAscii(w);
    if (in_sentence == 0) {
      w[0] = dos::ToUpperAscii(w[0]);
      sentence_length = 6 + static_cast<int>(random() % 15);
    }
    out << w;
    ++in_sentence;
    ++on_line;
    if (in_sentence == sentence_length) {
      out << '.';
      in_sentence = 0;
    } else if (random() % 12 == 0) {
      out << ',';
    }
    if (on_line == 12 || i + 1 == count) {
      out << '\n';
      on_line = 0;
    } else {
      out << ' ';
    }
  }
  return out ? 0 : 1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Run(const char* path) {
  std::vector<std::string> lines;
  {
    std::stringstream text(ReadHostFile(path));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
  }
  Machine m;

  // The check run's path, as WORDSCAN takes each word of the message.
  long words = 0, unknown = 0;
  auto started = std::chrono::steady_clock::now();
  {
    auto run = std::make_unique<wordscan::WordScanRun>(m.machine.pc());
    lexicon::SetName(run->engine.dictionary_name, "C:\\WORDSCAN.DIC");
    run->engine.word_list_name[0] = 0;
    if (!lexicon::OpenDictionary(run->engine)) {
      std::fprintf(stderr, "lexicon_bench: cannot open the dictionary\n");
      return 1;
    }
    std::string lookup, suffix;
    for (const std::string& line : lines) {
      std::size_t pos = 0, start = 0;
      while (wordscan::NextWord(line, &pos, &start)) {
        ++words;
        if (!wordscan::IsKnownWord(*run, line.substr(start, pos - start), &lookup, &suffix)) {
          ++unknown;
          // The check remembers a word it asked about.
          wordscan::AddUserWord(run->user_words, line.substr(start, pos - start).c_str());
        }
      }
    }
  }
  double check_seconds = Seconds(started);

  // The dictionary's lookup alone, for every word.
  long engine_unknown = 0;
  started = std::chrono::steady_clock::now();
  {
    lexicon::DictionaryEngine engine(m.machine.dos());
    lexicon::SetName(engine.dictionary_name, "C:\\WORDSCAN.DIC");
    lexicon::SetName(engine.word_list_name, "");
    lexicon::OpenDictionary(engine);
    lexicon::WordText word;
    for (const std::string& line : lines) {
      std::size_t pos = 0, start = 0;
      while (wordscan::NextWord(line, &pos, &start)) {
        std::size_t length = std::min<std::size_t>(pos - start, sizeof word - 1);
        std::memcpy(word, line.data() + start, length);
        word[length] = 0;
        engine_unknown += lexicon::LookupWord(engine, word);
      }
    }
    lexicon::CloseDictionary(engine);
  }
  double engine_seconds = Seconds(started);

  std::printf("check run path   %8ld words  %6ld unknown  %8.3f s  %10.0f words/s\n", words, unknown,
              check_seconds, words / check_seconds);
  std::printf("dictionary alone %8ld words  %6ld unknown  %8.3f s  %10.0f words/s\n", words,
              engine_unknown, engine_seconds, words / engine_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "text") == 0) return MakeText(std::atol(argv[2]), argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) return Run(argv[2]);
  std::fprintf(stderr, "Usage: lexicon_bench text WORDS FILE\n       lexicon_bench run FILE\n");
  return 2;
}
