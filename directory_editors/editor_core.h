// What the user editor and the nickname editor share: the run state around
// the open directory file and its two work files, the in-memory table with
// its pick-list texts, the load and the save through the work files, and
// the small dialogues and field checks both editors use.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "directory_record.h"

class Pc;

namespace editors {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

constexpr int kMaxEntries = 1000;
constexpr int kListTextSize = 51;  // 50 characters and the NUL
constexpr std::size_t kMhsRootLimit = 99;

// Copies text into a fixed buffer, cut to fit, NUL-terminated.
template <std::size_t N>
void CopyText(char (&to)[N], const char* from) {
  std::size_t n = strnlen(from, N - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The table an editor shows: entries 0 to count - 1 in use, each with its
// pick-list line; the pick list points at the lines and ends in a null.
template <class Entry>
struct EntryTable {
  int count = 0;
  std::array<Entry, kMaxEntries> entries{};
  std::array<std::array<char, kListTextSize>, kMaxEntries> list_texts{};
  std::array<const char*, kMaxEntries + 1> pick_list{};

  bool Full() const { return count >= kMaxEntries; }

  // Points every slot at its line, then ends the list at count.
  void SetUpPickList() {
    for (int i = 0; i < kMaxEntries; ++i) pick_list[i] = list_texts[i].data();
    pick_list[count] = nullptr;
  }

  // Entry i leaves the table; the entries behind it move down one place.
  void Remove(int i) {
    for (int j = i; j < count - 1; ++j) {
      list_texts[j] = list_texts[j + 1];
      entries[j] = entries[j + 1];
    }
    --count;
  }

  // Entry i leaves the table and the pick list, which ends at count again.
  void Delete(int i) {
    Remove(i);
    pick_list[count] = nullptr;
  }

  // Entry i gives way to the changed one, which goes to its sorted place;
  // the pick list ends at count again.
  void Replace(int i, const Entry& changed, const std::string& list_text) {
    Remove(i);
    InsertSorted(changed, list_text);
    pick_list[count] = nullptr;
  }

  bool HasName(const char* name) const {
    for (int i = 0; i < count; ++i)
      if (mhs::NamesEqual(entries[i].name, name)) return true;
    return false;
  }

  // The first place whose name is not below name; count when none is.
  int SortedPlace(const char* name) const {
    for (int p = 0; p < count; ++p)
      if (mhs::CompareNames(entries[p].name, name) >= 0) return p;
    return count;
  }

  // Puts the entry with its line at its sorted place; count grows by one.
  // The table must not be full.
  int InsertSorted(const Entry& entry, const std::string& list_text) {
    int p = SortedPlace(entry.name);
    for (int j = count; j > p; --j) {
      list_texts[j] = list_texts[j - 1];
      entries[j] = entries[j - 1];
    }
    entries[p] = entry;
    SetListText(p, list_text);
    ++count;
    return p;
  }

  // Appends in file order (the load).
  void Append(const Entry& entry, const std::string& list_text) {
    entries[count] = entry;
    SetListText(count, list_text);
    ++count;
  }

  void SetListText(int i, const std::string& text) {
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(kListTextSize - 1));
    std::memcpy(list_texts[i].data(), text.data(), n);
    list_texts[i][n] = 0;
  }
};

// The part of an editor's run state that lies around its directory file.
struct EditorRun {
  EditorRun(Pc& pc, mhs::EditorKind kind, const char* program_name)
      : pc(pc), kind(kind), program_name(program_name) {}
  virtual ~EditorRun() = default;

  Pc& pc;
  const mhs::EditorKind kind;
  const char* const program_name;  // names the work files: USERROLL.$$$

  char base_name[9] = {};
  std::string mhs_root;
  std::string book_path, work_path, tmp_path;

  u16 book = 0, work = 0, tmp = 0;
  bool book_open = false, work_open = false, tmp_open = false;
  // The work files this run made; it deletes them on every end unless the
  // directory file has been cut and not yet rewritten whole, when they hold
  // its only complete copy.
  bool work_made = false, tmp_made = false;
  bool book_cut = false;

  bool video = false;
  int saved_row = 0, saved_column = 0;

  mhs::DirectoryRecord record;
  bool modified = false;
};

// Start-up steps 1, 2 and 4: the base name from the first argument (cut
// to 8 characters, upper-cased), MhsRoot from MV and the three paths. A
// missing or too long MV ends the program with its message and 255, and
// so does a host without a terminal to edit on. From here on an interrupt
// ends the run through InterruptRun.
void LocateDirectoryFile(EditorRun& run, int argc, char** argv);

// Starts the screen on first use and saves the cursor for the end.
void EnsureVideo(EditorRun& run);

// Makes both work files new. A work file that cannot be made (another run
// holds it, or a directory stands in its place) ends the program with its
// create error and 255. A work file that is there and that no run holds
// was left by a run that did not end and may hold the only complete copy
// of a directory file: the program refuses to start, naming it and the
// directory file, and ends with 255 without emptying or deleting it. On
// either end the $$$ file this run made is removed again.
void CreateWorkFiles(EditorRun& run);

// Reads the directory file from its start: the leading run goes to the
// $$$ file, the table run to take (which answers false when the table is
// full: the record then goes to the TMP file), the gap is passed over and
// the second run goes to the TMP file. A read or write that fails ends the
// program with its message and 255.
void LoadDirectory(EditorRun& run, const std::function<bool(const mhs::DirectoryRecord&)>& take);

// Rewrites the directory file: [leading run] + [the table] + [TMP file] +
// [tail from the first record of a type above the table's]. record_of
// builds the record of table entry i; after_entry runs once each is
// written. The new contents are complete and flushed in the $$$ file
// before the directory file is cut. On a failure the program ends with 255
// after saying on the error stream which step failed and where the
// complete contents are; the work files are then kept.
void SaveDirectory(EditorRun& run, int count,
                   const std::function<mhs::DirectoryRecord(int)>& record_of,
                   const std::function<void(int)>& after_entry);

// "Save Changes? ": 'Y' (also Enter), 'N' or 0 for Esc.
int AskSaveChanges(EditorRun& run);

// The delete confirmation over the list: true when the answer is Y.
bool ConfirmDelete(EditorRun& run, const char* prompt, const char* name);

// Closes the three files, deletes both work files, gives the screen back
// and ends the program with 0.
[[noreturn]] void EndRun(EditorRun& run);

// Closes what is open and ends the program with the code. The work files
// this run made are deleted, unless the directory file has been cut and
// they hold its only complete copy.
[[noreturn]] void AbortRun(EditorRun& run, int code);

// The end of a run that an interrupt cuts short: the screen is given back
// and the run ends as AbortRun does, with 255. The save finishes before an
// interrupt is acted on, so the directory file is whole then and the work
// files this run made go.
[[noreturn]] void InterruptRun(EditorRun& run);

// Closes every window, puts the cursor back where it was at start, shows it,
// and gives a host terminal back for the messages that may follow.
void RestoreScreen(EditorRun& run);

// The name validators' algorithm. table_has(name) is the Add forms' test
// against the editor's own table (null for Modify) with its message;
// conflicting are the two record types of the file that the name must not
// equal. directory refuses names that cannot be made a directory of.
struct NameCheck {
  std::function<bool(const char*)> table_has;
  const char* table_message = nullptr;  // printf format with %s
  u8 conflicting[2] = {};
  bool directory = false;
};
int CheckName(EditorRun& run, char* text, const NameCheck& check);

// A name that the DOS layer makes a directory of, one level below USERS\:
// a valid DOS name without an extension (no '.', no byte at or above 80h,
// none of the characters DOS refuses, no control character or DEL).
bool NameMakesDirectory(const char* name);

// The second and third fields of every form: empty or blank is refused.
int RequireField(EditorRun& run, char* text);

// Cuts the blanks at the end of the text.
void TrimTrailingBlanks(char* text);

// The message for an Add when the table is full.
extern const char kTableFullMessage[];

}  // namespace editors
