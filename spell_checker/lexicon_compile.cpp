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
  int Fail(const EngineFailure& failure, int result) {
    if (out) *out = failure;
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

// Makes a temporary file the engine's own (DeleteTemporary) until the
// replacement takes it over or the operation returns.
class TemporaryMark {
 public:
  TemporaryMark(DictionaryEngine& engine, DosFile& file, const std::string& name) : engine_(engine) {
    engine.temporary = &file;
    engine.temporary_name = name;
  }
  ~TemporaryMark() { Clear(); }
  TemporaryMark(const TemporaryMark&) = delete;
  TemporaryMark& operator=(const TemporaryMark&) = delete;
  void Clear() {
    engine_.temporary = nullptr;
    engine_.temporary_name.clear();
  }

 private:
  DictionaryEngine& engine_;
};

// Whether the target can be replaced at all: a read-only file cannot. Told
// before anything is written.
dos::u16 CheckReplaceable(dos::Dos& dos, const char* target) {
  dos::u16 attributes = 0;
  if (dos.GetAttributes(target, &attributes) != dos::kOk) return dos::kOk;  // a new name
  if (attributes & dos::kAttrReadOnly) return dos::kErrAccessDenied;
  return dos::kOk;
}

// Puts the temporary file, whose contents are on disk already, in place of
// the target in one step: the target's name holds the old file or the new
// one at every moment, and the new name is on disk when this returns. When
// that fails the temporary file goes and the target stays as it was.
EngineFailure ReplaceFile(dos::Dos& dos, const std::string& temporary, const char* target) {
  if (dos::u16 error = dos.RenameOver(temporary.c_str(), target)) {
    dos.Delete(temporary.c_str());
    return EngineFailure{EngineFailure::kReplace, error};
  }
  return EngineFailure{};
}

// Reads the main dictionary's words bucket by bucket, in row-major order,
// which is the order of the stream, and checks the file against its header
// on the way: every bucket starts where the one before it ended, each of its
// words is complete (not cut by the end of the file), stored by the rules,
// of its bucket and in ascending order, and no word lies behind the last
// bucket. The walk stops at the first breach (damaged()).
class DictionaryWalk {
 public:
  explicit DictionaryWalk(DictionaryEngine& engine) : engine_(engine) {
    int64_t size = engine.dictionary.Size();
    StartWordReader(engine, reader_);
    header_ = engine.header;  // the compile builds its new header in the engine's
    if (size < kHeaderSize) {
      damaged_ = true;
      return;
    }
    stream_bits_ = (size - kHeaderSize) * 8;
  }

  // The next word; false at the end and at the first damage.
  bool Next(WordText& word) {
    while (!damaged_ && left_ == 0) {
      if (bucket_ == kLetters * kLetters) {
        // Nothing but the last byte's padding may follow the last word.
        if (stream_bits_ - position_ * 6 >= 8) damaged_ = true;
        return false;
      }
      StartBucket();
    }
    if (damaged_) return false;
    if (ReadPackedWord(reader_, word) != PackedWord::kComplete) return Damage();
    int64_t codes = static_cast<int64_t>(std::strlen(word)) + 1;
    if (!ExpandWord(engine_.states, word)) return Damage();
    std::size_t length = std::strlen(word);
    if (length < 3 || word[0] != 'A' + first_ || word[1] != 'A' + second_) return Damage();
    for (std::size_t i = 2; i < length; ++i)
      if (!(word[i] >= 'A' && word[i] <= 'Z') && word[i] != '\'') return Damage();
    if (std::strcmp(word, previous_) <= 0) return Damage();
    std::memcpy(previous_, word, length + 1);
    position_ += codes;
    if (position_ * 6 > stream_bits_) return Damage();
    --left_;
    return true;
  }

  bool damaged() const { return damaged_; }

 private:
  void StartBucket() {
    first_ = bucket_ / kLetters;
    second_ = bucket_ % kLetters;
    ++bucket_;
    const DictionaryHeader& header = header_;
    int64_t before = bucket_ == 1 ? 0 : header.BucketCumCount((bucket_ - 2) / kLetters, (bucket_ - 2) % kLetters);
    int64_t count = header.BucketCumCount(first_, second_) - before;
    if (count < 0) {
      damaged_ = true;
      return;
    }
    left_ = count;
    if (count == 0) return;
    if (header.BucketStart(first_, second_) != position_) {
      damaged_ = true;
      return;
    }
    SeekCodePosition(reader_, static_cast<int32_t>(position_));
    engine_.states.expansion[0] = 0;
    previous_[0] = 0;
  }
  bool Damage() {
    damaged_ = true;
    return false;
  }

  DictionaryEngine& engine_;
  DictionaryHeader header_;
  CodeCursor reader_;
  int64_t stream_bits_ = 0;
  int64_t position_ = 0;  // code position of the next word
  int bucket_ = 0;        // the next bucket, row-major
  int first_ = 0, second_ = 0;
  int64_t left_ = 0;      // words of the current bucket still to read
  char previous_[kTextSize] = {};
  bool damaged_ = false;
};

bool WriteLine(DosFile& file, const char* text, const char* end) {
  return file.Write(text, std::strlen(text)) && file.Write(end, std::strlen(end));
}

}  // namespace

