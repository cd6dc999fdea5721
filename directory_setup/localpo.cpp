#include "localpo.h"

#include <cstring>
#include <vector>

#include "dos/ascii.h"
#include "mhs_location.h"
#include "module_helpers.h"
#include "netware/shell.h"
#include "pc.h"
#include "window/kit.h"

namespace directory_setup {

namespace {

constexpr int kFatal = 255;
constexpr int kKeepHostName = 254;
constexpr int kRootLength = 70;
// The host-name line: longer lines are cut here and then refused as any
// name longer than 8 characters.
constexpr int kHostLineLength = 80;
constexpr std::size_t kHostNameLength = 8;

const char kLockText[] = "12345678901234567890";

// Ends the run; in NetWare mode the connection preferred at the start is
// preferred again.
[[noreturn]] void EndRun(LocalSetupRun& run, int code) {
  if (run.netware) mhs::ExitRestoringConnection(run.pc.net(), run.saved_connection, code);
  EndProgram(code);
}

std::string NormalizedDirectory(const std::string& path) {
  std::vector<char> buffer(path.begin(), path.end());
  buffer.resize(path.size() + 2, '\0');
  modules::NormalizeDirectoryPath(buffer.data());
  return buffer.data();
}

// A line of standard input as the DOS console gives it: typed characters
// are echoed, Backspace takes the last one back, Enter ends the line. At
// most size - 1 characters are kept; the rest of a longer line is read and
// dropped. False at the end of the input with nothing typed.
bool ReadInputLine(Pc& pc, char* buffer, int size) {
  dos::LineRules rules;
  rules.keep_controls = true;  // a control character ends the name where it stands
  std::string line;
  int result = pc.dos.ReadConsoleLine(&line, static_cast<std::size_t>(size - 1), rules);
  if (result == 0) pc.dos.PutOut("\n");
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  return result == 0 || !line.empty();
}

// Opens a file of the MHS tree for reading and writing, deny write, and
// creates it when it is missing (*created); any other failure ends the run.
dos::u16 OpenOrCreate(LocalSetupRun& run, const std::string& path, bool* created) {
  dos::Dos& dos = run.pc.dos;
  dos::u16 handle = 0;
  dos::u16 error = dos.Open(path.c_str(), dos::kOpenReadWrite | dos::kShareDenyWrite, &handle);
  if (error == dos::kOk) return handle;
  if (error == dos::kErrFileNotFound) {
    error = dos.Create(path.c_str(), 0, &handle);
    *created = error == dos::kOk;
    if (error == dos::kOk) return handle;
    dos.Printf("DOS Error %d (%Xh) creating %s.\n", error, error, path.c_str());
    EndRun(run, kFatal);
  }
  dos.Printf("DOS Error %d (%Xh) accessing %s.\n\a", error, error, path.c_str());
  if (error == dos::kErrPathNotFound) dos.Printf("INVALID PATH\n");
  EndRun(run, kFatal);
}

// Asks for the root until a drive path that can be entered (or made) is
// typed; Esc ends the run.
std::string AskRoot(LocalSetupRun& run) {
  dos::Dos& dos = run.pc.dos;
  for (;;) {
    dos.Printf("Enter directory under which to create MHS subdirectory structure.\n");
    dos.Printf("Example:  specifying C:\\ will create the C:\\MHS subdirectory.\n");
    dos.Printf(" ===> ");
    char answer[kRootLength + 1] = {};
    if (run.pc.win().ReadLine(answer, kRootLength) != 0) {
      dos.Printf("\nNo directory specified, program aborted.\n");
      EndRun(run, kFatal);
    }
    dos.Printf("\n");
    dos::UpperAsciiInPlace(answer);
    CutAtControl(answer);
    if (answer[0] == '\0' || answer[1] != ':') {
      dos.Printf("\nPath must include drive letter.\a\n");
      continue;
    }
    if (dos.ChDir(answer) != dos::kOk) {
      dos.MkDir(answer);
      if (dos.ChDir(answer) != dos::kOk) {
        dos.Printf("\nInvalid Path:  %s\a\n", answer);
        continue;
      }
    }
    // A path relative to its drive's current directory ("C:MAIL") names
    // the directory just entered only as long as that stays current: the
    // root is taken from the drive's (new) current directory instead.
    if (answer[2] != '\0' && answer[2] != '\\' && answer[2] != '/') {
      char current[64] = {};
      if (dos.GetCurDir(static_cast<dos::u8>(answer[0] - 'A' + 1), current) == dos::kOk) {
        return std::string(answer, 2) + "\\" + current;
      }
    }
    return answer;
  }
}

// The root on a NetWare server in both forms: \\SERVER\VOLUME\DIRS\ for
// the DOS calls and VOLUME:DIRS\ for the trustee calls.
void NetWareForms(LocalSetupRun& run) {
  netware::Shell& net = run.pc.net();
  if (run.root.size() > 1 && run.root[1] == '\\') {
    std::size_t server_end = run.root.find('\\', 2);
    std::string server =
        run.root.substr(2, server_end == std::string::npos ? std::string::npos : server_end - 2);
    run.kit_root = server_end == std::string::npos ? "" : run.root.substr(server_end + 1);
    std::size_t first = run.kit_root.find('\\');
    if (first != std::string::npos) run.kit_root[first] = ':';
    // The trustee calls go to the preferred server: the one the path names.
    netware::u16 connection = 0;
    if (net.GetConnectionID(server.c_str(), &connection) == netware::kOk) {
      net.SetPreferredConnectionID(connection);
    } else {
      run.grant_rights = false;
    }
    return;
  }
  char volume_path[256] = {};
  net.NwVolumePath(run.root.c_str(), volume_path);
  run.kit_root = volume_path;
  char server[48] = {};
  net.GetFileServerName(0, server);
  server[47] = '\0';
  std::string dos_form = std::string("\\\\") + server + "\\" + run.kit_root;
  for (char& c : dos_form) {
    if (c == ':') c = '\\';
  }
  run.root = dos_form;
}

void Run(LocalSetupRun& run) {
  dos::Dos& dos = run.pc.dos;
  dos.Printf("\nLOCALPO v1.14\n");
  dos.Printf("This program creates the directory structure needed by Dovrant!\n");
  dos.Printf(" to delivery mail locally without NetWare MHS installed.\n");
  dos.Printf("\n");

  if (mhs::NetWareShellPresent(run.pc.net()) != 0) {
    run.netware = true;
    run.saved_connection = run.pc.net().GetPreferredConnectionID();
  }
  // An interrupt ends the run as a fatal error does.
  dos.SetBreakRoutine([&run] { EndRun(run, kFatal); });

  if (const char* mv = dos.GetEnv("MV")) {
    std::vector<char> value(mv, mv + std::strlen(mv) + 1);
    dos::UpperAsciiInPlace(value.data());
    run.root = value.data();
  } else {
    run.root = AskRoot(run);
  }

  run.root = NormalizedDirectory(run.root);
  run.kit_root = run.root;

  if (run.netware && run.root[1] != '\\') {
    netware::Shell& net = run.pc.net();
    char server[48] = {}, volume[17] = {}, directories[256] = {};
    net.NwSplitPath(run.root.c_str(), server, volume, directories);
    if (server[0] == '\0') {
      run.netware = false;
    } else {
      run.root = NormalizedDirectory(std::string(volume) + ":" + directories);
      netware::u16 connection = 0;
      net.GetConnectionID(server, &connection);
      net.SetPreferredConnectionID(connection);
    }
  }
  if (run.netware) NetWareForms(run);

  run.root = NormalizedDirectory(run.root);
  run.kit_root = NormalizedDirectory(run.kit_root);
  CreateMhsTree(run);

  const std::string public_dir = run.root + "MHS\\MAIL\\PUBLIC\\";
  const std::string netdir_path = public_dir + "NETDIR.TAB";
  bool netdir_created = false;
  const dos::u16 netdir = OpenOrCreate(run, netdir_path, &netdir_created);
  bool lock_created = false;
  const dos::u16 lock = OpenOrCreate(run, public_dir + "MHS.LCK", &lock_created);
  dos::u16 written = 0;
  dos.Write(lock, kLockText, sizeof kLockText - 1, &written);
  dos.Close(lock);

  if (run.netware) {
    netware::Shell& net = run.pc.net();
    std::uint16_t connection = mhs::HandleConnection(dos, netdir);
    if (connection != 0) net.SetPreferredConnectionID(connection);
    net.GetFileServerName(0, run.server);
    run.server[47] = '\0';
  }

  std::uint8_t first[mhs::kRecordSize] = {};
  dos::u16 got = 0;
  if (dos.Read(netdir, first, sizeof first, &got) != dos::kOk) got = 0;
  run.record = mhs::NetDirHostRecord(mhs::DirectoryRecord::FromBytes(first, got));
  dos::u32 position = 0;
  dos.Seek(netdir, 0, dos::kSeekSet, &position);

  if (run.netware) dos.Printf("\nFile Server Name is %s\n", run.server);

  if (run.record.record().data()[mhs::kHostName.offset] != 0) {
    dos.Printf("\nMHS Host Name is %s\n\n", run.record.host_name().c_str());
    dos.Printf("Do you wish to change the MHS Host Name?  (Y/N) ");
    int key = dos.ReadKeyNoEcho();
    if (key == 0) dos.ReadKeyNoEcho();
    if (key != 'Y' && key != 'y') {
      dos.ErrPrintf("N\n");
      EndRun(run, kKeepHostName);
    }
    dos.ErrPrintf("Y\n");
  }

  char name[kHostLineLength + 1];
  for (;;) {
    dos.Printf("Enter MHS Host Name ===> ");
    bool typed = ReadInputLine(run.pc, name, sizeof name);
    dos::UpperAsciiInPlace(name);
    CutAtControl(name);
    if (name[0] == '\0') {
      dos.Printf("No host name specified!\n\a");
      // Nothing more will come: asking again would never end.
      if (!typed) EndRun(run, kFatal);
      continue;
    }
    if (std::strlen(name) > kHostNameLength) {
      dos.Printf("Host name cannot exceed 8 characters.\n\a");
      continue;
    }
    break;
  }

  run.record.SetHost(name);
  written = 0;
  dos::u16 error = dos.Write(netdir, run.record.record().data(), mhs::kRecordSize, &written);
  // A short write leaves a torn record behind: a failure as well.
  // The record is on disk, and so is the name of a file made new, before
  // the run says it is done.
  if (error == dos::kOk && written == mhs::kRecordSize) error = dos.Commit(netdir);
  if (error == dos::kOk && netdir_created) error = dos.CommitName(netdir_path.c_str());
  if (error != dos::kOk || written != mhs::kRecordSize) {
    dos.Printf("Error writing NETDIR.TAB.\n\a");
    EndRun(run, kFatal);
  }
  dos.Close(netdir);

  dos.Printf("\nPlease set the following DOS environmental variable:\n");
  dos.Printf("   SET MV=%s\n\n", run.root.c_str());
  std::string assignment = "MV=" + run.root;
  std::vector<char> text(assignment.begin(), assignment.end());
  text.push_back('\0');
  run.environment.SetParentVariable(text.data());
  EndRun(run, 0);
}

}  // namespace

LocalSetupRun::LocalSetupRun(Pc& machine) : pc(machine), environment(machine.dos) {}

void CutAtControl(char* text) {
  for (; *text; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 0x20 || c >= 0x80) {
      *text = '\0';
      return;
    }
  }
}

