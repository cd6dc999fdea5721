// The read side of the dictionary engine: opening the main dictionary, the
// word reader, lookup and suggestions.
#include <algorithm>
#include <cstring>
#include <string>

#include "lexicon.h"

namespace lexicon {

DictionaryEngine::DictionaryEngine(dos::Dos& d) : dos(d), dictionary(d) {
  SetName(dictionary_name, kBuiltInDictionaryName);
  SetName(word_list_name, kBuiltInWordListName);
}

bool SetName(char (&field)[kNameSize], const char* name) {
  std::size_t length = std::strlen(name);
  if (length >= static_cast<std::size_t>(kNameSize)) {
    field[0] = 0;
    return false;
  }
  std::memcpy(field, name, length + 1);
  return true;
}

bool SameFile(dos::Dos& dos, const char* a, const char* b) {
  std::string host_a, host_b, canon_a, canon_b;
  if (dos.Resolve(a, &host_a, &canon_a) == dos::kOk && dos.Resolve(b, &host_b, &canon_b) == dos::kOk)
    return canon_a == canon_b || host_a == host_b;
  return false;
}

bool OpenDictionary(DictionaryEngine& engine, EngineFailure* failure) {
  DosFile& file = engine.dictionary;
  dos::u16 error = file.OpenRead(engine.dictionary_name);
  EngineFailure::Step step = EngineFailure::kOpenDictionary;
  if (error == dos::kErrFileNotFound && engine.dictionary_name[0]) {
    // A missing dictionary becomes an empty one: 5408 zero bytes. Only a new
    // name is created, so an existing file that would not open stays as it is.
    DosFile created(engine.dos);
    step = EngineFailure::kCreateDictionary;
    error = created.CreateNew(engine.dictionary_name);
    if (error == dos::kOk) {
      engine.header.Clear();
      WriteDictionaryHeader(engine, created);
      // A header that is not written whole would read as an empty dictionary.
      error = created.Close();
      if (error != dos::kOk) {
        engine.dos.Delete(engine.dictionary_name);
      } else {
        step = EngineFailure::kOpenDictionary;
        error = file.OpenRead(engine.dictionary_name);
      }
    }
  }
  if (error != dos::kOk && failure) *failure = EngineFailure{step, error, {}, {}};
  return error == 0;
}

void CloseDictionary(DictionaryEngine& engine) { engine.dictionary.Close(); }

bool ReadDictionaryHeader(DictionaryEngine& engine, ByteStream& stream) {
  stream.SeekTo(0);
  if (stream.Read(engine.header.bytes(), kHeaderSize) != static_cast<std::size_t>(kHeaderSize)) {
    // Shorter than its header: not a dictionary, read as an empty one.
    engine.header.Clear();
    return false;
  }
  return true;
}

bool WriteDictionaryHeader(DictionaryEngine& engine, ByteStream& stream) {
  return stream.SeekTo(0) && stream.Write(engine.header.bytes(), kHeaderSize);
}

void StartWordReader(DictionaryEngine& engine, CodeCursor& cursor) {
  cursor = CodeCursor{};
  if (engine.dictionary.IsOpen()) {
    cursor.stream = &engine.dictionary;
    ReadDictionaryHeader(engine, engine.dictionary);
  } else {
    engine.header.Clear();
  }
  SeekCodePosition(cursor, 0);
}

namespace {

// Reads and expands the next word of a bucket; false once the bucket has no
// more readable words.
bool NextBucketWord(DictionaryEngine& engine, CodeCursor& cursor, WordText& word) {
  if (ReadPackedWord(cursor, word) != PackedWord::kComplete) {
    engine.states.expansion[0] = 0;
    return false;
  }
  return ExpandWord(engine.states, word);
}

// Positions a reader on the first word of the word's bucket and answers the
// number of words it holds.
int32_t StartBucket(DictionaryEngine& engine, CodeCursor& cursor, const char* word) {
  int first = word[0] - 'A';
  int second = word[1] - 'A';
  StartWordReader(engine, cursor);
  SeekCodePosition(cursor, engine.header.BucketStart(first, second));
  return BucketWordCount(engine.header, first, second);
}

}  // namespace

int LookupWord(DictionaryEngine& engine, char* word) {
  ResetCompression(engine.states);
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return 0;

  CodeCursor cursor;
  int32_t count = StartBucket(engine, cursor, word);
  WordText stored;
  for (int32_t i = 0; i < count && NextBucketWord(engine, cursor, stored); ++i) {
    int order = std::strcmp(word, stored);
    if (order == 0) return 0;
    if (order < 0) break;
  }

  DosFile list(engine.dos);
  if (list.OpenRead(engine.word_list_name) != 0) return 1;
  WordText line;
  while (!list.Eof()) {
    ReadWordListLine(list, line);
    int order = std::strcmp(word, line);
    if (order == 0) return 0;
    if (order < 0) break;
  }
  return 1;
}

void CollectSuggestions(DictionaryEngine& engine, char* word) {
  ResetCompression(engine.states);
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return;
  std::memset(engine.SuggestionSlots, 0, sizeof engine.SuggestionSlots);
  std::memset(engine.SuggestionScores, 0, sizeof engine.SuggestionScores);

  CodeCursor cursor;
  int32_t count = StartBucket(engine, cursor, word);
  WordText candidate;
  for (int32_t i = 0; i < count && NextBucketWord(engine, cursor, candidate); ++i) {
    int16_t score = ScoreSimilarity(candidate, word);
    for (int k = 0; k < kSuggestionCount; ++k) {
      if (engine.SuggestionScores[k] < score) {
        // The slot's word is dropped, not moved down.
        std::size_t length = std::min(std::strlen(candidate), std::size_t{kSuggestionSlotSize - 1});
        std::memcpy(engine.SuggestionSlots[k], candidate, length);
        engine.SuggestionSlots[k][length] = 0;
        engine.SuggestionScores[k] = score;
        break;
      }
    }
  }
}

}  // namespace lexicon
