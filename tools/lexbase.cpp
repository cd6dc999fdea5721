// lexbase: runs the dictionary engine's maintenance operations on named
// files. The only way a main dictionary is made.
#include "lexbase.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "dos/ascii.h"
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
    "       lexbase lookup DICTIONARY -\n"
    "       lexbase sort TEXTFILE WORDLIST\n"
    "\n"
    "compile  merges the sorted word list into the dictionary (a missing\n"
    "         dictionary starts empty) and deletes the word list\n"
    "add      inserts a word into the sorted word list unless the dictionary\n"
    "         or the list knows it already\n"
    "export   writes every word of the dictionary, one per line\n"
    "count    prints the number of words of the dictionary\n"
    "lookup   prints each word as looked up: known, unknown or not checked;\n"
    "         with -, the words of standard input (between blanks and line ends)\n"
    "sort     makes a word list from a text file of words, one per line\n"
    "\n"
    "Options:\n"
    "  --help, -h  prints this text on standard output\n"
    "\n"
    "Files are DOS paths. Exit codes: 0 done, 1 a word unknown or not added,\n"
    "2 usage, 3 a file could not be read, created or replaced, or the\n"
    "dictionary is damaged. A temporary file (LEXBASEA.000 ...) that a run\n"
    "which did not end left beside the files is removed by the next command\n"
    "that writes, or named when a file it may be is missing.\n";

// Flushed to the standard output in pieces of about this size.
constexpr std::size_t kOutputPiece = 16384;

struct Tool {
  Pc& pc;
  DictionaryEngine engine;

  explicit Tool(Pc& p) : pc(p), engine(p.dos) {}

  int Usage() {
    pc.dos.PutErr(kUsageText);
    return kUsage;
  }

  int Help() {
    pc.dos.PutOut(kUsageText);
    return kDone;
  }

  // The engine's temporary files (LEXBASEA.000 ...) that a run which did not
  // end left beside the files named. A new dictionary or list is put in
  // place in one step and only once the files it was made from are whole on
  // disk, so such a file is never the only copy of anything while every file
  // named is there: it goes, and a line says so (reading commands leave it).
  // Where a file named is missing, a leftover may be that file (moved aside
  // by an older run): it is named and nothing is done. Files other
  // processes have open are theirs.
  bool Leftovers(std::initializer_list<const char*> named, bool writing) {
    std::vector<std::string> directories, found;
    for (const char* name : named) {
      std::string directory = DirectoryOf(name);
      if (std::find(directories.begin(), directories.end(), directory) != directories.end()) continue;
      directories.push_back(directory);
      dos::FindData entry;
      std::string pattern = directory + "LEXBASE?.???";
      for (dos::u16 error = pc.dos.FindFirst(pattern.c_str(), 0, &entry); error == dos::kOk;
           error = pc.dos.FindNext(&entry)) {
        if (!IsTemporaryName(entry.name)) continue;
        std::string path = directory + entry.name;
        dos::u16 handle = 0;
        if (pc.dos.Open(path.c_str(), dos::kOpenRead | dos::kShareDenyAll, &handle) != dos::kOk) continue;
        pc.dos.Close(handle);
        if (entry.size == 0) {
          if (writing) Remove(path);
          continue;
        }
        found.push_back(path);
      }
    }
    if (found.empty()) return true;
    const char* missing = nullptr;
    for (const char* name : named) {
      dos::u16 attributes = 0;
      if (!missing && pc.dos.GetAttributes(name, &attributes) != dos::kOk) missing = name;
    }
    if (!missing) {
      if (writing)
        for (const std::string& path : found) Remove(path);
      return true;
    }
    std::string list;
    for (std::size_t i = 0; i < found.size(); ++i) list += (i ? ", " : "") + found[i];
    pc.dos.ErrPrintf("lexbase: %s is missing, and a run that did not end left %s beside it, which may "
                     "hold its only copy: rename the right one to %s or delete %s, then run lexbase "
                     "again\n",
                     missing, list.c_str(), missing, found.size() == 1 ? "it" : "them");
    return false;
  }

  static bool IsTemporaryName(const char* name) {
    return std::strlen(name) == 12 && std::strncmp(name, "LEXBASE", 7) == 0 && dos::IsAsciiLetter(name[7]) &&
           name[8] == '.' && std::isdigit(static_cast<unsigned char>(name[9])) &&
           std::isdigit(static_cast<unsigned char>(name[10])) && std::isdigit(static_cast<unsigned char>(name[11]));
  }

  void Remove(const std::string& path) {
    if (pc.dos.Delete(path.c_str()) == dos::kOk)
      pc.dos.ErrPrintf("lexbase: removed %s, an unfinished file of a run that did not end\n", path.c_str());
  }

  static std::string DirectoryOf(const char* path) {
    std::string text(path);
    std::size_t cut = text.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
  }

  int Fail(const char* what, const char* name, dos::u16 error) {
    if (error) {
      pc.dos.ErrPrintf("lexbase: %s %s (DOS error %u)\n", what, name, unsigned{error});
    } else {
      pc.dos.ErrPrintf("lexbase: %s %s\n", what, name);
    }
    return kFailed;
  }

