// WORDSCAN, the spell checker module: checks the text of a message word by
// word against the personal and the main dictionary, lets the user replace
// each unknown word, and rewrites the message file through work files; with
// -M it edits the personal dictionary instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos.h"
#include "lexicon.h"

class Pc;

// WORDSCAN <file>|-M [<directory>]: 1 after the usage line, 255 after a
// fatal error, 0 otherwise.
int SpellCheckMain(Pc& pc, int argc, char** argv);

// True for an apostrophe and the ASCII letters and digits.
bool IsWordChar(char c);

namespace wordscan {

using u16 = std::uint16_t;

inline constexpr int kUserWordCapacity = 5000;
// The edit box of the word dialogue: the buffer and the field's width.
inline constexpr int kEditBufferSize = 100;
inline constexpr int kEditFieldLength = 45;
// Longest word the personal dictionary editor takes.
inline constexpr int kAddWordLength = 50;

// The personal words (lower case, each allocated on its own); during a
// check also a cache of the words already found. Entries come and go only
// through the routines below, which keep the index (how many entries hold
// each text) that FindUserWord answers from.
struct UserWordTable {
  std::unique_ptr<char[]> entries[kUserWordCapacity];
  u16 count = 0;
  std::unordered_map<std::string, int> index;
};

// Everything one run of the program holds.
struct WordScanRun {
  explicit WordScanRun(Pc& pc);
  ~WordScanRun();  // closes what is still open
  WordScanRun(const WordScanRun&) = delete;
  WordScanRun& operator=(const WordScanRun&) = delete;

  Pc& pc;
  lexicon::DictionaryEngine engine;
  UserWordTable user_words;
  u16 last_hot_key = 0;
  bool abort_requested = false;
  u16 words_checked = 0;
  u16 words_changed = 0;

  std::string help_path;
  std::string dictionary_path;
  std::string personal_path;
  std::string message_path;
  std::string corrected_path;  // the corrected copy (BAK)
  std::string safety_path;     // the safety copy of the message (TMP)

  // The personal dictionary, open for appending during the check.
  u16 personal_handle = 0;
  bool personal_open = false;
  // The file's last line has no line end yet: the first word appended
  // starts a new line.
  bool personal_needs_line_end = false;
  // The lines of the file that found the table full, as read: a save keeps
  // them behind the table's words.
  std::vector<std::string> personal_overflow;

  dos::TextFile message;
  dos::TextFile corrected;
  bool corrected_failed = false;  // a write to the corrected copy failed
  // The corrected copy was made by this run; once the replacement of the
  // message file has begun its work files are the replacement's.
  bool corrected_made = false;
  bool replacing = false;

  int background_window = 0;
  int title_window = 0;
  int status_window = 0;
  int text_window = 0;
  u16 cursor_position = 0;
  u16 cursor_shape = 0;
};

// --- Status line (the window at rows 22-24): cleared, then the text
// centred on its first row; the active window stays active.
void ShowStatusLine(WordScanRun& run, const char* text);
// Clears it, keeping the WindowError the caller is about to test.
void ClearStatusLine(WordScanRun& run);

// --- The words of a line as the check takes them: the next run of word
// characters from *pos on that begins with a letter or a digit (so a
// leading apostrophe is skipped). False at the end of the line; else *start
// is where the word begins and *pos is behind it.
bool NextWord(const std::string& line, std::size_t* pos, std::size_t* start);
// Whether the check knows a word of the text: its lookup form (without a
// suffix 's or ') in the personal table, which also holds the words found
// before, or else in the main dictionary, which normalises *lookup in place;
// a word found there is added to the table. *suffix is the suffix cut off.
bool IsKnownWord(WordScanRun& run, const std::string& word, std::string* lookup, std::string* suffix);

// --- The corrected copy's name: the extension after the last '.' among the
// last five characters of the file name replaced by BAK, else ".BAK" added.
std::string CorrectedCopyName(const std::string& message);

// --- Word dialogue.
// Lets the user pick a suggestion, edit the word, add it to the personal
// dictionary, skip it or abort the check. items: "(edit)", then the
// suggestions (their letter case is changed in place), then nullptr. On
// return word holds the word to use; F10 sets abort_requested.
void ResolveUnknownWord(WordScanRun& run, std::string& word, char** items);
// The "[ Possible Words ]" list; WindowError 1 after Esc.
void PickSuggestion(WordScanRun& run, char** items, int* choice);
// One-line editor at the window cursor: 0 after Enter, 1 after Esc.
// buffer holds length characters and the terminator; width 0 means length.
int EditField(Pc& pc, char* buffer, int length, int width);

// --- Personal dictionary.
int FindUserWord(const UserWordTable& table, const char* word);
int HasNoLowerCase(const char* word);
void AddUserWord(UserWordTable& table, const char* word);
// Removes the entry at a position; the later entries move up one place.
void RemoveUserWord(UserWordTable& table, int position);
void AddToPersonalDictionary(WordScanRun& run, const char* word);
void SortUserWords(UserWordTable& table);
void SavePersonalDictionary(WordScanRun& run);
// The work file a save of the personal dictionary writes first: its path
// with the extension $$$.
std::string PersonalWorkPath(const std::string& personal_path);
// Finishes or clears what a save that did not end left (the work file), with
// a line on the error stream; ends the run with 255 when the work file holds
// the only whole list and cannot be put in place.
void RecoverPersonalDictionary(WordScanRun& run);
void FreeUserWords(UserWordTable& table);
void PickPersonalEntry(WordScanRun& run, int* selection);
int PromptAddWord(WordScanRun& run);
void EditPersonalDictionary(WordScanRun& run);

}  // namespace wordscan