void GrantTrusteeRights(LocalSetupRun& run, const std::string& directory, const char* object,
                        std::uint16_t type, std::uint8_t rights) {
  netware::Shell& net = run.pc.net();
  dos::Dos& dos = run.pc.dos;
  const char* path = directory.c_str();
  bool found = false;
  netware::u16 sequence = 0;
  for (;;) {
    netware::u32 ids[5] = {};
    netware::u8 masks[5] = {};
    if (net.ScanDirectoryForTrustees(0, path, &sequence, ids, masks) != netware::kOk) break;
    for (int i = 0; i < 5 && ids[i] != 0; ++i) {
      char name[48] = {};
      netware::u16 object_type = 0;
      if (net.GetBinderyObjectName(ids[i], name, &object_type) != netware::kOk) continue;
      name[47] = '\0';
      if (!mhs::NamesEqual(name, object) || object_type != type) continue;
      found = true;
      if ((masks[i] & rights) == rights) continue;
      netware::u8 code = net.AddTrusteeToDirectory(0, path, ids[i], masks[i] | rights);
      if (code == netware::kOk) {
        dos.Printf("%s rights mask to %s has been successfully modified.\n", object, path);
      } else {
        dos.Printf("Error %d (%Xh) granting %s rights to %s.\n", code, code, object, path);
      }
    }
  }
  if (found) return;
  netware::u32 id = 0;
  if (net.GetBinderyObjectID(object, type, &id) != netware::kOk) return;
  netware::u8 code = net.AddTrusteeToDirectory(0, path, id, rights);
  if (code == netware::kOk) {
    dos.Printf("%s has been successfully added as a trustee of %s.\n", object, path);
  } else {
    dos.Printf("Error %d (%Xh) granting %s rights to %s.\n", code, code, object, path);
  }
}

