/*
 * Gives DOS programs a NetWare shell over a simulated network kept in a store that several
 * processes share. Calls take the station's state from a cache that is read again when the store's
 * version changes, choose a connection slot or parse a path into server, volume and components,
 * and hand the work to Lan, while file contents go through the DOS layer by UNC path. The
 * constructor opens the store and hooks the shell into the DOS layer for volume lookup and drive
 * refresh; the destructor takes the hooks out and ends the program's job. Until the store is open,
 * the station found and its shell switched on, calls report failure or do nothing. A change to the
 * station must be followed by StationChanged, or the cache goes on giving the old state.
 */
#include "netware/shell.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/fields.h"
#include "netware/lan.h"
#include "netware/store.h"
#include "pc.h"

namespace netware {

namespace {

// Size of the whole record. EncodeServerInfo clears and fills this much, so its output buffer must
// hold it even where the caller wants fewer bytes.
constexpr int kServerInfoSize = 128;
// Object ID (4), type (2), name (48) and login time (7) make 61 bytes; the last byte of the record
// stays zero.
constexpr int kConnectionInfoSize = 62;

// Names through the C interface, in their fixed fields: a name passed in
// may be a null pointer (no name), and so may a field for a name given
// back (the caller does not want it).
std::string NameIn(const char* field, std::size_t width) {
  // The width bounds the read, so the field need not end in a NUL. A null pointer becomes an empty
  // name.
  return field ? std::string(dos::FieldText(field, width)) : std::string();
}
void NameOut(char* field, std::size_t width, const std::string& text) {
  if (field) dos::PutField(field, width, text);
}

// "YYYY-MM-DD HH:MM:SS" as the 7 bytes of a login time.
void LoginTimeBytes(const std::string& text, u8* out) {
  // Cleared before parsing, so that a text that does not give all six numbers leaves seven zero
  // bytes.
  std::memset(out, 0, 7);
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return;
  std::tm tm{};
  // mktime is called for the day of the week alone. Noon keeps a daylight saving shift of an hour
  // from moving the date. "1991-03-05 08:30:00" gives 91, 3, 5, 8, 30, 0 and 2 for Tuesday (Sunday
  // is 0).
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = 12;
  std::mktime(&tm);
  out[0] = u8(y % 100), out[1] = u8(mo), out[2] = u8(d);
  out[3] = u8(h), out[4] = u8(mi), out[5] = u8(s), out[6] = u8(tm.tm_wday);
}

// The server information record (the reply of request 11h).
void EncodeServerInfo(const ServerInfo& info, u8* out) {
  // Clears the whole record first, so the bytes behind the last field set below (offset 67) go out
  // as zeros. Words are stored high byte first.
  std::memset(out, 0, kServerInfoSize);
  dos::PutField(out, 48, info.name);
  out[48] = u8(info.version);
  out[49] = u8(info.subversion);
  dos::PutBE16(out + 50, u16(info.max_connections));
  dos::PutBE16(out + 52, u16(info.connections_in_use));
  dos::PutBE16(out + 54, 64);  // maximum volumes
  out[56] = 0;            // revision
  out[57] = 2;            // SFT level
  out[58] = 1;            // TTS level
  dos::PutBE16(out + 59, u16(info.connections_in_use));
  out[61] = 1;  // accounting version
  out[62] = 1;  // VAP version
  out[63] = 1;  // queuing version
  out[64] = 0;  // print server version
  out[65] = 1;  // virtual console version
  out[66] = 1;  // security restriction level
  out[67] = 1;  // internet bridge support
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// A path in the shell's terms: the connection slot, the volume and the
// components below its root.
struct NetPath {
  // Stays false for a local path, which Parse reports with kOk. Callers must test it before they
  // use slot, server or place.
  bool network = false;
  int slot = 0;
  std::string server;
  VolumePath place;
  bool trailing = false;  // the text ended in a separator
};

// The shell's state and the helpers that the public methods share. The hooks given to the DOS
// layer and to the store keep a plain pointer to this object, so it must outlive them.
struct Shell::Impl {
  explicit Impl(Pc& pc) : pc(pc) {}
  Pc& pc;
  // Null when no store is named or it could not be opened. It may also be set while loaded is
  // false, so loaded is the flag to test.
  std::unique_ptr<Lan> lan;
  std::string station;
  std::string store_path;  // as NETSIM names it
  // True once the store is open, the station exists in it and the station's shell is on. Methods
  // that reach lan check this first, directly or through CallerOn.
  bool loaded = false;

  // What went wrong with the store (it cannot be opened or written, it is
  // busy, it was replaced, the station is not in it) is said once in a run,
  // in one line on the error stream beside whatever the program makes of
  // the call that failed.
  bool noticed = false;
  void Notice(const std::string& what) {
    if (noticed) return;
    noticed = true;
    pc.dos.PutErr("NETSIM " + store_path + ", station " + station + ": " + what + "\n");
  }

  // The listing that a file scan runs through: what the DOS search gave for
  // each file (not the search's own state, which holds every name still to
  // come).
  struct Listed {
    // Room for eight characters, a dot, three characters and the NUL.
    char name[13] = {};
    u8 attr = 0;
    u32 size = 0;
    u16 date = 0, time = 0;
  };
  struct Listing {
    // Directory, search attributes and pattern in one text. A scan that goes on with the same key
    // reads the files gathered before; another key replaces them.
    std::string key;
    std::vector<Listed> files;
  } listing;

  // The station's state, read again only when another process has changed
  // the store since (or this one changed the station).
  StationState cached;
  // The store version that cached was read at. A negative value means that it must be read again.
  std::int64_t cached_version = -1;
  const StationState& State() {
    // The version is taken before the state is read. A change that lands between the two leaves an
    // older version noted here, so the next call reads again instead of missing it.
    std::int64_t version = lan->DataVersion();
    if (version != cached_version || cached_version < 0) {
      cached = lan->Station(station);
      cached_version = version;
      // Settings not yet written override what the store says, so this program sees its own change
      // at once even while another process holds the store.
      if (pending_preferred) cached.preferred = *pending_preferred;
      if (pending_lock_mode) cached.lock_mode = *pending_lock_mode;
    }
    // A reference into the cache: a later State() may overwrite it, and pointers to its
    // connections or drives go with it. Take it once per call and pass it on.
    return cached;
  }
  // Needed after this process itself has written to the station, as the version tells of changes
  // by other processes.
  void StationChanged() { cached_version = -1; }

  // The host directory of a volume, kept as long as the station's state is
  // (which the caller has just had from State(): each DOS call on a network
  // path asks the store once whether it has changed).
  std::map<std::pair<std::string, std::string>, std::string> volumes;
  std::int64_t volumes_version = -1;
  std::string VolumeDir(const std::string& server, const std::string& volume) {
    // The map belongs to one version of the state. After StationChanged the version is negative,
    // and the map is emptied on each call until State() has run again.
    if (volumes_version != cached_version || cached_version < 0) {
      volumes.clear();
      volumes_version = cached_version;
    }
    auto key = std::make_pair(server, volume);
    auto it = volumes.find(key);
    // An empty directory is kept too, so a volume that does not exist is looked up once per
    // version and not on each DOS call.
    if (it == volumes.end()) it = volumes.emplace(key, lan->VolumeHostDir(server, volume)).first;
    return it->second;
  }

  // The host process that a DOS process runs in: this program's own, or a
  // resident's that answered from a process of its own.
  HostProcess HostOf(u16 psp) {
    // The program's own host process does not change while it runs, so it is looked up once; a pid
    // of 0 in own means not yet. A resident's process is asked for on each call.
    if (psp == pc.dos.OwnPsp()) {
      if (own.pid == 0) own = RunningHostProcess(int(getpid()));
      return own;
    }
    return RunningHostProcess(pc.bios.ResidentHostProcess(psp));
  }
  HostProcess own;

  // Settings of the shell (preferred connection, lock mode) live in the
  // shell's own tables: a change holds at once for this program, and goes
  // into the store for the station's next program when the store takes it.
  // While another process holds the store it stays pending and is written
  // at the next change or at the program's end.
  static constexpr int kSettingWaitMs = 200;
  // Optional, because 0 is a real value for both: no preferred connection, or lock mode 0. Empty
  // means that nothing waits to be written.
  std::optional<int> pending_preferred, pending_lock_mode;
  // Each change goes with the value it found, for as long as this program
  // runs, so that it goes back should the program's process be killed.
  void Flush() {
    // The two settings are written apart, and each is cleared only when its own write succeeds. If
    // one is refused, it stays pending and State() goes on laying it over the stored value.
    HostProcess owner = HostOf(pc.dos.OwnPsp());
    if (pending_preferred &&
        lan->SetPreferred(station, *pending_preferred, kSettingWaitMs, &owner)) {
      pending_preferred.reset();
    }
    if (pending_lock_mode &&
        lan->SetLockMode(station, *pending_lock_mode, kSettingWaitMs, &owner)) {
      pending_lock_mode.reset();
    }
  }

  // The result points into state and is good only as long as that state is. Null means that the
  // station has no connection on the slot.
  static const ConnectionSlot* Slot(const StationState& state, int slot) {
    for (const ConnectionSlot& c : state.connections) {
      if (c.slot == slot) return &c;
    }
    return nullptr;
  }

  static int SlotOfServer(const StationState& state, const std::string& server) {
    // The name is put in upper case and compared as it is with the server names of the
    // connections. 0 means not attached, so callers can test the result as a flag.
    std::string upper = UpperAscii(server);
    for (const ConnectionSlot& c : state.connections) {
      if (c.server == upper) return c.slot;
    }
    return 0;
  }

  // The server that calls go to: the preferred connection, else the
  // connection of the current drive, else the primary connection.
  int DefaultSlot(const StationState& state) {
    // Each candidate counts only while it still has a connection. With connections on slots 1 and
    // 2, a preferred slot 3 is passed over; if the current drive is on slot 2, the result is 2.
    // The last resort is the first connection in the list, and 0 means there is none.
    if (state.preferred && Slot(state, state.preferred)) return state.preferred;
    const dos::Drive& current = pc.dos.DriveEntry(pc.dos.CurrentDrive());
    if (current.kind == dos::Drive::kNetwork && Slot(state, current.connection)) {
      return current.connection;
    }
    if (state.primary_slot && Slot(state, state.primary_slot)) return state.primary_slot;
    return state.connections.empty() ? 0 : state.connections.front().slot;
  }

  // The caller on a slot (0 = the default one); false without a connection.
  bool CallerOn(int slot, Caller* caller, const StationState* known = nullptr) {
    // A method that already holds the state passes it as known. This saves a second check of the
    // store and keeps the path and the caller on the same reading of the station.
    if (!loaded) return false;
    const StationState& state = known ? *known : State();
    if (slot == 0) slot = DefaultSlot(state);
    const ConnectionSlot* c = Slot(state, slot);
    if (!c) return false;
    caller->server = c->server;
    caller->object = c->object;
    caller->server_itself = false;
    return true;
  }

  // Letters count from 0, so F: is 5. The pointer lives as long as state does.
  static const StationDrive* DriveRow(const StationState& state, int letter) {
    for (const StationDrive& d : state.drives) {
      if (d.letter == letter) return &d;
    }
    return nullptr;
  }

  // Splits text into upper-case components, resolving "." and ".." (never
  // above the root); wildcards only in the last one when allowed.
  static bool AddComponents(const std::string& text, bool allow_pattern,
                            std::vector<std::string>* parts) {
    // Appends to what parts already holds, and ".." may remove those components as well. With
    // parts {MAIL}, the text "..\public/x" takes MAIL away and leaves {PUBLIC, X}. On a false
    // return parts may be partly filled.
    std::size_t start = 0;
    // With <=, an empty text and the empty piece behind a final separator still make one pass,
    // which adds nothing. After the last piece start is size + 1, and the loop ends.
    while (start <= text.size()) {
      std::size_t end = start;
      while (end < text.size() && !IsSeparator(text[end])) ++end;
      std::string part = UpperAscii(text.substr(start, end - start));
      bool last = end >= text.size();
      if (part == "..") {
        if (!parts->empty()) parts->pop_back();
      } else if (!part.empty() && part != ".") {
        // A pattern followed by a separator is not the last piece, so "*.*\" is refused even where
        // patterns are allowed.
        if (part.find_first_of("*?") != std::string::npos && !(allow_pattern && last)) {
          return false;
        }
        if (part.find(':') != std::string::npos) return false;
        parts->push_back(part);
      }
      start = end + 1;
    }
    return true;
  }

  // A network drive's place: its mapped directory, then (for a relative
  // path) the drive's current directory.
  bool DrivePlace(const StationState& state, int letter, bool from_root, NetPath* out) {
    // The mapped directory acts as the root of the drive. With F: mapped to SYS:MAIL and 1A2B as
    // its current directory, "F:X" gives MAIL/1A2B/X and "F:\X" gives MAIL/X. On failure out is
    // left as it was.
    const StationDrive* d = DriveRow(state, letter);
    if (!d || d->kind != StationDrive::kNetwork) return false;
    const ConnectionSlot* c = Slot(state, d->slot);
    if (!c) return false;
    out->network = true;
    out->slot = d->slot;
    out->server = c->server;
    out->place.volume = d->volume;
    out->place.parts.clear();
    AddComponents(d->path, false, &out->place.parts);
    if (!from_root) AddComponents(pc.dos.DriveEntry(letter).cwd, false, &out->place.parts);
    return true;
  }

  // Parses a kit path: "VOLUME:DIR", "SERVER/VOLUME:DIR", "\\SERVER\VOLUME\DIR",
  // "X:DIR" or "X:\DIR" on a network drive, or a path relative to a
  // directory handle (a drive's directory). default_slot serves a volume
  // path without a server. 0, or the completion code; a local path gives
  // 0 with network false.
  u8 Parse(const StationState& state, u8 handle, const char* path, int default_slot,
           bool allow_pattern, NetPath* out) {
    *out = NetPath();
    // A null path is treated as an empty one, which names the directory of the handle, or of the
    // current drive without a handle.
    std::string text = path ? path : "";
    out->trailing = !text.empty() && IsSeparator(text.back());
    std::size_t colon = text.find(':');
    std::string rest;
    // One character before the colon is a drive letter, more are a volume, with or without a
    // server in front. A colon in first place falls through to the last branch.
    if (colon != std::string::npos && colon > 1) {
      std::string head = text.substr(0, colon);
      std::size_t sep = head.find_first_of("\\/");
      std::string server = sep == std::string::npos ? "" : head.substr(0, sep);
      std::string volume = sep == std::string::npos ? head : head.substr(sep + 1);
      // A server named in the path wins over default_slot. One the station is not attached to
      // gives slot 0, which has no connection and ends in kInvalidPath below.
      int slot = server.empty() ? (default_slot ? default_slot : DefaultSlot(state))
                                : SlotOfServer(state, server);
      const ConnectionSlot* c = Slot(state, slot);
      if (!c) return kInvalidPath;
      out->network = true;
      out->slot = slot;
      out->server = c->server;
      out->place.volume = UpperAscii(volume);
      if (out->place.volume.empty()) return kNoSuchVolume;
      // A volume path starts at the volume's root. A separator right after the colon makes an
      // empty piece that is dropped, so "SYS:\MAIL" and "SYS:MAIL" are the same place.
      rest = text.substr(colon + 1);
    } else if (colon == 1) {
      char letter = dos::ToUpperAscii(text[0]);
      if (letter < 'A' || letter > 'Z') return kInvalidPath;
      rest = text.substr(2);
      bool from_root = !rest.empty() && IsSeparator(rest[0]);
      // A drive that is not on the network, or whose connection has gone, counts as a local path:
      // no error, with network false.
      if (!DrivePlace(state, letter - 'A', from_root, out)) {
        out->network = false;
        return kOk;
      }
    } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
      std::vector<std::string> parts;
      // Server and volume are split off as the first two components, so both must be there. The
      // rest is already resolved, hence the return without the common AddComponents step below.
      if (!AddComponents(text.substr(2), allow_pattern, &parts) || parts.size() < 2) {
        return kInvalidPath;
      }
      int slot = SlotOfServer(state, parts[0]);
      const ConnectionSlot* c = Slot(state, slot);
      if (!c) return kInvalidPath;
      out->network = true;
      out->slot = slot;
      out->server = c->server;
      out->place.volume = parts[1];
      out->place.parts.assign(parts.begin() + 2, parts.end());
      return kOk;
    } else {
      // A handle is the drive number plus one, as GetDirectoryHandle gives it: handle 6 is drive
      // 5, F:. Handle 0 means the current drive.
      int letter = handle ? handle - 1 : pc.dos.CurrentDrive();
      bool from_root = !text.empty() && IsSeparator(text[0]);
      if (!DrivePlace(state, letter, from_root, out)) {
        // A handle promises a network directory, so a failure here is an error; without one the
        // path is simply local.
        if (handle) return kBadDirectoryHandle;
        out->network = false;
        return kOk;
      }
      rest = text;
    }
    // Reached by volume, drive and relative paths. The rest is added to the place found so far, so
    // ".." can climb out of a mapped directory, up to the volume's root.
    if (!AddComponents(rest, allow_pattern, &out->place.parts)) return kInvalidPath;
    return kOk;
  }

  // A network place as a UNC DOS path.
  static std::string UncPath(const NetPath& p) {
    // Naming the server and volume makes the DOS layer find the file through ResolveVolume,
    // whatever drive letters are mapped.
    std::string text = "\\\\" + p.server + "\\" + p.place.volume;
    for (const std::string& part : p.place.parts) text += "\\" + part;
    return text;
  }

  // The drive as the DOS layer sees it.
  dos::Drive DosDrive(const StationState& state, const StationDrive& d) {
    // A drive returned without a kind set stands for no drive. That is the result when the
    // connection, the volume or the mapped directory cannot be found, so a stale mapping does not
    // reach a host directory.
    dos::Drive drive;
    if (d.kind == StationDrive::kLocal) {
      drive.kind = dos::Drive::kLocal;
      drive.host_root = d.host_dir;
      return drive;
    }
    const ConnectionSlot* c = Slot(state, d.slot);
    // Local rows above need no shell, but a network row does: a station with its shell off still
    // gets its local drives.
    if (!loaded || !c) return drive;
    VolumePath place{d.volume, {}};
    AddComponents(d.path, false, &place.parts);
    std::string host;
    bool is_directory = false;
    if (!lan->HostPath(c->server, place, &host, &is_directory) || !is_directory) return drive;
    drive.kind = dos::Drive::kNetwork;
    drive.host_root = host;
    drive.connection = u8(d.slot);
    drive.server = c->server;
    drive.volume = d.volume;
    return drive;
  }

  // The letters whose drive the station's table gave, and the row each was
  // made from: the DOS layer's drive table follows the store at the same
  // check as UNC paths, so that a drive whose connection or volume has gone
  // is no drive any more, and a drive mapped anew reaches its new place.
  struct Applied {
    bool set = false;
    StationDrive row;
  };
  Applied applied[26];
  std::int64_t drives_version = -1;
  // Compares what decides where the drive leads. The letter is left out, as the rows compared
  // belong to the same letter.
  static bool SameRow(const StationDrive& a, const StationDrive& b) {
    return a.kind == b.kind && a.host_dir == b.host_dir && a.slot == b.slot &&
           a.volume == b.volume && a.path == b.path;
  }
  // True when a drive of the DOS layer's table changed.
  bool ApplyDrives(const StationState& state) {
    // Notes the version that state was read at, so state must come from State() with nothing in
    // between. RefreshDrives compares against it.
    drives_version = cached_version;
    bool changed = false;
    auto set = [&](int letter, dos::Drive drive) {
      const dos::Drive& now = pc.dos.DriveEntry(letter);
      // Compared before SetDrive, because now refers to the table entry that the call replaces.
      changed = changed || now.kind != drive.kind || now.host_root != drive.host_root ||
                now.cwd != drive.cwd || now.connection != drive.connection;
      pc.dos.SetDrive(letter, std::move(drive));
    };
    for (int letter = 0; letter < 26; ++letter) {
      Applied& a = applied[letter];
      const StationDrive* row = DriveRow(state, letter);
      if (!row) {
        // A drive the table no longer has is no drive.
        if (a.set) set(letter, dos::Drive());
        // Forgetting the row makes a later mapping of the letter count as new, so it starts
        // without the old current directory.
        a = Applied();
        continue;
      }
      dos::Drive drive = DosDrive(state, *row);
      // The same mapping keeps its current directory.
      if (a.set && SameRow(a.row, *row)) drive.cwd = pc.dos.DriveEntry(letter).cwd;
      a.set = true;
      a.row = *row;
      set(letter, std::move(drive));
    }
    return changed;
  }
  bool RefreshDrives() {
    // State() must run first, as it brings cached_version up to date for the comparison. A
    // negative version is never taken as current, so the drives are then applied again.
    const StationState& state = State();
    if (cached_version >= 0 && cached_version == drives_version) return false;
    return ApplyDrives(state);
  }

  u16 ResolveVolume(const std::string& server, const std::string& volume, std::string* host_root,
                    dos::u8* connection) {
    // Volume resolver for the DOS layer. An empty server means the default connection. A missing
    // shell, connection or volume all end in path not found, and host_root and connection are then
    // left alone.
    if (!loaded) return dos::kErrPathNotFound;
    const StationState& state = State();
    int slot = server.empty() ? DefaultSlot(state) : SlotOfServer(state, server);
    const ConnectionSlot* c = Slot(state, slot);
    if (!c) return dos::kErrPathNotFound;
    std::string dir = VolumeDir(c->server, UpperAscii(volume));
    if (dir.empty()) return dos::kErrPathNotFound;
    *host_root = dir;
    *connection = dos::u8(slot);
    return dos::kOk;
  }
};

Shell::Shell(Pc& pc) : pc_(pc), impl_(std::make_unique<Impl>(pc)) {
  const char* store = pc.dos.GetEnv("NETSIM");
  // Without NETSIM there is no network: lan stays null, loaded stays false, and the machine keeps
  // its drives and hooks as they are.
  if (!store || !*store) return;
  Impl* impl = impl_.get();
  const char* station = pc.dos.GetEnv("NETSIM_STATION");
  std::string name = station && *station ? station : pc.dos.MachineName();
  while (!name.empty() && name.back() == ' ') name.pop_back();  // DOS pads it
  impl->station = UpperAscii(name);
  impl->store_path = store;
  std::string error;
  impl->lan = Lan::Open(store, false, &error, BusyWaitFromText(pc.dos.GetEnv("NETSIM_WAIT")));
  if (!impl->lan) {
    impl->Notice("cannot open it: " + error);
    return;
  }
  // From here on trouble with the store goes to Notice, which prints only the first. The hook
  // belongs to the store inside impl, so the plain pointer lasts as long as it is needed.
  impl->lan->store().SetTroubleHook([impl](const std::string& what) { impl->Notice(what); });
  if (!impl->State().exists) {
    impl->Notice("no such station in the store");
    return;
  }
  // Uses the state that the test above has just read. A station whose shell is off ends up with
  // lan open but loaded false.
  impl->loaded = impl->cached.shell;
  // What processes of this station that have ended left open goes, as the
  // server releases what a connection's ended process held, and what they
  // changed in the station's shell settings without ending goes back.
  if (impl->loaded) {
    // Done before the drives are applied, since it may put settings and other leftovers of ended
    // programs back. The cache is dropped afterwards, because this change comes from our own
    // process.
    impl->lan->ReleaseEndedProcesses(impl->station);
    impl->StationChanged();
  }
  // The drives of the station's table replace the machine's drives of
  // those letters; the machine keeps its other drives.
  impl->ApplyDrives(impl->State());
  // With the shell off, the drives just applied stay, but UNC paths are not resolved here and
  // later changes in the store do not reach the drive table.
  if (impl->loaded) {
    pc.dos.SetVolumeResolver([impl](const std::string& server, const std::string& volume,
                                    std::string* host_root, dos::u8* connection) {
      return impl->ResolveVolume(server, volume, host_root, connection);
    });
    pc.dos.SetDriveRefresh([impl] { return impl->RefreshDrives(); });
  }
}

Shell::~Shell() {
  if (impl_->loaded) {
    // Both hooks hold a plain pointer to Impl, so they must be out of the DOS layer before Impl is
    // destroyed.
    pc_.dos.SetVolumeResolver(nullptr);
    pc_.dos.SetDriveRefresh(nullptr);
    impl_->Flush();
    // The program's own process ends with its shell.
    EndOfJob(pc_.dos.OwnPsp());
  }
}

bool Shell::Loaded() const { return impl_->loaded; }

// --- Connections and servers.

u16 Shell::GetConnectionNumber() {
  if (!impl_->loaded) return 0;
  const StationState& state = impl_->State();
  // 0 stands for no connection as well as for no shell.
  const ConnectionSlot* c = Impl::Slot(state, impl_->DefaultSlot(state));
  return c ? u16(c->number) : 0;
}

u8 Shell::GetConnectionInformation(u16 connection, char* name, u16* type, u32* id, u8* login_time) {
  // Outputs are cleared before anything can fail, so a caller that ignores the code finds empty
  // fields and not old contents. Null outputs are skipped.
  NameOut(name, 48, "");
  if (type) *type = 0;
  if (id) *id = 0;
  if (login_time) std::memset(login_time, 0, 7);
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  ObjectInfo object;
  std::string time;
  u8 code = impl_->lan->ConnectionInformation(caller.server, connection, &object, &time);
  if (code) return code;
  NameOut(name, 48, object.name);
  if (type) *type = object.type;
  if (id) *id = object.id;
  if (login_time) LoginTimeBytes(time, login_time);
  return kOk;
}

u8 Shell::GetConnectionID(const char* server, u16* connection_id) {
  if (connection_id) *connection_id = 0;
  if (!impl_->loaded) return kFailure;
  // The connection ID that programs see is the slot number itself. A null server name is looked up
  // as an empty one.
  int slot = Impl::SlotOfServer(impl_->State(), NameIn(server, 48));
  if (!slot) return kNotAttached;
  if (connection_id) *connection_id = u16(slot);
  return kOk;
}

u16 Shell::GetPreferredConnectionID() {
  if (!impl_->loaded) return 0;
  const StationState& state = impl_->State();
  // Reports only a preference that was set and still has a connection. It does not fall back to
  // the current drive or the primary slot as DefaultSlot does.
  return Impl::Slot(state, state.preferred) ? u16(state.preferred) : 0;
}

void Shell::SetPreferredConnectionID(u16 connection_id) {
  if (!impl_->loaded) return;
  // 0 clears the preference. A slot without a connection is ignored, and since nothing is returned
  // the caller can only find out by asking for the preferred ID again.
  if (connection_id != 0 && !Impl::Slot(impl_->State(), connection_id)) return;
  // The value is made pending first, so it holds in this program even if Flush cannot write it.
  // Dropping the cache then makes the next State() lay the pending value over the stored one, or
  // read the stored one.
  impl_->pending_preferred = connection_id;
  impl_->Flush();
  impl_->StationChanged();
}

u8 Shell::GetFileServerName(u16 connection_id, char* name) {
  NameOut(name, 48, "");
  Caller caller;
  if (!impl_->CallerOn(connection_id, &caller)) return kFailure;
  NameOut(name, 48, caller.server);
  return kOk;
}

u8 Shell::GetServerInformation(int size, u8* info) {
  Caller caller;
  ServerInfo server;
  // A size below the full record is allowed and gets the front part: with size 64 the first 64
  // bytes are copied. More than 128 copies 128, and the rest of the caller's buffer is untouched.
  if (size < 0 || !impl_->CallerOn(0, &caller) || !impl_->lan->GetServer(caller.server, &server)) {
    return kFailure;
  }
  u8 record[kServerInfoSize];
  EncodeServerInfo(server, record);
  if (info) std::memcpy(info, record, std::size_t(std::min(size, kServerInfoSize)));
  return kOk;
}

// --- Bindery.

u8 Shell::GetBinderyAccessLevel(u8* level, u32* id) {
  // Starting values for a caller without a connection: no access and an ID of FFFFFFFF are handed
  // back along with kFailure.
  u8 l = kAccessNone;
  u32 i = 0xFFFFFFFF;
  Caller caller;
  u8 code = impl_->CallerOn(0, &caller) ? impl_->lan->AccessLevel(caller, &l, &i) : u8(kFailure);
  if (level) *level = l;
  if (id) *id = i;
  return code;
}

u8 Shell::ScanBinderyObject(const char* pattern, u16 type, u32* last_id, char* name,
                            u16* object_type, u8* has_properties, u8* flag, u8* security) {
  Caller caller;
  // last_id carries the position of the scan from one call to the next, so unlike the other
  // outputs it may not be null.
  if (!last_id || !impl_->CallerOn(0, &caller)) return kFailure;
  ObjectInfo o;
  u8 code = impl_->lan->ScanObject(caller, NameIn(pattern, 48), type, last_id, &o);
  if (code) return code;
  NameOut(name, 48, o.name);
  if (object_type) *object_type = o.type;
  // Yes is FF here and not 1.
  if (has_properties) *has_properties = o.has_properties ? 0xFF : 0x00;
  if (flag) *flag = o.flags;
  if (security) *security = o.security;
  return kOk;
}

u8 Shell::GetBinderyObjectID(const char* name, u16 type, u32* id) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  ObjectInfo o;
  u8 code = impl_->lan->FindObject(caller, NameIn(name, 48), type, &o);
  // The ID is written only on success; after a failure the caller's variable keeps its old value.
  if (code == kOk && id) *id = o.id;
  return code;
}

u8 Shell::GetBinderyObjectName(u32 id, char* name, u16* type) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  ObjectInfo o;
  u8 code = impl_->lan->ObjectName(caller, id, &o);
  if (code) return code;
  NameOut(name, 48, o.name);
  if (type) *type = o.type;
  return kOk;
}

