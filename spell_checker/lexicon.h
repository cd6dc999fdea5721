// The spell checker's dictionary engine.
//
// A main dictionary is a 5408-byte header (two 26 x 26 tables of 32-bit
// little-endian integers: where each two-letter bucket starts, and how many
// words lie in all buckets up to it) followed by the words as 6-bit codes,
// front-compressed within their bucket. Only the header is ever held in
// memory; the words of a bucket are decoded one at a time from the file.
//
// Beside it the engine knows a sorted text word list, consulted after the
// main dictionary and merged into it by the compiler.
//
// All file work goes through the DOS layer. The engine holds one header and
// one pair of compression states, so its operations run one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace lexicon {

using std::int16_t;
using std::int32_t;
using std::int64_t;
using std::uint8_t;

inline constexpr int kNameSize = 79;        // name fields: 78 characters and the terminator
inline constexpr int kTextSize = 80;        // word buffers and states: 79 characters and the terminator
inline constexpr int kLetters = 26;
inline constexpr int kMaxWordLength = 30;   // longest word the dictionary holds
inline constexpr int kMaxSharedPrefix = 26; // longest prefix the marker can encode ('[')
inline constexpr int kHeaderSize = 5408;    // offset of the code stream
inline constexpr int kTableSize = 2704;

inline constexpr char kBuiltInDictionaryName[] = "LEXBASE.DIC";
inline constexpr char kBuiltInWordListName[] = "LEXBASE.USE";

// Room for the longest word and the two-character suffix ("'s") that the
// check run appends for display, so a slot never runs into the next one.
inline constexpr int kSuggestionCount = 50;
inline constexpr int kSuggestionSlotSize = kMaxWordLength + 2 + 1;

using WordText = char[kTextSize];

// ---------------------------------------------------------------------------
// The header: BucketStart[26][26] at offset 0, BucketCumCount[26][26] at 2704.
// Row is the first letter, column the second.
class DictionaryHeader {
 public:
  static constexpr int kBucketStartOffset = 0;
  static constexpr int kBucketCumCountOffset = kTableSize;

  int32_t BucketStart(int first, int second) const {
    return Get(kBucketStartOffset, first, second);
  }
  void SetBucketStart(int first, int second, int32_t value) {
    Set(kBucketStartOffset, first, second, value);
  }
  int32_t BucketCumCount(int first, int second) const {
    return Get(kBucketCumCountOffset, first, second);
  }
  void SetBucketCumCount(int first, int second, int32_t value) {
    Set(kBucketCumCountOffset, first, second, value);
  }

  void Clear();
  uint8_t* bytes() { return bytes_; }
  const uint8_t* bytes() const { return bytes_; }

 private:
  static int Offset(int table, int first, int second) { return table + 4 * (kLetters * first + second); }
  int32_t Get(int table, int first, int second) const;
  void Set(int table, int first, int second, int32_t value);

  uint8_t bytes_[kHeaderSize] = {};
};

// Steps a bucket index back / forward by one in row-major order, in place;
// (0, 0) and (25, 25) stay where they are.
void PreviousBucket(int& first, int& second);
void NextBucket(int& first, int& second);
// Words of bucket (first, second); never negative, whatever the header holds.
int32_t BucketWordCount(const DictionaryHeader& header, int first, int second);

// ---------------------------------------------------------------------------
// Byte streams. GetByte answers -1 at the end of the data and then reports
// Eof() until the next seek, the way a C stream does.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual int GetByte() = 0;
  virtual bool PutByte(uint8_t value) = 0;
  // Reads up to size bytes; answers how many it read.
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  virtual bool Write(const void* data, std::size_t size) = 0;
  // Seeks to a byte offset; an offset outside the file leaves the stream at
  // its end. Clears the end-of-file condition.
  virtual bool SeekTo(int64_t offset) = 0;
  virtual bool Eof() const = 0;
};

// A buffered binary stream over a DOS handle.
class DosFile final : public ByteStream {
 public:
  explicit DosFile(dos::Dos& dos) : dos_(dos) {}
  ~DosFile() override;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  dos::u16 OpenRead(const char* path);   // read access, writing denied to others
  // The file's length in bytes; the position is then lost (seek before the
  // next read). -1 when it cannot be had.
  int64_t Size();
  dos::u16 Create(const char* path);     // creates or truncates
  dos::u16 CreateNew(const char* path);  // fails with 80 when the name exists
  // Flushes and commits what was written to the disk (68h); answers the
  // first error of the file's life, 0 when there was none.
  dos::u16 Commit();
  // Flushes and closes; answers the first error of the file's life (a failed
  // write included), 0 when there was none.
  dos::u16 Close();
  bool IsOpen() const { return open_; }
  bool WriteFailed() const { return error_ != 0; }
  // The first DOS error of a read since the file was opened (a read that
  // fails ends the data just as the end of the file does), 0 when none.
  dos::u16 read_error() const { return read_error_; }
  // Counts the opens of this object: tells one open file from the next.
  unsigned long generation() const { return generation_; }

