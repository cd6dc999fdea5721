// The NetWare workstation shell as the programs see it: the operations of
// the C interface, and the shell services that programs call directly.
//
// The network behind it is simulated: one store (named by the environment
// variable NETSIM) holds the servers, their binderies, trustees and
// semaphores, and the stations with their connections and drive tables.
// The station is NETSIM_STATION, or the machine name. Without a store, or
// for a station without a shell, every call answers as DOS does when no
// shell is loaded (Loaded() is false). A call that needs the store while
// another process holds it waits NETSIM_WAIT seconds (default 5) and then
// answers FEh, as a server whose bindery or directory stays locked; the
// shell's own settings (preferred connection, lock mode) hold for the
// program at once all the same.
//
// Every operation answers with a NetWare completion code (0 = success).
// Names are NUL-terminated; object names take 48-byte fields (47
// characters), property names 16-byte fields (15 characters); property
// values are 128-byte segments numbered from 1. Names are upper-cased on
// the way in. Kit paths take the forms "VOLUME:DIR\SUB", "SERVER/VOLUME:DIR",
// "X:\DIR" (a network drive) or a path relative to a directory handle;
// '\' and '/' both separate directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "bios/bios.h"
#include "netware/codes.h"

class Pc;

namespace netware {

// MapDrive search flags.
enum : u16 { kDriveAdd = 1, kDriveDelete = 3 };

// A file as ScanFileInformation gives it and SetFileInformation takes it.
struct FileInformation {
  char name[15] = {};  // 8.3 name
  u8 attributes = 0;   // DOS attributes
  u8 extended_attributes = 0;
  u32 size = 0;
  u16 creation_date = 0;
  u16 access_date = 0;
  u16 update_date = 0, update_time = 0;
  u16 archive_date = 0, archive_time = 0;
  u32 owner_id = 0;
};

class Shell {
 public:
  explicit Shell(Pc& pc);
  virtual ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // True when a shell is loaded on this station.
  virtual bool Loaded() const;

  // --- Connections and servers. Connection IDs are the shell's slots 1-8;
  // connection numbers are the server's numbers for this station.

  // This station's connection number on the default server; 0 = none.
  u16 GetConnectionNumber();
  // Who is logged in on a connection of the default server: name (48),
  // type, ID, login time (7 bytes: year mod 100, month, day, hour, minute,
  // second, weekday 0 = Sunday; may be null). A connection with nobody
  // logged in answers zeros; 0 or above the server's maximum answers FDh.
  u8 GetConnectionInformation(u16 connection, char* name, u16* type, u32* id, u8* login_time);
  // The connection ID of the station's connection to a server.
  u8 GetConnectionID(const char* server, u16* connection_id);
  // 0 = none: the default server applies.
  u16 GetPreferredConnectionID();
  // 0 clears; an ID that is no connection of the station is ignored.
  void SetPreferredConnectionID(u16 connection_id);
  // Name (48) of the server on a connection ID; 0 = the default server.
  u8 GetFileServerName(u16 connection_id, char* name);
  // The default server's information in its reply layout (name 48, version,
  // subversion, maximum connections big-endian at 50, ...), the first size
  // bytes of it (at most 128).
  u8 GetServerInformation(int size, u8* info);

  // --- Bindery (on the default server).
  // 33h for SUPERVISOR and objects security-equivalent to it, 22h for
  // another logged-in object; 00h and ID FFFFFFFFh when nobody is logged in.
  u8 GetBinderyAccessLevel(u8* level, u32* id);
  // Next object after *last_id (FFFFFFFFh starts) whose name matches the
  // pattern ('*' and '?' allowed) and whose type matches (FFFFh any).
  // Updates *last_id; FCh at the end. Out pointers may be null.
  u8 ScanBinderyObject(const char* pattern, u16 type, u32* last_id, char* name, u16* object_type,
                       u8* has_properties, u8* flag, u8* security);
  u8 GetBinderyObjectID(const char* name, u16 type, u32* id);
  u8 GetBinderyObjectName(u32 id, char* name, u16* type);
  u8 CreateBinderyObject(const char* name, u16 type, u8 flags, u8 security);
  u8 DeleteBinderyObject(const char* name, u16 type);
  u8 CreateProperty(const char* object, u16 type, const char* property, u8 flags, u8 security);
  u8 DeleteProperty(const char* object, u16 type, const char* property);
  // 128 bytes of a segment; *more_segments FFh when segment + 1 exists.
  u8 ReadPropertyValue(const char* object, u16 type, const char* property, int segment, u8* value,
                       u8* more_segments, u8* flags);
  // more_segments 00h: this is the last segment (later ones are dropped).
  u8 WritePropertyValue(const char* object, u16 type, const char* property, int segment,
                        const u8* value, u8 more_segments);
  // Plain membership test of one set property.
  u8 IsBinderyObjectInSet(const char* object, u16 type, const char* property, const char* member,
                          u16 member_type);