u8 Shell::CreateBinderyObject(const char* name, u16 type, u8 flags, u8 security) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->CreateObject(caller, NameIn(name, 48), type, flags, security);
}

u8 Shell::DeleteBinderyObject(const char* name, u16 type) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->DeleteObject(caller, NameIn(name, 48), type);
}

u8 Shell::CreateProperty(const char* object, u16 type, const char* property, u8 flags,
                         u8 security) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->CreateProperty(caller, NameIn(object, 48), type, NameIn(property, 16),
                                    flags, security);
}

u8 Shell::DeleteProperty(const char* object, u16 type, const char* property) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->DeleteProperty(caller, NameIn(object, 48), type, NameIn(property, 16));
}

u8 Shell::ReadPropertyValue(const char* object, u16 type, const char* property, int segment,
                            u8* value, u8* more_segments, u8* flags) {
  Caller caller;
  // value must have room for a whole segment; RequestReply keeps 128 bytes for it. The two flag
  // pointers are passed on as they are.
  if (!value || !impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->ReadProperty(caller, NameIn(object, 48), type, NameIn(property, 16),
                                  segment, value, more_segments, flags);
}

u8 Shell::WritePropertyValue(const char* object, u16 type, const char* property, int segment,
                             const u8* value, u8 more_segments) {
  Caller caller;
  if (!value || !impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->WriteProperty(caller, NameIn(object, 48), type, NameIn(property, 16),
                                   segment, value, more_segments);
}

u8 Shell::IsBinderyObjectInSet(const char* object, u16 type, const char* property,
                               const char* member, u16 member_type) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->IsInSet(caller, NameIn(object, 48), type, NameIn(property, 16),
                             NameIn(member, 48), member_type);
}

// --- Trustees and directories.

u8 Shell::AddTrusteeToDirectory(u8 handle, const char* path, u32 id, u8 rights) {
  if (!impl_->loaded) return kFailure;
  const StationState& state = impl_->State();
  NetPath p;
  // Parse returns kOk for a local path too, so network is tested as well. The caller is then taken
  // on the slot of the path: a trustee on a volume of another server is set through that server's
  // connection, not the default one.
  if (u8 code = impl_->Parse(state, handle, path, 0, false, &p)) return code;
  Caller caller;
  if (!p.network || !impl_->CallerOn(p.slot, &caller, &state)) return kInvalidPath;
  return impl_->lan->AddTrustee(caller, p.place, id, rights);
}

u8 Shell::ScanDirectoryForTrustees(u8 handle, const char* path, u16* sequence, u32 ids[5],
                                   u8 rights[5]) {
  // Cleared even when the call fails at once, so ids and rights must be real arrays of five.
  for (int i = 0; i < 5; ++i) ids[i] = 0, rights[i] = 0;
  if (!impl_->loaded || !sequence) return kFailure;
  const StationState& state = impl_->State();
  NetPath p;
  if (u8 code = impl_->Parse(state, handle, path, 0, false, &p)) return code;
  Caller caller;
  if (!p.network || !impl_->CallerOn(p.slot, &caller, &state)) return kInvalidPath;
  return impl_->lan->ScanTrustees(caller, p.place, sequence, ids, rights);
}

u8 Shell::ScanDirectoryInformation(u8 handle, const char* pattern, u16* sequence, char* name,
                                   u32* owner_id, u8* max_rights) {
  NameOut(name, 16, "");
  if (!impl_->loaded || !sequence) return kFailure;
  const StationState& state = impl_->State();
  NetPath p;
  if (u8 code = impl_->Parse(state, handle, pattern, 0, true, &p)) return code;
  Caller caller;
  if (!p.network || !impl_->CallerOn(p.slot, &caller, &state)) return kInvalidPath;
  std::string last = "*";
  if (!p.place.parts.empty()) {
    last = p.place.parts.back();
    p.place.parts.pop_back();
  }
  std::string found;
  u32 owner = 0;
  int irm = 0;
  u8 code = impl_->lan->ScanSubdirectory(caller, p.place, last, sequence, &found, &owner, &irm);
  if (code) return code;
  NameOut(name, 16, found);
  if (owner_id) *owner_id = owner;
  if (max_rights) *max_rights = u8(irm);
  return kOk;
}

u8 Shell::GetDirectoryHandle(u8 drive) {
  // Handles are not allocated: each is the drive number plus one, which Parse turns back. Drive 5
  // (F:) gives 6, and 0 means no network drive.
  if (!impl_->loaded || drive > 25) return 0;
  const StationState& state = impl_->State();
  const StationDrive* d = Impl::DriveRow(state, drive);
  return d && d->kind == StationDrive::kNetwork ? u8(drive + 1) : 0;
}

u8 Shell::MapDrive(u16 connection_id, u8 base_drive, const char* path, u16 search_flag,
                   u16 search_order, const char* drive_letter) {
  if (!impl_->loaded) return kFailure;
  if (!drive_letter) return kFailure;
  char c = dos::ToUpperAscii(drive_letter[0]);
  if (c < 'A' || c > 'Z' || search_order != 0) return kFailure;
  int letter = c - 'A';
  // A copy and not a reference, so that it stays the same through the call while the cache is
  // dropped and read again.
  StationState state = impl_->State();
  if (search_flag == kDriveDelete) {
    const StationDrive* d = Impl::DriveRow(state, letter);
    // Only network mappings can be deleted; a local drive or an unused letter is a failure.
    if (!d || d->kind != StationDrive::kNetwork) return kFailure;
    HostProcess owner = impl_->HostOf(pc_.dos.OwnPsp());
    u8 code = impl_->lan->RemoveStationDrive(impl_->station, letter, &owner);
    // Done before the code is looked at, so the cache is dropped whether or not the store took the
    // change. ApplyDrives then makes the DOS drive table follow at once.
    impl_->StationChanged();
    if (code) return code;
    impl_->ApplyDrives(impl_->State());
    return kOk;
  }
  if (search_flag != kDriveAdd) return kFailure;
  // The connection serves a path that names no server. For "SYS:MAIL" it decides the server; for
  // "FS1/SYS:MAIL" the path does, and the mapping takes the slot found by Parse.
  int slot = connection_id ? connection_id : impl_->DefaultSlot(state);
  if (!Impl::Slot(state, slot)) return kBadConnection;
  NetPath p;
  // FF means no base drive, so a relative path starts at the current drive. Any other value
  // becomes a handle, and then a base that is not a network drive gives kBadDirectoryHandle.
  u8 code = base_drive == 0xFF ? impl_->Parse(state, 0, path, slot, false, &p)
                               : impl_->Parse(state, u8(base_drive + 1), path, slot, false, &p);
  if (code) return code;
  if (!p.network) return kInvalidPath;
  std::string host;
  bool is_directory = false;
  // Asked apart from the directory so that a missing volume and a missing directory give different
  // codes.
  if (impl_->lan->VolumeHostDir(p.server, p.place.volume).empty()) return kNoSuchVolume;
  if (!impl_->lan->HostPath(p.server, p.place, &host, &is_directory) || !is_directory) {
    return kInvalidPath;
  }
  StationDrive d;
  d.letter = letter;
  d.kind = StationDrive::kNetwork;
  // A local drive of the machine comes back when the mapping goes.
  const dos::Drive& covered = pc_.dos.DriveEntry(letter);
  if (covered.kind == dos::Drive::kLocal) d.local_dir = covered.host_root;
  d.slot = p.slot;
  d.volume = p.place.volume;
  // The path is kept as one text below the volume's root; DrivePlace and DosDrive split it into
  // components again.
  d.path = p.place.Key();
  HostProcess owner = impl_->HostOf(pc_.dos.OwnPsp());
  u8 store_code = impl_->lan->SetStationDrive(impl_->station, d, &owner);
  impl_->StationChanged();
  if (store_code) return store_code;
  impl_->ApplyDrives(impl_->State());
  return kOk;
}

u8 Shell::ScanDirEntryInfo(u16 connection_id, u8 handle, const char* path, u8 search_attributes,
                           u32* sequence, DirEntryInfo* entry) {
  if (!impl_->loaded || !sequence || !entry) return kFailure;
  const StationState& state = impl_->State();
  NetPath p;
  // connection_id is only the default for a volume path without a server; a path with a drive, a
  // handle or a server name sets the slot itself.
  if (u8 code = impl_->Parse(state, handle, path, connection_id, true, &p)) return code;
  Caller caller;
  if (!p.network || !impl_->CallerOn(p.slot, &caller, &state)) return kInvalidPath;
  return impl_->lan->ScanEntry(caller, p.place, search_attributes, sequence, entry);
}

u8 Shell::SetDirEntryInfo(u16 connection_id, u8 handle, u8 search_attributes, u32 sequence,
                          u32 change_bits, const DirEntryInfo& entry) {
  (void)search_attributes;
  if (!impl_->loaded) return kFailure;
  const StationState& state = impl_->State();
  // No path is given here: sequence alone tells Lan which entry to change, so all that is needed
  // is the connection. A handle's drive wins over connection_id, and with neither the default
  // connection is used.
  int slot = connection_id;
  if (handle) {
    const StationDrive* d = Impl::DriveRow(state, handle - 1);
    if (!d || d->kind != StationDrive::kNetwork) return kBadDirectoryHandle;
    slot = d->slot;
  }
  Caller caller;
  if (!impl_->CallerOn(slot, &caller, &state)) return kFailure;
  return impl_->lan->SetEntry(caller, sequence, change_bits, entry);
}

u8 Shell::ScanFileInformation(u8 handle, const char* path, u8 search_attributes,
                              std::int32_t* sequence, FileInformation* info) {
  if (!impl_->loaded || !sequence || !info) return kFailure;
  const StationState& state = impl_->State();
  NetPath p;
  if (u8 code = impl_->Parse(state, handle, path, 0, true, &p)) return code;
  if (!p.network || p.place.parts.empty()) return kInvalidPath;
  std::string pattern = p.place.parts.back();
  p.place.parts.pop_back();
  std::string dir = Impl::UncPath(p);
  char key[16];
  std::snprintf(key, sizeof key, "|%02X|", search_attributes);
  // For example "\\FS1\SYS\MAIL|06|*.DAT". The attributes are part of the key because the same
  // pattern with others lists other files.
  std::string listing_key = dir + key + pattern;
  Impl::Listing& listing = impl_->listing;
  // A negative sequence starts a scan. A scan whose listing was replaced by another scan in
  // between gathers its files again and goes on from the index it had.
  if (*sequence < 0 || listing.key != listing_key) {
    // Files only (directories are not asked for); NetWare wildcards.
    listing.key = listing_key;
    listing.files.clear();
    dos::FindData found;
    // Every name is fetched and then matched here, because the DOS wildcards and those of
    // WildcardMatch need not agree.
    std::string search = dir + "\\*.*";
    u16 rc = pc_.dos.FindFirst(search.c_str(), search_attributes & 0x27, &found);
    while (rc == dos::kOk) {
      std::string name = found.name;
      bool match = WildcardMatch(pattern, name);
      if (match && !(found.attr & dos::kAttrDirectory)) {
        Impl::Listed file;
        std::memcpy(file.name, found.name, sizeof file.name);
        file.attr = found.attr;
        file.size = found.size;
        file.date = found.date;
        file.time = found.time;
        listing.files.push_back(file);
      }
      rc = pc_.dos.FindNext(&found);
    }
    // Sorting gives the files a fixed order, so that an index means the same file when the listing
    // has to be built again from unchanged contents.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const Impl::Listed& a, const Impl::Listed& b) {
                return std::strcmp(a.name, b.name) < 0;
              });
  }
  // sequence holds the index of the file given last: -1 leads to file 0, and 3 to file 4. At the
  // end of the list the call fails and leaves sequence alone.
  std::size_t next = *sequence < 0 ? 0 : std::size_t(*sequence) + 1;
  if (next >= listing.files.size()) return kFailure;
  const Impl::Listed& f = listing.files[next];
  VolumePath place = p.place;
  place.parts.push_back(f.name);
  // The DOS search knows nothing of owner, creation and archive data; those come from the store,
  // per file and on each call.
  Lan::Extras extras = impl_->lan->GetExtras(p.server, place);
  *info = FileInformation();
  dos::PutField(info->name, sizeof info->name, f.name);
  info->attributes = f.attr;
  info->size = f.size;
  info->update_date = f.date;
  info->update_time = f.time;
  // No separate access date is kept, so the update date stands in for it; the same goes for the
  // creation date when the store has none.
  info->access_date = f.date;
  info->creation_date = extras.has_creation ? extras.creation_date : f.date;
  info->archive_date = extras.archive_date;
  info->archive_time = extras.archive_time;
  info->owner_id = extras.owner;
  *sequence = std::int32_t(next);
  return kOk;
}

