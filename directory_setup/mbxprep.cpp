#include "mbxprep.h"

#include <cstdio>

#include "netware/shell.h"
#include "pc.h"
#include "supervisor_check.h"

namespace directory_setup {

namespace {

constexpr int kFatal = 255;

void PrepareMailbox(MailSetupRun& run, const char* user) {
  dos::Dos& dos = run.pc.dos;
  netware::Shell& net = run.pc.net();
  netware::u32 id = 0;
  if (net.GetBinderyObjectID(user, netware::kTypeUser, &id) != netware::kOk) return;

  char unc[128];
  std::snprintf(unc, sizeof unc, "\\\\%s\\SYS\\MAIL\\%lX", run.server,
                static_cast<unsigned long>(id));
  if (dos.MkDir(unc) == dos::kOk) dos.Printf("Mailbox created for User %s.\n", user);

  char volume_path[32];
  std::snprintf(volume_path, sizeof volume_path, "SYS:MAIL\\%lX", static_cast<unsigned long>(id));
  // A failed call is named, as every NetWare failure is, and the run goes
  // on with the next step and user; it then ends without saying verified.
  auto failed = [&](netware::u8 code, const char* call) {
    if (code == netware::kOk) return false;
    dos.Printf("NetWare Error %d (%Xh) from %s.\n", code, code, call);
    run.rights_failed = true;
    return true;
  };
  failed(net.AddTrusteeToDirectory(0, volume_path, id, kMailboxRights), "AddTrusteeToDirectory");
  netware::u32 sequence = 0xFFFFFFFF;
  netware::DirEntryInfo entry;
  // Without the entry there is nothing to write the mask into.
  if (failed(net.ScanDirEntryInfo(0, 0, volume_path, 0x06, &sequence, &entry), "ScanDirEntryInfo")) return;
  entry.inherited_rights_mask = kMailboxMask;
  failed(net.SetDirEntryInfo(0, 0, 0x06, sequence, netware::kChangeInheritedRightsMask, entry),
         "SetDirEntryInfo");
}

void Run(MailSetupRun& run) {
  dos::Dos& dos = run.pc.dos;
  netware::Shell& net = run.pc.net();
  dos.ErrPrintf("\nMBXPREP v1.15\n");
  dos.ErrPrintf("Dovrant! Mailbox Setup and Verification Utility\n");
  dos.ErrPrintf("\n");

  net.GetFileServerName(0, run.server);
  run.server[47] = '\0';
  // On the standard output, without bells.
  if (!mhs::CheckSupervisor(run.pc, mhs::SupervisorCheck{})) EndProgram(kFatal);

  dos.ErrPrintf("Sorting Users...\r");
  netware::u32 last_id = 0xFFFFFFFF;
  char name[48] = {};
  while (net.ScanBinderyObject("*", netware::kTypeUser, &last_id, name, nullptr, nullptr, nullptr,
                               nullptr) == netware::kOk) {
    name[47] = '\0';
    run.users.Add(name);
    if (run.users.left_out == 0) dos.ErrPrintf("Sorting Users...%d\r", run.users.count);
  }
  run.users.Sort();
  if (run.users.left_out != 0) {
    dos.Printf("Too many users: %d beyond the first %d found are not processed.\n",
               run.users.left_out, MailUserTable::kSlots);
  }

  dos.ErrPrintf("Verifying Mailboxes...\r");
  char root[64];
  std::snprintf(root, sizeof root, "\\\\%s\\SYS\\MAIL", run.server);
  if (dos.MkDir(root) == dos::kOk) dos.Printf("SYS:MAIL Directory Created.      \n");

  netware::u8 info[68] = {};
  netware::u8 code = net.GetServerInformation(sizeof info, info);
  if (code != netware::kOk) {
    dos.Printf("Error %d (%xh) from GetServerInformation.\n", code, code);
    EndProgram(kFatal);
  }

  for (int i = 0; i < run.users.count; ++i) PrepareMailbox(run, run.users.name(i));

  // Users that did not fit have no mail directory yet, and rights that
  // could not be written are not in place: not a verified run.
  if (run.users.left_out != 0 || run.rights_failed) EndProgram(kFatal);
  dos.Printf("Dovrant! directory structure and rights verified.\n");
}

}  // namespace

int MailDirectorySetupMain(Pc& pc, int /*argc*/, char** /*argv*/) {
  // The user table is large: it lives on the heap for the length of the run.
  auto run = std::make_unique<MailSetupRun>(pc);
  Run(*run);
  return 0;
}

}  // namespace directory_setup
