// USERROLL: edits the MHS user records of a directory file on a full
// screen and creates each user's MHS directories when it saves.
#include "user_editor.h"

#include <cstdio>
#include <memory>

#include "dos/dos.h"
#include "editor_core.h"
#include "pc.h"
#include "window/kit.h"

namespace editors {

using mhs::DirectoryRecord;

namespace {

// Sizes include the closing NUL: 8 characters of name and 24 of full name. These three fields are
// all that is kept of a loaded user record.
struct UserEntry {
  char name[9];
  char full_name[25];
  char password[11];  // the record's 10; the form enters at most 9
};

struct UserRoll : EditorRun {
  explicit UserRoll(Pc& pc) : EditorRun(pc, mhs::kUserEditor, "USERROLL") {}

  EntryTable<UserEntry> table;
  // Zero means that the list was ended by a real Enter or by Esc, not by Ins or Del.
  u16 last_hot_key = 0;
  // Raised by any loaded record with a foreign application and not lowered again during the run.
  bool warning = false;

  // The form's buffers, shared by Add and Modify.
  char form_name[9] = {};
  char form_full_name[25] = {};
  char form_password[10] = {};
};

// The name is padded to eight places so that the dashes line up: A becomes "A", seven blanks, then
// " - " and the full name. The longest text is 8 + 3 + 24 = 35 characters.
std::string ListText(const UserEntry& e) {
  char text[96];
  std::snprintf(text, sizeof text, "%-8s - %s", e.name, e.full_name);
  return text;
}

bool TakeRecord(UserRoll& run, const DirectoryRecord& record) {
  // Tested first, so a record that does not fit neither changes the table nor raises the warning.
  if (run.table.Full()) return false;
  UserEntry e{};
  CopyText(e.name, record.name().c_str());
  CopyText(e.full_name, record.full_name().c_str());
  CopyText(e.password, record.password().c_str());
  run.table.Append(e, ListText(e));
  if (record.HasForeignApplication()) run.warning = true;
  return true;
}

// The WARNING box: true to go on to the list.
bool ConfirmWarning(UserRoll& run) {
  window::Kit& win = run.pc.win();
  win.OpenWindow(10, 10, 15, 70, window::kBoxSingle, 0x4F, 0x4F);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x4F, "WARNING:");
  win.PrintCentered(1, 0x4F, "This procedure assumes that all MHS users");
  win.PrintCentered(2, 0x4F, "will be Dovrant! users.");
  win.PrintCentered(3, 0x4F, "Continue? (Y/N)");
  win.SetWindowCursor(3, 57);
  int answer = win.WaitKeyFromSet("YyNn", 'Y');
  win.CloseWindow();
  // Esc comes back as something other than 'Y' and so counts as No.
  return answer == 'Y';
}

// For Add: a name already in the table is refused with a pointer to Modify, and a nickname or
// other-name record of the same name conflicts too.
int CheckNewUserName(UserRoll& run, char* text) {
  NameCheck check;
  check.table_has = [&run](const char* name) { return run.table.HasName(name); };
  check.table_message = "Name %s already defined.  Please Use Modify Function Instead!";
  check.conflicting[0] = mhs::kTypeNickname;
  check.conflicting[1] = mhs::kTypeOtherName;
  check.directory = true;
  return CheckName(run, text, check);
}

// For Modify: the table is not searched, because an entry whose name is left unchanged would be
// found there as its own duplicate.
int CheckUserName(UserRoll& run, char* text) {
  NameCheck check;
  check.conflicting[0] = mhs::kTypeNickname;
  check.conflicting[1] = mhs::kTypeOtherName;
  check.directory = true;
  return CheckName(run, text, check);
}

// Runs the form over the buffers; on acceptance the trimmed buffers go to
// accepted, before the window closes.
void RunUserForm(UserRoll& run, bool add, const std::function<void()>& accepted) {
  window::Kit& win = run.pc.win();
  win.OpenWindow(6, 4, 14, 76, window::kBoxSingle, 0x1F, 0x1F);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x1F, "Dovrant!/MHS Defined Users:");
  win.DrawHorizontalLine(1, 0, 72, window::kBoxSingle, 0x1F);
  win.PrintAt(2, 2, 0x1F, "User Name:");
  win.PrintAt(3, 2, 0x1F, "Full Name:");
  win.PrintAt(4, 3, 0x1F, "Password:");
  win.DrawHorizontalLine(5, 0, 72, window::kBoxSingle, 0x1F);
  win.PrintAt(6, 1, 0x1F, "Esc=Cancel   Ctrl-Enter=Accept");
  // If the form cannot begin, the window is closed and accepted is not called, so the caller sees
  // the same result as after a cancel.
  if (win.BeginForm(0x17, 0x71) != 0) {
    win.CloseWindow();
    return;
  }
  UserRoll* r = &run;
  if (add)
    win.DefineField(
        2, 14, run.form_name, "????????", 'U', 1, [r](char* t) { return CheckNewUserName(*r, t); },
        0);
  else
    win.DefineField(
        2, 14, run.form_name, "????????", 'U', 1, [r](char* t) { return CheckUserName(*r, t); }, 0);
  // Each picture is one place shorter than its buffer, which leaves room for the NUL: 8 for 9
  // bytes, 24 for 25 and 9 for 10. Change them together.
  win.DefineField(
      3, 14, run.form_full_name, "????????????????????????", 0, 1,
      [r](char* t) { return RequireField(*r, t); }, 0);
  win.DefineField(
      4, 14, run.form_password, "?????????", 0, 1, [r](char* t) { return RequireField(*r, t); }, 0);
  // The call names no field, so it has to stay right after the definition of the password field.
  win.SetFieldMask('*');
  // Only a result of 0 is an acceptance. After a cancel the buffers may hold edited text, but the
  // table and the modified flag are untouched.
  if (win.ReadForm() == 0) {
    TrimTrailingBlanks(run.form_name);
    TrimTrailingBlanks(run.form_full_name);
    TrimTrailingBlanks(run.form_password);
    accepted();
  }
  win.CloseWindow();
}