u8 Shell::SetFileInformation(u8 handle, const char* path, u8 search_attributes,
                             const FileInformation& info) {
  (void)search_attributes;
  if (!impl_->loaded) return kFailure;
  const StationState& state = impl_->State();
  NetPath p;
  if (u8 code = impl_->Parse(state, handle, path, 0, false, &p)) return code;
  Caller caller;
  if (!p.network || p.place.parts.empty() || !impl_->CallerOn(p.slot, &caller, &state)) {
    return kInvalidPath;
  }
  // Patterns were refused by Parse, so this names one file and the search below finds that one or
  // nothing.
  std::string dos_path = Impl::UncPath(p);
  // The file's attributes, date and time in one search (directories are
  // not asked for, so a directory is not found).
  dos::FindData found;
  if (pc_.dos.FindFirst(dos_path.c_str(), 0x27, &found) != dos::kOk) return kFailure;
  u16 attributes = found.attr;
  Lan::Extras extras;
  extras.owner = info.owner_id;
  extras.has_creation = true;
  extras.creation_date = info.creation_date;
  extras.archive_date = info.archive_date;
  extras.archive_time = info.archive_time;
  // The store goes first: if it refuses the change, the call ends before the file itself has been
  // touched.
  if (u8 code = impl_->lan->SetExtras(caller, p.place, extras)) return code;
  u8 wanted = info.attributes & 0x27;
  // Dates first: a file made read-only below can still be opened to read.
  u16 handle_out = 0;
  // The file is opened only if its date or time differs from what is wanted, so a call that
  // changes neither does not open it.
  if ((found.date != info.update_date || found.time != info.update_time) &&
      pc_.dos.Open(dos_path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle_out) ==
          dos::kOk) {
    pc_.dos.SetFileTime(handle_out, info.update_date, info.update_time);
    pc_.dos.Close(handle_out);
  }
  if ((attributes & 0x27) != wanted &&
      pc_.dos.SetAttributes(dos_path.c_str(), wanted) != dos::kOk) {
    return kFailure;
  }
  return kOk;
}

