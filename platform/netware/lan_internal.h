// What the parts of the server side (lan.cpp, bindery.cpp, sets.cpp,
// files.cpp, connections.cpp, semaphores.cpp) share: constants, the
// transaction wrapper and the helpers that run inside a transaction.
#pragma once

#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/store.h"

namespace netware {
namespace internal {

constexpr int kSegmentSize = 128;
constexpr int kSlotsPerSegment = kSegmentSize / 4;
constexpr int kMaxSemaphores = 100;
constexpr u32 kFirstAutoId = 0x100;

// Runs a body that answers a completion code in one transaction; a store
// that fails answers FFh.
template <class Body>
u8 RunOp(Store& store, bool write, Body&& body) {
  u8 result = kFailure;
  if (!store.Transact(write, [&] { result = body(); })) return kFailure;
  return result;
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
int LevelOf(Store& s, const Caller& c);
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

// The slots of a set property: 32 IDs per segment, 0 an empty slot.
std::vector<u32> SetSlots(Store& s, const std::string& server, u32 object,
                          const std::string& property);
void WriteSegment(Store& s, const std::string& server, u32 object, const std::string& property,
                  int segment, const std::vector<u8>& data);
void WriteSetSlots(Store& s, const std::string& server, u32 object, const std::string& property,
                   std::vector<u32> slots);

// --- Semaphores (semaphores.cpp).
void ReleaseOrphanSemaphores(Store& s);

}  // namespace internal
}  // namespace netware
