#include "editor_core.h"

#include <cstdio>
#include <string>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "mhs_location.h"
#include "pc.h"
#include "window/kit.h"

namespace editors {

using mhs::DirectoryRecord;

const char kTableFullMessage[] = "The table is full (1000 entries): no entry can be added.";

namespace {

// The format with its one %s replaced by the name.
std::string WithName(const char* format, const char* name) {
  std::string text = format;
  std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

void CloseFiles(EditorRun& run) {
  dos::Dos& d = run.pc.dos;
  if (run.book_open) d.Close(run.book);
  if (run.work_open) d.Close(run.work);
  if (run.tmp_open) d.Close(run.tmp);
  run.book_open = run.work_open = run.tmp_open = false;
}

[[noreturn]] void FileError(EditorRun& run, const char* action, u16 code, const std::string& path) {
  RestoreScreen(run);
  run.pc.dos.ErrPrintf("Error %d (%Xh) %s file %s.\n", code, code, action, path.c_str());
  AbortRun(run, 255);
}

// One record read: 1 to 128 bytes make a record (a short one zero-filled),
// false at the end of the file. *code is the DOS error of a failed read.
bool ReadRecord(dos::Dos& d, u16 handle, DirectoryRecord* record, u16* code) {
  mhs::u8 buffer[mhs::kRecordSize];
  u16 got = 0;
  *code = d.Read(handle, buffer, mhs::kRecordSize, &got);
  if (*code != 0 || got == 0) return false;
  *record = DirectoryRecord::FromBytes(buffer, got);
  return true;
}

// One whole record written; the DOS error, or 39 (disk full) for a short write.
u16 WriteRecord(dos::Dos& d, u16 handle, const DirectoryRecord& record) {
  u16 written = 0;
  u16 code = d.Write(handle, record.data(), mhs::kRecordSize, &written);
  if (code == 0 && written != mhs::kRecordSize) code = dos::kErrDiskFull;
  return code;
}

}  // namespace

void LocateDirectoryFile(EditorRun& run, int argc, char** argv) {
  CopyText(run.base_name, argc >= 2 && argv[1] ? argv[1] : "NETDIR");
  dos::UpperAsciiInPlace(run.base_name);

  const char* mv = run.pc.dos.GetEnv("MV");
  if (!mv || !*mv) {
    run.pc.dos.ErrPrintf("Cannot locate MHS, Please set the MV environmental variable.\n");
    EndProgram(255);
  }
  std::string root = dos::UpperAscii(mv);
  mhs::NormalizeMhsPath(root);
  if (root.size() > kMhsRootLimit) {
    run.pc.dos.ErrPrintf(
        "The MV environmental variable is too long: the MHS path may have at most %d "
        "characters.\n",
        static_cast<int>(kMhsRootLimit));
    EndProgram(255);
  }
  run.mhs_root = root;
  std::string pub = root + "MHS\\MAIL\\PUBLIC\\";
  run.book_path = pub + run.base_name + ".TAB";
  run.work_path = pub + run.program_name + ".$$$";
  run.tmp_path = pub + run.program_name + ".TMP";
  // Without a screen to edit on, nothing is opened or made.
  run.pc.win().RequireScreen();
  run.pc.dos.SetBreakRoutine([&run] { InterruptRun(run); });
}

void EnsureVideo(EditorRun& run) {
  if (run.video) return;
  window::Kit& win = run.pc.win();
  win.InitVideo();
  win.GetRowCol(&run.saved_row, &run.saved_column);
  run.video = true;
}

namespace {

// What stands at a work file's name before the run makes it.
enum class Found { kNothing, kLeftOver, kUnusable };

// A file that is there and that no run holds is left over: a run that
// holds it answers this open with a sharing violation, as it would answer
// a create. *code is the error that makes the name unusable.
Found LookAtWorkFile(dos::Dos& d, const std::string& path, u16* code) {
  u16 probe = 0;
  *code = d.Open(path.c_str(), dos::kOpenRead | dos::kShareCompat, &probe);
  if (*code == dos::kErrFileNotFound) return Found::kNothing;
  if (*code != 0) return Found::kUnusable;
  d.Close(probe);
  return Found::kLeftOver;
}

[[noreturn]] void LeftOverWorkFiles(EditorRun& run, bool work, bool tmp) {
  RestoreScreen(run);
  std::string names = work && tmp ? "s " + run.work_path + " and " + run.tmp_path
                                   : " " + (work ? run.work_path : run.tmp_path);
  dos::Dos& d = run.pc.dos;
  d.ErrPrintf("%s did not start: work file%s %s left by a run that did not end.\n",
              run.program_name, names.c_str(), work && tmp ? "were" : "was");
  d.ErrPrintf("%s hold the only complete copy of %s or of another directory file.\n",
              work && tmp ? "They may" : "It may", run.book_path.c_str());
  d.ErrPrintf("Keep the copy that is needed, delete the work files and start %s again.\n",
              run.program_name);
  AbortRun(run, 255);
}

}  // namespace

void CreateWorkFiles(EditorRun& run) {
  dos::Dos& d = run.pc.dos;
  // Both names are looked at before anything is made, so that a run that
  // cannot start leaves the directory as it found it.
  u16 work_code = 0, tmp_code = 0;
  Found work = LookAtWorkFile(d, run.work_path, &work_code);
  Found tmp = LookAtWorkFile(d, run.tmp_path, &tmp_code);
  if (work == Found::kUnusable) FileError(run, "creating", work_code, run.work_path);
  if (work == Found::kLeftOver || tmp == Found::kLeftOver)
    LeftOverWorkFiles(run, work == Found::kLeftOver, tmp == Found::kLeftOver);
  if (tmp == Found::kUnusable) FileError(run, "creating", tmp_code, run.tmp_path);

  // Made new: a file of the name that appeared meanwhile is not emptied.
  u16 code = d.CreateNew(run.work_path.c_str(), 0, &run.work);
  if (code != 0) FileError(run, "creating", code, run.work_path);
  run.work_open = run.work_made = true;
  code = d.CreateNew(run.tmp_path.c_str(), 0, &run.tmp);
  if (code != 0) FileError(run, "creating", code, run.tmp_path);
  run.tmp_open = run.tmp_made = true;
}

void LoadDirectory(EditorRun& run, const std::function<bool(const DirectoryRecord&)>& take) {
  dos::Dos& d = run.pc.dos;
  mhs::RunClassifier runs(run.kind);
  for (;;) {
    u16 code = 0;
    if (!ReadRecord(d, run.book, &run.record, &code)) {
      // A read that fails would cost the records behind it on the save.
      if (code != 0) FileError(run, "reading", code, run.book_path);
      return;
    }
    switch (runs.Next(run.record.type())) {
      case mhs::Run::kLeading:
        if ((code = WriteRecord(d, run.work, run.record)) != 0)
          FileError(run, "writing", code, run.work_path);
        break;
      case mhs::Run::kTable:
        if (take(run.record)) break;
        // The table is full: the record stays in the file behind the table.
        [[fallthrough]];
      case mhs::Run::kSecond:
        if ((code = WriteRecord(d, run.tmp, run.record)) != 0)
          FileError(run, "writing", code, run.tmp_path);
        break;
      case mhs::Run::kGap:
        break;
      case mhs::Run::kDropped:
      case mhs::Run::kTail:
        return;
    }
  }
}

namespace {

// Where a failing save stands: before the directory file is cut it is
// still whole; after, the complete new contents are only in the $$$ file.
struct SaveStep {
  EditorRun& run;
  bool rewriting = false;

