// The writing side of the dictionary engine: the compiler, the word-list
// insertion and the export.
#include <cstdio>
#include <cstring>
#include <string>

#include "lexicon.h"

namespace lexicon {
namespace {

constexpr int kTemporaryNames = 26 * 1000;

struct Failure {
  EngineFailure* out;
  int Fail(EngineFailure::Step step, dos::u16 error, int result) {
    if (out) *out = EngineFailure{step, error};
    return result;
  }
};

// The directory part of a DOS path: up to its last '\', '/' or ':'.
std::string DirectoryOf(const char* path) {
  std::string text(path);
  std::size_t cut = text.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

// The k-th temporary name beside a file: LEXBASEA.000, LEXBASEA.001, ...
std::string TemporaryName(const std::string& directory, int k) {
  char name[16];
  std::snprintf(name, sizeof name, "LEXBASE%c.%03d", 'A' + k / 1000 % 26, k % 1000);
  return directory + name;
}

// Creates a temporary file under a name that does not exist yet, in the
// directory of the target, so that renaming it to the target stays on the
// same drive.
dos::u16 CreateTemporary(const char* target, DosFile& file, std::string* name) {
  std::string directory = DirectoryOf(target);
  dos::u16 error = dos::kErrFileExists;
  for (int k = 0; k < kTemporaryNames && error == dos::kErrFileExists; ++k) {
    *name = TemporaryName(directory, k);
    error = file.CreateNew(name->c_str());
  }
  return error;
}

// Puts the temporary file in place of the target. The old file is moved aside
// and deleted only once the new one has its name; when that fails the old one
// is moved back and the new one keeps its temporary name.
dos::u16 ReplaceFile(dos::Dos& dos, const std::string& temporary, const char* target) {
  dos::u16 attributes = 0;
  if (dos.GetAttributes(target, &attributes) != 0) return dos.Rename(temporary.c_str(), target);
  if (attributes & dos::kAttrReadOnly) return dos::kErrAccessDenied;

  std::string directory = DirectoryOf(target);
  std::string aside;
  for (int k = 0; k < kTemporaryNames && aside.empty(); ++k) {
    std::string candidate = TemporaryName(directory, k);
    if (dos.GetAttributes(candidate.c_str(), &attributes) == dos::kErrFileNotFound) aside = candidate;
  }
  if (aside.empty()) return dos::kErrCannotMake;
  if (dos::u16 error = dos.Rename(target, aside.c_str())) return error;
  if (dos::u16 error = dos.Rename(temporary.c_str(), target)) {
    dos.Rename(aside.c_str(), target);
    return error;
  }
  dos.Delete(aside.c_str());
  return 0;
}

bool WriteLine(DosFile& file, const char* text, const char* end) {
  return file.Write(text, std::strlen(text)) && file.Write(end, std::strlen(end));
}

}  // namespace

int CompileDictionary(DictionaryEngine& engine, EngineFailure* failure) {
  Failure report{failure};
  DosFile list(engine.dos);
  if (dos::u16 error = list.OpenRead(engine.word_list_name)) {
    return report.Fail(EngineFailure::kOpenWordList, error, -1);
  }
  ResetCompression(engine.states);

  DosFile out(engine.dos);
  std::string temporary;
  if (dos::u16 error = CreateTemporary(engine.dictionary_name, out, &temporary)) {
    list.Close();
    return report.Fail(EngineFailure::kCreateTemporary, error, -1);
  }

  // A dictionary that is there but does not open would read as empty, and
  // its words would be lost with the replacement.
  if (!OpenDictionary(engine)) {
    out.Close();
    engine.dos.Delete(temporary.c_str());
    list.Close();
    return report.Fail(EngineFailure::kOpenDictionary, 0, -1);
  }
  CodeCursor reader;
  StartWordReader(engine, reader);
  SeekCodePosition(reader, 0);
  char last[kTextSize] = "A";

  DictionaryHeader& header = engine.header;
  header.Clear();
  WriteDictionaryHeader(engine, out);  // a placeholder, rewritten at the end
  CodeCursor writer{&out, 0, 0};
  int32_t position = 0;
  int written_first = -1, written_second = -1;

  WordText list_word, dictionary_word;
  bool list_pending = false, dictionary_pending = false;
  for (;;) {
    if (!list_pending && !list.Eof()) {
      ReadWordListLine(list, list_word);
      list_pending = true;
    }
    if (!dictionary_pending && !AtEnd(reader)) {
      // A fragment at the end of the stream, or a form that breaks the rules,
      // reads as an empty word and is dropped below with the rest of its
      // bucket (the emptied expansion state fails every later form).
      if (ReadPackedWord(reader, dictionary_word) == PackedWord::kComplete) {
        ExpandWord(engine.states, dictionary_word);
      } else {
        dictionary_word[0] = 0;
        engine.states.expansion[0] = 0;
      }
      dictionary_pending = true;
    }
    if (!list_pending && !dictionary_pending) break;

    char* word;
    if (list_pending && (!dictionary_pending || std::strcmp(list_word, dictionary_word) < 0)) {
      word = list_word;
      list_pending = false;
    } else {
      word = dictionary_word;
      dictionary_pending = false;
    }

    // Too short, a duplicate or out of order: dropped.
    NormalizeWord(word);
    if (std::strlen(word) <= 2 || std::strcmp(word, last) <= 0) continue;
    std::strcpy(last, word);

    int first = word[0] - 'A', second = word[1] - 'A';
    header.SetBucketCumCount(first, second, header.BucketCumCount(first, second) + 1);
    if (first != written_first || second != written_second) {
      header.SetBucketStart(first, second, position);
      engine.states.compression[0] = 0;  // the first word of a bucket is stored in full
      written_first = first;
      written_second = second;
    }
    CompressWord(engine.states, word);
    position += static_cast<int32_t>(std::strlen(word)) + 1;
    WritePackedWord(writer, word);
  }
  if (writer.bits_used != 0) out.PutByte(writer.byte);

  for (int index = 1; index < kLetters * kLetters; ++index) {
    int first = index / kLetters, second = index % kLetters;
    int before_first = first, before_second = second;
    PreviousBucket(before_first, before_second);
    header.SetBucketCumCount(first, second, header.BucketCumCount(first, second) +
                                                header.BucketCumCount(before_first, before_second));
  }

  WriteDictionaryHeader(engine, out);
  dos::u16 write_error = out.Close();
  dos::u16 list_error = list.read_error();
  dos::u16 dictionary_error = engine.dictionary.read_error();
  list.Close();
  CloseDictionary(engine);
  // Never put a short dictionary in place of a whole one.
  if (write_error || list_error || dictionary_error) engine.dos.Delete(temporary.c_str());
  if (list_error) return report.Fail(EngineFailure::kReadWordList, list_error, -1);
  if (dictionary_error) return report.Fail(EngineFailure::kReadDictionary, dictionary_error, -1);
  if (write_error) return report.Fail(EngineFailure::kWrite, write_error, -1);
  if (dos::u16 error = ReplaceFile(engine.dos, temporary, engine.dictionary_name)) {
    return report.Fail(EngineFailure::kReplace, error, -1);
  }
  // The list's words are part of the dictionary now.
  engine.dos.Delete(engine.word_list_name);
  return 0;
}

int AddToWordList(DictionaryEngine& engine, char* word, EngineFailure* failure) {
  Failure report{failure};
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return report.Fail(EngineFailure::kTooShort, 0, 1);
  if (LookupWord(engine, word) == 0) return report.Fail(EngineFailure::kKnown, 0, 1);

  DosFile list(engine.dos);
  if (list.OpenRead(engine.word_list_name) != 0) {
    // No list yet: the word becomes its only line. Only a new name is
    // created, so a list that exists but would not open is left alone.
    DosFile created(engine.dos);
    if (dos::u16 error = created.CreateNew(engine.word_list_name)) {
      return report.Fail(EngineFailure::kCreateFile, error, 1);
    }
    WriteLine(created, word, "\n");
    if (dos::u16 error = created.Close()) {
      engine.dos.Delete(engine.word_list_name);
      return report.Fail(EngineFailure::kWrite, error, 1);
    }
    return 0;
  }

  DosFile out(engine.dos);
  std::string temporary;
  if (dos::u16 error = CreateTemporary(engine.word_list_name, out, &temporary)) {
    list.Close();
    return report.Fail(EngineFailure::kCreateTemporary, error, 1);
  }
  bool placed = false;
  WordText line;
  while (!list.Eof()) {
    ReadWordListLine(list, line);
    if (!line[0]) continue;
    if (!placed && std::strcmp(line, word) > 0) {
      WriteLine(out, word, "\n");
      placed = true;
    }
    WriteLine(out, line, "\n");
  }
  if (!placed) WriteLine(out, word, "\n");
  dos::u16 write_error = out.Close();
  dos::u16 read_error = list.read_error();
  list.Close();
  if (write_error || read_error) engine.dos.Delete(temporary.c_str());
  // A list read only in part would lose the lines not read.
  if (read_error) return report.Fail(EngineFailure::kReadWordList, read_error, 1);
  if (write_error) return report.Fail(EngineFailure::kWrite, write_error, 1);
  if (dos::u16 error = ReplaceFile(engine.dos, temporary, engine.word_list_name)) {
    return report.Fail(EngineFailure::kReplace, error, 1);
  }
  return 0;
}

int ExportDictionary(DictionaryEngine& engine, const char* path, EngineFailure* failure) {
  Failure report{failure};
  // A dictionary that does not open is not an empty one.
  if (!OpenDictionary(engine)) return report.Fail(EngineFailure::kOpenDictionary, 0, -1);
  CodeCursor reader;
  StartWordReader(engine, reader);

  DosFile out(engine.dos);
  if (dos::u16 error = out.Create(path)) return report.Fail(EngineFailure::kCreateFile, error, -1);
  ResetCompression(engine.states);

  // Bucket by bucket, in row-major order, which is the order of the stream;
  // a bucket that breaks the rules ends at its first unreadable word.
  WordText word;
  for (int index = 0; index < kLetters * kLetters; ++index) {
    int first = index / kLetters, second = index % kLetters;
    int32_t count = BucketWordCount(engine.header, first, second);
    if (count == 0) continue;
    SeekCodePosition(reader, engine.header.BucketStart(first, second));
    engine.states.expansion[0] = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (ReadPackedWord(reader, word) != PackedWord::kComplete || !ExpandWord(engine.states, word)) break;
      if (!WriteLine(out, word, "\r\n")) {
        dos::u16 error = out.Close();
        CloseDictionary(engine);
        return report.Fail(EngineFailure::kWrite, error, -1);
      }
    }
  }
  dos::u16 error = out.Close();
  dos::u16 read_error = engine.dictionary.read_error();
  CloseDictionary(engine);
  // Words that could not be read are missing from the export.
  if (read_error) return report.Fail(EngineFailure::kReadDictionary, read_error, -1);
  if (error) return report.Fail(EngineFailure::kWrite, error, -1);
  return 0;
}

int32_t DictionaryWordCount(DictionaryEngine& engine) {
  CodeCursor reader;
  StartWordReader(engine, reader);
  return engine.header.BucketCumCount(kLetters - 1, kLetters - 1);
}

}  // namespace lexicon
