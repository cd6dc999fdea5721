// The personal dictionary: the in-memory table, the file beside the
// program, and the -M editor.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "module_helpers.h"
#include "pc.h"
#include "window/keys.h"
#include "window/kit.h"
#include "wordscan.h"

namespace wordscan {

namespace {

constexpr window::u8 kQuestionAttr = 0x4F;

std::unique_ptr<char[]> LowerCopy(const char* word) {
  std::size_t length = std::strlen(word);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (!copy) return copy;
  for (std::size_t i = 0; i <= length; ++i) copy[i] = dos::ToLowerAscii(word[i]);
  return copy;
}

// Writes the text; true when every byte of it was stored.
bool WriteLine(dos::Dos& d, u16 handle, const std::string& line) {
  for (std::size_t at = 0; at < line.size();) {
    u16 count = static_cast<u16>(std::min<std::size_t>(line.size() - at, 0x8000));
    u16 written = 0;
    if (d.Write(handle, line.data() + at, count, &written) != dos::kOk || written != count) return false;
    at += count;
  }
  return true;
}

// Writes the word in upper case and a line feed.
bool WriteWord(dos::Dos& d, u16 handle, const char* word) {
  std::string line(word);
  for (char& c : line) c = dos::ToUpperAscii(c);
  return WriteLine(d, handle, line + '\n');
}

// The table as the pick list takes it: the entries, then the end marker.
std::vector<const char*> ListOf(const UserWordTable& table) {
  std::vector<const char*> list;
  for (int i = 0; i < table.count; ++i) list.push_back(table.entries[i].get());
  list.push_back(nullptr);
  return list;
}

// A Y/N question in the box at rows 10-13; true for yes.
bool AskInBox(Pc& pc, const std::string& question, bool cursor_first) {
  window::Kit& win = pc.win();
  win.OpenWindow(10, 10, 13, 70, window::kBoxSingle, kQuestionAttr, kQuestionAttr);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, kQuestionAttr, question.c_str());
  if (cursor_first) {
    win.SetWindowCursor(0, 57);
    win.ShowCursor();
  } else {
    win.ShowCursor();
    win.SetWindowCursor(0, 57);
  }
  bool yes = win.WaitKeyFromSet("YyNn", 'Y') == 'Y';
  win.HideCursor();
  return yes;
}

}  // namespace

// Entries are held in lower case: an entry equals a word without regard to
// case exactly when it equals the word in lower case.
int FindUserWord(const UserWordTable& table, const char* word) {
  std::string key = dos::LowerAscii(word);
  auto found = table.index.find(key);
  return found != table.index.end() && found->second > 0 ? 1 : 0;
}

int HasNoLowerCase(const char* word) {
  for (; *word; ++word)
    if (*word >= 'a' && *word <= 'z') return 0;
  return 1;
}

namespace {

void AppendEntry(UserWordTable& table, std::unique_ptr<char[]> copy) {
  ++table.index[copy.get()];
  table.entries[table.count++] = std::move(copy);
}

}  // namespace

void AddUserWord(UserWordTable& table, const char* word) {
  if (table.count >= kUserWordCapacity) return;
  std::unique_ptr<char[]> copy = LowerCopy(word);
  if (!copy) return;
  AppendEntry(table, std::move(copy));
}

void RemoveUserWord(UserWordTable& table, int position) {
  if (position < 0 || position >= table.count) return;
  auto found = table.index.find(table.entries[position].get());
  if (found != table.index.end() && --found->second == 0) table.index.erase(found);
  for (int i = position; i + 1 < table.count; ++i) table.entries[i] = std::move(table.entries[i + 1]);
  table.entries[--table.count].reset();
}

void AddToPersonalDictionary(WordScanRun& run, const char* word) {
  AddUserWord(run.user_words, word);
  if (!run.personal_open) return;
  if (run.personal_needs_line_end) {
    // The file's last line has no line end: the word must not join it.
    u16 written = 0;
    if (run.pc.dos.Write(run.personal_handle, "\n", 1, &written) != dos::kOk || written != 1) return;
    run.personal_needs_line_end = false;
  }
  WriteWord(run.pc.dos, run.personal_handle, word);
}