namespace {

// {MAIL, 1A2B} gives "MAIL/1A2B", or "MAIL/1A2B/" with trailing set. No components give an empty
// text even then, so the root is written "SYS:" and not "SYS:/".
std::string JoinSlash(const std::vector<std::string>& parts, bool trailing) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '/';
    text += parts[i];
  }
  if (trailing && !parts.empty()) text += '/';
  return text;
}

}  // namespace

u8 Shell::NwVolumePath(const char* path, char* volume_path) {
  NameOut(volume_path, 256, "");
  if (!impl_->loaded) return kFailure;
  NetPath p;
  if (u8 code = impl_->Parse(impl_->State(), 0, path, 0, false, &p)) return code;
  // Only a network path has a volume form, so a local one is an error here. With F: mapped to
  // SYS:MAIL, "F:\X\" gives "SYS:MAIL/X/".
  if (!p.network) return kInvalidPath;
  std::string text = p.place.volume + ":" + JoinSlash(p.place.parts, p.trailing);
  // Leaves one byte of the 256 for the end of the text. A longer path is refused and not cut,
  // since a cut path would name another place.
  if (text.size() > 255) return kInvalidPath;
  NameOut(volume_path, 256, text);
  return kOk;
}

u8 Shell::NwSplitPath(const char* path, char* server, char* volume, char* directories) {
  NameOut(server, 48, "");
  NameOut(volume, 17, "");
  NameOut(directories, 256, "");
  if (!impl_->loaded) return kFailure;
  NetPath p;
  if (u8 code = impl_->Parse(impl_->State(), 0, path, 0, false, &p)) return code;
  if (!p.network) return kOk;  // a local path: no server
  std::string dirs = JoinSlash(p.place.parts, p.trailing);
  // Both lengths are checked before any output is written, so the caller gets all three parts or
  // three empty ones.
  if (p.place.volume.size() > 16 || dirs.size() > 255) return kInvalidPath;
  NameOut(server, 48, p.server);
  NameOut(volume, 17, p.place.volume);
  NameOut(directories, 256, dirs);
  return kOk;
}

