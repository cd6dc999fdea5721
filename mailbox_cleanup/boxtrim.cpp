#include "boxtrim.h"

#include <cstring>
#include <memory>
#include <vector>

#include "directory_record.h"
#include "dos/ascii.h"
#include "mailbox_paths.h"
#include "mhs_location.h"
#include "netware/shell.h"
#include "pc.h"
#include "supervisor_check.h"

namespace mailbox_cleanup {

namespace {

constexpr int kFatal = 255;

const char kUnreadableText[] = "Index file in use or unreadable, mailbox skipped.\n";
const char kBadNameText[] = "Not a mailbox name, skipped.\n";

}  // namespace

MailboxResult CleanMailbox(BoxtrimRun& run, const std::string& mailbox) {
  dos::Dos& dos = run.pc.dos;
  MailboxCandidateTable& candidates = run.candidates;
  run.deleted = 0;

  // Every file without an extension may go.
  candidates.Clear();
  dos::FindData found;
  std::string pattern = mailbox + "*.";
  for (dos::u16 err = dos.FindFirst(pattern.c_str(), 0, &found); err == dos::kOk;
       err = dos.FindNext(&found)) {
    candidates.Add(found.name);
    if (candidates.full()) {
      dos.Printf("Mailbox too large!\a\n");
      return MailboxResult::kTooLarge;
    }
  }

  // The login script and the NET files always stay.
  for (int i = 0; i < candidates.count(); ++i) {
    const char* name = candidates.slot(i);
    if (dos::EqualNoCase(name, "LOGIN") || std::strncmp(name, "NET", 3) == 0) candidates.MarkSlot(i);
  }

  // Every index file, and every part list it names, is read before
  // anything changes: one that exists but cannot be read leaves the
  // mailbox as it is. An index file to be cut stays open deny-write from
  // its read to its cut, so that no other station can write it between.
  std::vector<std::string> paths = {mailbox + "MAIL.DAT", mailbox + "MAIL.LOG"};
  std::string folders = mailbox + "*.FLD";
  for (dos::u16 err = dos.FindFirst(folders.c_str(), 0, &found); err == dos::kOk;
       err = dos.FindNext(&found)) {
    paths.push_back(mailbox + found.name);
  }
  HeldIndexFiles held(dos);
  for (const std::string& path : paths) {
    if (ScanMailboxIndex(dos, path, candidates, run.parts, held) == IndexScan::kUnreadable) {
      held.Release();
      dos.Printf("%s", kUnreadableText);
      return MailboxResult::kUnreadable;
    }
  }
  bool cut = false;
  {
    dos::Dos::CriticalStep critical(dos);  // an interrupt waits for the cuts
    cut = held.CutAll();
  }
  // An index file that could not be cut still holds records behind its
  // valid ones: the files they name must not go.
  if (!cut) {
    dos.Printf("%s", kUnreadableText);
    return MailboxResult::kUnreadable;
  }

  dos.Delete((mailbox + "DELETED.DAT").c_str());

  for (int i = 0; i < candidates.count(); ++i) {
    if (candidates.marked(i)) continue;
    std::string path = mailbox + candidates.slot(i);
    dos::FindData file;
    if (dos.FindFirst(path.c_str(), 0, &file) != dos::kOk) continue;
    if (file.date == run.today) continue;
    if (dos.Delete(path.c_str()) == dos::kOk) ++run.deleted;
  }
  return MailboxResult::kCleaned;
}

void PrintMailboxResult(BoxtrimRun& run) {
  if (run.deleted != 0) {
    run.pc.dos.Printf("%d files deleted.\n", run.deleted);
  } else {
    run.pc.dos.Printf("OK!\n");
  }
}

namespace {

// Ends the run; a station with the shell gets back the connection that
// was preferred when BOXTRIM started.
[[noreturn]] void ExitRestoringConnection(BoxtrimRun& run, int code) {
  if (run.shell) mhs::ExitRestoringConnection(run.pc.net(), run.saved_connection, code);
  EndProgram(code);
}

// The shell's connection-number call with CX cleared first: the shell
// answers in CX, DOS without a shell leaves it 0.
bool NetWareShellPresent(Pc& pc) {
  bios::Regs regs;
  regs.ax = 0xDC00;
  regs.cx = 0;
  pc.net().ConnectionNumberCall(regs);
  return regs.cx != 0;
}

void SayLeftOut(BoxtrimRun& run) {
  if (run.users.left_out == 0) return;
  run.pc.dos.Printf("Too many users: %d beyond the first %d found are not processed.\n",
                    run.users.left_out, CleanupUserTable::kSlots);
}

void PrintUserLine(BoxtrimRun& run, const char* user) {
  run.pc.dos.Printf("Processing User %-20s", user);
}

// Prints the user's line; false (with a text of its own) for a name that
// would not stand for one directory below the mailbox root of passes 2
// and 3.
bool StartMhsUser(BoxtrimRun& run, const char* user) {
  PrintUserLine(run, user);
  if (NamesMailbox(user)) return true;
  run.pc.dos.Printf("%s", kBadNameText);
  return false;
}

// Every file of the user's mail directory comes to belong to the user,
// keeping its attributes and dates.
void FixMailboxOwners(BoxtrimRun& run) {
  netware::Shell& net = run.pc.net();
  std::string files = NetWareMailFiles(run.object_id);
  std::int32_t sequence = -1;
  netware::FileInformation info;
  while (net.ScanFileInformation(0, files.c_str(), 6, &sequence, &info) == netware::kOk) {
    netware::FileInformation changed = info;
    changed.owner_id = run.object_id;
    std::string file = NetWareMailFile(run.object_id, info.name);
    net.SetFileInformation(0, file.c_str(), 6, changed);
  }
}

void Pass1(BoxtrimRun& run) {
  dos::Dos& dos = run.pc.dos;
  netware::Shell& net = run.pc.net();
  dos.Printf("Pass 1 -- Processing NetWare Mail Directories\n");
  dos.ErrPrintf("Sorting Users...\r");
  run.users.Clear();
  netware::u32 last_id = 0xFFFFFFFF;
  char name[48];
  while (net.ScanBinderyObject("*", netware::kTypeUser, &last_id, name, nullptr, nullptr, nullptr,
                               nullptr) == netware::kOk) {
    name[47] = 0;
    run.users.Add(name);
    if (run.users.left_out == 0) dos.ErrPrintf("Sorting Users...%d\r", run.users.count);
  }
  run.users.Sort();
  SayLeftOut(run);
  for (int i = 0; i < run.users.count; ++i) {
    const char* user = run.users.name(i);
    // The mailbox is named by the object ID: any user name will do.
    PrintUserLine(run, user);
    if (net.GetBinderyObjectID(user, netware::kTypeUser, &run.object_id) != netware::kOk) continue;
    if (CleanMailbox(run, NetWareMailbox(run.server, run.object_id)) != MailboxResult::kCleaned) {
      continue;
    }
    FixMailboxOwners(run);
    PrintMailboxResult(run);
  }
}

std::string LocateMailDirectoryOrEnd(BoxtrimRun& run) {
  std::optional<std::string> mail_dir = LocateMailDirectory(run.pc.dos);
  if (!mail_dir) {
    run.pc.dos.Printf("Cannot Locate MHS, Please set MV environmental variable.\n");
    ExitRestoringConnection(run, kFatal);
  }
  return *mail_dir;
}

// The user records of NETDIR.TAB into the user table, sorted.
void LoadMhsUsers(BoxtrimRun& run, const std::string& mail_dir) {
  dos::Dos& dos = run.pc.dos;
  std::string path = NetDirPath(mail_dir);
  dos::u16 handle = 0;
  if (dos.Open(path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle) != dos::kOk) {
    dos.Printf("Error opening MHS file:  %s\n", path.c_str());
    ExitRestoringConnection(run, kFatal);
  }
  dos.ErrPrintf("Sorting Users...\r");
  run.users.Clear();
  for (;;) {
    std::uint8_t buffer[mhs::kRecordSize];
    dos::u16 got = 0;
    if (dos.Read(handle, buffer, sizeof buffer, &got) != dos::kOk || got == 0) break;
    // A short last record still counts.
    mhs::DirectoryRecord record = mhs::DirectoryRecord::FromBytes(buffer, got);
    if (record.type() != mhs::kTypeUser) continue;
    run.users.Add(record.name());
    if (run.users.left_out == 0) dos.ErrPrintf("Sorting Users...%d\r", run.users.count);
  }
  dos.Close(handle);
  run.users.Sort();
  SayLeftOut(run);
}

void Pass2(BoxtrimRun& run) {
  run.pc.dos.Printf("\nPass 2 -- Processing MHS DVMBOX Directories\n");
  std::string mail_dir = LocateMailDirectoryOrEnd(run);
  LoadMhsUsers(run, mail_dir);
  for (int i = 0; i < run.users.count; ++i) {
    const char* user = run.users.name(i);
    if (!StartMhsUser(run, user)) continue;
    if (CleanMailbox(run, MhsMailbox(mail_dir, user)) == MailboxResult::kCleaned) {
      PrintMailboxResult(run);
    }
  }
}

void Pass3(BoxtrimRun& run) {
  std::optional<std::string> mail_dir = LocateMailDirectory(run.pc.dos);
  if (!mail_dir) return;  // pass 2 has ended the run already
  std::optional<std::string> root = Pass3Root(run.pc.dos, *mail_dir);
  if (!root) return;
  run.pc.dos.Printf("\nPass 3 -- Processing DVMBOX=%s setting\n", root->c_str());
  LoadMhsUsers(run, LocateMailDirectoryOrEnd(run));
  for (int i = 0; i < run.users.count; ++i) {
    const char* user = run.users.name(i);
    if (!StartMhsUser(run, user)) continue;
    if (CleanMailbox(run, Pass3Mailbox(*root, user)) == MailboxResult::kCleaned) {
      PrintMailboxResult(run);
    }
  }
}

void Run(BoxtrimRun& run, int argc, char** argv) {
  dos::Dos& dos = run.pc.dos;
  dos.ErrPrintf("\nBOXTRIM v1.20\n");
  dos.ErrPrintf("Dovrant! Mailbox Cleanup Utility\n");
  dos.ErrPrintf("\n");

  run.shell = NetWareShellPresent(run.pc);
  if (run.shell) {
    netware::Shell& net = run.pc.net();
    run.saved_connection = net.GetPreferredConnectionID();
    // An interrupt ends the run as a fatal error does.
    dos.SetBreakRoutine([&run] { ExitRestoringConnection(run, kFatal); });
    if (argc > 1) {
      netware::u16 id = 0;
      if (net.GetConnectionID(argv[1], &id) != netware::kOk) {
        dos.ErrPrintf("No connection to server %s.\n", argv[1]);
        ExitRestoringConnection(run, kFatal);
      }
      net.SetPreferredConnectionID(id);
    }
    char server[48] = {};
    net.GetFileServerName(0, server);
    server[47] = 0;
    run.server = server;
    // On the standard output, the bell at the end of the refusal.
    if (!mhs::CheckSupervisor(run.pc, mhs::SupervisorCheck{.bell_last = true}))
      ExitRestoringConnection(run, kFatal);
  }

  run.today = dos.Today();
  if (run.shell) Pass1(run);
  Pass2(run);
  Pass3(run);
  dos.ErrPrintf("\nProcess Complete!\n");
  ExitRestoringConnection(run, 0);
}

}  // namespace

int MailboxCleanupMain(Pc& pc, int argc, char** argv) {
  // The tables are large; they live on the heap for the length of the run.
  auto run = std::make_unique<BoxtrimRun>(pc);
  Run(*run, argc, argv);
  return 0;
}

}  // namespace mailbox_cleanup