UserEntry FormEntry(const UserRoll& run) {
  UserEntry e{};
  CopyText(e.name, run.form_name);
  CopyText(e.full_name, run.form_full_name);
  CopyText(e.password, run.form_password);
  return e;
}

void AddUser(UserRoll& run) {
  if (run.table.Full()) {
    run.pc.win().ShowErrorBox(kTableFullMessage);
    return;
  }
  // The buffers are shared with Modify and may still hold the last user shown; a NUL in the first
  // place empties each one.
  run.form_name[0] = run.form_full_name[0] = run.form_password[0] = 0;
  RunUserForm(run, true, [&run] {
    auto& t = run.table;
    // Taken before the insert, because it is the index of the slot that becomes used.
    int old_count = t.count;
    UserEntry e = FormEntry(run);
    t.InsertSorted(e, ListText(e));
    // Pick list pointers belong to slots, not to users, so wherever the entry is sorted in, only
    // the new last slot needs one. With 3 users before, slot 3 gets its text and slot 4 the null
    // that ends the list.
    t.pick_list[old_count] = t.list_texts[old_count].data();
    t.pick_list[t.count] = nullptr;
    run.modified = true;
  });
}

// i must be a valid entry index, which UserListScreen checks. The entry is edited as a copy in the
// form buffers and replaced only on acceptance.
void ModifyUser(UserRoll& run, int i) {
  const UserEntry& e = run.table.entries[i];
  CopyText(run.form_name, e.name);
  CopyText(run.form_full_name, e.full_name);
  CopyText(run.form_password, e.password);
  RunUserForm(run, false, [&run, i] {
    UserEntry changed = FormEntry(run);
    run.table.Replace(i, changed, ListText(changed));
    run.modified = true;
  });
}

// Only the table changes here; the modified flag makes the main routine ask about saving when the
// list is left.
void DeleteUser(UserRoll& run, int i) {
  if (!ConfirmDelete(run, "Name will be deleted: ", run.table.entries[i].name)) return;
  run.table.Delete(i);
  run.modified = true;
}