void CreateMhsTree(LocalSetupRun& run) {
  dos::Dos& dos = run.pc.dos;
  const char* const kDirectories[] = {"MHS", "MHS\\MAIL", "MHS\\MAIL\\PUBLIC", "MHS\\MAIL\\USERS"};
  // EVERYONE may scan MHS and open, read, create and write in MHS\MAIL.
  struct Grant {
    const char* directory;
    std::uint8_t rights;
  };
  const Grant kGrants[] = {{"MHS", 0x40}, {"MHS\\MAIL", 0x4A}, {"MHS\\MAIL", 0x4F}, {nullptr, 0}};
  for (int i = 0; i < 4; ++i) {
    std::string directory = run.root + kDirectories[i];
    if (dos.MkDir(directory.c_str()) == dos::kOk) {
      dos.Printf("Directory Created:  %s\n", directory.c_str());
    }
    std::string flag = directory + "\\MHS.FLG";
    dos::u16 handle = 0;
    if (dos.Create(flag.c_str(), dos::kAttrReadOnly, &handle) == dos::kOk) dos.Close(handle);
    if (run.netware && run.grant_rights && kGrants[i].directory) {
      GrantTrusteeRights(run, run.kit_root + kGrants[i].directory, "EVERYONE", netware::kTypeGroup,
                         kGrants[i].rights);
    }
  }
}

int LocalMhsSetupMain(Pc& pc, int /*argc*/, char** /*argv*/) {
  LocalSetupRun run(pc);
  Run(run);
  return 0;
}

}  // namespace directory_setup