  void Check(u16 code, const char* action, const std::string& path) {
    if (code == 0) return;
    dos::Dos& d = run.pc.dos;
    RestoreScreen(run);
    d.ErrPrintf("Error %d (%Xh) %s file %s.\n", code, code, action, path.c_str());
    if (!rewriting) {
      d.ErrPrintf("The save stopped while building the new directory file; %s is unchanged.\n",
                  run.book_path.c_str());
    } else {
      d.ErrPrintf(
          "The save stopped while copying the new directory file back: %s is incomplete, "
          "and its complete new contents are kept in %s.\n",
          run.book_path.c_str(), run.work_path.c_str());
    }
    AbortRun(run, 255);
  }
};

}  // namespace

void SaveDirectory(EditorRun& run, int count, const std::function<DirectoryRecord(int)>& record_of,
                   const std::function<void(int)>& after_entry) {
  dos::Dos& d = run.pc.dos;
  // An interrupt waits until the directory file is whole again.
  dos::Dos::CriticalStep critical(d);
  SaveStep step{run};
  u16 code = 0;
  dos::u32 position = 0;

  // 1. The $$$ file at its end, the others at their start.
  step.Check(d.Seek(run.work, 0, dos::kSeekEnd, &position), "positioning", run.work_path);
  step.Check(d.Seek(run.book, 0, dos::kSeekSet, &position), "positioning", run.book_path);
  step.Check(d.Seek(run.tmp, 0, dos::kSeekSet, &position), "positioning", run.tmp_path);

  // 2. Pass over everything up to the first record above the table's type.
  const int table_type = run.kind.table_type;
  bool tail = false;
  DirectoryRecord record;
  while (ReadRecord(d, run.book, &record, &code)) {
    if (record.signed_type() > table_type) {
      tail = true;
      break;
    }
  }
  step.Check(code, "reading", run.book_path);

  // 3. The table.
  for (int i = 0; i < count; ++i) {
    step.Check(WriteRecord(d, run.work, record_of(i)), "writing", run.work_path);
    if (after_entry) after_entry(i);
  }

  // 4. The second run and whatever the table had no room for.
  DirectoryRecord kept;
  while (ReadRecord(d, run.tmp, &kept, &code))
    step.Check(WriteRecord(d, run.work, kept), "writing", run.work_path);
  step.Check(code, "reading", run.tmp_path);

  // 5. The tail, a short last record as a whole one.
  if (tail) {
    do {
      step.Check(WriteRecord(d, run.work, record), "writing", run.work_path);
    } while (ReadRecord(d, run.book, &record, &code));
    step.Check(code, "reading", run.book_path);
  }

  // The new contents are complete: make them durable before the old go.
  dos::u32 size = 0;
  step.Check(d.Commit(run.work), "flushing", run.work_path);
  // Its name too: the work file was made at start-up, and after a power
  // loss it must still be found beside a directory file that was cut.
  step.Check(d.CommitName(run.work_path.c_str()), "flushing", run.work_path);
  step.Check(d.Seek(run.work, 0, dos::kSeekEnd, &size), "positioning", run.work_path);

  // 6. Everything back to the start.
  step.Check(d.Seek(run.work, 0, dos::kSeekSet, &position), "positioning", run.work_path);
  step.Check(d.Seek(run.book, 0, dos::kSeekSet, &position), "positioning", run.book_path);
  step.Check(d.Seek(run.tmp, 0, dos::kSeekSet, &position), "positioning", run.tmp_path);

  // 7. Cut the directory file, in place, so that it keeps name and attributes.
  // A cut that fails (bytes another open has locked) leaves it as it was.
  u16 written = 0;
  step.Check(d.Write(run.book, record.data(), 0, &written), "truncating", run.book_path);
  step.rewriting = true;
  run.book_cut = true;

  // 8. Copy the $$$ file into it.
  dos::u32 copied = 0;
  for (;;) {
    mhs::u8 buffer[mhs::kRecordSize];
    u16 got = 0;
    step.Check(d.Read(run.work, buffer, mhs::kRecordSize, &got), "reading", run.work_path);
    if (got == 0) break;
    code = d.Write(run.book, buffer, got, &written);
    if (code == 0 && written != got) code = dos::kErrDiskFull;
    step.Check(code, "writing", run.book_path);
    copied += got;
  }
  if (copied != size) step.Check(dos::kErrReadFault, "reading", run.work_path);
  step.Check(d.Commit(run.book), "flushing", run.book_path);
  run.book_cut = false;  // whole again
}

int AskSaveChanges(EditorRun& run) {
  EnsureVideo(run);
  window::Kit& win = run.pc.win();
  win.OpenWindow(10, 30, 12, 50, window::kBoxSingle, 0x4F, 0x4F);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x4F, "Save Changes? ");
  win.SetWindowCursor(0, 17);
  int answer = win.WaitKeyFromSet("YyNn", 'Y');
  win.CloseWindow();
  return answer;
}

bool ConfirmDelete(EditorRun& run, const char* prompt, const char* name) {
  window::Kit& win = run.pc.win();
  win.OpenWindow(10, 15, 13, 65, window::kBoxSingle, 0x74, 0x74);
  win.AddWindowShadow(0x08);
  std::string line = std::string(prompt) + name;
  win.PrintCentered(0, 0x74, line.c_str());
  win.PrintCentered(1, 0x74, "Are you sure? (Y/N)");
  win.SetWindowCursor(1, 36);
  int answer = win.WaitKeyFromSet("YyNn", 'Y');
  win.CloseWindow();
  return answer == 'Y';
}

void RestoreScreen(EditorRun& run) {
  if (!run.video) return;
  window::Kit& win = run.pc.win();
  win.CloseAllWindows();
  win.GotoRowCol(run.saved_row, run.saved_column);
  win.ShowCursor();
  win.Refresh();
  // Whatever the program prints from here on stays readable after it ends.
  win.SuspendTerminal();
}

void EndRun(EditorRun& run) {
  CloseFiles(run);
  run.pc.dos.Delete(run.work_path.c_str());
  run.pc.dos.Delete(run.tmp_path.c_str());
  RestoreScreen(run);
  EndProgram(0);
}

void AbortRun(EditorRun& run, int code) {
  CloseFiles(run);
  if (!run.book_cut) {
    if (run.work_made) run.pc.dos.Delete(run.work_path.c_str());
    if (run.tmp_made) run.pc.dos.Delete(run.tmp_path.c_str());
  }
  EndProgram(code);
}

void InterruptRun(EditorRun& run) {
  RestoreScreen(run);
  AbortRun(run, 255);
}

bool NameMakesDirectory(const char* name) {
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '.' || c == 0x7F) return false;
  }
  return dos::IsValid83(name) && !dos::IsDeviceName(name);
}

