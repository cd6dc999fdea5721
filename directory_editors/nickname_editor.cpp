// ALIASED: edits the nicknames of an address book on a full screen; only
// the book's owner or a supervisor may edit an existing book.
#include "nickname_editor.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "dos/dos.h"
#include "editor_core.h"
#include "mhs_location.h"
#include "netware/shell.h"
#include "pc.h"
#include "supervisor_check.h"
#include "window/kit.h"

namespace editors {

using mhs::DirectoryRecord;

namespace {

const char kNotice[] = "Nicknames and descriptions of MHS address books";

struct NicknameEntry {
  char name[9];  // the nickname
  char comment[25];
  char address[69];
};

struct Aliased : EditorRun {
  explicit Aliased(Pc& pc) : EditorRun(pc, mhs::kNicknameEditor, "ALIASED") {}

  EntryTable<NicknameEntry> table;
  // The first record of the $$$ file while its description is edited.
  DirectoryRecord header;

  // The form's buffers, shared by Add and Modify, in the form's order.
  char form_nickname[9] = {};
  char form_address[69] = {};
  char form_comment[25] = {};
};

std::string ListText(const NicknameEntry& e) {
  char text[96];
  std::snprintf(text, sizeof text, "%s ==> %s", e.name, e.address);
  return text;
}

bool TakeRecord(Aliased& run, const DirectoryRecord& record) {
  if (run.table.Full()) return false;
  NicknameEntry e{};
  CopyText(e.name, record.name().c_str());
  CopyText(e.comment, record.comment().c_str());
  CopyText(e.address, record.address().c_str());
  run.table.Append(e, ListText(e));
  return true;
}

// The book does not exist: ask, then create it with one zero header record.
void CreateBook(Aliased& run) {
  dos::Dos& d = run.pc.dos;
  window::Kit& win = run.pc.win();
  EnsureVideo(run);
  win.OpenWindow(10, 15, 12, 65, window::kBoxSingle, 0x4F, 0x4F);
  win.AddWindowShadow(0x08);
  std::string question = std::string("Create Address Book:  ") + run.base_name + "?";
  win.PrintCentered(0, 0x4F, question.c_str());
  win.SetWindowCursor(0, 47);
  int answer = win.WaitKeyFromSet("YyNn", 'Y');
  win.CloseWindow();
  win.GotoRowCol(run.saved_row, run.saved_column);
  if (answer != 'Y') {
    RestoreScreen(run);
    AbortRun(run, 255);
  }
  // Never over a book that another program made while the question waited.
  u16 code = d.CreateNew(run.book_path.c_str(), 0, &run.book);
  if (code != 0) {
    RestoreScreen(run);
    d.ErrPrintf("Error %d (%Xh) creating file %s.\n", code, code, run.book_path.c_str());
    AbortRun(run, 255);
  }
  run.book_open = true;
  DirectoryRecord zero;
  u16 written = 0;
  code = d.Write(run.book, zero.data(), mhs::kRecordSize, &written);
  if (code == 0 && written != mhs::kRecordSize) code = dos::kErrDiskFull;
  if (code != 0) {
    RestoreScreen(run);
    d.ErrPrintf("Error %d (%Xh) writing file %s.\n", code, code, run.book_path.c_str());
    AbortRun(run, 255);
  }
  dos::u32 position = 0;
  d.Seek(run.book, 0, dos::kSeekSet, &position);
}

// The book exists: on NetWare, its owner or a supervisor may edit it.
void CheckAccess(Aliased& run) {
  dos::Dos& d = run.pc.dos;
  netware::Shell& net = run.pc.net();
  u16 connection = mhs::HandleConnection(d, run.book);
  if (mhs::NetWareShellPresent(net) == 0) return;

  // The server that holds the MHS files becomes the preferred connection.
  if (connection != 0) net.SetPreferredConnectionID(connection);
  std::string root = run.mhs_root;
  net.SetPreferredConnectionID(mhs::ConnectionForPath(net, root));

  mhs::u8 first[mhs::kRecordSize] = {};
  u16 got = 0;
  d.Read(run.book, first, mhs::kRecordSize, &got);
  dos::u32 position = 0;
  d.Seek(run.book, 0, dos::kSeekSet, &position);
  std::string owner = DirectoryRecord::FromBytes(first, got).owner();

  char login[48] = {};
  u16 type = 0;
  netware::u32 id = 0;
  // A connection that nobody is logged in on has an empty name, which must
  // not match a book without an owner.
  if (net.GetConnectionInformation(net.GetConnectionNumber(), login, &type, &id, nullptr) == 0 &&
      login[0] && mhs::NamesEqual(login, owner.c_str()))
    return;

  // On the standard output, without bells; the call's error names no code.
  if (!mhs::CheckSupervisor(run.pc, mhs::SupervisorCheck{.call_code = false})) AbortRun(run, 255);
}

[[noreturn]] void WorkFileError(Aliased& run, const char* action, u16 code) {
  RestoreScreen(run);
  run.pc.dos.ErrPrintf("Error %d (%Xh) %s file %s.\n", code, code, action, run.work_path.c_str());
  AbortRun(run, 255);
}

// The description in the book's first record, kept in the $$$ file until
// the save. A book whose leading run does not start with a header record
// gets a new header in front rather than a description over a user record.
void EditBookDescription(Aliased& run) {
  dos::Dos& d = run.pc.dos;
  window::Kit& win = run.pc.win();
  dos::u32 position = 0;
  d.Seek(run.work, 0, dos::kSeekSet, &position);
  mhs::u8 first[mhs::kRecordSize] = {};
  u16 got = 0;
  d.Read(run.work, first, mhs::kRecordSize, &got);
  bool in_place = got == 0 || mhs::IsHeaderType(first[0]);
  if (got > 0 && in_place) run.header = DirectoryRecord::FromBytes(first, got);

  win.OpenWindow(10, 20, 16, 60, window::kBoxSingle, 0x2F, 0x2F);
  win.AddWindowShadow(0x08);
  std::string title = std::string("Description for Address Book ") + run.base_name;
  win.PrintCentered(0, 0x2F, title.c_str());
  win.DrawHorizontalLine(1, 0, 40, window::kBoxSingle, 0x2F);
  win.DrawHorizontalLine(3, 0, 40, window::kBoxSingle, 0x2F);
  win.PrintAt(4, 1, 0x2F, "Enter=Continue");
  win.SetWindowCursor(2, 2);
  // The old text stands typed on the line, to be shortened or extended.
  win.StuffString(run.header.description().c_str());
  win.ShowCursor();
  char line[25] = {};
  int result = win.ReadLine(line, 24);
  win.HideCursor();
  if (result == 0) {
    // Only the string and its NUL change; the field's other bytes stay.
    std::size_t n = strnlen(line, 24);
    std::memcpy(run.header.data() + mhs::kDescription.offset, line, n);
    run.header.data()[mhs::kDescription.offset + n] = 0;

    std::vector<DirectoryRecord> behind;
    if (!in_place) {
      // Everything the $$$ file holds moves one record down.
      u16 code = d.Seek(run.work, 0, dos::kSeekSet, &position);
      if (code != 0) WorkFileError(run, "positioning", code);
      mhs::u8 buffer[mhs::kRecordSize];
      for (;;) {
        code = d.Read(run.work, buffer, mhs::kRecordSize, &got);
        if (code != 0) WorkFileError(run, "reading", code);
        if (got == 0) break;
        behind.push_back(DirectoryRecord::FromBytes(buffer, got));
      }
    }
    u16 code = d.Seek(run.work, 0, dos::kSeekSet, &position);
    if (code != 0) WorkFileError(run, "positioning", code);
    behind.insert(behind.begin(), run.header);
    for (const DirectoryRecord& record : behind) {
      u16 written = 0;
      code = d.Write(run.work, record.data(), mhs::kRecordSize, &written);
      if (code == 0 && written != mhs::kRecordSize) code = dos::kErrDiskFull;
      if (code != 0) WorkFileError(run, "writing", code);
    }
    run.modified = true;
  }
  win.CloseWindow();
}

int CheckNewNickname(Aliased& run, char* text) {
  NameCheck check;
  check.table_has = [&run](const char* name) { return run.table.HasName(name); };
  check.table_message = "Nickname %s already defined.  Please Use Modify Function Instead!";
  check.conflicting[0] = mhs::kTypeUser;
  check.conflicting[1] = mhs::kTypeOtherName;
  return CheckName(run, text, check);
}

int CheckNickname(Aliased& run, char* text) {
  NameCheck check;
  check.conflicting[0] = mhs::kTypeUser;
  check.conflicting[1] = mhs::kTypeOtherName;
  return CheckName(run, text, check);
}

void RunNicknameForm(Aliased& run, bool add, const std::function<void()>& accepted) {
  window::Kit& win = run.pc.win();
  win.OpenWindow(6, 4, 15, 76, window::kBoxSingle, 0x1F, 0x1F);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x1F, "Dovrant!/MHS Nicknames");
  win.DrawHorizontalLine(1, 0, 72, window::kBoxSingle, 0x1F);
  win.PrintAt(2, 5, 0x1F, "Nickname:");
  win.PrintAt(3, 2, 0x1F, "MHS Address:");
  win.PrintAt(5, 1, 0x1F, "Name/Comment:");
  win.DrawHorizontalLine(6, 0, 72, window::kBoxSingle, 0x1F);
  win.PrintAt(7, 1, 0x1F, "Esc=Cancel   Ctrl-Enter=Accept");
  if (win.BeginForm(0x17, 0x71) != 0) {
    win.CloseWindow();
    return;
  }
  Aliased* r = &run;
  if (add)
    win.DefineField(
        2, 16, run.form_nickname, "????????", 'U', 1,
        [r](char* t) { return CheckNewNickname(*r, t); }, 0);
  else
    win.DefineField(
        2, 16, run.form_nickname, "????????", 'U', 1, [r](char* t) { return CheckNickname(*r, t); },
        0);
  win.DefineField(
      4, 1, run.form_address, std::string(68, '?').c_str(), 0, 1,
      [r](char* t) { return RequireField(*r, t); }, 0);
  // The address field always starts on its first character.
  win.SetFieldHooks([r] { r->pc.win().StuffKey(window::kKeyHome); }, nullptr);
  win.DefineField(
      5, 16, run.form_comment, std::string(24, '?').c_str(), 0, 1,
      [r](char* t) { return RequireField(*r, t); }, 0);
  if (win.ReadForm() == 0) {
    TrimTrailingBlanks(run.form_nickname);
    TrimTrailingBlanks(run.form_address);
    TrimTrailingBlanks(run.form_comment);
    accepted();
  }
  win.CloseWindow();
}

NicknameEntry FormEntry(const Aliased& run) {
  NicknameEntry e{};
  CopyText(e.name, run.form_nickname);
  CopyText(e.comment, run.form_comment);
  CopyText(e.address, run.form_address);
  return e;
}

void AddNickname(Aliased& run) {
  if (run.table.Full()) {
    run.pc.win().ShowErrorBox(kTableFullMessage);
    return;
  }
  run.form_nickname[0] = run.form_address[0] = run.form_comment[0] = 0;
  RunNicknameForm(run, true, [&run] {
    NicknameEntry e = FormEntry(run);
    run.table.InsertSorted(e, ListText(e));
    run.modified = true;
  });
}

void ModifyNickname(Aliased& run, int i) {
  const NicknameEntry& e = run.table.entries[i];
  CopyText(run.form_nickname, e.name);
  CopyText(run.form_address, e.address);
  CopyText(run.form_comment, e.comment);
  RunNicknameForm(run, false, [&run, i] {
    NicknameEntry changed = FormEntry(run);
    run.table.Replace(i, changed, ListText(changed));
    run.modified = true;
  });
}

void DeleteNickname(Aliased& run, int i) {
  if (!ConfirmDelete(run, "Nickname will be deleted: ", run.table.entries[i].name)) return;
  run.table.Delete(i);
  run.modified = true;
}

// The Modify and Delete lists: one window, one action on Enter.
void NicknameListScreen(Aliased& run, const char* help, void (*action)(Aliased&, int)) {
  window::Kit& win = run.pc.win();
  auto& t = run.table;
  t.SetUpPickList();
  win.OpenWindow(3, 13, 19, 67, window::kBoxSingle, 0x4F, 0x4F);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x4F, "Dovrant!/MHS Nicknames");
  win.DrawHorizontalLine(1, 0, 54, window::kBoxSingle, 0x4F);
  win.DrawHorizontalLine(13, 0, 54, window::kBoxSingle, 0x4F);
  win.PrintAt(14, 1, 0x4F, help);
  int index = 0;
  do {
    index = win.PickFromList(6, 14, 16, 66, window::kBoxNone, 0x4F, 0x47, 0x74, t.pick_list.data(),
                             index, nullptr);
    if (index != -1 && index < t.count) action(run, index);
  } while (index != -1);
  win.CloseWindow();
}

