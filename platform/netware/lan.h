// The server side of the simulated network: servers with their volumes and
// binderies, trustees and directory entries, semaphores, and the stations
// with their connections and drive tables, all kept in one store.
//
// Every public operation is one transaction (inside Batch, a part of its
// transaction). An operation that cannot get the store because another
// process holds it answers FEh after the store's bounded wait. Bindery
// operations enforce the security nibbles of objects and properties against
// the caller and answer with NetWare's completion codes (codes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "netware/codes.h"

namespace netware {

class Store;
namespace internal {
class HostListings;
}

// Who asks: the server and the object logged in on the connection (0 =
// nobody logged in), or the server itself (the set-up tool), which may do
// everything.
struct Caller {
  std::string server;
  u32 object = 0;
  bool server_itself = false;
};

struct ObjectInfo {
  u32 id = 0;
  std::string name;
  u16 type = 0;
  u8 flags = 0;
  u8 security = 0;
  bool has_properties = false;
};

struct ServerInfo {
  std::string name;
  int max_connections = 0;
  int version = 0, subversion = 0;
  int connections_in_use = 0;
};

// One connection slot of a station.
struct ConnectionSlot {
  int slot = 0;  // 1-8
  std::string server;
  int number = 0;          // the server's connection number
  u32 object = 0;          // logged in, 0 = attached only
  std::string login_time;  // "YYYY-MM-DD HH:MM:SS"
};

// One drive of a station's drive table.
struct StationDrive {
  enum Kind { kLocal = 1, kNetwork = 2 };
  int letter = 0;  // 0 = A:
  int kind = kLocal;
  std::string host_dir;  // local drives
  int slot = 0;          // network drives: connection ID, volume, path
  std::string volume;
  std::string path;       // "DIR\SUB" below the volume root
  std::string local_dir;  // a local drive that the mapping covers (kept when set already)
};

struct StationState {
  bool exists = false;
  bool shell = false;
  int preferred = 0;
  int primary_slot = 0;
  int lock_mode = 0;
  std::vector<ConnectionSlot> connections;  // by slot
  std::vector<StationDrive> drives;         // by letter
};

// A place on a volume: upper-case components below its root.
struct VolumePath {
  std::string volume;
  std::vector<std::string> parts;
  std::string Key() const;  // "DIR\SUB"
};

// A host process as the store keeps it: its id and when it started, so that
// a later process that gets the same id is told apart. pid 0: none known.
struct HostProcess {
  int pid = 0;
  std::int64_t started = 0;  // clock ticks after boot; 0 = not known
};
// The host process of that id as it runs now; pid 0 when none runs.
HostProcess RunningHostProcess(int pid);
// Whether the process has ended (a process that is gone, a zombie, or
// another process under its id).
bool HostProcessEnded(const HostProcess& process);

struct SemaphoreInfo {
  std::string server;
  u32 handle = 0;
  std::vector<std::uint8_t> name;
  int value = 0;
  int opens = 0;
  std::vector<std::string> owners;  // "STATION:PSP"
};

class Lan {
 public:
  // nullptr with *error when the store cannot be opened. busy_wait_ms: how
  // long an operation waits for a store that another process holds before
  // it answers FEh (0: 5 seconds).
  static std::unique_ptr<Lan> Open(const std::string& path, bool create, std::string* error,
                                   int busy_wait_ms = 0);
  ~Lan();

  // Runs body as one transaction that the operations it calls join; false
  // (with the cause in store().LastError()) when the store is busy or fails,
  // and then nothing of it stays.
  bool Batch(const std::function<void()>& body);