// --- Direct shell calls.

void Shell::ConnectionNumberCall(bios::Regs& regs) {
  if (!impl_->loaded) {
    // Without a shell AL becomes 0, while AH and CX stay as the program set them.
    regs.ax &= 0xFF00;
    return;
  }
  u16 number = GetConnectionNumber();
  // A number that fits a byte goes into AL and AH is kept; a larger one needs the whole of AX.
  if (number > 0xFF) {
    regs.ax = number;
  } else {
    regs.ax = u16((regs.ax & 0xFF00) | number);
  }
  // The last two decimal digits as characters, tens in CL and units in CH. Connection 37 gives CL
  // '3' and CH '7', so CX is 3733h; connection 105 gives '0' and '5'.
  regs.cx = u16(('0' + (number / 10) % 10) | ('0' + number % 10) << 8);
}

bool Shell::DriveConnectionTable(u8 table[32]) {
  if (!impl_->loaded) return false;
  std::memset(table, 0, 32);
  const StationState& state = impl_->State();
  for (const StationDrive& d : state.drives) {
    // Entry 0 is A:. It holds the slot of the drive's connection, or 0 for a drive that is local,
    // unused or without its connection.
    if (d.kind == StationDrive::kNetwork && Impl::Slot(state, d.slot)) table[d.letter] = u8(d.slot);
  }
  return true;
}

