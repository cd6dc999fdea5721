#include "namebind.h"

#include <string>

#include "dos/ascii.h"
#include "mhs_location.h"
#include "mhs_name_map.h"
#include "netware/shell.h"
#include "pc.h"
#include "supervisor_check.h"

namespace name_mapping {

namespace {

constexpr int kFatal = 255;
// The MHS root field holds 99 characters once normalised.
constexpr std::size_t kMhsRootMax = 99;
constexpr std::size_t kMhsNameMax = 8;
const char kDelete[] = "/D";

// Everything one run of NAMEBIND keeps.
struct NamebindRun {
  explicit NamebindRun(Pc& machine) : pc(machine), dos(machine.dos), net(machine.net()) {}
  Pc& pc;
  dos::Dos& dos;
  netware::Shell& net;
  u16 saved_connection = 0;
  bool names_given = false;
  std::string user;      // argument 1, upper case
  std::string mhs_name;  // argument 2, upper case; "/D" deletes
  std::string mhs_root;
  std::string netdir;
};

[[noreturn]] void Exit(NamebindRun& run, int code) {
  mhs::ExitRestoringConnection(run.net, run.saved_connection, code);
}

void OpenDirectoryAndPreferServer(NamebindRun& run) {
  const char* mv = run.dos.GetEnv("MV");
  if (mv == nullptr || *mv == '\0') {
    run.dos.ErrPrintf("Cannot Locate MHS, Please set MV environmental variable.\n");
    Exit(run, kFatal);
  }
  run.mhs_root = dos::UpperAscii(mv);
  mhs::NormalizeMhsPath(run.mhs_root);
  run.netdir = run.mhs_root + "MHS\\MAIL\\PUBLIC\\NETDIR.TAB";
  dos::u16 handle = 0;
  // A root longer than its field names no directory that can be reached.
  dos::u16 err =
      run.mhs_root.size() > kMhsRootMax
          ? dos::kErrPathNotFound
          : run.dos.Open(run.netdir.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle);
  if (err != dos::kOk) {
    run.dos.ErrPrintf("DOS Error %d (%Xh) accessing %s.\n", err, err, run.netdir.c_str());
    if (err == dos::kErrFileNotFound) run.dos.ErrPrintf("FILE NOT FOUND!\n");
    Exit(run, kFatal);
  }
  u16 connection = mhs::HandleConnection(run.dos, handle);
  if (connection != 0) run.net.SetPreferredConnectionID(connection);
  run.dos.Close(handle);
  run.net.SetPreferredConnectionID(mhs::ConnectionForPath(run.net, run.mhs_root));
}

void CheckNames(NamebindRun& run) {
  if (run.mhs_name.size() > kMhsNameMax) {
    run.dos.ErrPrintf("\aMHS User Names are restricted to 8 characters or less.\n");
    run.dos.ErrPrintf("The name %s is invalid!\n", run.mhs_name.c_str());
    Exit(run, kFatal);
  }
  if (!run.names_given) return;
  if (!UserExists(run.net, run.user)) {
    run.dos.ErrPrintf("\aInvalid NetWare User ID:  %s\n", run.user.c_str());
    Exit(run, kFatal);
  }
  if (!dos::EqualNoCase(run.mhs_name, run.user)) return;
  run.dos.ErrPrintf("\aDo you wish to delete the MHS Name Mapping for NetWare User %s?\n",
                    run.user.c_str());
  run.dos.ErrPrintf("(Y/N) ");
  int key = run.dos.ReadKeyNoEcho();
  if (key == 0) run.dos.ReadKeyNoEcho();  // the second code of an extended key
  if (key == 'Y' || key == 'y') {
    run.dos.ErrPrintf("Y\n");
    run.mhs_name = kDelete;
    return;
  }
  run.dos.ErrPrintf("N\n");
  Exit(run, kFatal);
}

void RebuildIndex(NamebindRun& run) {
  // The index is not left empty or half filled by an interrupt, nor by a
  // kill or a store that cannot take the change: reset and fill are one.
  dos::Dos::CriticalStep critical(run.dos);
  IndexFill fill;
  u8 code = RebuildMhsNameIndex(run.net, &fill);
  if (code != netware::kOk) {
    PrintIndexCreationFailure(run.dos, code);
    Exit(run, kFatal);
  }
  run.dos.ErrPrintf("Please Wait...\r");
  ReportIndexFill(run.dos, fill);
  run.dos.ErrPrintf("%29s\r", "");
}

[[noreturn]] void DeleteMapping(NamebindRun& run) {
  std::string mhs_name;
  if (ReadUserMhsName(run.net, run.user, &mhs_name) != netware::kOk) {
    run.dos.Printf("NetWare User %s is not mapped to an alternate MHS Name.\n", run.user.c_str());
    Exit(run, 0);
  }
  DeleteUserMhsName(run.net, run.user);
  // The index property goes only when it names this user: another user who
  // holds the same MHS name may own it.
  std::string owner;
  if (ReadMhsNameOwner(run.net, mhs_name, &owner) == netware::kOk &&
      dos::EqualNoCase(owner, run.user)) {
    DeleteMhsNameOwner(run.net, mhs_name);
  }
  run.dos.Printf("NetWare User %s is no longer mapped to MHS Name %s\n", run.user.c_str(),
                 mhs_name.c_str());
  run.dos.Printf("Run ENROLLER to update the MHS User Directory.\n");
  Exit(run, 0);
}

[[noreturn]] void MapUser(NamebindRun& run) {
  const std::string& user = run.user;
  const std::string& mhs_name = run.mhs_name;
  // A user who receives MHS mail under his login name holds that name.
  if (UserExists(run.net, mhs_name) &&
      ReadUserMhsName(run.net, mhs_name, nullptr) == netware::kNoSuchProperty &&
      !HasNoMhsProperty(run.net, mhs_name)) {
    run.dos.Printf("\aMHS Name %s is already in use by NetWare User %s.\n", mhs_name.c_str(),
                   mhs_name.c_str());
    Exit(run, kFatal);
  }
  std::string current;
  bool mapped = ReadUserMhsName(run.net, user, &current) == netware::kOk;
  if (mapped && !dos::EqualNoCase(current, mhs_name)) {
    run.dos.Printf("\aNetWare User %s is already mapped to MHS User Name %s.\n", user.c_str(),
                   current.c_str());
    run.dos.Printf("Use NAMEBIND %s /D to delete this mapping first.\n", user.c_str());
    Exit(run, kFatal);
  }
  std::string owner;
  if (ReadMhsNameOwner(run.net, mhs_name, &owner) == netware::kOk &&
      !dos::EqualNoCase(owner, user)) {
    run.dos.Printf("\aMHS Name %s is already in use by NetWare User %s.\n", mhs_name.c_str(),
                   owner.c_str());
    Exit(run, kFatal);
  }
  MapWriteResult result = WriteUserMhsName(run.net, user, mhs_name);
  if (!result.ok()) {
    ReportWriteFailure(run.dos, result);
    Exit(run, kFatal);
  }
  result = WriteMhsNameOwner(run.net, mhs_name, user);
  if (!result.ok()) {
    // A new mapping without its index half is taken back; a user mapped to
    // this name before keeps it.
    if (!mapped) DeleteUserMhsName(run.net, user);
    ReportWriteFailure(run.dos, result);
    Exit(run, kFatal);
  }
  run.dos.Printf("NetWare User Name %s mapped to MHS User Name %s.\n", user.c_str(),
                 mhs_name.c_str());
  run.dos.Printf("Run ENROLLER to update the MHS User Directory.\n");
  Exit(run, 0);
}

[[noreturn]] void UsageAndList(NamebindRun& run) {
  dos::Dos& dos = run.dos;
  dos.Printf("Usage:\n");
  dos.Printf(" NAMEBIND NetWare_User_Name MHS_User_Name to map a NetWare User\n");
  dos.Printf("  to a different MHS User Name.\n");
  dos.Printf(" NAMEBIND NetWare_User_Name /D to delete a previously defined\n");
  dos.Printf("  MHS Name mapping for a NetWare User.\n");
  dos.Printf("\n");
  dos.Printf("%35s ==> %-35s\r", "NetWare User Name", "MHS User Name");
  int listed = 0;
  u32 last_id = 0xFFFFFFFF;
  char name[48] = {};
  while (run.net.ScanBinderyObject("*", netware::kTypeUser, &last_id, name, nullptr, nullptr,
                                   nullptr, nullptr) == netware::kOk) {
    name[47] = '\0';
    std::string mhs_name;
    if (ReadUserMhsName(run.net, name, &mhs_name) != netware::kOk) continue;
    ++listed;
    dos.Printf("\n%35s ==> %-35s", name, mhs_name.c_str());
  }
  if (listed == 0) dos.Printf("No Mappings Defined.");
  dos.Printf("%65s\n", "");
  Exit(run, 0);
}

[[noreturn]] void Run(NamebindRun& run, int argc, char** argv) {
  run.saved_connection = run.net.GetPreferredConnectionID();
  // An interrupt ends the run as a fatal error does.
  run.dos.SetBreakRoutine([&run] { Exit(run, kFatal); });
  if (argc > 2) {
    run.names_given = true;
    run.user = dos::UpperAscii(argv[1]);
    run.mhs_name = dos::UpperAscii(argv[2]);
  }
  run.dos.ErrPrintf("\nNAMEBIND v1.03\n");
  run.dos.ErrPrintf("Dovrant!/MHS NetWare Name to MHS Name Mapping Utility\n");
  run.dos.ErrPrintf("\n");

  OpenDirectoryAndPreferServer(run);
  // On the error stream, a bell opening the call's error and the refusal.
  if (!mhs::CheckSupervisor(run.pc, mhs::SupervisorCheck{.error_stream = true, .bell_first = true}))
    Exit(run, kFatal);
  CheckNames(run);
  RebuildIndex(run);

  if (dos::EqualNoCase(run.mhs_name, kDelete)) DeleteMapping(run);
  if (!run.mhs_name.empty()) MapUser(run);
  UsageAndList(run);
}

}  // namespace

int NameMappingMain(Pc& pc, int argc, char** argv) {
  NamebindRun run(pc);
  Run(run, argc, argv);
}

}  // namespace name_mapping