  int GetByte() override;
  bool PutByte(uint8_t value) override;
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Write(const void* data, std::size_t size) override;
  bool SeekTo(int64_t offset) override;
  bool Eof() const override { return eof_; }

 private:
  dos::u16 Opened(dos::u16 error, dos::u16 handle, bool writing);
  bool Fill();
  bool Flush();

  dos::Dos& dos_;
  dos::u16 handle_ = 0;
  bool open_ = false;
  bool writing_ = false;
  bool eof_ = false;
  bool lost_position_ = false;  // a seek failed: reads answer the end
  dos::u16 error_ = 0;
  dos::u16 read_error_ = 0;
  unsigned long generation_ = 0;
  std::vector<uint8_t> buffer_;
  std::size_t pos_ = 0;  // next byte to hand out (reading)
  std::size_t len_ = 0;  // bytes in the buffer
};

// ---------------------------------------------------------------------------
// The 6-bit code reader and writer.
struct CodeCursor {
  ByteStream* stream = nullptr;  // none: the stream is at its end
  int bits_used = 0;             // of the current byte: 0, 6, 4 or 2
  uint8_t byte = 0;              // reader: current byte; writer: pending byte
};

// Reads the next code and answers its character: 0 for the end of a word,
// '#', the apostrophe, or 'A' + code for every other code.
char GetCode(CodeCursor& cursor);
// Appends the code of one character; a byte is written once it is complete.
void PutCode(CodeCursor& cursor, char c);
// True once a byte read has met the end of the stream.
bool AtEnd(const CodeCursor& cursor);
// Positions a reader on a code position of the stream (counted from 0 at
// byte 5408).
void SeekCodePosition(CodeCursor& cursor, int32_t position);

enum class PackedWord {
  kComplete,   // the stored form up to its end code
  kTruncated,  // the stream ended before the end code
  kInvalid,    // more than 30 codes, or a code that is never written
};
// Reads the next word's stored form into the buffer. An invalid form is
// skipped up to its end code and the buffer left empty.
PackedWord ReadPackedWord(CodeCursor& cursor, WordText& buffer);
// Writes the codes of a non-empty text and the end code.
void WritePackedWord(CodeCursor& cursor, const char* text);

// ---------------------------------------------------------------------------
// Front compression within a bucket.
struct CompressionStates {
  char expansion[kTextSize] = {};   // the last word ExpandWord produced
  char compression[kTextSize] = {}; // the last word CompressWord saw
};
void ResetCompression(CompressionStates& states);
// Replaces the word (in place) by its stored form: '#', 'A' + n and the rest
// after the n characters shared with the previous word (n from 2 to 26).
void CompressWord(CompressionStates& states, char* word);
// Replaces a stored form (in place) by its word. A form that does not fit
// the expansion state (or expands past 30 characters) empties the word and
// the state and answers false; every later form of the bucket then fails too.
bool ExpandWord(CompressionStates& states, WordText& word);

// Upper-cases the word and keeps its leading letters and apostrophes; empty
// unless the first two are letters; at most 30 characters.
void NormalizeWord(char* word);

// Reads the next line of a word list, upper-cased, skipping empty lines and
// line ends; a line is cut at 79 characters. Empty at the end of the file.
void ReadWordListLine(ByteStream& stream, WordText& buffer);

// Scores a dictionary word against the word being checked: 0 unless both end
// in the same two characters, else the pairs of equal characters plus the
// equal characters at the same position.
int16_t ScoreSimilarity(const char* candidate, const char* word);

// ---------------------------------------------------------------------------
// Why an operation failed, for the tools that report it.
struct EngineFailure {
  enum Step {
    kNone,
    kOpenWordList,      // the word list exists but cannot be opened
    kOpenDictionary,    // the main dictionary exists but cannot be opened
    kCreateDictionary,  // a missing main dictionary cannot be made (empty)
    kReadWordList,      // a read of the word list failed
    kReadDictionary,    // a read of the main dictionary failed
    kDamaged,           // the main dictionary breaks its own format
    kSameFile,          // the other file named is the main dictionary itself
    kCreateTemporary,   // no temporary file beside the target
    kCreateFile,        // the export file or a new word list cannot be created
    kWrite,             // a write failed
    kReplace,           // the old file cannot be replaced by the new one
    kKnown,             // the word is already known
    kTooShort,          // the word has fewer than three characters once normalised
  } step = kNone;
  dos::u16 error = 0;  // DOS error code, where there is one
};

