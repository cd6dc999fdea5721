// lexbase: runs the dictionary engine's maintenance operations on named
// files. The only way a main dictionary is made.
#include "lexbase.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lexicon.h"

namespace {

using lexicon::DictionaryEngine;
using lexicon::EngineFailure;

enum ExitCode {
  kDone = 0,
  kNegative = 1,  // a word is unknown, or was not added
  kUsage = 2,
  kFailed = 3,    // a file could not be read, created or replaced
};

constexpr char kUsageText[] =
    "Usage: lexbase compile DICTIONARY WORDLIST\n"
    "       lexbase add DICTIONARY WORDLIST WORD\n"
    "       lexbase export DICTIONARY FILE\n"
    "       lexbase count DICTIONARY\n"
    "       lexbase lookup DICTIONARY WORD...\n"
    "       lexbase sort TEXTFILE WORDLIST\n"
    "\n"
    "compile  merges the sorted word list into the dictionary (a missing\n"
    "         dictionary starts empty) and deletes the word list\n"
    "add      inserts a word into the sorted word list unless the dictionary\n"
    "         or the list knows it already\n"
    "export   writes every word of the dictionary, one per line\n"
    "count    prints the number of words of the dictionary\n"
    "lookup   prints each word as looked up: known, unknown or not checked\n"
    "sort     makes a word list from a text file of words, one per line\n"
    "\n"
    "Files are DOS paths. Exit codes: 0 done, 1 a word unknown or not added,\n"
    "2 usage, 3 a file could not be read, created or replaced.\n";

struct Tool {
  Pc& pc;
  DictionaryEngine engine;

  explicit Tool(Pc& p) : pc(p), engine(p.dos) {}

  int Usage() {
    pc.dos.PutErr(kUsageText);
    return kUsage;
  }

  int Fail(const char* what, const char* name, dos::u16 error) {
    if (error) {
      pc.dos.ErrPrintf("lexbase: %s %s (DOS error %u)\n", what, name, unsigned{error});
    } else {
      pc.dos.ErrPrintf("lexbase: %s %s\n", what, name);
    }
    return kFailed;
  }

  bool Names(const char* dictionary, const char* word_list) {
    for (const char* name : {dictionary, word_list}) {
      if (std::strlen(name) >= static_cast<std::size_t>(lexicon::kNameSize)) {
        pc.dos.ErrPrintf("lexbase: file name longer than %d characters: %s\n", lexicon::kNameSize - 1,
                         name);
        return false;
      }
    }
    lexicon::SetName(engine.dictionary_name, dictionary);
    lexicon::SetName(engine.word_list_name, word_list);
    return true;
  }

  // The reading commands never make a dictionary up.
  bool DictionaryExists(const char* name) {
    dos::u16 attributes = 0;
    dos::u16 error = pc.dos.GetAttributes(name, &attributes);
    if (!error && (attributes & dos::kAttrDirectory)) error = dos::kErrAccessDenied;
    if (error) Fail("cannot open dictionary", name, error);
    return !error;
  }

  int Compile(const char* dictionary, const char* word_list) {
    if (!Names(dictionary, word_list)) return kUsage;
    EngineFailure failure;
    if (lexicon::CompileDictionary(engine, &failure) != 0) {
      switch (failure.step) {
        case EngineFailure::kOpenWordList: return Fail("cannot open word list", word_list, failure.error);
        case EngineFailure::kOpenDictionary: return Fail("cannot open dictionary", dictionary, 0);
        case EngineFailure::kReadWordList: return Fail("cannot read word list", word_list, failure.error);
        case EngineFailure::kReadDictionary: return Fail("cannot read dictionary", dictionary, failure.error);
        case EngineFailure::kCreateTemporary:
          return Fail("cannot create a temporary file beside", dictionary, failure.error);
        case EngineFailure::kWrite: return Fail("cannot write the new dictionary for", dictionary, failure.error);
        default:
          return Fail("cannot replace the dictionary (the new one keeps its temporary name)", dictionary,
                      failure.error);
      }
    }
    pc.dos.Printf("%s: %ld words\n", dictionary,
                  static_cast<long>(engine.header.BucketCumCount(lexicon::kLetters - 1, lexicon::kLetters - 1)));
    return kDone;
  }

  int Add(const char* dictionary, const char* word_list, const char* given) {
    if (!Names(dictionary, word_list)) return kUsage;
    lexicon::WordText word = {};
    std::strncpy(word, given, sizeof word - 1);
    if (!lexicon::OpenDictionary(engine)) return Fail("cannot open dictionary", dictionary, 0);
    EngineFailure failure;
    int result = lexicon::AddToWordList(engine, word, &failure);
    lexicon::CloseDictionary(engine);
    if (result == 0) {
      pc.dos.Printf("%s added to %s\n", word, word_list);
      return kDone;
    }
    switch (failure.step) {
      case EngineFailure::kTooShort:
        pc.dos.ErrPrintf("lexbase: %s is not a word to store (fewer than three letters)\n", given);
        return kNegative;
      case EngineFailure::kKnown:
        pc.dos.ErrPrintf("lexbase: %s is already known\n", word);
        return kNegative;
      case EngineFailure::kCreateFile: return Fail("cannot create word list", word_list, failure.error);
      case EngineFailure::kCreateTemporary:
        return Fail("cannot create a temporary file beside", word_list, failure.error);
      case EngineFailure::kReadWordList: return Fail("cannot read word list", word_list, failure.error);
      case EngineFailure::kWrite: return Fail("cannot write word list", word_list, failure.error);
      default:
        return Fail("cannot replace the word list (the new one keeps its temporary name)", word_list,
                    failure.error);
    }
  }