void ModifyNicknameScreen(Aliased& run) {
  NicknameListScreen(run, "Esc=Cancel  Enter=Modify", ModifyNickname);
}

void DeleteNicknameScreen(Aliased& run) {
  NicknameListScreen(run, "Esc=Cancel  Enter=Delete", DeleteNickname);
}

void SaveAddressBook(Aliased& run) {
  auto& t = run.table;
  SaveDirectory(
      run, t.count,
      [&t](int i) {
        const NicknameEntry& e = t.entries[i];
        return DirectoryRecord::Nickname(e.name, e.comment, e.address);
      },
      nullptr);
}

void MainMenu(Aliased& run) {
  window::Kit& win = run.pc.win();
  win.OpenWindow(5, 10, 17, 70, window::kBoxSingle, 0x71, 0x71);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x71, "ALIASED v1.22");
  win.PrintCentered(1, 0x71, kNotice);
  win.DrawHorizontalLine(2, 0, 60, window::kBoxSingle, 0x71);
  win.PrintCentered(3, 0x79, "Dovrant!/MHS Nicknames");
  win.DrawHorizontalLine(9, 0, 60, window::kBoxSingle, 0x71);
  win.PrintAt(10, 1, 0x71, "Esc=Exit  Enter=Select Function");

  if (!mhs::NamesEqual(run.base_name, "NETDIR")) EditBookDescription(run);

  static const char* const kItems[] = {"Add a Nickname", "Modify Nicknames", "Delete Nicknames",
                                       nullptr};
  int choice = 0;
  for (;;) {
    choice = win.PickFromList(11, 30, 13, 50, window::kBoxNone, 0x71, 0x71, 0x1F, kItems, choice,
                              nullptr);
    if (choice == 0) {
      AddNickname(run);
    } else if (choice == 1) {
      ModifyNicknameScreen(run);
    } else if (choice == 2) {
      DeleteNicknameScreen(run);
    } else if (choice == -1) {
      if (!run.modified) return;
      int answer = AskSaveChanges(run);
      if (answer == 'Y') {
        SaveAddressBook(run);
        return;
      }
      if (answer == 'N') return;
      choice = 0;  // Esc: back to the menu, on its first item
    }
  }
}

}  // namespace
}  // namespace editors

int NicknameEditorMain(Pc& pc, int argc, char** argv) {
  using namespace editors;
  auto run = std::make_unique<Aliased>(pc);
  LocateDirectoryFile(*run, argc, argv);

  u16 code =
      pc.dos.Open(run->book_path.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &run->book);
  if (code == dos::kErrFileNotFound) {
    // The work files first: a run that cannot have them makes no book, and
    // asks no question it cannot act on.
    CreateWorkFiles(*run);
    CreateBook(*run);
  } else if (code != 0) {
    pc.dos.ErrPrintf("Error %d (%Xh) opening file %s.\n", code, code, run->book_path.c_str());
    return 255;
  } else {
    run->book_open = true;
    CheckAccess(*run);
    CreateWorkFiles(*run);
  }
  LoadDirectory(*run, [&run](const DirectoryRecord& r) { return TakeRecord(*run, r); });

  EnsureVideo(*run);
  pc.win().HideCursor();
  MainMenu(*run);
  EndRun(*run);
}
