// The words that the shell and the server side of the simulated network
// share: the integer widths, NetWare's completion codes, the bindery's
// object types, access levels and property flags, the trustee rights, and
// the directory entry that a scan gives and a change takes back. Both the
// shell (shell.h), which the programs call, and the servers (lan.h), which
// answer it, speak in these; neither needs the other for them.
#pragma once

#include <cstdint>

namespace netware {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Completion codes.
enum : u8 {
  kOk = 0x00,
  kNoModifyPrivilege = 0x8C,  // trustees, entries and owners need more rights
  kServerOutOfMemory = 0x96,  // semaphore table full
  kNoSuchVolume = 0x98,
  kBadDirectoryHandle = 0x9B,
  kInvalidPath = 0x9C,  // also the end of a trustee scan
  kNoMoreTrustees = 0x9C,
  kNotItemProperty = 0xE8,
  kMemberExists = 0xE9,
  kNoSuchMember = 0xEA,
  kNotSetProperty = 0xEB,
  kNoSuchSegment = 0xEC,
  kPropertyExists = 0xED,
  kObjectExists = 0xEE,
  kIllegalName = 0xEF,
  kWildcardNotAllowed = 0xF0,
  kInvalidSecurity = 0xF1,
  kNoObjectReadPrivilege = 0xF2,
  kNoObjectDeletePrivilege = 0xF4,
  kNoObjectCreatePrivilege = 0xF5,
  kNoPropertyDeletePrivilege = 0xF6,
  kNoPropertyCreatePrivilege = 0xF7,
  kNoPropertyWritePrivilege = 0xF8,
  kNotAttached = 0xF8,  // GetConnectionID: no connection to that server
  kNoPropertyReadPrivilege = 0xF9,
  kNoSuchProperty = 0xFB,
  kNoSuchObject = 0xFC,  // also the end of an object scan
  kBadConnection = 0xFD,
  kTimeout = 0xFE,  // semaphore wait; name or value out of range; the server's
                    // bindery or directory locked (its store held by another process)
  kFailure = 0xFF,  // no shell, no server, invalid handle, no more entries
};

// Bindery object types.
enum : u16 {
  kTypeUser = 0x0001,
  kTypeGroup = 0x0002,
  kTypePrintQueue = 0x0003,
  kTypeFileServer = 0x0004,
  kTypeAdministration = 0x000B,
  kTypeWild = 0xFFFF,
};

// Bindery access levels as GetBinderyAccessLevel reports them.
enum : u8 {
  kAccessNone = 0x00,
  kAccessLoggedIn = 0x22,
  kAccessSupervisor = 0x33,
};

// Property flags.
enum : u8 { kPropertyDynamic = 0x01, kPropertySet = 0x02 };

// Trustee rights.
enum : u8 {
  kRightRead = 0x01,
  kRightWrite = 0x02,
  kRightOpen = 0x04,
  kRightCreate = 0x08,
  kRightErase = 0x10,
  kRightAccessControl = 0x20,
  kRightFileScan = 0x40,
  kRightModify = 0x80,
};

// SetDirEntryInfo change bits.
enum : u32 { kChangeInheritedRightsMask = 0x00001000 };

// A directory entry as ScanDirEntryInfo gives it and SetDirEntryInfo
// takes it back.
struct DirEntryInfo {
  char name[16] = {};                        // 8.3 name of the directory
  u32 attributes = 0;                        // DOS attributes (10h for a directory)
  u16 creation_date = 0, creation_time = 0;  // DOS packed
  u32 owner_id = 0;
  u16 modify_date = 0, modify_time = 0;
  u16 inherited_rights_mask = 0;
};

}  // namespace netware
