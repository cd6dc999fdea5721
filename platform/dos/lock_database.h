// The lock database: the sharing modes and byte locks (5Ch) of every open
// of a host file, and the reads, writes and cuts that run on it.
//
// Where the state lives. Everything is an open-file-description lock on
// the host file itself, at reserved offsets far beyond any offset a DOS
// program can reach (DOS ranges end below 2^33), and only read locks are
// ever taken. So:
//  - every process that reaches the file's inode sees the state: other Unix
//    users, other mount namespaces (a container sharing the volume), other
//    hosts where the file system forwards locks between hosts;
//  - taking part needs a descriptor that may read the file, so only users
//    who may use the data add to its state, and nobody can remove or
//    replace what another process holds (a process can only let go of its
//    own locks);
//  - the kernel lets go of a process's locks when it ends, however it ends:
//    nothing is ever left behind that refuses others.
// A read lock never refuses another read lock, so exclusion is decided by
// taking first and testing after (F_OFD_GETLK with a write lock reports
// any lock of another open file description):
//  - an open holds, for as long as it lives, a tentative byte and an
//    established byte of its mode (access and sharing). Admission takes the
//    tentative byte, then tests the bytes of every mode that the sharing
//    rule sets against it: an established one answers 32 at once; only a
//    tentative one (another open being admitted at this moment) makes it
//    step back for a random moment and try again, within a bounded wait.
//    Of two opens that test at once at least one sees the other, so two
//    conflicting opens are never both admitted.
//  - a byte lock is exclusive in meaning and taken the same way: a
//    tentative range, a test of the tentative and the established ranges
//    of others, then the established range.
//  - a read, write or cut announces itself on its range while it runs, and
//    a lock request, once established, waits (bounded) until no transfer of
//    another open overlaps it; a transfer that finds an established lock of
//    another open on its range answers 33. So no lock is granted between a
//    transfer's test and the transfer.
//  - a delete, rename or attribute change holds a change byte of its own
//    while it tests that no open (established or tentative) holds the file
//    and makes the change; an open that meets a change steps back like one
//    that meets another open being admitted. The open then checks that the
//    file still stands at its name.
//
// What it costs. Announcing every transfer would cost three system calls
// each; two things spare them:
//  - an open whose sharing mode keeps every other process out
//    (compatibility, deny all) can meet only the locks of this process's
//    own opens of the file, which are known here: its transfers make no
//    system call of the lock database at all;
//  - other opens announce a burst instead of a transfer: the whole range is
//    announced once and kept across back-to-back transfers, with one test
//    for locks at the start (and one per transfer only while locks exist).
//    A lock request that finds a burst in its way marks itself pending (a
//    byte the burst's holder tests at most every millisecond, on a clock
//    read), and the holder ends its burst there; it ends its bursts too at
//    every call of the layer that is not a transfer (EndBursts), and before
//    its descriptors go to another process.
//
// Its limits. A file system that cannot keep such locks (the lock call
// fails with ENOLCK, EOPNOTSUPP or EINVAL) cannot keep sharing modes: the
// calls answer 36 (sharing buffer exceeded), never 32, and the caller says
// once where and why (LockFailure). A file that the user may write but not
// read cannot carry read locks: opening it answers 5. A host program's own
// lock on the whole file covers the reserved offsets too, and the file
// counts as in use while it holds it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"

namespace dos {

// The sharing field of an open mode (bits 4-6), as a number.
enum Sharing : u8 {
  kSharingCompat = 0,
  kSharingDenyAll = 1,
  kSharingDenyWrite = 2,
  kSharingDenyRead = 3,
  kSharingDenyNone = 4,
};

// A length that reaches past every DOS offset (a cut takes the file away
// from its position to the end).
inline constexpr std::uint64_t kToTheEnd = std::uint64_t(1) << 33;

// How one open takes part in DOS's sharing rule.
struct ShareMode {
  bool reads = false;
  bool writes = false;
  u8 sharing = kSharingCompat;
};

// The mode an open takes: access 0 read, 1 write, 2 both; a create or an
// open that cuts the file writes whatever its access. DOS makes a read of
// a read-only file in compatibility mode a deny-write read: such opens
// share the file with each other.
ShareMode TakenMode(u8 access, u8 sharing, bool cuts, bool read_only_file);

// DOS's sharing rule: true when incoming may not be opened while existing
// is. same_process: both opens belong to one DOS process, which may open a
// file it holds in compatibility mode again in that mode. Compatibility
// mode shuts out every open of another process and every open in a sharing
// mode; otherwise each open's sharing must allow the other's access.
bool SharingConflict(const ShareMode& existing, const ShareMode& incoming, bool same_process);

// Whether no other process can open a file while an open of this mode
// holds it: its transfers can meet only this process's own locks.
bool KeepsOthersOut(const ShareMode& mode);

// A failure of the host's lock calls that makes the lock database unusable
// where it happened (set whenever a call answers kErrSharingBufferExceeded).
struct LockFailure {
  int error = 0;  // the host's errno
};

// One open's part in the lock database: the mode it was admitted with, the
// byte locks it holds, its transfers. It works through the open's own
// descriptor, which must be readable and stays the caller's (its last
// close lets go of everything the description holds).
class OpenLocks {
 public:
  OpenLocks() = default;
  ~OpenLocks();
  OpenLocks(const OpenLocks&) = delete;
  OpenLocks& operator=(const OpenLocks&) = delete;