bool Shell::ServerNameTable(char table[8][48]) {
  if (!impl_->loaded) return false;
  std::memset(table, 0, 8 * 48);
  for (const ConnectionSlot& c : impl_->State().connections) {
    // Slot 1 is in row 0. The table has eight rows, so a connection on a higher slot is left out
    // and unused rows stay zero.
    if (c.slot >= 1 && c.slot <= 8) dos::PutField(table[c.slot - 1], 48, c.server);
  }
  return true;
}

void Shell::SetPreferredConnectionCall(u8 connection_id) {
  SetPreferredConnectionID(connection_id);
}

u8 Shell::LockModeCall(u8 al) {
  if (!impl_->loaded) return 0;
  // 0 and 1 set the mode, in the same order as the preferred connection: pending, written, cache
  // dropped. 2 asks for the mode, and other values come back unchanged with no effect.
  if (al == 0 || al == 1) {
    impl_->pending_lock_mode = al;
    impl_->Flush();
    impl_->StationChanged();
    return al;
  }
  if (al == 2) return u8(impl_->State().lock_mode);
  return al;
}

u8 Shell::ServerFileCopy(u16 source, u16 destination, u32 source_offset, u32 dest_offset, u32 count,
                         u32* copied) {
  *copied = 0;
  if (!impl_->loaded) return kFailure;
  u16 dx = 0, source_conn = 0, dest_conn = 0;
  if (pc_.dos.IoctlHandleRemote(source, &dx, &source_conn) != dos::kOk ||
      pc_.dos.IoctlHandleRemote(destination, &dx, &dest_conn) != dos::kOk) {
    return kFailure;
  }
  const StationState& state = impl_->State();
  const ConnectionSlot* from = Impl::Slot(state, source_conn);
  const ConnectionSlot* to = Impl::Slot(state, dest_conn);
  // Servers are compared by name. Both files must be on the same one, as the copy stands for work
  // done within a single server.
  if (!from || !to || from->server != to->server) return kFailure;
  // The copy runs on the server: the station's file positions stay.
  dos::u32 source_pos = 0, dest_pos = 0, ignored = 0;
  // Both positions are read before either file is moved, so a failure here can return directly
  // with nothing to put back.
  if (pc_.dos.Seek(source, 0, dos::kSeekCur, &source_pos) != dos::kOk ||
      pc_.dos.Seek(destination, 0, dos::kSeekCur, &dest_pos) != dos::kOk) {
    return kFailure;
  }
  u8 code = kOk;
  if (pc_.dos.Seek(source, std::int32_t(source_offset), dos::kSeekSet, &ignored) != dos::kOk ||
      pc_.dos.Seek(destination, std::int32_t(dest_offset), dos::kSeekSet, &ignored) != dos::kOk) {
    code = kFailure;
  }
  // 32768 bytes keep each count within the 16 bits of a DOS read or write. A count of 70000 is
  // copied as 32768, 32768 and 4464.
  std::vector<u8> buffer(32768);
  while (code == kOk && *copied < count) {
    u16 want = u16(std::min<u32>(count - *copied, u32(buffer.size())));
    u16 got = 0, written = 0;
    if (pc_.dos.Read(source, buffer.data(), want, &got) != dos::kOk) {
      code = kFailure;
      break;
    }
    // The source ended before count was reached. This is still a success, and copied tells how
    // much there was.
    if (got == 0) break;
    if (pc_.dos.Write(destination, buffer.data(), got, &written) != dos::kOk || written != got) {
      *copied += written;
      code = kFailure;
      break;
    }
    *copied += got;
  }
  // Reached after success and after failure alike, so the program's own reading and writing goes
  // on where it was.
  pc_.dos.Seek(source, std::int32_t(source_pos), dos::kSeekSet, &ignored);
  pc_.dos.Seek(destination, std::int32_t(dest_pos), dos::kSeekSet, &ignored);
  return code;
}