  // The files an operation works on, for its messages: the dictionary, the
  // word list (or nothing), and the file it makes (the new dictionary, the
  // new list or the export) with what to call it.
  struct Files {
    const char* dictionary;
    const char* word_list;
    const char* made_kind;  // "dictionary", "word list" or "" (the export file)
    const char* made;
  };

  // One message for every way an engine operation can fail.
  int Report(const EngineFailure& failure, const Files& files) {
    std::string made = std::string(files.made_kind) + (files.made_kind[0] ? " " : "") + files.made;
    switch (failure.step) {
      case EngineFailure::kOpenWordList: return Fail("cannot open word list", files.word_list, failure.error);
      case EngineFailure::kOpenDictionary: return Fail("cannot open dictionary", files.dictionary, failure.error);
      case EngineFailure::kCreateDictionary:
        return Fail("cannot create dictionary", files.dictionary, failure.error);
      case EngineFailure::kReadWordList: return Fail("cannot read word list", files.word_list, failure.error);
      case EngineFailure::kReadDictionary: return Fail("cannot read dictionary", files.dictionary, failure.error);
      case EngineFailure::kDamaged:
        pc.dos.ErrPrintf("lexbase: dictionary %s is damaged\n", files.dictionary);
        return kFailed;
      case EngineFailure::kSameFile:
        pc.dos.ErrPrintf("lexbase: %s %s is the dictionary itself\n",
                         files.made_kind[0] ? "word list" : "export file",
                         files.made_kind[0] ? files.word_list : files.made);
        return kUsage;
      case EngineFailure::kCreateTemporary:
        return Fail("cannot create a temporary file beside", files.made, failure.error);
      case EngineFailure::kCreateFile: return Fail("cannot create", made.c_str(), failure.error);
      case EngineFailure::kWrite: return Fail("cannot write", made.c_str(), failure.error);
      case EngineFailure::kReplace: return Fail("cannot replace", made.c_str(), failure.error);
      case EngineFailure::kKnown:
      case EngineFailure::kTooShort:
      case EngineFailure::kNone:
        break;
    }
    return Fail("cannot work on", files.dictionary, failure.error);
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
    if (!Leftovers({dictionary, word_list}, true)) return kFailed;
    EngineFailure failure;
    if (lexicon::CompileDictionary(engine, &failure) != 0)
      return Report(failure, {dictionary, word_list, "dictionary", dictionary});
    pc.dos.Printf("%s: %ld words\n", dictionary,
                  static_cast<long>(engine.header.BucketCumCount(lexicon::kLetters - 1, lexicon::kLetters - 1)));
    return kDone;
  }

  int Add(const char* dictionary, const char* word_list, const char* given) {
    if (!Names(dictionary, word_list)) return kUsage;
    if (!Leftovers({dictionary, word_list}, true)) return kFailed;
    lexicon::WordText word = {};
    std::strncpy(word, given, sizeof word - 1);
    EngineFailure failure;
    if (!lexicon::OpenDictionary(engine, &failure))
      return Report(failure, {dictionary, word_list, "word list", word_list});
    int result = lexicon::AddToWordList(engine, word, &failure);
    lexicon::CloseDictionary(engine);
    if (result == 0) {
      pc.dos.Printf("%s added to %s\n", word, word_list);
      return kDone;
    }
    if (failure.step == EngineFailure::kTooShort) {
      pc.dos.ErrPrintf("lexbase: %s is not a word to store (fewer than three letters)\n", given);
      return kNegative;
    }
    if (failure.step == EngineFailure::kKnown) {
      pc.dos.ErrPrintf("lexbase: %s is already known\n", word);
      return kNegative;
    }
    return Report(failure, {dictionary, word_list, "word list", word_list});
  }

  int Export(const char* dictionary, const char* path) {
    if (!Names(dictionary, "")) return kUsage;
    if (!Leftovers({dictionary}, false)) return kFailed;
    if (!DictionaryExists(dictionary)) return kFailed;
    EngineFailure failure;
    if (lexicon::ExportDictionary(engine, path, &failure) != 0) {
      lexicon::CloseDictionary(engine);
      return Report(failure, {dictionary, "", "", path});
    }
    return kDone;
  }

