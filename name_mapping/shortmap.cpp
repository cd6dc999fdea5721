#include "shortmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "directory_record.h"
#include "dos/ascii.h"
#include "dos/fields.h"
#include "mhs_location.h"
#include "mhs_name_map.h"
#include "netware/shell.h"
#include "pc.h"
#include "supervisor_check.h"

namespace name_mapping {

namespace {

constexpr int kFatal = 255;
// The mail directory field holds 105 characters.
constexpr std::size_t kMailDirMax = 105;
constexpr std::size_t kHostKindOffset = 117;
constexpr u8 kDriveA = 0;

// Everything one run of SHORTMAP keeps.
struct ShortmapRun {
  explicit ShortmapRun(Pc& machine) : pc(machine), dos(machine.dos), net(machine.net()) {}
  Pc& pc;
  dos::Dos& dos;
  netware::Shell& net;
  u16 saved_connection = 0;
  bool drive_mapped = false;
  // Set from the point where the index is due to be rebuilt until it is.
  bool rebuild_due = false;
  std::string mail_dir;
  std::string netdir;
  ShortmapUserTable users;
  int users_seen = 0;
};

// Ends the run: drive A: is given back when this run mapped it, and the
// connection preferred at start is preferred again. An end before the
// rebuild still rebuilds the index from the users' properties, as every run
// past the supervisor test does. A run that cannot give drive A: back does
// not end as a success.
[[noreturn]] void Exit(ShortmapRun& run, int code) {
  if (run.rebuild_due) {
    run.rebuild_due = false;
    IndexFill fill;
    if (RebuildMhsNameIndex(run.net, &fill) == netware::kOk) ReportIndexFill(run.dos, fill);
  }
  if (run.drive_mapped) {
    run.drive_mapped = false;
    u8 unmapped = run.net.MapDrive(0, 0, "", netware::kDriveDelete, 0, "A");
    if (unmapped != netware::kOk && code == 0) {
      run.dos.Printf("Error %d (%Xh) from MapDrive.\n\a", unmapped, unmapped);
      code = kFatal;
    }
  }
  mhs::ExitRestoringConnection(run.net, run.saved_connection, code);
}

bool SetExtendedLockMode(netware::Shell& net) {
  net.LockModeCall(1);
  return net.LockModeCall(2) == 1;
}

// Opens NETDIR.TAB, reads its host record and makes the server of the MHS
// files the preferred connection; the kind letter of the host record.
u8 ReadHostKind(ShortmapRun& run) {
  const char* mv = run.dos.GetEnv("MV");
  if (mv == nullptr) {
    run.dos.Printf("Cannot Locate MHS, Please set MV environmental variable.\n");
    Exit(run, kFatal);
  }
  run.mail_dir = dos::UpperAscii(mv);
  mhs::NormalizeMhsPath(run.mail_dir);
  run.mail_dir += "MHS\\MAIL\\";
  run.netdir = run.mail_dir + "PUBLIC\\NETDIR.TAB";
  dos::u16 handle = 0;
  // A mail directory longer than its field names nothing that can be reached.
  dos::u16 err =
      run.mail_dir.size() > kMailDirMax
          ? dos::kErrPathNotFound
          : run.dos.Open(run.netdir.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle);
  if (err != dos::kOk) {
    run.dos.Printf("DOS Error %d (%Xh) accessing %s.\n", err, err, run.netdir.c_str());
    if (err == dos::kErrFileNotFound) run.dos.Printf("FILE NOT FOUND!\n");
    Exit(run, kFatal);
  }
  u8 host_record[mhs::kRecordSize] = {};
  dos::u16 got = 0;
  run.dos.Read(handle, host_record, sizeof host_record, &got);
  run.net.SetPreferredConnectionID(mhs::HandleConnection(run.dos, handle));
  run.dos.Close(handle);
  run.net.SetPreferredConnectionID(mhs::ConnectionForPath(run.net, run.mail_dir));
  return got > kHostKindOffset ? host_record[kHostKindOffset] : 0;
}

// Drive A: at MHS\MAIL\USERS\ on the server of the MHS files.
void MapUsersDrive(ShortmapRun& run, const char* volume_path) {
  char server[48] = {}, volume[17] = {}, directories[256] = {};
  run.net.NwSplitPath(volume_path, server, volume, directories);
  std::string users_path = std::string(volume) + ":" + directories + "USERS\\";
  // The volume path names the default server; should it have no connection
  // ID, connection 0 reaches that same server.
  u16 connection = 0;
  if (run.net.GetConnectionID(server, &connection) != netware::kOk) connection = 0;
  u8 code = run.net.MapDrive(connection, 0xFF, users_path.c_str(), netware::kDriveAdd, 0, "A");
  if (code != netware::kOk) {
    run.dos.Printf("Error %d (%Xh) from MapDrive.\n\a", code, code);
    Exit(run, kFatal);
  }
  run.drive_mapped = true;
}

// The first user among the first five trustees of the subdirectory.
bool FirstUserTrustee(ShortmapRun& run, const char* directory, std::string* login) {
  u16 sequence = 0;
  u32 ids[5] = {};
  u8 rights[5] = {};
  if (run.net.ScanDirectoryForTrustees(run.net.GetDirectoryHandle(kDriveA), directory, &sequence,
                                       ids, rights) != netware::kOk) {
    return false;
  }
  for (u32 id : ids) {
    char name[48] = {};
    u16 type = 0;
    if (run.net.GetBinderyObjectName(id, name, &type) != netware::kOk) return false;
    if (type == netware::kTypeUser) {
      *login = dos::FieldText(name, sizeof name);
      return true;
    }
  }
  return false;
}

void MapFromDirectories(ShortmapRun& run) {
  run.dos.Printf("Scanning subdirectories under MHS\\MAIL\\USERS...\n");
  u16 sequence = 0;
  for (;;) {
    char directory[16] = {};
    if (run.net.ScanDirectoryInformation(run.net.GetDirectoryHandle(kDriveA), "*", &sequence,
                                         directory, nullptr, nullptr) != netware::kOk) {
      break;
    }
    directory[15] = '\0';
    std::string login;
    if (!FirstUserTrustee(run, directory, &login)) continue;
    run.dos.Printf("Directory: %s, User: %s ", directory, login.c_str());
    if (dos::EqualNoCase(directory, login)) {
      if (DeleteUserMhsName(run.net, login) == netware::kOk) {
        run.dos.Printf("- Alternate name mapping deleted.\n");
      } else {
        run.dos.Printf("\n");
      }
      continue;
    }
    MapWriteResult result = WriteUserMhsName(run.net, login, directory);
    if (!result.ok()) {
      ReportWriteFailure(run.dos, result);
      Exit(run, kFatal);
    }
    run.dos.Printf("- Alternate name mapping updated.\n");
  }
}

void CreateMailDirectories(ShortmapRun& run) {
  run.dos.MkDir("SYS:MAIL");
  for (int i = 0; i < run.users.count; ++i) {
    const char* login = run.users.name(i);
    u32 id = 0;
    if (run.net.GetBinderyObjectID(login, netware::kTypeUser, &id) != netware::kOk) continue;
    char path[32];
    std::snprintf(path, sizeof path, "SYS:MAIL\\%lX", static_cast<unsigned long>(id));
    if (run.dos.MkDir(path) == dos::kOk) run.dos.Printf("Mailbox created for User %s.\n", login);
  }
}

[[noreturn]] void Run(ShortmapRun& run) {
  dos::Dos& dos = run.dos;
  dos.Printf("\nSHORTMAP v1.01\n");
  dos.Printf("Dovrant! SMF71 Name Mapping Utility\n");
  dos.Printf("Maps NetWare User Names to SMF71 Short Names\n");
  dos.Printf("\n");
  if (!SetExtendedLockMode(run.net)) {
    dos.Printf("\n\n\aThis program requires Novell NetWare!\n");
    EndProgram(kFatal);
  }
  run.saved_connection = run.net.GetPreferredConnectionID();
  // An interrupt ends the run as a fatal error does.
  dos.SetBreakRoutine([&run] { Exit(run, kFatal); });

  if (ReadHostKind(run) != mhs::NetDirHostRecord::kKindGateway) {
    dos.Printf("\n\aThis program is designed for use with SMF71 ONLY!\a\n");
    Exit(run, kFatal);
  }
  // On the standard output, without bells.
  if (!mhs::CheckSupervisor(run.pc, mhs::SupervisorCheck{})) Exit(run, kFatal);
  char volume_path[256] = {};
  run.net.NwVolumePath(run.mail_dir.c_str(), volume_path);

  // The index is rebuilt below in one step with its reset, so that it is
  // never empty, also not while the directories are scanned.
  run.rebuild_due = true;
  MapUsersDrive(run, volume_path);
  MapFromDirectories(run);

  dos.ErrPrintf("%45s\r", "");
  dos.ErrPrintf("Sorting Users...\r");
  {
    // An interrupt waits until the index is rebuilt.
    dos::Dos::CriticalStep critical(dos);
    run.rebuild_due = false;
    IndexFill fill;
    u8 code = RebuildMhsNameIndex(run.net, &fill);
    if (code != netware::kOk) {
      PrintIndexCreationFailure(dos, code);
      Exit(run, kFatal);
    }
    ReportIndexFill(dos, fill, [&run](const std::string& login) {
      run.users.Add(login.c_str());
      ++run.users_seen;
      run.dos.ErrPrintf("Sorting Users...%d\r", run.users_seen);
    });
  }
  run.users.Sort();
  dos.ErrPrintf("%45s\r", "");
  if (run.users.left_out != 0) {
    dos.Printf("Too many users: %d beyond the first %d found get no mailbox check.\n",
               run.users.left_out, ShortmapUserTable::kSlots);
  }
  dos.ErrPrintf("Verifying Mailboxes...\r");
  CreateMailDirectories(run);
  dos.ErrPrintf("%28s\r", "");
  Exit(run, 0);
}

}  // namespace

int ShortNameMappingMain(Pc& pc, int, char**) {
  // The user table is large; it lives on the heap for the length of the run.
  auto run = std::make_unique<ShortmapRun>(pc);
  Run(*run);
}

}  // namespace name_mapping