int CompileDictionary(DictionaryEngine& engine, EngineFailure* failure) {
  Failure report{failure};
  // Merging the dictionary into itself would replace it by a copy of its
  // stream read as text, and then delete it as the spent word list.
  if (SameFile(engine.dos, engine.word_list_name, engine.dictionary_name))
    return report.Fail(EngineFailure::kSameFile, 0, -1);
  DosFile list(engine.dos);
  if (dos::u16 error = list.OpenRead(engine.word_list_name)) {
    return report.Fail(EngineFailure::kOpenWordList, error, -1);
  }
  if (dos::u16 error = CheckReplaceable(engine.dos, engine.dictionary_name)) {
    list.Close();
    return report.Fail(EngineFailure::kReplace, error, -1);
  }
  ResetCompression(engine.states);

  DosFile out(engine.dos);
  std::string temporary;
  if (dos::u16 error = CreateTemporary(engine.dictionary_name, out, &temporary)) {
    list.Close();
    return report.Fail(EngineFailure::kCreateTemporary, error, -1);
  }
  TemporaryMark mark(engine, out, temporary);

  // A dictionary that is there but does not open would read as empty, and
  // its words would be lost with the replacement.
  EngineFailure open_failure;
  if (!OpenDictionary(engine, &open_failure)) {
    out.Close();
    engine.dos.Delete(temporary.c_str());
    list.Close();
    return report.Fail(open_failure, -1);
  }
  DictionaryWalk old_words(engine);
  char last[kTextSize] = "A";

  DictionaryHeader& header = engine.header;
  header.Clear();
  WriteDictionaryHeader(engine, out);  // a placeholder, rewritten at the end
  CodeCursor writer{&out, 0, 0};
  int32_t position = 0;
  int written_first = -1, written_second = -1;

  WordText list_word, dictionary_word;
  bool list_pending = false, dictionary_pending = false, dictionary_done = false;
  for (;;) {
    if (!list_pending && !list.Eof()) {
      ReadWordListLine(list, list_word);
      list_pending = true;
    }
    if (!dictionary_pending && !dictionary_done) {
      dictionary_pending = old_words.Next(dictionary_word);
      dictionary_done = !dictionary_pending;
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
  // The new dictionary is on disk before it replaces the old one.
  dos::u16 write_error = out.Commit();
  if (dos::u16 close_error = out.Close(); !write_error) write_error = close_error;
  dos::u16 list_error = list.read_error();
  dos::u16 dictionary_error = engine.dictionary.read_error();
  list.Close();
  CloseDictionary(engine);
  // Never put a short dictionary in place of a whole one.
  if (write_error || list_error || dictionary_error || old_words.damaged())
    engine.dos.Delete(temporary.c_str());
  if (list_error) return report.Fail(EngineFailure::kReadWordList, list_error, -1);
  if (dictionary_error) return report.Fail(EngineFailure::kReadDictionary, dictionary_error, -1);
  if (old_words.damaged()) return report.Fail(EngineFailure::kDamaged, 0, -1);
  if (write_error) return report.Fail(EngineFailure::kWrite, write_error, -1);
  mark.Clear();
  // An interrupt waits until the list that the new dictionary holds is gone.
  dos::Dos::CriticalStep critical(engine.dos);
  EngineFailure replaced = ReplaceFile(engine.dos, temporary, engine.dictionary_name);
  if (replaced.step != EngineFailure::kNone) return report.Fail(replaced, -1);
  // The list's words are part of the dictionary now, which is on disk.
  engine.dos.Delete(engine.word_list_name);
  return 0;
}

int AddToWordList(DictionaryEngine& engine, char* word, EngineFailure* failure) {
  Failure report{failure};
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return report.Fail(EngineFailure::kTooShort, 0, 1);
  if (SameFile(engine.dos, engine.word_list_name, engine.dictionary_name))
    return report.Fail(EngineFailure::kSameFile, 0, 1);
  if (LookupWord(engine, word) == 0) return report.Fail(EngineFailure::kKnown, 0, 1);

  DosFile list(engine.dos);
  dos::u16 open_error = list.OpenRead(engine.word_list_name);
  if (open_error != dos::kOk && open_error != dos::kErrFileNotFound && open_error != dos::kErrPathNotFound)
    return report.Fail(EngineFailure::kOpenWordList, open_error, 1);
  if (open_error == dos::kOk) {
    if (dos::u16 error = CheckReplaceable(engine.dos, engine.word_list_name)) {
      list.Close();
      return report.Fail(EngineFailure::kReplace, error, 1);
    }
  } else {
    // No list yet: the word becomes its only line. Only a new name is
    // created, so a list that appears meanwhile is left alone.
    DosFile created(engine.dos);
    if (dos::u16 error = created.CreateNew(engine.word_list_name)) {
      return report.Fail(EngineFailure::kCreateFile, error, 1);
    }
    WriteLine(created, word, "\n");
    dos::u16 error = created.Commit();
    if (dos::u16 close_error = created.Close(); !error) error = close_error;
    if (!error) error = engine.dos.CommitName(engine.word_list_name);
    if (error) {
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
  TemporaryMark mark(engine, out, temporary);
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
  // The new list is on disk before it replaces the old one.
  dos::u16 write_error = out.Commit();
  if (dos::u16 close_error = out.Close(); !write_error) write_error = close_error;
  dos::u16 read_error = list.read_error();
  list.Close();
  if (write_error || read_error) engine.dos.Delete(temporary.c_str());
  // A list read only in part would lose the lines not read.
  if (read_error) return report.Fail(EngineFailure::kReadWordList, read_error, 1);
  if (write_error) return report.Fail(EngineFailure::kWrite, write_error, 1);
  mark.Clear();
  EngineFailure replaced = ReplaceFile(engine.dos, temporary, engine.word_list_name);
  if (replaced.step != EngineFailure::kNone) return report.Fail(replaced, 1);
  return 0;
}

void DeleteTemporary(DictionaryEngine& engine) {
  if (engine.temporary_name.empty()) return;
  if (engine.temporary) engine.temporary->Close();
  engine.dos.Delete(engine.temporary_name.c_str());
  engine.temporary = nullptr;
  engine.temporary_name.clear();
}

int ExportDictionary(DictionaryEngine& engine, const char* path, EngineFailure* failure) {
  Failure report{failure};
  // The export file would be created over the dictionary it reads.
  if (SameFile(engine.dos, path, engine.dictionary_name)) return report.Fail(EngineFailure::kSameFile, 0, -1);
  // A dictionary that does not open is not an empty one.
  EngineFailure open_failure;
  if (!OpenDictionary(engine, &open_failure)) return report.Fail(open_failure, -1);

  DosFile out(engine.dos);
  if (dos::u16 error = out.Create(path)) return report.Fail(EngineFailure::kCreateFile, error, -1);
  ResetCompression(engine.states);

  // Bucket by bucket, in row-major order, which is the order of the stream,
  // up to the first word that breaks the format.
  DictionaryWalk words(engine);
  WordText word;
  while (words.Next(word)) {
    if (!WriteLine(out, word, "\r\n")) {
      dos::u16 error = out.Close();
      CloseDictionary(engine);
      return report.Fail(EngineFailure::kWrite, error, -1);
    }
  }
  dos::u16 error = out.Close();
  dos::u16 read_error = engine.dictionary.read_error();
  CloseDictionary(engine);
  // Words that could not be read are missing from the export.
  if (read_error) return report.Fail(EngineFailure::kReadDictionary, read_error, -1);
  if (words.damaged()) return report.Fail(EngineFailure::kDamaged, 0, -1);
  if (error) return report.Fail(EngineFailure::kWrite, error, -1);
  return 0;
}

int CheckDictionary(DictionaryEngine& engine, EngineFailure* failure) {
  Failure report{failure};
  if (dos::u16 error = engine.dictionary.OpenRead(engine.dictionary_name))
    return report.Fail(EngineFailure::kOpenDictionary, error, -1);
  DictionaryWalk words(engine);
  WordText word;
  while (words.Next(word)) {
  }
  dos::u16 read_error = engine.dictionary.read_error();
  CloseDictionary(engine);
  if (read_error) return report.Fail(EngineFailure::kReadDictionary, read_error, -1);
  if (words.damaged()) return report.Fail(EngineFailure::kDamaged, 0, -1);
  return 0;
}

int32_t DictionaryWordCount(DictionaryEngine& engine) {
  CodeCursor reader;
  StartWordReader(engine, reader);
  return engine.header.BucketCumCount(kLetters - 1, kLetters - 1);
}

}  // namespace lexicon