void SortUserWords(UserWordTable& table) {
  for (int i = 0; i < table.count; ++i)
    for (int j = i + 1; j < table.count; ++j)
      if (dos::CompareNoCase(table.entries[i].get(), table.entries[j].get()) > 0)
        std::swap(table.entries[i], table.entries[j]);
}

std::string PersonalWorkPath(const std::string& path) {
  return path.size() >= 3 ? path.substr(0, path.size() - 3) + "$$$" : path + ".$$$";
}

// The new contents go into a work file beside the dictionary (the same name
// with the extension $$$), which replaces the dictionary only once every
// word is written and on disk, name and all: a full disk, a failed write, a
// kill or a power cut leaves the old words where they were, or the new ones
// whole in the work file, where the next start finds them
// (RecoverPersonalDictionary).
void SavePersonalDictionary(WordScanRun& run) {
  dos::Dos& d = run.pc.dos;
  const std::string& path = run.personal_path;
  std::string work = PersonalWorkPath(path);
  auto fail = [&run, &path](const char* what) {
    std::string text = what + path;
    modules::ShowMessageBox(run.pc, text.data(), modules::Module::kWordScan);
  };
  u16 handle = 0;
  if (d.Create(work.c_str(), 0, &handle) != dos::kOk) {
    fail("Error creating ");
    return;
  }
  bool written = true;
  for (int i = 0; i < run.user_words.count && written; ++i)
    written = WriteWord(d, handle, run.user_words.entries[i].get());
  // The lines the table had no room for stay as they were, behind it.
  for (std::size_t i = 0; i < run.personal_overflow.size() && written; ++i)
    written = WriteLine(d, handle, run.personal_overflow[i] + "\n");
  if (written) written = d.Commit(handle) == dos::kOk;
  if (d.Close(handle) != dos::kOk) written = false;
  if (written) written = d.CommitName(work.c_str()) == dos::kOk;
  if (!written) {
    d.Delete(work.c_str());
    fail("Error writing ");
    return;
  }
  // An interrupt waits until the dictionary has its name again.
  dos::Dos::CriticalStep critical(d);
  u16 gone = d.Delete(path.c_str());
  if (gone != dos::kOk && gone != dos::kErrFileNotFound) {
    d.Delete(work.c_str());
    fail("Error creating ");
    return;
  }
  // A rename that fails leaves the whole list in the work file, for the
  // next start to put in place.
  if (d.Rename(work.c_str(), path.c_str()) != dos::kOk || d.CommitName(path.c_str()) != dos::kOk)
    fail("Error creating ");
}

void RecoverPersonalDictionary(WordScanRun& run) {
  dos::Dos& d = run.pc.dos;
  const char* path = run.personal_path.c_str();
  const std::string work = PersonalWorkPath(run.personal_path);
  u16 attributes = 0;
  if (d.GetAttributes(work.c_str(), &attributes) != dos::kOk || (attributes & dos::kAttrDirectory)) return;
  u16 listed = d.GetAttributes(path, &attributes);
  if (listed == dos::kErrFileNotFound) {
    // The old list is deleted only once the new one is whole: this is it.
    u16 error = d.Rename(work.c_str(), path);
    if (error == dos::kOk) error = d.CommitName(path);
    if (error == dos::kOk) {
      d.ErrPrintf("WORDSCAN: the personal dictionary %s was missing; the copy its last save left in %s "
                  "is now in its place.\n",
                  path, work.c_str());
      return;
    }
    d.ErrPrintf("WORDSCAN did not start: %s holds the only complete copy of the personal dictionary %s, "
                "and renaming it failed with DOS error %u.\n",
                work.c_str(), path, unsigned{error});
    EndProgram(255);
  }
  if (listed != dos::kOk) return;
  // The list is whole: the work file is what a save left before the list
  // was replaced.
  u16 error = d.Delete(work.c_str());
  if (error == dos::kOk) {
    d.ErrPrintf("WORDSCAN: removed %s, an unfinished copy of the personal dictionary %s, which is whole.\n",
                work.c_str(), path);
  } else {
    d.ErrPrintf("WORDSCAN: %s, a copy of the personal dictionary %s, is in use or read-only and was left "
                "as it is (DOS error %u).\n",
                work.c_str(), path, unsigned{error});
  }
}

void FreeUserWords(UserWordTable& table) {
  for (auto& entry : table.entries) entry.reset();
  table.index.clear();
}

