#include "netware/shell.h"

#include <cstring>

#include "pc.h"

namespace netware {

// The first cut answers every call as a station without a shell does.
struct Shell::Impl {};

Shell::Shell(Pc& pc) : pc_(pc), impl_(std::make_unique<Impl>()) {}
Shell::~Shell() = default;

bool Shell::Loaded() const { return false; }

u16 Shell::GetConnectionNumber() { return 0; }
u8 Shell::GetConnectionInformation(u16, char* name, u16* type, u32* id, u8* login_time) {
  if (name) name[0] = 0;
  if (type) *type = 0;
  if (id) *id = 0;
  if (login_time) std::memset(login_time, 0, 7);
  return kFailure;
}
u8 Shell::GetConnectionID(const char*, u16* connection_id) {
  if (connection_id) *connection_id = 0;
  return kNotAttached;
}
u16 Shell::GetPreferredConnectionID() { return 0; }
void Shell::SetPreferredConnectionID(u16) {}
u8 Shell::GetFileServerName(u16, char* name) {
  if (name) name[0] = 0;
  return kFailure;
}
u8 Shell::GetServerInformation(int, u8*) { return kFailure; }
u8 Shell::GetBinderyAccessLevel(u8* level, u32* id) {
  if (level) *level = kAccessNone;
  if (id) *id = 0xFFFFFFFF;
  return kFailure;
}
u8 Shell::ScanBinderyObject(const char*, u16, u32*, char*, u16*, u8*, u8*, u8*) {
  return kFailure;
}
u8 Shell::GetBinderyObjectID(const char*, u16, u32*) { return kFailure; }
u8 Shell::GetBinderyObjectName(u32, char*, u16*) { return kFailure; }
u8 Shell::CreateBinderyObject(const char*, u16, u8, u8) { return kFailure; }
u8 Shell::DeleteBinderyObject(const char*, u16) { return kFailure; }
u8 Shell::CreateProperty(const char*, u16, const char*, u8, u8) { return kFailure; }
u8 Shell::DeleteProperty(const char*, u16, const char*) { return kFailure; }
u8 Shell::ReadPropertyValue(const char*, u16, const char*, int, u8*, u8*, u8*) {
  return kFailure;
}
u8 Shell::WritePropertyValue(const char*, u16, const char*, int, const u8*, u8) {
  return kFailure;
}
u8 Shell::IsBinderyObjectInSet(const char*, u16, const char*, const char*, u16) {
  return kFailure;
}
u8 Shell::AddTrusteeToDirectory(u8, const char*, u32, u8) { return kFailure; }
u8 Shell::ScanDirectoryForTrustees(u8, const char*, u16*, u32*, u8*) { return kFailure; }
u8 Shell::ScanDirectoryInformation(u8, const char*, u16*, char*, u32*, u8*) { return kFailure; }
u8 Shell::GetDirectoryHandle(u8) { return 0; }
u8 Shell::MapDrive(u16, u8, const char*, u16, u16, const char*) { return kFailure; }
u8 Shell::ScanDirEntryInfo(u16, u8, const char*, u8, u32*, DirEntryInfo*) { return kFailure; }
u8 Shell::SetDirEntryInfo(u16, u8, u8, u32, u32, const DirEntryInfo&) { return kFailure; }
u8 Shell::ScanFileInformation(u8, const char*, u8, std::int32_t*, FileInformation*) {
  return kFailure;
}
u8 Shell::SetFileInformation(u8, const char*, u8, const FileInformation&) { return kFailure; }
u8 Shell::NwVolumePath(const char*, char* volume_path) {
  if (volume_path) volume_path[0] = 0;
  return kFailure;
}
u8 Shell::NwSplitPath(const char*, char* server, char* volume, char* directories) {
  if (server) server[0] = 0;
  if (volume) volume[0] = 0;
  if (directories) directories[0] = 0;
  return kFailure;
}

void Shell::ConnectionNumberCall(bios::Regs& regs) { regs.ax &= 0xFF00; }
bool Shell::DriveConnectionTable(u8*) { return false; }
bool Shell::ServerNameTable(char (*)[48]) { return false; }
void Shell::SetPreferredConnectionCall(u8) {}
u8 Shell::LockModeCall(u8) { return 0; }
u8 Shell::ServerFileCopy(u16, u16, u32, u32, u32, u32* copied) {
  *copied = 0;
  return kFailure;
}
u8 Shell::OpenSemaphore(const u8*, u8, u32*, u8*) { return kFailure; }
u8 Shell::ExamineSemaphore(u32, std::int8_t*, u8*) { return kFailure; }
u8 Shell::WaitOnSemaphore(u32, u16) { return kFailure; }
u8 Shell::SignalSemaphore(u32) { return kFailure; }
u8 Shell::CloseSemaphore(u32) { return kFailure; }
void Shell::EndOfJob(u16) {}
u8 Shell::RequestReply(const u8*, std::size_t, u8*, std::size_t) { return kFailure; }

void AttachShell(Pc& pc) { pc.net_ = std::make_unique<Shell>(pc); }

}  // namespace netware