  // --- Set-up (the netsim tool). Names are taken as given (upper-cased).
  u8 AddServer(const std::string& name, int max_connections, int version, int subversion);
  u8 AddVolume(const std::string& server, const std::string& volume, const std::string& host_dir);
  u8 AddStation(const std::string& name, bool shell);
  // Attaches the station to the server on a free slot (or the slot given)
  // with the lowest free connection number (or the number given), logged
  // in as the object (a user; "" = attached only). The first attachment is
  // the primary connection.
  u8 Login(const std::string& station, const std::string& server, const std::string& object,
           int number, int slot, const std::string& login_time);
  u8 Logout(const std::string& station, const std::string& server);
  // The station's drives, lock mode and preferred connection are what DOS
  // kept in the shell's memory. owner: the host process of the program
  // that changes one (nullptr: the set-up tool); the value it found is kept
  // beside the change and put back should that process end without its
  // program's end (killed), once nothing else has changed it since
  // (ReleaseEndedProcesses). KeepShellChanges: the program ended as
  // programs do, and its changes stand.
  u8 SetStationDrive(const std::string& station, const StationDrive& drive,
                     const HostProcess* owner = nullptr);
  u8 RemoveStationDrive(const std::string& station, int letter,
                        const HostProcess* owner = nullptr);
  std::vector<std::string> Servers();
  std::vector<std::string> Stations();
  std::vector<std::pair<std::string, std::string>> Volumes(const std::string& server);
  std::vector<ObjectInfo> Objects(const std::string& server);
  struct PropertyInfo {
    std::string name;
    u8 flags = 0, security = 0;
    std::vector<std::vector<std::uint8_t>> segments;
  };
  std::vector<PropertyInfo> Properties(const std::string& server, u32 object);
  struct TrusteeInfo {
    std::string volume, path;
    u32 object = 0;
    int rights = 0;
  };
  std::vector<TrusteeInfo> Trustees(const std::string& server);
  struct EntryInfo {
    std::string volume, path;
    int irm = 0;
    u32 owner = 0;
  };
  std::vector<EntryInfo> Entries(const std::string& server);
  std::vector<SemaphoreInfo> Semaphores();

  // --- Stations.
  StationState Station(const std::string& name);
  // False when the store did not take it within wait_ms (the store's busy
  // wait when negative).
  bool SetPreferred(const std::string& station, int slot, int wait_ms = -1,
                    const HostProcess* owner = nullptr);
  bool SetLockMode(const std::string& station, int mode, int wait_ms = -1,
                   const HostProcess* owner = nullptr);
  void KeepShellChanges(const std::string& station, const HostProcess& owner);

  // --- Servers and volumes.
  bool GetServer(const std::string& name, ServerInfo* info);
  // The host directory of a volume; "" when there is none.
  std::string VolumeHostDir(const std::string& server, const std::string& volume);
  // The host path of a place on a volume (names matched without regard to
  // case); false when it does not exist.
  bool HostPath(const std::string& server, const VolumePath& place, std::string* host,
                bool* is_directory);
  // Who is logged in on a connection number: FDh for 0 or above the maximum.
  u8 ConnectionInformation(const std::string& server, int number, ObjectInfo* object,
                           std::string* login_time);

  // --- Bindery.
  u8 AccessLevel(const Caller& caller, u8* level, u32* id);
  u8 ScanObject(const Caller& caller, const std::string& pattern, u16 type, u32* last_id,
                ObjectInfo* out);
  u8 FindObject(const Caller& caller, const std::string& name, u16 type, ObjectInfo* out);
  u8 ObjectName(const Caller& caller, u32 id, ObjectInfo* out);
  // id 0: the next free ID.
  u8 CreateObject(const Caller& caller, const std::string& name, u16 type, u8 flags, u8 security,
                  u32 id = 0, u32* created = nullptr);
  u8 DeleteObject(const Caller& caller, const std::string& name, u16 type);
  u8 CreateProperty(const Caller& caller, const std::string& object, u16 type,
                    const std::string& property, u8 flags, u8 security);
  u8 DeleteProperty(const Caller& caller, const std::string& object, u16 type,
                    const std::string& property);
  u8 ReadProperty(const Caller& caller, const std::string& object, u16 type,
                  const std::string& property, int segment, u8* value, u8* more, u8* flags);
  u8 WriteProperty(const Caller& caller, const std::string& object, u16 type,
                   const std::string& property, int segment, const u8* value, u8 more);
  u8 IsInSet(const Caller& caller, const std::string& object, u16 type, const std::string& property,
             const std::string& member, u16 member_type);
  u8 AddToSet(const Caller& caller, const std::string& object, u16 type,
              const std::string& property, const std::string& member, u16 member_type);
  u8 RemoveFromSet(const Caller& caller, const std::string& object, u16 type,
                   const std::string& property, const std::string& member, u16 member_type);

