/*
 * Maps volume paths onto a host directory tree and keeps what the host file system does not hold
 * (trustee rights, owners, inherited rights masks, creation and archive dates) in database tables.
 * The Lan methods run their work as a lambda through Transact or RunOp, passing true where the
 * body writes to the tables. A path is resolved one component at a time by FindHost, and the
 * methods that change trustees or entries then check HoldsRight or the caller's level before
 * writing. Rows in the entries table carry a number per server, which ScanEntry hands out as its
 * sequence and SetEntry takes back to find the same entry.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/lan_internal.h"
#include "netware/store.h"

namespace netware {

using namespace internal;

namespace {

// Hidden, system and archive, kept beside the host file.
u8 ExtendedAttributes(const std::string& host) {
  // The buffer starts zeroed and one byte is held back from getxattr, so the text is terminated
  // however much is read. A value longer than 15 bytes makes the call fail and counts as no
  // attributes.
  char text[16] = {};
  ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
  if (n <= 0) return 0;
  // The text is hexadecimal, with or without 0x. The mask keeps 0x02, 0x04 and 0x20, so "0x23"
  // gives 0x22; the read-only and directory bits are left for ScanEntry to work out from the host
  // file.
  return u8(std::strtoul(text, nullptr, 16) & 0x26);
}

// Whether the caller holds a right on the directory or one above it
// (a supervisor holds every right).
bool HoldsRight(Store& s, const Caller& c, const VolumePath& place, int right) {
  if (LevelOf(s, c) >= 3) return true;
  std::vector<u32> ids = Identities(s, c);
  // The prefix begins as the volume root and grows by one component a round. For A\B the keys
  // looked up are the root, A and A\B, and a grant at any of them to any of the caller's
  // identities is enough.
  VolumePath prefix{place.volume, {}};
  for (std::size_t i = 0;; ++i) {
    for (u32 id : ids) {
      Query q = s.Sql(
          "SELECT rights FROM trustees WHERE server = ? AND volume = ? AND path = ? AND "
          "object = ?");
      q.Bind(c.server).Bind(place.volume).Bind(prefix.Key()).Bind(id);
      // One shared bit suffices: if right ever combined several bits, holding a single one of them
      // would pass.
      if (q.Step() && (q.Int(0) & right)) return true;
    }
    // Tested after the lookup, so the full path itself is checked before giving up, and an empty
    // path still gets its one round for the root.
    if (i >= place.parts.size()) return false;
    prefix.parts.push_back(place.parts[i]);
  }
}

// An empty result stands for an unknown volume; callers test for that instead of a separate flag.
std::string VolumeDir(Store& s, const std::string& server, const std::string& volume) {
  Query q = s.Sql("SELECT host_dir FROM volumes WHERE server = ? AND name = ?");
  q.Bind(server).Bind(volume);
  return q.Step() ? q.Text(0) : std::string();
}

// Host path of a place: each component matched without regard to case.
bool FindHost(Store& s, HostListings& listings, const std::string& server, const VolumePath& place,
              std::string* host, bool* is_directory) {
  std::string dir = VolumeDir(s, server, place.volume);
  if (dir.empty()) return false;
  bool directory = true;
  for (const std::string& part : place.parts) {
    // A file can only be the last component; anything after it fails here.
    if (!directory) return false;
    std::string found;
    struct stat st;
    HostChild child;
    // A name that exists on the host exactly as given and is valid 8.3 is taken directly. The
    // listing is consulted only for the rest, such as names that differ in case, and gives the
    // host's own spelling.
    if (lstat(JoinHost(dir, part).c_str(), &st) == 0 && IsValid83(part)) {
      found = part;
    } else if (listings.Find(dir, part, &child)) {
      found = child.host;
    } else {
      return false;
    }
    dir = JoinHost(dir, found);
    // stat follows links, unlike the lstat above, so a link to a directory can be walked through
    // and a dangling link fails.
    if (stat(dir.c_str(), &st) != 0) return false;
    directory = S_ISDIR(st.st_mode);
  }
  // The outputs are written only on success, and either may be null. With no components the result
  // is the volume's own directory, reported as a directory without touching the host.
  if (host) *host = dir;
  if (is_directory) *is_directory = directory;
  return true;
}

// Gives the entry's number, adding a row on first use, so it must run inside a writing
// transaction. Numbers count up per server: the first is 1, and a highest of 7 makes the next 8.
u32 EntryNumber(Store& s, const std::string& server, const VolumePath& place) {
  {
    Query q = s.Sql("SELECT number FROM entries WHERE server = ? AND volume = ? AND path = ?");
    q.Bind(server).Bind(place.volume).Bind(place.Key());
    if (q.Step()) return u32(q.Int(0));
  }
  u32 number = 1;
  {
    Query q = s.Sql("SELECT coalesce(max(number), 0) + 1 FROM entries WHERE server = ?");
    q.Bind(server);
    if (q.Step()) number = u32(q.Int(0));
  }
  // Only the key and number are set; owner, mask and dates start at whatever the table defaults
  // to.
  s.Sql("INSERT INTO entries(server, volume, path, number) VALUES(?, ?, ?, ?)")
      .Bind(server)
      .Bind(place.volume)
      .Bind(place.Key())
      .Bind(number)
      .Run();
  return number;
}

// A directory on a volume of the server: 0, kNoSuchVolume or kInvalidPath.
// Gives its host path where `host` is not null.
u8 LocateDirectory(Store& s, HostListings& listings, const std::string& server,
                   const VolumePath& directory, std::string* host) {
  // The volume is tested first because FindHost answers false both for an unknown volume and for a
  // bad path, and callers need different codes.
  if (VolumeDir(s, server, directory.volume).empty()) return kNoSuchVolume;
  bool is_directory = false;
  if (!FindHost(s, listings, server, directory, host, &is_directory) || !is_directory) {
    return kInvalidPath;
  }
  return kOk;
}

}  // namespace

std::string Lan::VolumeHostDir(const std::string& server, const std::string& volume) {
  std::string dir;
  store_->Transact(false, [&] { dir = VolumeDir(*store_, server, volume); });
  return dir;
}

bool Lan::HostPath(const std::string& server, const VolumePath& place, std::string* host,
                   bool* is_directory) {
  bool found = false;
  store_->Transact(
      false, [&] { found = FindHost(*store_, *listings_, server, place, host, is_directory); });
  return found;
}

std::vector<Lan::TrusteeInfo> Lan::Trustees(const std::string& server) {
  std::vector<TrusteeInfo> trustees;
  store_->Transact(false, [&] {
    // Clearing inside the body keeps rows from doubling should the body run more than once.
    trustees.clear();
    Query q = store_->Sql(
        "SELECT volume, path, object, rights FROM trustees WHERE server = ? "
        "ORDER BY volume, path, rowid");
    q.Bind(server);
    while (q.Step()) trustees.push_back({q.Text(0), q.Text(1), u32(q.Int(2)), int(q.Int(3))});
  });
  return trustees;
}

std::vector<Lan::EntryInfo> Lan::Entries(const std::string& server) {
  std::vector<EntryInfo> entries;
  store_->Transact(false, [&] {
    entries.clear();
    // Rows that exist only to hold a number, with mask 255 and owner 0, are left out.
    // ScanSubdirectory reports those same two values for a directory without a row.
    Query q = store_->Sql(
        "SELECT volume, path, irm, owner FROM entries WHERE server = ? AND "
        "(irm <> 255 OR owner <> 0) ORDER BY volume, path");
    q.Bind(server);
    while (q.Step()) entries.push_back({q.Text(0), q.Text(1), int(q.Int(2)), u32(q.Int(3))});
  });
  return entries;
}

// --- Trustees and directory entries.

u8 Lan::AddTrustee(const Caller& caller, const VolumePath& directory, u32 id, int rights) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (u8 code = LocateDirectory(s, *listings_, caller.server, directory, nullptr)) return code;
    ObjectInfo o;
    if (!ObjectById(s, caller.server, id, &o)) return kNoSuchObject;
    if (!HoldsRight(s, caller, directory, kRightAccessControl)) return kNoModifyPrivilege;
    // Update first and insert only if no row is there. New rights replace the old ones rather than
    // adding to them, and an existing trustee keeps its rowid and so its place in the order
    // ScanTrustees pages through.
    Query q = s.Sql(
        "UPDATE trustees SET rights = ? WHERE server = ? AND volume = ? AND path = ? AND "
        "object = ?");
    q.Bind(rights).Bind(caller.server).Bind(directory.volume).Bind(directory.Key()).Bind(id);
    q.Run();
    Query exists =
        s.Sql("SELECT 1 FROM trustees WHERE server = ? AND volume = ? AND path = ? AND object = ?");
    exists.Bind(caller.server).Bind(directory.volume).Bind(directory.Key()).Bind(id);
    if (!exists.Step()) {
      s.Sql("INSERT INTO trustees(server, volume, path, object, rights) VALUES(?, ?, ?, ?, ?)")
          .Bind(caller.server)
          .Bind(directory.volume)
          .Bind(directory.Key())
          .Bind(id)
          .Bind(rights)
          .Run();
    }
    return kOk;
  });
}

u8 Lan::ScanTrustees(const Caller& caller, const VolumePath& directory, u16* sequence, u32 ids[5],
                     u8 rights[5]) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    // Unused slots stay zero, so a short page can be told from a full one, and a failing call
    // leaves no stale ids.
    for (int i = 0; i < 5; ++i) ids[i] = 0, rights[i] = 0;
    if (u8 code = LocateDirectory(s, *listings_, caller.server, directory, nullptr)) return code;
    Query q = s.Sql(
        "SELECT object, rights FROM trustees WHERE server = ? AND volume = ? AND path = ? "
        "ORDER BY rowid LIMIT 5 OFFSET ?");
    // The sequence is a page number: 0 skips nothing, 1 skips five rows. With seven trustees the
    // first call gives five, the second two and the third kNoMoreTrustees.
    q.Bind(caller.server).Bind(directory.volume).Bind(directory.Key()).Bind(*sequence * 5);
    int n = 0;
    while (n < 5 && q.Step()) {
      ids[n] = u32(q.Int(0));
      rights[n] = u8(q.Int(1));
      ++n;
    }
    if (n == 0) return kNoMoreTrustees;
    // Advanced only after a page with rows, so repeating the call at the end gives the same
    // answer.
    ++*sequence;
    return kOk;
  });
}

u8 Lan::ScanSubdirectory(const Caller& caller, const VolumePath& directory,
                         const std::string& pattern, u16* sequence, std::string* name, u32* owner,
                         int* irm) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    std::string host;
    if (u8 code = LocateDirectory(s, *listings_, caller.server, directory, &host)) return code;
    const HostListings::Listing* listing = listings_->Get(host);
    if (!listing) return kInvalidPath;
    // The sequence names the entry given last, wherever it stands now.
    auto it = listing->begin();
    // Zero asks for the first match. Otherwise the number is turned back into a name, and
    // upper_bound starts just behind that name even if the listing no longer has it.
    if (*sequence != 0) {
      std::string after;
      if (!listings_->Named(host, *sequence, &after)) return kFailure;
      it = listing->upper_bound(after);
    }
    std::string upper = UpperAscii(pattern);
    for (; it != listing->end(); ++it) {
      if (!it->second.is_directory) continue;
      if (!WildMatch(upper.c_str(), it->first.c_str())) continue;
      u16 number = listings_->Number(host, it->first);
      // Zero cannot be handed out as a sequence, since the next call would take it as a fresh
      // start.
      if (number == 0) return kFailure;
      *sequence = number;
      *name = it->first;
      VolumePath place = directory;
      place.parts.push_back(it->first);
      // A directory without a row is reported with owner 0 and mask 0xFF. No row is added, unlike
      // in ScanEntry, which needs a number to return.
      Query q =
          s.Sql("SELECT owner, irm FROM entries WHERE server = ? AND volume = ? AND path = ?");
      q.Bind(caller.server).Bind(place.volume).Bind(place.Key());
      bool known = q.Step();
      *owner = known ? u32(q.Int(0)) : 0;
      *irm = known ? int(q.Int(1)) : 0xFF;
      return kOk;
    }
    return kFailure;
  });
}

// Returns one match per call and its entry number as the next sequence. It runs as a writing
// operation because EntryNumber may add a row for the match.
u8 Lan::ScanEntry(const Caller& caller, const VolumePath& place, u8 search_attributes,
                  u32* sequence, DirEntryInfo* entry) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (VolumeDir(s, caller.server, place.volume).empty()) return kNoSuchVolume;
    if (place.parts.empty()) return kInvalidPath;
    // The last component is the name or pattern to look for; the ones before it give the directory
    // to search.
    VolumePath parent{place.volume, {place.parts.begin(), place.parts.end() - 1}};
    std::string host;
    bool is_directory = false;
    if (!FindHost(s, *listings_, caller.server, parent, &host, &is_directory) || !is_directory) {
      return kInvalidPath;
    }
    // A scan that goes on starts behind the entry it returned last.
    std::string after;
    // 0xFFFFFFFF begins a scan. A number that is unknown, or belongs to another volume or
    // directory, leaves the start name empty, so the scan begins at the top.
    if (*sequence != 0xFFFFFFFF) {
      Query q = s.Sql("SELECT volume, path FROM entries WHERE server = ? AND number = ?");
      q.Bind(caller.server).Bind(*sequence);
      if (q.Step() && q.Text(0) == place.volume) {
        std::string path = q.Text(1);
        std::size_t cut = path.rfind('\\');
        // PUBLIC\A.TXT splits into PUBLIC and A.TXT. A path without a backslash lies in the volume
        // root and has an empty parent key.
        std::string parent_key = cut == std::string::npos ? "" : path.substr(0, cut);
        if (parent_key == parent.Key())
          after = cut == std::string::npos ? path : path.substr(cut + 1);
      }
    }
    const HostListings::Listing* listing = listings_->Get(host);
    if (!listing) return kInvalidPath;
    const std::string& pattern = place.parts.back();
    // A name without wildcards is looked up, not searched for.
    bool wild = pattern.find_first_of("*?") != std::string::npos;
    // A plain name can match only once, so a call that continues from an earlier result goes
    // straight to the end and fails, which finishes the scan.
    auto it = wild ? listing->upper_bound(after)
                   : (after.empty() ? listing->find(pattern) : listing->end());
    for (; it != listing->end(); ++it) {
      const std::string& upper = it->first;
      const HostChild& child = it->second;
      if (!WildMatch(pattern.c_str(), upper.c_str())) {
        if (wild) continue;
        // Reached when a plain name was found but skipped below, as a hidden file may be: the loop
        // has moved on to the next name, and the search must not run through the rest of the
        // listing.
        break;
      }
      std::string child_host = JoinHost(host, child.host);
      u8 attributes = ExtendedAttributes(child_host);
      struct stat st;
      if (stat(child_host.c_str(), &st) != 0) continue;
      // Read-only comes from the host: a file whose owner may not write to it gets 0x01.
      if (!child.is_directory && !(st.st_mode & S_IWUSR)) attributes |= 0x01;
      if (child.is_directory) {
        attributes |= 0x10;
      } else if (attributes & 0x06 & ~search_attributes) {
        // Hidden and system files are given only if the search asks for each such bit they carry.
        // With attributes 0x22, a search of 0x00 skips the file and 0x02 returns it. Directories
        // are never filtered this way.
        continue;
      }
      VolumePath found = parent;
      found.parts.push_back(upper);
      u32 number = EntryNumber(s, caller.server, found);
      Query q = s.Sql(
          "SELECT irm, owner, creation_date, creation_time FROM entries WHERE server = ? AND "
          "number = ?");
      q.Bind(caller.server).Bind(number);
      // EntryNumber has just found or added this row, so there is one to read.
      q.Step();
      *entry = DirEntryInfo();
      std::snprintf(entry->name, sizeof entry->name, "%s", upper.c_str());
      entry->attributes = attributes;
      PackHostTime(st.st_mtime, &entry->modify_date, &entry->modify_time);
      // Without a stored creation date or time the modification stamp stands in, so PackHostTime
      // has to run first.
      entry->creation_date = q.IsNull(2) ? entry->modify_date : u16(q.Int(2));
      entry->creation_time = q.IsNull(3) ? entry->modify_time : u16(q.Int(3));
      entry->owner_id = u32(q.Int(1));
      entry->inherited_rights_mask = u16(q.Int(0));
      *sequence = number;
      return kOk;
    }
    return kFailure;
  });
}

u8 Lan::SetEntry(const Caller& caller, u32 sequence, u32 change_bits, const DirEntryInfo& entry) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    // Any change other than the mask refuses the whole request before anything is written. With no
    // bits set, the checks below still run and nothing changes.
    if (change_bits & ~kChangeInheritedRightsMask) return kFailure;
    VolumePath place;
    {
      Query q = s.Sql("SELECT volume, path FROM entries WHERE server = ? AND number = ?");
      q.Bind(caller.server).Bind(sequence);
      if (!q.Step()) return kFailure;
      place.volume = q.Text(0);
      std::string path = q.Text(1);
      // Splits the stored key back into components: A\B gives A, then B, and start then passes the
      // end. An empty key is the volume root and gets no components.
      for (std::size_t start = 0; !path.empty() && start <= path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        place.parts.push_back(path.substr(start, end - start));
        start = end + 1;
      }
    }
    // The row can outlive the host file, so the entry must still exist on the host.
    if (!FindHost(s, *listings_, caller.server, place, nullptr, nullptr)) return kInvalidPath;
    if (!HoldsRight(s, caller, place, kRightAccessControl)) return kNoModifyPrivilege;
    if (change_bits & kChangeInheritedRightsMask) {
      s.Sql("UPDATE entries SET irm = ? WHERE server = ? AND number = ?")
          .Bind(entry.inherited_rights_mask)
          .Bind(caller.server)
          .Bind(sequence)
          .Run();
    }
    return kOk;
  });
}

Lan::Extras Lan::GetExtras(const std::string& server, const VolumePath& place) {
  Extras extras;
  store_->Transact(false, [&] {
    extras = Extras();
    Query q = store_->Sql(
        "SELECT owner, creation_date, creation_time, archive_date, archive_time FROM entries "
        "WHERE server = ? AND volume = ? AND path = ?");
    q.Bind(server).Bind(place.volume).Bind(place.Key());
    // Without a row the caller gets a default Extras.
    if (!q.Step()) return;
    extras.owner = u32(q.Int(0));
    // Tells a creation date that was never stored from one stored as zero.
    extras.has_creation = !q.IsNull(1);
    extras.creation_date = u16(q.Int(1));
    extras.creation_time = u16(q.Int(2));
    extras.archive_date = u16(q.Int(3));
    extras.archive_time = u16(q.Int(4));
  });
  return extras;
}

u8 Lan::SetExtras(const Caller& caller, const VolumePath& place, const Extras& extras) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (!FindHost(s, *listings_, caller.server, place, nullptr, nullptr)) return kInvalidPath;
    // The right to modify is checked on the directory that holds the entry, not on the entry
    // itself. The volume root has no parent and stands for itself, which also avoids stepping back
    // from the end of an empty list.
    VolumePath parent{place.volume,
                      {place.parts.begin(), place.parts.end() - (place.parts.empty() ? 0 : 1)}};
    // The owner on record, or 0 without a row. A caller below supervisor level has to pass this
    // same value back, so one who sends 0 for an entry owned by 5 is refused.
    u32 owner = 0;
    {
      Query q = s.Sql("SELECT owner FROM entries WHERE server = ? AND volume = ? AND path = ?");
      q.Bind(caller.server).Bind(place.volume).Bind(place.Key());
      if (q.Step()) owner = u32(q.Int(0));
    }
    // Giving a file to someone else is the supervisor's.
    if (extras.owner != owner && LevelOf(s, caller) < 3) return kNoModifyPrivilege;
    if (!HoldsRight(s, caller, parent, kRightModify)) return kNoModifyPrivilege;
    // Numbered only after the checks, so a refused call never gets as far as adding a row. The
    // update below then has a row to hit.
    u32 number = EntryNumber(s, caller.server, place);
    s.Sql(
         "UPDATE entries SET owner = ?, creation_date = ?, creation_time = ?, archive_date = ?, "
         "archive_time = ? WHERE server = ? AND number = ?")
        .Bind(extras.owner)
        .Bind(extras.creation_date)
        .Bind(extras.creation_time)
        .Bind(extras.archive_date)
        .Bind(extras.archive_time)
        .Bind(caller.server)
        .Bind(number)
        .Run();
    return kOk;
  });
}

u8 Lan::SetInheritedRightsMask(const Caller& caller, const VolumePath& directory, int mask) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    bool is_directory = false;
    // An unknown volume also ends as kInvalidPath here, unlike in AddTrustee, which goes through
    // LocateDirectory.
    if (!FindHost(s, *listings_, caller.server, directory, nullptr, &is_directory) ||
        !is_directory) {
      return kInvalidPath;
    }
    if (!HoldsRight(s, caller, directory, kRightAccessControl)) return kNoModifyPrivilege;
    // A directory may have no row yet, and the update alone would then change nothing.
    u32 number = EntryNumber(s, caller.server, directory);
    s.Sql("UPDATE entries SET irm = ? WHERE server = ? AND number = ?")
        .Bind(mask)
        .Bind(caller.server)
        .Bind(number)
        .Run();
    return kOk;
  });
}

}  // namespace netware