u8 Shell::OpenSemaphore(const u8* name, u8 initial_value, u32* handle, u8* open_count) {
  Caller caller;
  if (!name || !handle || !impl_->CallerOn(0, &caller)) return kFailure;
  // The name starts with its length byte, which must be 1 to 127. It is taken as bytes and not as
  // text, so it may hold a NUL.
  if (name[0] == 0 || name[0] > 127) return kTimeout;
  std::vector<u8> text(name + 1, name + 1 + name[0]);
  int count = 0;
  // The semaphore is booked to the DOS process running now, which may not be the shell's own
  // program, so that EndOfJob for that process can let it go.
  u16 psp = pc_.dos.Psp();
  u8 code = impl_->lan->OpenSemaphore(caller.server, impl_->station, psp, impl_->HostOf(psp), text,
                                      initial_value, handle, &count);
  // The count goes back in one byte, so more than 255 openings read as 255.
  if (code == kOk && open_count) *open_count = u8(std::min(count, 255));
  return code;
}

u8 Shell::ExamineSemaphore(u32 handle, std::int8_t* value, u8* open_count) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  int v = 0, count = 0;
  u8 code = impl_->lan->ExamineSemaphore(caller.server, impl_->station, handle, &v, &count);
  if (code) return code;
  if (value) *value = std::int8_t(v);
  if (open_count) *open_count = u8(std::min(count, 255));
  return kOk;
}

u8 Shell::WaitOnSemaphore(u32 handle, u16 timeout_ticks) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  // 18 ticks make 988650 microseconds, about a second. The steady clock keeps the wait right if
  // the host's time of day is changed.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(std::int64_t(timeout_ticks) * 54925);
  for (;;) {
    // Tried before the clock is looked at, so a timeout of 0 still makes one try. Each round is a
    // call of its own, which lets another process signal in the 10 ms between; any code but
    // kTimeout ends the wait.
    u8 code = impl_->lan->TryWaitSemaphore(caller.server, impl_->station, handle);
    if (code != kTimeout || std::chrono::steady_clock::now() >= deadline) return code;
    usleep(10000);
  }
}

u8 Shell::SignalSemaphore(u32 handle) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->SignalSemaphore(caller.server, impl_->station, handle);
}