  enum class Admission {
    kTest,       // test against every other open first
    kAlone,      // nobody else can reach the file yet (a file made without a name)
    kBesideOwn,  // this process holds the file in compatibility mode already
  };
  // Takes the open's place among the file's opens: 0; 32 when the sharing
  // rule keeps it out (at once for an open that holds the file, after a
  // bounded wait for one that stays in the middle of its own admission, a
  // change of the file, or a host program's lock); 5 for a descriptor that
  // may not read; 36 (*failure set) where the file system keeps no locks.
  // dev and ino name the host file. Until Admit answers 0 the open is not
  // counted.
  u16 Admit(int fd, dev_t dev, ino_t ino, const ShareMode& mode, Admission how,
            LockFailure* failure);
  // Takes over a descriptor whose description holds its place already (one
  // that came from another process, with the byte locks it holds).
  void Adopt(int fd, dev_t dev, ino_t ino, const ShareMode& mode,
             std::vector<std::pair<u32, u32>> locks);
  // Takes this open's place on another descriptor of the same file too (one
  // that is about to replace the open's own descriptor): false when it
  // cannot be had.
  bool AlsoOn(int other_fd);
  // Leaves the file's opens: the burst ends. What the description holds
  // stays until its last descriptor is closed (another process may have one).
  void Release();
  // Ends this open's burst now: before its descriptor goes to another
  // process, which would otherwise keep announcing it.
  void EndBurst();

  // 5C00h: 0; 33 when the range overlaps a lock of this open or of another
  // (another open being admitted a lock at the same moment is waited for,
  // bounded), or when a transfer of another open keeps running in the range
  // for longer than the bounded wait; 36 (*failure set) where the file
  // system keeps no locks.
  u16 Lock(u32 offset, u32 length, LockFailure* failure);
  // 5C01h: 0; 33 unless the range is a lock of this open exactly.
  u16 Unlock(u32 offset, u32 length);
  const std::vector<std::pair<u32, u32>>& locks() const { return locks_; }

  // Whether bytes of the range are locked by an open of another process
  // (or another open of this one).
  bool RangeLocked(std::uint64_t start, std::uint64_t length) const;

  const ShareMode& mode() const { return mode_; }
  bool admitted() const { return fd_ >= 0; }

  struct File;  // this host process's opens of one host file (lock_database.cpp)

 private:
  friend class Transfer;
  bool ExclusiveRangeFree(std::uint64_t start, std::uint64_t end) const;
  void Register(int fd, dev_t dev, ino_t ino, const ShareMode& mode);

  int fd_ = -1;
  pid_t owner_ = 0;  // the host process that registered it (a forked copy leaves it be)
  ShareMode mode_;
  bool exclusive_ = false;
  File* file_ = nullptr;  // this host process's opens of the same host file
  std::vector<std::pair<u32, u32>> locks_;
  // The burst: the whole range announced, and whether locks of others
  // must be tested at each transfer.
  bool burst_ = false;
  bool test_each_ = false;
  // One transfer at a time: the burst was ended for a pending lock request,
  // and when the pending byte was last looked at.
  bool single_ = false;
  long looked_ns_ = 0;
};

// A read, write or cut of an open: announced while it runs.
class Transfer {
 public:
  static constexpr std::int64_t kAtPosition = -1;
  explicit Transfer(OpenLocks& open) : open_(open) {}
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // 0 when no other open holds a lock in [start, start + length) (start
  // kAtPosition: the descriptor's position); the range is announced until
  // the transfer goes. 33 otherwise, and for a range that the host has
  // locked in a way the layer cannot announce beside.
  u16 Begin(std::int64_t start, std::uint64_t length);

 private:
  OpenLocks& open_;
  std::int64_t start_ = 0;
  std::uint64_t length_ = 0;
  bool announced_ = false;  // a single announcement, let go at the end
};

// Ends the bursts of every open of this host process: at every call of the
// layer that is not a transfer, and at every wait for a key. Costs nothing
// while there are none.
void EndBursts();

// A delete, rename or attribute change of a host file: it may go ahead
// only while no open of any process holds the file, and no open is
// admitted while it runs.
class FileChange {
 public:
  FileChange() = default;
  ~FileChange();
  FileChange(const FileChange&) = delete;
  FileChange& operator=(const FileChange&) = delete;
  // Opens the host file at path (read-only, no link followed, never
  // waiting). 0: nobody has it open, and nobody is admitted until the
  // change goes; 5 when an open holds it (or is being admitted), when it
  // may not be read, or when a host program locks it; 2 when it is gone;
  // 36 (*failure set) where the file system keeps no locks. The caller then
  // checks that the name still stands for the file it found (st): the
  // file the change was tested on.
  u16 Begin(const std::string& path, LockFailure* failure);

 private:
  int fd_ = -1;
};

}  // namespace dos