  int Export(const char* dictionary, const char* path) {
    if (!Names(dictionary, "")) return kUsage;
    if (!DictionaryExists(dictionary)) return kFailed;
    EngineFailure failure;
    if (lexicon::ExportDictionary(engine, path, &failure) != 0) {
      lexicon::CloseDictionary(engine);
      switch (failure.step) {
        case EngineFailure::kOpenDictionary: return Fail("cannot open dictionary", dictionary, 0);
        case EngineFailure::kReadDictionary: return Fail("cannot read dictionary", dictionary, failure.error);
        case EngineFailure::kCreateFile: return Fail("cannot create", path, failure.error);
        default: return Fail("cannot write", path, failure.error);
      }
    }
    return kDone;
  }

  int Count(const char* dictionary) {
    if (!Names(dictionary, "")) return kUsage;
    if (!DictionaryExists(dictionary)) return kFailed;
    if (!lexicon::OpenDictionary(engine)) return Fail("cannot open dictionary", dictionary, 0);
    long words = static_cast<long>(lexicon::DictionaryWordCount(engine));
    if (int failed = ReadFailure(dictionary)) return failed;
    pc.dos.Printf("%ld\n", words);
    lexicon::CloseDictionary(engine);
    return kDone;
  }

  // A read of the dictionary that failed makes every answer from it wrong.
  int ReadFailure(const char* dictionary) {
    dos::u16 error = engine.dictionary.read_error();
    if (!error) return 0;
    lexicon::CloseDictionary(engine);
    return Fail("cannot read dictionary", dictionary, error);
  }

  int Lookup(const char* dictionary, int count, char** words) {
    if (!Names(dictionary, "")) return kUsage;
    if (!DictionaryExists(dictionary)) return kFailed;
    if (!lexicon::OpenDictionary(engine)) return Fail("cannot open dictionary", dictionary, 0);
    int code = kDone;
    for (int i = 0; i < count; ++i) {
      lexicon::WordText word = {};
      std::strncpy(word, words[i], sizeof word - 1);
      int unknown = lexicon::LookupWord(engine, word);
      if (int failed = ReadFailure(dictionary)) return failed;
      const char* verdict = std::strlen(word) <= 2 ? "not checked" : unknown ? "unknown" : "known";
      pc.dos.Printf("%s: %s\n", word[0] ? word : words[i], verdict);
      if (unknown) code = kNegative;
    }
    lexicon::CloseDictionary(engine);
    return code;
  }

  // Every line normalised as a dictionary word; the words of three
  // characters or more, sorted byte-wise, each once.
  int Sort(const char* source, const char* target) {
    lexicon::DosFile in(pc.dos);
    if (dos::u16 error = in.OpenRead(source)) return Fail("cannot open", source, error);
    std::vector<std::string> words;
    lexicon::WordText line;
    while (!in.Eof()) {
      lexicon::ReadWordListLine(in, line);
      lexicon::NormalizeWord(line);
      if (std::strlen(line) > 2) words.emplace_back(line);
    }
    dos::u16 read_error = in.read_error();
    in.Close();
    if (read_error) return Fail("cannot read", source, read_error);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());

    lexicon::DosFile out(pc.dos);
    if (dos::u16 error = out.Create(target)) return Fail("cannot create", target, error);
    for (const std::string& w : words) {
      out.Write(w.data(), w.size());
      out.PutByte('\n');
    }
    if (dos::u16 error = out.Close()) return Fail("cannot write", target, error);
    return kDone;
  }
};

}  // namespace

int LexbaseMain(Pc& pc, int argc, char** argv) {
  Tool tool(pc);
  if (argc < 2) return tool.Usage();
  std::string command = argv[1];
  int operands = argc - 2;
  char** arg = argv + 2;
  if (command == "compile" && operands == 2) return tool.Compile(arg[0], arg[1]);
  if (command == "add" && operands == 3) return tool.Add(arg[0], arg[1], arg[2]);
  if (command == "export" && operands == 2) return tool.Export(arg[0], arg[1]);
  if (command == "count" && operands == 1) return tool.Count(arg[0]);
  if (command == "lookup" && operands >= 2) return tool.Lookup(arg[0], operands - 1, arg + 1);
  if (command == "sort" && operands == 2) return tool.Sort(arg[0], arg[1]);
  return tool.Usage();
}
