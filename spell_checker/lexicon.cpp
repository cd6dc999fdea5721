// The read side of the dictionary engine: opening the main dictionary, the
// word reader, lookup and suggestions.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "lexicon.h"

namespace lexicon {

// --- The in-memory copy of the open dictionary ------------------------------

namespace {

// Dictionaries larger than this are read from the file as they are used.
constexpr int64_t kLargestCopy = 64 * 1024 * 1024;

// A read-only byte stream over the copy, behaving as the file does.
class CopyStream final : public ByteStream {
 public:
  explicit CopyStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int GetByte() override {
    if (pos_ >= bytes_.size()) {
      eof_ = true;
      return -1;
    }
    return bytes_[pos_++];
  }
  bool PutByte(uint8_t) override { return false; }
  std::size_t Read(void* buffer, std::size_t size) override {
    std::size_t take = pos_ < bytes_.size() ? std::min(size, bytes_.size() - pos_) : 0;
    if (take > 0) std::memcpy(buffer, bytes_.data() + pos_, take);
    pos_ += take;
    if (take < size) eof_ = true;
    return take;
  }
  bool Write(const void*, std::size_t) override { return false; }
  bool SeekTo(int64_t offset) override {
    eof_ = false;
    if (offset < 0 || offset > INT32_MAX) {
      pos_ = bytes_.size();
      return false;
    }
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  bool Eof() const override { return eof_; }

 private:
  const std::vector<uint8_t>& bytes_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace

struct DictionaryCache {
  unsigned long generation = 0;  // of the open it copies
  bool usable = false;           // the whole file was read
  std::vector<uint8_t> bytes;
  CopyStream stream{bytes};
  DictionaryHeader header;

  // What a lookup in a bucket can meet: the words the reader gives from the
  // bucket's start, up to its word count or its first unreadable word, that
  // begin with the bucket's two letters, up to the first word that sorts
  // after all of them. (A word of a lower bucket sorts before every word
  // looked up there and a word of a higher one after: the first ends no
  // search and matches nothing, the second ends every search.)
  struct Bucket {
    bool decoded = false;
    bool ascending = true;  // then a binary search finds what the scan finds
    std::vector<std::string> words;
  };
  Bucket buckets[kLetters * kLetters];
};

DictionaryEngine::DictionaryEngine(dos::Dos& d) : dos(d), dictionary(d) {
  SetName(dictionary_name, kBuiltInDictionaryName);
  SetName(word_list_name, kBuiltInWordListName);
}

DictionaryEngine::~DictionaryEngine() = default;

namespace {

// The copy of the dictionary as it is open now, made at the first call; none
// while the dictionary is closed, and none that is not whole (a read failed,
// or the file is too large): then the file is read as before.
DictionaryCache* Copy(DictionaryEngine& engine) {
  DosFile& file = engine.dictionary;
  if (!file.IsOpen()) return nullptr;
  DictionaryCache* cache = engine.cache.get();
  if (!cache || cache->generation != file.generation()) {
    engine.cache = std::make_unique<DictionaryCache>();
    cache = engine.cache.get();
    cache->generation = file.generation();
    int64_t size = file.Size();
    if (size < 0 || size > kLargestCopy || !file.SeekTo(0)) return nullptr;
    cache->bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = file.Read(cache->bytes.data(), cache->bytes.size());
    if (got != cache->bytes.size() || file.read_error() != 0) return nullptr;
    if (!ReadDictionaryHeader(engine, cache->stream)) cache->header.Clear();
    cache->header = engine.header;
    cache->usable = true;
  }
  return cache->usable ? cache : nullptr;
}

}  // namespace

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
  if (error != dos::kOk && failure) *failure = EngineFailure{step, error};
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
  DictionaryCache* copy = engine.cache && engine.dictionary.IsOpen() &&
                                  engine.cache->generation == engine.dictionary.generation() &&
                                  engine.cache->usable
                              ? engine.cache.get()
                              : nullptr;
  if (copy) {
    // The same bytes as the file's, read from memory.
    cursor.stream = &copy->stream;
    engine.header = copy->header;
  } else if (engine.dictionary.IsOpen()) {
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
bool NextBucketWord(CompressionStates& states, CodeCursor& cursor, WordText& word) {
  if (ReadPackedWord(cursor, word) != PackedWord::kComplete) {
    states.expansion[0] = 0;
    return false;
  }
  return ExpandWord(states, word);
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

// The words of a bucket that a lookup there can meet, decoded once.
const DictionaryCache::Bucket& Decoded(DictionaryCache& copy, int first, int second) {
  DictionaryCache::Bucket& bucket = copy.buckets[first * kLetters + second];
  if (bucket.decoded) return bucket;
  bucket.decoded = true;
  const char prefix[2] = {static_cast<char>('A' + first), static_cast<char>('A' + second)};
  CodeCursor cursor{&copy.stream, 0, 0};
  SeekCodePosition(cursor, copy.header.BucketStart(first, second));
  int32_t count = BucketWordCount(copy.header, first, second);
  CompressionStates states;
  WordText stored;
  for (int32_t i = 0; i < count && NextBucketWord(states, cursor, stored); ++i) {
    int order = std::strncmp(stored, prefix, 2);
    if (order > 0) break;      // sorts after every word of the bucket
    if (order < 0) continue;   // sorts before every one
    if (!bucket.words.empty() && bucket.words.back().compare(stored) >= 0) bucket.ascending = false;
    bucket.words.emplace_back(stored);
  }
  return bucket;
}

// The word list after the dictionary: 0 when it holds the word.
int LookupInWordList(DictionaryEngine& engine, const char* word) {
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

}  // namespace

int LookupWordInFile(DictionaryEngine& engine, char* word) {
  ResetCompression(engine.states);
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return 0;

  CodeCursor cursor;
  int32_t count = StartBucket(engine, cursor, word);
  WordText stored;
  for (int32_t i = 0; i < count && NextBucketWord(engine.states, cursor, stored); ++i) {
    int order = std::strcmp(word, stored);
    if (order == 0) return 0;
    if (order < 0) break;
  }
  return LookupInWordList(engine, word);
}

int LookupWord(DictionaryEngine& engine, char* word) {
  DictionaryCache* copy = Copy(engine);
  if (!copy) return LookupWordInFile(engine, word);
  ResetCompression(engine.states);
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return 0;

  const DictionaryCache::Bucket& bucket = Decoded(*copy, word[0] - 'A', word[1] - 'A');
  if (bucket.ascending) {
    auto at = std::lower_bound(bucket.words.begin(), bucket.words.end(), word,
                               [](const std::string& stored, const char* sought) { return stored.compare(sought) < 0; });
    if (at != bucket.words.end() && at->compare(word) == 0) return 0;
  } else {
    for (const std::string& stored : bucket.words) {
      int order = stored.compare(word);
      if (order == 0) return 0;
      if (order > 0) break;
    }
  }
  return LookupInWordList(engine, word);
}

void CollectSuggestions(DictionaryEngine& engine, char* word) {
  ResetCompression(engine.states);
  NormalizeWord(word);
  if (std::strlen(word) <= 2) return;
  std::memset(engine.SuggestionSlots, 0, sizeof engine.SuggestionSlots);
  std::memset(engine.SuggestionScores, 0, sizeof engine.SuggestionScores);
  Copy(engine);  // the bucket is read from memory when it can be

  CodeCursor cursor;
  int32_t count = StartBucket(engine, cursor, word);
  WordText candidate;
  for (int32_t i = 0; i < count && NextBucketWord(engine.states, cursor, candidate); ++i) {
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