  // --- Trustees and directories. Handle 0: the path is a full kit path on
  // the default server.
  // Makes the object a trustee with exactly these rights.
  u8 AddTrusteeToDirectory(u8 handle, const char* path, u32 id, u8 rights);
  // Up to 5 trustees per call from *sequence (0 first; advanced); unused
  // slots are 0. 9Ch when no trustee is left.
  u8 ScanDirectoryForTrustees(u8 handle, const char* path, u16* sequence, u32 ids[5], u8 rights[5]);
  // Next subdirectory matching the pattern ("*", "DIR\*") after *sequence
  // (0 first; advanced): name (16), owner, maximum rights. FFh at the end.
  u8 ScanDirectoryInformation(u8 handle, const char* pattern, u16* sequence, char* name,
                              u32* owner_id, u8* max_rights);
  // The directory handle of a drive (0 = A:); 0 for a drive not on a server.
  u8 GetDirectoryHandle(u8 drive);
  // kDriveAdd: maps the letter ("A") to the path on the connection
  // (base drive FFh: the path is a full kit path; else relative to that
  // drive). kDriveDelete: removes the mapping. Search drives are not kept.
  u8 MapDrive(u16 connection_id, u8 base_drive, const char* path, u16 search_flag, u16 search_order,
              const char* drive_letter);
  // The entry of the directory (or file) that the path names; *sequence
  // FFFFFFFFh starts and comes back identifying the entry for SetDirEntryInfo.
  u8 ScanDirEntryInfo(u16 connection_id, u8 handle, const char* path, u8 search_attributes,
                      u32* sequence, DirEntryInfo* entry);
  u8 SetDirEntryInfo(u16 connection_id, u8 handle, u8 search_attributes, u32 sequence,
                     u32 change_bits, const DirEntryInfo& entry);
  // Next file matching the path's last component after *sequence (-1
  // starts; advanced). FFh at the end.
  u8 ScanFileInformation(u8 handle, const char* path, u8 search_attributes, std::int32_t* sequence,
                         FileInformation* info);
  // Sets attributes, dates and owner of the file the path names.
  u8 SetFileInformation(u8 handle, const char* path, u8 search_attributes,
                        const FileInformation& info);
  // A drive, UNC or kit path in the form VOLUME:DIR/SUB (directories
  // separated by '/', a trailing separator kept); 256 bytes.
  u8 NwVolumePath(const char* path, char* volume_path);
  // Server (48; the default server when the path names none; empty for a
  // local path), volume (17) and directories (256, '/' separated).
  u8 NwSplitPath(const char* path, char* server, char* volume, char* directories);

  // --- Direct shell calls (INT 21h).

  // DCh: AL = connection number (AH = its high byte when above 255, else
  // unchanged), CL/CH = the number's last two decimal digits in ASCII.
  // Without a shell AL = 0 and the rest unchanged.
  void ConnectionNumberCall(bios::Regs& regs);
  // EF02h: one byte per drive A: to Z: and 6 more: the connection ID of a
  // network drive, else 0. False without a shell (table untouched).
  bool DriveConnectionTable(u8 table[32]);
  // EF04h: 8 entries of 48 bytes, the server name on each connection ID.
  bool ServerNameTable(char table[8][48]);
  // F000h: set the preferred connection (AL).
  void SetPreferredConnectionCall(u8 connection_id);
  // C6h: AL = 00h compatibility, 01h extended lock mode, 02h read the mode;
  // answers AL (without a shell 0, as DOS answers).
  u8 LockModeCall(u8 al);
  // F3h: server-side copy between two handles on one server: completion
  // code, bytes copied in *copied. Without a shell, or for handles not on
  // the same server: FFh, nothing copied.
  virtual u8 ServerFileCopy(u16 source, u16 destination, u32 source_offset, u32 dest_offset,
                            u32 count, u32* copied);
  // C5h semaphores, owned by the current DOS process. name = length byte
  // (1-127) and text; initial value 0-127. Handle as CX:DX (high word CX).
  u8 OpenSemaphore(const u8* name, u8 initial_value, u32* handle, u8* open_count);
  u8 ExamineSemaphore(u32 handle, std::int8_t* value, u8* open_count);
  u8 WaitOnSemaphore(u32 handle, u16 timeout_ticks);
  u8 SignalSemaphore(u32 handle);
  u8 CloseSemaphore(u32 handle);
  // Closes what a process left open (its semaphores): DOS process end.
  void EndOfJob(u16 psp);
  // Runs body as one change of the server side: the calls it makes take
  // effect together or not at all, so that a program killed in it, or a
  // store that fails to take the change, leaves everything as it was. The
  // body answers false to take its changes back. 0 when they were taken;
  // FEh when another process held the store for the whole wait, FFh when
  // the store failed or the body took them back, and the answers of the
  // calls in the body then stand for nothing. Without a shell the body runs
  // (its calls fail as they do) and FFh is the answer.
  u8 Atomically(const std::function<bool()>& body);

  // E3h: a request packet (length word, subfunction, parameters) and a reply
  // packet (length word offered, data), each with the size of its buffer.
  // Subfunctions 11h, 16h, 1Ch, 35h and 3Dh. A malformed packet answers a
  // completion code and writes nothing.
  u8 RequestReply(const u8* request, std::size_t request_size, u8* reply, std::size_t reply_size);

  struct Impl;

 private:
  Pc& pc_;
  std::unique_ptr<Impl> impl_;
};

// Builds the station's shell for the machine (none without a network):
// the drives of the station's table replace the machine's drives of those
// letters (network drives only with a shell loaded), and the DOS layer
// gets the resolver of UNC and NetWare-form paths.
void AttachShell(Pc& pc);

}  // namespace netware