  // --- Trustees and directory entries.
  u8 AddTrustee(const Caller& caller, const VolumePath& directory, u32 id, int rights);
  u8 ScanTrustees(const Caller& caller, const VolumePath& directory, u16* sequence, u32 ids[5],
                  u8 rights[5]);
  // Next subdirectory of the directory whose name matches the pattern.
  u8 ScanSubdirectory(const Caller& caller, const VolumePath& directory, const std::string& pattern,
                      u16* sequence, std::string* name, u32* owner, int* irm);
  // Next entry (directory, or file with the search attributes) of the
  // place's parent matching its last component.
  u8 ScanEntry(const Caller& caller, const VolumePath& place, u8 search_attributes, u32* sequence,
               DirEntryInfo* entry);
  u8 SetEntry(const Caller& caller, u32 sequence, u32 change_bits, const DirEntryInfo& entry);
  // Owner, creation and archive dates kept for a file or directory.
  struct Extras {
    u32 owner = 0;
    bool has_creation = false;
    u16 creation_date = 0, creation_time = 0;
    u16 archive_date = 0, archive_time = 0;
  };
  Extras GetExtras(const std::string& server, const VolumePath& place);
  u8 SetExtras(const Caller& caller, const VolumePath& place, const Extras& extras);
  u8 SetInheritedRightsMask(const Caller& caller, const VolumePath& directory, int mask);

  // --- Semaphores. An open belongs to a station's DOS process (its PSP),
  // and to the host process that it runs in where that is known.
  u8 OpenSemaphore(const std::string& server, const std::string& station, int process,
                   const HostProcess& host, const std::vector<std::uint8_t>& name, int initial,
                   u32* handle, int* open_count);
  u8 ExamineSemaphore(const std::string& server, const std::string& station, u32 handle, int* value,
                      int* open_count);
  // One attempt: 0 when the value was above 0 (and is decremented), FEh
  // when it was not.
  u8 TryWaitSemaphore(const std::string& server, const std::string& station, u32 handle);
  u8 SignalSemaphore(const std::string& server, const std::string& station, u32 handle);
  u8 CloseSemaphore(const std::string& server, const std::string& station, int process, u32 handle);
  // A DOS process of the station has ended: its opens are released (those
  // of that PSP in that host process, or in none known).
  void EndOfJob(const std::string& station, int process, const HostProcess& host);
  // Releases the opens of every process of the station whose host process
  // has ended (a resident that was stopped, killed or crashed), and puts
  // back what such a process changed in the station's shell settings
  // without its program's end.
  void ReleaseEndedProcesses(const std::string& station);

  // Changes whenever another process has changed the store since the
  // last call (each Lan counts for itself).
  std::int64_t DataVersion();

  Store& store() { return *store_; }

 private:
  explicit Lan(std::unique_ptr<Store> store);
  std::unique_ptr<Store> store_;
  std::unique_ptr<internal::HostListings> listings_;
};

// The busy wait that NETSIM_WAIT gives, in milliseconds: a number of
// seconds (fractions allowed, up to an hour); 0 (the default) when it is
// unset or not such a number.
int BusyWaitFromText(const char* text);

// Bindery and NetWare file wildcards: '*' any run, '?' any one character.
bool WildcardMatch(const std::string& pattern, const std::string& name);
// Upper-cases the letters a-z (the programs' one rule for letter case).
using dos::UpperAscii;
// The DOS packed date and time of a host time (local time).
void PackHostTime(std::int64_t seconds, u16* date, u16* time);

}  // namespace netware