  int Count(const char* dictionary) {
    if (!Names(dictionary, "")) return kUsage;
    if (!Leftovers({dictionary}, false)) return kFailed;
    if (!DictionaryExists(dictionary)) return kFailed;
    // The header's count is only worth printing for a sound dictionary.
    EngineFailure failure;
    if (lexicon::CheckDictionary(engine, &failure) != 0) return Report(failure, {dictionary, "", "", ""});
    if (!lexicon::OpenDictionary(engine, &failure)) return Report(failure, {dictionary, "", "", ""});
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

  // Looks one word up and adds its line to out; false when a read of the
  // dictionary failed.
  bool LookupOne(const char* given, std::size_t length, std::string& out, bool* unknown) {
    lexicon::WordText word = {};
    std::memcpy(word, given, std::min(length, sizeof word - 1));
    *unknown = lexicon::LookupWord(engine, word) != 0;
    if (engine.dictionary.read_error()) return false;
    const char* verdict = std::strlen(word) <= 2 ? "not checked" : *unknown ? "unknown" : "known";
    if (word[0]) {
      out += word;
    } else {
      out.append(given, length);
    }
    out += ": ";
    out += verdict;
    out += '\n';
    return true;
  }

  int Lookup(const char* dictionary, int count, char** words) {
    if (!Names(dictionary, "")) return kUsage;
    if (!Leftovers({dictionary}, false)) return kFailed;
    if (!DictionaryExists(dictionary)) return kFailed;
    EngineFailure failure;
    if (!lexicon::OpenDictionary(engine, &failure)) return Report(failure, {dictionary, "", "", ""});
    bool from_input = count == 1 && std::strcmp(words[0], "-") == 0;
    int code = kDone;
    std::string out;
    bool unknown = false;
    bool read_ok = true;
    if (from_input) {
      read_ok = LookupInput(out, &code);
    } else {
      for (int i = 0; i < count && read_ok; ++i) {
        read_ok = LookupOne(words[i], std::strlen(words[i]), out, &unknown);
        if (unknown) code = kNegative;
      }
    }
    pc.dos.PutOut(out);
    if (!read_ok) return ReadFailure(dictionary);
    lexicon::CloseDictionary(engine);
    return code;
  }

  // The words of standard input, each between blanks, tabs and line ends.
  // Answers are written as they are found, a piece at a time, and whenever
  // the input has nothing more ready (so a person typing sees them).
  bool LookupInput(std::string& out, int* code) {
    std::string word;
    char buffer[512];
    bool unknown = false;
    for (;;) {
      dos::u16 got = 0;
      if (pc.dos.Read(0, buffer, sizeof buffer, &got) != dos::kOk || got == 0) break;
      for (dos::u16 i = 0; i < got; ++i) {
        char c = buffer[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
          word += c;
          continue;
        }
        if (word.empty()) continue;
        if (!LookupOne(word.data(), word.size(), out, &unknown)) return false;
        if (unknown) *code = kNegative;
        word.clear();
      }
      if (out.size() >= kOutputPiece || (!out.empty() && !pc.dos.KeyReady())) {
        pc.dos.PutOut(out);
        out.clear();
      }
    }
    if (!word.empty()) {
      if (!LookupOne(word.data(), word.size(), out, &unknown)) return false;
      if (unknown) *code = kNegative;
    }
    return true;
  }

  // Every line that is a whole word, upper-cased, of three to 30 letters
  // and apostrophes (the first two letters), sorted byte-wise, each once.
  // Letters with accents (UTF-8, Latin-1) are spelt with their ASCII
  // letters; a line that holds anything else is left out, never cut down to
  // the piece before it.
  int Sort(const char* source, const char* target) {
    lexicon::DosFile in(pc.dos);
    if (dos::u16 error = in.OpenRead(source)) return Fail("cannot open", source, error);
    std::vector<std::string> words;
    std::string line, word;
    for (bool more = true; more;) {
      int c = in.GetByte();
      if (c >= 0 && c != '\r' && c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      more = c >= 0;
      if (AsWord(line, &word)) words.push_back(word);
      line.clear();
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

  // The ASCII spelling of a UTF-8 letter of the Latin-1 range (the byte
  // after C3h), or nullptr for one that has none.
  static const char* AsciiLetter(unsigned char second) {
    static const char* const kLetters[64] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", "TH", "SS",
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", "TH", "Y",
    };
    return second >= 0x80 && second <= 0xBF ? kLetters[second - 0x80] : nullptr;
  }

  // A line as a dictionary word; false when it is not one whole word.
  static bool AsWord(const std::string& line, std::string* word) {
    std::size_t from = line.find_first_not_of(" \t");
    std::size_t to = line.find_last_not_of(" \t");
    word->clear();
    if (from == std::string::npos) return false;
    for (std::size_t i = from; i <= to; ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0xC3 && i < to && AsciiLetter(static_cast<unsigned char>(line[i + 1]))) {
        *word += AsciiLetter(static_cast<unsigned char>(line[++i]));
      } else if (dos::IsAsciiLetter(static_cast<char>(c))) {
        *word += dos::ToUpperAscii(static_cast<char>(c));
      } else if (c == '\'') {
        *word += '\'';
      } else {
        return false;
      }
    }
    std::string normalised = *word;
    lexicon::NormalizeWord(normalised.data());
    normalised.resize(std::strlen(normalised.c_str()));
    return normalised == *word && word->size() > 2;
  }
};

}  // namespace

int LexbaseMain(Pc& pc, int argc, char** argv) {
  Tool tool(pc);
  // An interrupt ends the run with 255. A new dictionary or word list not
  // yet in place goes, so the files stay as they were; one being put in
  // place is finished first (the replacement is a critical step).
  pc.dos.SetBreakRoutine([&tool] {
    lexicon::DeleteTemporary(tool.engine);
    EndProgram(255);
  });
  if (argc < 2) return tool.Usage();
  std::string command = argv[1];
  if (argc == 2 && (command == "--help" || command == "-h")) return tool.Help();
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