// Whether two DOS names reach the same file (however each is written).
bool SameFile(dos::Dos& dos, const char* a, const char* b);

// A copy of the open main dictionary in memory, made by the first lookup or
// collection of suggestions after it was opened (lexicon.cpp).
struct DictionaryCache;

// The engine: its two name fields, the dictionary stream, the header, the
// compression states and the suggestion slots.
struct DictionaryEngine {
  explicit DictionaryEngine(dos::Dos& dos);
  ~DictionaryEngine();
  DictionaryEngine(const DictionaryEngine&) = delete;
  DictionaryEngine& operator=(const DictionaryEngine&) = delete;

  dos::Dos& dos;
  char dictionary_name[kNameSize];
  char word_list_name[kNameSize];
  DosFile dictionary;
  DictionaryHeader header;
  CompressionStates states;
  char SuggestionSlots[kSuggestionCount][kSuggestionSlotSize] = {};
  int16_t SuggestionScores[kSuggestionCount] = {};
  // The dictionary is held open with writing denied to others, so while it
  // stays open its bytes cannot change: lookups read them from memory, and
  // decode each bucket once. Made anew for every open.
  std::unique_ptr<DictionaryCache> cache;
  // The temporary file a compile or an insertion is writing beside the file
  // it replaces, from its creation until it is put in place or deleted.
  DosFile* temporary = nullptr;
  std::string temporary_name;
};

// Copies a name into a name field; answers false (and leaves the field
// empty) when it has more than 78 characters.
bool SetName(char (&field)[kNameSize], const char* name);

// Opens the main dictionary; a missing one is first created empty (a file
// whose header cannot be written whole is removed again). Answers whether
// the dictionary stream is open; failure (when given) says why not.
bool OpenDictionary(DictionaryEngine& engine, EngineFailure* failure = nullptr);
void CloseDictionary(DictionaryEngine& engine);
// Reads the header from offset 0 into the engine; a file shorter than the
// header reads as an empty dictionary (answers false).
bool ReadDictionaryHeader(DictionaryEngine& engine, ByteStream& stream);
bool WriteDictionaryHeader(DictionaryEngine& engine, ByteStream& stream);
// Binds the cursor to the dictionary stream, reloads the header and stands
// at code position 0.
void StartWordReader(DictionaryEngine& engine, CodeCursor& cursor);

// 0 when the word is known or not checked (two characters or fewer), 1 when
// unknown. Normalises the word in place.
int LookupWord(DictionaryEngine& engine, char* word);
// The same by reading the word's bucket word by word from the dictionary
// (from the file, or from its copy once a lookup has made one) up to the
// first word that sorts after it: what LookupWord answers, every time, only
// slower. LookupWord takes this way when no copy can be made.
int LookupWordInFile(DictionaryEngine& engine, char* word);

// Fills the suggestion slots, best first, with the words of the word's
// bucket that score above 0. Normalises the word in place.
void CollectSuggestions(DictionaryEngine& engine, char* word);

// Merges the sorted word list into the main dictionary and deletes the list.
// 0 once the new dictionary is in place, -1 otherwise; then the old files
// are untouched and no temporary file is left. A word list
// that is the dictionary itself, a dictionary that is read-only, exists but
// cannot be opened, or is damaged, and a read of either input that fails,
// change nothing: the merge would lose the words not read.
int CompileDictionary(DictionaryEngine& engine, EngineFailure* failure = nullptr);
// Inserts the word (normalised in place) into the sorted word list: 0 when
// added, 1 when not (known, too short, or a file problem). Needs the main
// dictionary open.
int AddToWordList(DictionaryEngine& engine, char* word, EngineFailure* failure = nullptr);
// Closes and deletes the temporary file that a compile or an insertion has
// made and not yet put in place or deleted, if there is one: a program's
// fatal end in the middle of either then leaves the files as they were.
void DeleteTemporary(DictionaryEngine& engine);
// Writes every word of the main dictionary, one per CR LF line: 0 or -1
// (also when the dictionary cannot be opened, a read of it fails, or it is
// damaged: the export then ends with the last sound word).
int ExportDictionary(DictionaryEngine& engine, const char* path, EngineFailure* failure = nullptr);
// Reads the whole main dictionary against its header: 0 when it is sound,
// -1 (kOpenDictionary, kReadDictionary or kDamaged) otherwise. A missing
// dictionary is not made.
int CheckDictionary(DictionaryEngine& engine, EngineFailure* failure = nullptr);
// Number of words of the open main dictionary.
int32_t DictionaryWordCount(DictionaryEngine& engine);

}  // namespace lexicon