u8 Shell::CloseSemaphore(u32 handle) {
  Caller caller;
  if (!impl_->CallerOn(0, &caller)) return kFailure;
  return impl_->lan->CloseSemaphore(caller.server, impl_->station, pc_.dos.Psp(), handle);
}

void Shell::EndOfJob(u16 psp) {
  if (!impl_->loaded) return;
  // Runs for each program that ends, residents and children included, and lets go what that
  // process held. The shell's settings are only concerned when the ending one is the program
  // itself.
  impl_->lan->EndOfJob(impl_->station, psp, impl_->HostOf(psp));
  if (psp == pc_.dos.OwnPsp()) {
    // The program has ended as programs do: what it changed in the shell's
    // settings stands.
    impl_->Flush();
    impl_->lan->KeepShellChanges(impl_->station, impl_->HostOf(psp));
  }
}

u8 Shell::Atomically(const std::function<bool()>& body) {
  if (!impl_->loaded) {
    // The body still runs without a shell, so its other work is done, but the code says that there
    // was no transaction around it.
    body();
    return kFailure;
  }
  Store& store = impl_->lan->store();
  // A body that returns false abandons the transaction, so what it wrote to the store is undone as
  // one. The caller then gets kFailure; kTimeout means that the store was busy.
  Store::Outcome outcome = store.Run(true, [&] {
    if (!body()) store.Abandon();
  });
  if (outcome == Store::Outcome::kDone) return kOk;
  // What the shell read inside is gone with the changes.
  impl_->StationChanged();
  return outcome == Store::Outcome::kBusy ? u8(kTimeout) : u8(kFailure);
}

// --- Request and reply packets (E3h).

namespace {

// Reads the parameters of a request packet in order, within its length.
class PacketReader {
 public:
  // Keeps the data pointer without copying, so the packet must outlive the reader. pos_ does not
  // pass size_: each read checks the room left before it moves on.
  PacketReader(const u8* data, std::size_t size) : data_(data), size_(size) {}
  bool Byte(u8* out) {
    if (pos_ + 1 > size_) return false;
    *out = data_[pos_++];
    return true;
  }
  bool Word(u16* out) {
    if (pos_ + 2 > size_) return false;
    *out = dos::GetBE16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool LongLE(u32* out) {
    if (pos_ + 4 > size_) return false;
    *out = dos::GetLE32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  // A length byte and that many bytes of name, taken up to a NUL.
  bool Name(std::size_t max, std::string* out, u8* code) {
    // False means that the packet is too short. A name over max still returns true and is stepped
    // over, with kIllegalName left in code, so the rest can be read. code is not reset, so it must
    // start as kOk and may serve several names.
    u8 length = 0;
    if (!Byte(&length)) return false;
    if (pos_ + length > size_) return false;
    out->assign(dos::FieldText(data_ + pos_, length));
    pos_ += length;
    if (length > max) *code = kIllegalName;
    return true;
  }

 private:
  const u8* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

u8 Shell::RequestReply(const u8* request, std::size_t request_size, u8* reply,
                       std::size_t reply_size) {
  if (!impl_->loaded) return kFailure;
  if (!request || !reply || request_size < 3 || reply_size < 2) return kFailure;
  // Both packets start with a length word, low byte first, that does not count itself. Asking for
  // the ID of BOB takes 1 + 2 + 1 + 3 = 7 bytes (subfunction, type, name length, name), so the
  // request needs 9. Lengths that claim more than the buffers hold are refused.
  std::size_t length = dos::GetLE16(request);
  std::size_t offered = dos::GetLE16(reply);
  if (length < 1 || length + 2 > request_size || offered + 2 > reply_size) return kFailure;
  u8 subfunction = request[2];
  // The reader starts behind the subfunction byte, which the length includes; hence length - 1.
  PacketReader in(request + 3, length - 1);
  std::vector<u8> data;
  Caller caller;
  const StationState& state = impl_->State();
  if (!impl_->CallerOn(0, &caller, &state)) return kFailure;
  switch (subfunction) {
    case 0x11: {  // Get File Server Information
      ServerInfo server;
      if (!impl_->lan->GetServer(caller.server, &server)) return kFailure;
      data.resize(kServerInfoSize);
      EncodeServerInfo(server, data.data());
      break;
    }
    case 0x16:    // Get Connection Information
    case 0x1C: {  // the same with a long connection number
      u32 number = 0;
      if (subfunction == 0x16) {
        u8 short_number = 0;
        if (!in.Byte(&short_number)) return kFailure;
        number = short_number;
      } else if (!in.LongLE(&number)) {
        return kFailure;
      }
      ObjectInfo object;
      std::string time;
      // A long number over FFFF is passed on as 10000h: still beyond any 16-bit connection number,
      // but not turned negative by the conversion to int.
      u8 code = impl_->lan->ConnectionInformation(
          caller.server, number > 0xFFFF ? 0x10000 : int(number), &object, &time);
      if (code) return code;
      // ID at 0, type at 4, name at 6, login time at 54. The record is zeroed first, so without a
      // login time those bytes are 0.
      data.assign(kConnectionInfoSize, 0);
      dos::PutBE32(&data[0], object.id);
      dos::PutBE16(&data[4], object.type);
      dos::PutField(&data[6], 48, object.name);
      if (!time.empty()) LoginTimeBytes(time, &data[54]);
      break;
    }
    case 0x35: {  // Get Bindery Object ID
      u16 type = 0;
      std::string name;
      u8 code = kOk;
      // A packet that is too short fails outright, while a name over 47 characters gives
      // kIllegalName from the next line. 47 leaves one byte of the 48 byte field for the NUL.
      if (!in.Word(&type) || !in.Name(47, &name, &code)) return kFailure;
      if (code) return code;
      ObjectInfo o;
      code = impl_->lan->FindObject(caller, name, type, &o);
      if (code) return code;
      data.assign(54, 0);
      dos::PutBE32(&data[0], o.id);
      dos::PutBE16(&data[4], o.type);
      dos::PutField(&data[6], 48, o.name);
      break;
    }
    case 0x3D: {  // Read Property Value
      u16 type = 0;
      u8 segment = 0;
      std::string name, property;
      u8 code = kOk;
      if (!in.Word(&type) || !in.Name(47, &name, &code) || !in.Byte(&segment) ||
          !in.Name(15, &property, &code)) {
        return kFailure;
      }
      if (code) return code;
      // 128 bytes of value, then the flag for more segments and the property's flags.
      data.assign(130, 0);
      u8 more = 0, flags = 0;
      code = impl_->lan->ReadProperty(caller, name, type, property, segment, data.data(), &more,
                                      &flags);
      if (code) return code;
      data[128] = more;
      data[129] = flags;
      break;
    }
    default:
      return kFailure;
  }
  // Copies no more than the caller made room for: a 128 byte record offered 64 bytes is cut to 64
  // and still gives kOk. The length word at the start of the reply is left as it was.
  std::memcpy(reply + 2, data.data(), std::min(offered, data.size()));
  return kOk;
}

void AttachShell(Pc& pc) {
  // The old shell must go before the new one is made. Its destructor clears the hooks of the DOS
  // layer, and run later it would take out those the new shell has just set.
  pc.net_.reset();
  pc.net_ = std::make_unique<Shell>(pc);
  // The end of a program is the end of its job for the shell.
  pc.program_ended = [&pc](u16 psp) {
    // Goes through pc and not through a fixed shell, so it reaches whichever shell is attached
    // when the program ends, or none.
    if (pc.net_) pc.net_->EndOfJob(psp);
  };
}

}  // namespace netware

netware::Shell& Pc::net() {
  // The shell is made on first use. Attaching reads the environment and may replace drives, so the
  // first call can change the drive table.
  if (!net_) netware::AttachShell(*this);
  return *net_;
}
