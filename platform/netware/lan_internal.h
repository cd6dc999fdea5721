// What the parts of the server side (lan.cpp, bindery.cpp, sets.cpp,
// files.cpp, connections.cpp, semaphores.cpp) share: constants, the
// transaction wrapper and the helpers that run inside a transaction.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/directory_watch.h"
#include "netware/lan.h"
#include "netware/store.h"

namespace netware {
namespace internal {

constexpr int kSegmentSize = 128;
constexpr int kSlotsPerSegment = kSegmentSize / 4;
constexpr int kMaxSemaphores = 100;
constexpr u32 kFirstAutoId = 0x100;

// Runs a body that answers a completion code in one transaction. A store
// that another process holds for too long answers FEh, as a server whose
// bindery or directory stays locked; a store that fails answers FFh.
template <class Body>
u8 RunOp(Store& store, bool write, Body&& body) {
  u8 result = kFailure;
  switch (store.Run(write, [&] { result = body(); })) {
    case Store::Outcome::kDone:
      return result;
    case Store::Outcome::kBusy:
      return kTimeout;
    default:
      return kFailure;
  }
}

// Bindery wildcards: '*' any run of characters, '?' any one.
bool WildMatch(const char* pattern, const char* name);

// --- Bindery (bindery.cpp).

// 0 when the name may be used, else the completion code.
u8 CheckName(const std::string& name, std::size_t max_length);
// Access levels of a caller: 0 anyone, 1 logged in, 3 supervisor, 4 the
// server itself. Level 2 of a security nibble is "the object itself".
bool NibbleAllows(int nibble, int level, u32 caller, u32 object);
int ReadNibble(u8 security);
int WriteNibble(u8 security);
bool ReadObject(Query& q, ObjectInfo* out);
bool ObjectByName(Store& s, const std::string& server, const std::string& name, u16 type,
                  ObjectInfo* out);
bool ObjectById(Store& s, const std::string& server, u32 id, ObjectInfo* out);
bool HasProperties(Store& s, const std::string& server, u32 id);
bool PropertyOf(Store& s, const std::string& server, u32 object, const std::string& name, u8* flags,
                u8* security);
bool IsSupervisor(Store& s, const std::string& server, u32 id);
// Kept in a group of their own (see Store::Derived): whoever writes a
// SECURITY_EQUALS segment or makes or deletes an object drops every level
// kept (DropLevels).
int LevelOf(Store& s, const Caller& c);
void DropLevels(Store& s);
// Scans of objects held open in a transaction (ScanObject): whoever makes
// or deletes an object ends them.
void DropScans(Store& s);
// What is kept of a property's segments follows every write of them: a
// segment written (WriteSegment says so), all segments after `last`
// deleted.
void SegmentWritten(Store& s, const std::string& server, u32 object, const std::string& property,
                    int segment);
void SegmentsCut(Store& s, const std::string& server, u32 object, const std::string& property,
                 int last);
// The caller and everything it is security-equivalent to.
std::vector<u32> Identities(Store& s, const Caller& c);
// The object named, with the caller's read right on it: 0 or the completion
// code. `wild` says a wildcard type was named. Gives the caller's level.
u8 LocateObject(Store& s, const Caller& caller, const std::string& object, u16 type, bool wild,
                int* level, ObjectInfo* o);
// A property of that object, with the caller's read right on it where
// `readable`: 0 or the completion code.
u8 LocateProperty(Store& s, const Caller& caller, const ObjectInfo& o, int level,
                  const std::string& property, bool readable, std::string* prop, u8* flags,
                  u8* security);

// --- Sets and segments (sets.cpp).

// The group under which a transaction keeps what it worked out about the
// set properties of an object (their slots), by property name; whoever
// changes such segments drops them (WriteSegment and WriteSetSlots do).
std::string SetIndexGroup(const std::string& server, u32 object);
// The slots of a set property: 32 IDs per segment, 0 an empty slot.
std::vector<u32> SetSlots(Store& s, const std::string& server, u32 object,
                          const std::string& property);
void WriteSegment(Store& s, const std::string& server, u32 object, const std::string& property,
                  int segment, const std::vector<u8>& data);
void WriteSetSlots(Store& s, const std::string& server, u32 object, const std::string& property,
                   std::vector<u32> slots);
// One slot of a set property (index from 0): only its segment is written.
void WriteSetSlot(Store& s, const std::string& server, u32 object, const std::string& property,
                  std::size_t index, u32 id);

// --- Host directories (host_listing.cpp).

// Whether DOS sees a host name: a valid 8.3 name.
bool IsValid83(const std::string& name);
std::string JoinHost(const std::string& dir, const std::string& name);

// One entry of a host directory as DOS sees it: of host names that differ
// only in case, the smallest in byte order.
struct HostChild {
  std::string host;
  bool is_directory = false;
};

// The entries of host directories that DOS sees, by upper-case name. A
// directory's listing is kept while the directory watch shows it current
// (a kernel change watch that follows whatever process changes the
// directory, or the directory's own times), so that a look-up or the next
// step of a scan costs no reading of the directory; any other directory is
// read at each use.
class HostListings {
 public:
  using Listing = std::map<std::string, HostChild>;
  HostListings() = default;
  HostListings(const HostListings&) = delete;
  HostListings& operator=(const HostListings&) = delete;
  // The listing of a host directory; nullptr when it cannot be read. It
  // stays valid until the next call.
  const Listing* Get(const std::string& path);
  // The entry of the directory with that upper-case name.
  bool Find(const std::string& dir, const std::string& upper, HostChild* child);

  // The number that scans of the directory give the entry of that name,
  // from 1, the same for the life of this object whatever else comes and
  // goes in the directory; 0 when no number is left.
  u16 Number(const std::string& path, const std::string& upper);
  // The name that a number given for the directory stands for.
  bool Named(const std::string& path, u16 number, std::string* upper) const;

 private:
  // A directory as DOS sees it, with every case variant of its names.
  class Listed {
   public:
    Listing listing;
    void Add(const std::string& path, const dirent& entry);
    void Change(const std::string& path, const std::string& name, std::uint32_t mask);

   private:
    void Add(const std::string& name, bool is_directory);
    void Remove(const std::string& name);
    void Choose(const std::string& upper);
    std::map<std::string, std::vector<HostChild>> by_upper_;  // every case variant
  };
  using Watch = dos::DirectoryWatch<Listed>;
  Watch watch_{Watch::Alias::kReadAgain};
  struct Numbers {
    std::map<std::string, u16> of;
    std::vector<std::string> names;  // by number - 1
  };
  std::map<std::string, Numbers> numbers_;
};

// --- Semaphores (semaphores.cpp).
void ReleaseOrphanSemaphores(Store& s);

// --- Shell settings (connections.cpp).
// Puts back what an ended host process changed in the station's settings
// (where nothing changed them since) and forgets its changes.
void RestoreShellChanges(Store& s, const std::string& station, const HostProcess& owner);

}  // namespace internal
}  // namespace netware