void PickPersonalEntry(WordScanRun& run, int* selection) {
  Pc& pc = run.pc;
  window::Kit& win = pc.win();
  run.last_hot_key = 0;
  win.SetHotKey(window::kKeyIns, [&run] { modules::OnInsKey(run.last_hot_key); }, window::kKeyEnter);
  win.SetHotKey(window::kKeyDel, [&run] { modules::OnDelKey(run.last_hot_key); }, window::kKeyEnter);
  std::vector<const char*> list = ListOf(run.user_words);
  *selection = win.PickFromList(5, 13, 19, 67, window::kBoxSingle, 0x4F, 0x47, 0x74, list.data(), 0,
                                [&pc] { modules::OnPersonalListOpen(pc); });
  int error = win.WindowError();
  win.SetHotKey(window::kKeyIns, nullptr, 0);
  win.SetHotKey(window::kKeyDel, nullptr, 0);
  win.SetWindowError(error);
}

int PromptAddWord(WordScanRun& run) {
  Pc& pc = run.pc;
  window::Kit& win = pc.win();
  ShowStatusLine(run, "Esc=Cancel    Enter=Save");
  modules::SaveHelpCategory(pc);
  modules::ChangeHelpCategory(pc, 210);
  win.OpenWindow(11, 10, 13, 70, window::kBoxSingle, 0x2F, 0x2F);
  win.SetWindowTitle("[ Add Word to Dictionary ]", window::kTitleCentred, 0x2F);
  win.AddWindowShadow(0x08);
  win.SetWindowCursor(0, 0);
  win.ShowCursor();
  char input[kAddWordLength + 1] = {};
  win.ReadLine(input, kAddWordLength);
  win.HideCursor();
  modules::CutAtBlank(input);
  win.CloseWindow();
  modules::RestoreHelpCategory(pc);

  if (input[0] == '\0') return 0;
  for (char* p = input; *p; ++p) *p = dos::ToLowerAscii(*p);
  if (FindUserWord(run.user_words, input)) return 0;
  std::unique_ptr<char[]> copy = LowerCopy(input);
  if (!copy) {
    modules::ShowMessageBox(pc, "Memory Allocation Error", modules::Module::kWordScan);
    return 0;
  }
  UserWordTable& table = run.user_words;
  AppendEntry(table, std::move(copy));
  SortUserWords(table);
  return 1;
}

void EditPersonalDictionary(WordScanRun& run) {
  Pc& pc = run.pc;
  window::Kit& win = pc.win();
  UserWordTable& table = run.user_words;
  modules::SaveHelpCategory(pc);
  bool changed = false;
  int selection = 0;
  modules::ShowPleaseWait(pc);
  SortUserWords(table);
  modules::ClosePleaseWait(pc);

  for (;;) {
    modules::ChangeHelpCategory(pc, 51);
    ShowStatusLine(run, "Esc=Exit   Ins=Add   Del=Delete   F1=Help");
    PickPersonalEntry(run, &selection);
    ClearStatusLine(run);
    if (win.WindowError() == window::kWinEsc) break;
    if (run.last_hot_key == modules::kHotIns) {
      if (table.count < kUserWordCapacity && PromptAddWord(run) == 1) changed = true;
    } else if (run.last_hot_key == modules::kHotDel && table.count > 0 && selection >= 0 &&
               selection < table.count) {
      modules::SaveHelpCategory(pc);
      modules::ChangeHelpCategory(pc, 101);
      std::string question =
          std::string("Delete ") + table.entries[selection].get() + "? [Y,n]";
      bool yes = AskInBox(pc, question, true);
      win.CloseWindow();
      if (yes) {
        RemoveUserWord(table, selection);
        changed = true;
      }
      modules::RestoreHelpCategory(pc);
    }
  }
  modules::RestoreHelpCategory(pc);

  if (changed) {
    modules::SaveHelpCategory(pc);
    modules::ChangeHelpCategory(pc, 102);
    bool yes = AskInBox(pc, "Save Changes? [Y,n]", false);
    if (yes) SavePersonalDictionary(run);
    win.CloseWindow();
    modules::RestoreHelpCategory(pc);
  }
  FreeUserWords(table);
}

}  // namespace wordscan