int CheckName(EditorRun& run, char* text, const NameCheck& check) {
  window::Kit& win = run.pc.win();
  if (char* blank = std::strchr(text, ' ')) *blank = 0;
  if (!*text) {
    win.ShowErrorBox("This field is required!");
    return 1;
  }
  if (check.directory && !NameMakesDirectory(text)) {
    // The user would get no directories, and so no inbox.
    win.ShowErrorBox(WithName("The name %s is invalid!", text).c_str());
    return 1;
  }
  if (check.table_has && check.table_has(text)) {
    win.ShowErrorBox(WithName(check.table_message, text).c_str());
    return 1;
  }
  // The names of the other types in the file as it lay on disk at start.
  dos::Dos& d = run.pc.dos;
  dos::u32 position = 0;
  d.Seek(run.book, 0, dos::kSeekSet, &position);
  u16 code = 0;
  while (ReadRecord(d, run.book, &run.record, &code)) {
    u8 type = run.record.type();
    if ((type == check.conflicting[0] || type == check.conflicting[1]) &&
        mhs::NamesEqual(run.record.name().c_str(), text)) {
      win.ShowErrorBox(WithName("User %s already defined to MHS.", text).c_str());
      return 1;
    }
  }
  return 0;
}

int RequireField(EditorRun& run, char* text) {
  for (const char* p = text; *p; ++p)
    if (*p != ' ') return 0;
  run.pc.win().ShowErrorBox("This field is required!");
  return 1;
}

void TrimTrailingBlanks(char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

}  // namespace editors