void UserListScreen(UserRoll& run) {
  window::Kit& win = run.pc.win();
  auto& t = run.table;
  t.SetUpPickList();
  win.OpenWindow(3, 13, 19, 67, window::kBoxSingle, 0x3F, 0x3F);
  win.AddWindowShadow(0x08);
  win.PrintCentered(0, 0x3F, "Dovrant!/MHS Defined Users:");
  win.DrawHorizontalLine(1, 0, 54, window::kBoxSingle, 0x3F);
  win.DrawHorizontalLine(13, 0, 54, window::kBoxSingle, 0x3F);
  win.PrintAt(14, 1, 0x3F, "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete");

  // Ins and Del end the pick list as Enter does; the recorded key tells
  // them apart. They are hot keys only while the list waits.
  auto on_ins = [&run] { run.last_hot_key = window::kKeyIns; };
  auto on_del = [&run] { run.last_hot_key = window::kKeyDel; };
  int index = 0;
  do {
    // Without this reset, an Enter after an earlier Ins or Del would be taken for that key again.
    run.last_hot_key = 0;
    win.SetHotKey(window::kKeyIns, on_ins, window::kKeyEnter);
    win.SetHotKey(window::kKeyDel, on_del, window::kKeyEnter);
    index = win.PickFromList(6, 14, 16, 66, window::kBoxNone, 0x3F, 0x3F, 0x71, t.pick_list.data(),
                             index, nullptr);
    // The hot keys are removed before a form or question opens, so that Ins and Del there do not
    // act as the list's Enter.
    win.SetHotKey(window::kKeyIns, nullptr, 0);
    win.SetHotKey(window::kKeyDel, nullptr, 0);
    // Add comes before the index test because it needs no selected entry and must also work on an
    // empty list.
    if (run.last_hot_key == window::kKeyIns) AddUser(run);
    // In a do-while loop, continue goes to the condition, so -1 leaves the loop, while an index
    // past the last entry just shows the list again.
    if (index == -1 || index >= t.count) continue;
    // After Ins neither branch runs, so adding a user does not also open the selected one.
    if (run.last_hot_key == 0)
      ModifyUser(run, index);
    else if (run.last_hot_key == window::kKeyDel)
      DeleteUser(run, index);
  } while (index != -1);
  win.CloseWindow();
}

void SaveUserDirectory(UserRoll& run) {
  dos::Dos& d = run.pc.dos;
  auto& t = run.table;
  SaveDirectory(
      run, t.count,
      [&t](int i) {
        const UserEntry& e = t.entries[i];
        // The record is built anew from the three kept fields; the entry has no application names
        // from the loaded record to pass on.
        return DirectoryRecord::User(e.name, e.full_name, e.password);
      },
      [&run, &d, &t](int i) {
        // A name loaded from the file that cannot be one directory name
        // gets no directories: it must not reach outside USERS\.
        const char* name = t.entries[i].name;
        if (!NameMakesDirectory(name)) return;
        std::string dir = run.mhs_root + "MHS\\MAIL\\USERS\\" + name;
        d.MkDir(dir.c_str());
        d.MkDir((dir + "\\PKTGATE").c_str());
        d.MkDir((dir + "\\POSTMAST").c_str());
      });
}

}  // namespace
}  // namespace editors

int UserDirectoryEditorMain(Pc& pc, int argc, char** argv) {
  using namespace editors;
  auto run = std::make_unique<UserRoll>(pc);
  LocateDirectoryFile(*run, argc, argv);

  // The book is opened before any work file is made, so a missing book ends the run with nothing
  // to clean up.
  u16 code =
      pc.dos.Open(run->book_path.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &run->book);
  if (code != 0) {
    pc.dos.ErrPrintf("Error %d (%Xh) opening file %s.\n", code, code, run->book_path.c_str());
    return 255;
  }
  run->book_open = true;
  CreateWorkFiles(*run);
  // All records are loaded before the screen is used, because the warning flag is only complete
  // after the last one.
  LoadDirectory(*run, [&run](const DirectoryRecord& r) { return TakeRecord(*run, r); });

  EnsureVideo(*run);
  pc.win().HideCursor();
  // EndRun does not return: a refused warning ends the run here and the list is not reached.
  if (run->warning && !ConfirmWarning(*run)) EndRun(*run);
  UserListScreen(*run);
  // The question is asked only if something changed; without a 'Y' the edits are dropped and the
  // book stays as it was.
  if (run->modified && AskSaveChanges(*run) == 'Y') SaveUserDirectory(*run);
  EndRun(*run);
}
