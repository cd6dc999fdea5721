/*
 * Keeps the rows that describe the simulated network: servers with their first objects, volumes,
 * stations, connections and drives. Login gives a station a slot of its own and a connection
 * number on the server, and Logout undoes what hung on that slot. Changes to drives, the preferred
 * server and the lock mode pass through ChangeSetting, which journals the old and new value for
 * the host process that made them. That journal ends in one of two ways: RestoreShellChanges puts
 * the old values back, or KeepShellChanges deletes the records and lets the changes stand.
 */
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "netware/lan.h"
#include "netware/lan_internal.h"
#include "netware/store.h"

namespace netware {

using namespace internal;

namespace {

// The items of a station's shell settings that a program can change, as
// the journal of changes names them.
const char kPreferredItem[] = "preferred";
const char kLockModeItem[] = "lock mode";
// Letter 2 gives "drive C". SettingText and PutSetting count on exactly seven characters with the
// letter last, so the letter must be from 0 to 25.
std::string DriveItem(int letter) { return "drive " + std::string(1, char('A' + letter)); }

// Stands between the fields of a drive row in its text form, which PutSetting splits at this
// character again.
constexpr char kFieldSeparator = '\x1f';

// A setting as text: a number, or a drive row's fields ("" for no row).
std::string SettingText(Store& s, const std::string& station, const std::string& item) {
  if (item == kPreferredItem || item == kLockModeItem) {
    Query q = s.Sql(item == kPreferredItem ? "SELECT preferred FROM stations WHERE name = ?"
                                           : "SELECT lock_mode FROM stations WHERE name = ?");
    q.Bind(station);
    // The empty text means that there is no such station, and is not the same as a setting of "0".
    return q.Step() ? std::to_string(q.Int(0)) : std::string();
  }
  if (item.size() != 7 || item.compare(0, 6, "drive ") != 0) return std::string();
  Query q = s.Sql(
      "SELECT kind, host_dir, slot, volume, path, local_dir FROM drives "
      "WHERE station = ? AND letter = ?");
  q.Bind(station).Bind(item[6] - 'A');
  if (!q.Step()) return std::string();
  std::string text = std::to_string(q.Int(0));
  // The columns have to stay in the order in which PutSetting reads them back. Writing | for the
  // separator, a local drive on /a gives "1|/a|0|||", which is six fields with the last three
  // empty.
  for (int column : {1, 2, 3, 4, 5}) {
    text += kFieldSeparator;
    text += column == 2 ? std::to_string(q.Int(column)) : q.Text(column);
  }
  return text;
}

// The reverse of SettingText: it takes the text that function gave and puts the row back as it
// was.
void PutSetting(Store& s, const std::string& station, const std::string& item,
                const std::string& text) {
  if (item == kPreferredItem || item == kLockModeItem) {
    // The station had no row when the text was taken, so there is no value to put back.
    if (text.empty()) return;
    s.Sql(item == kPreferredItem ? "UPDATE stations SET preferred = ? WHERE name = ?"
                                 : "UPDATE stations SET lock_mode = ? WHERE name = ?")
        .Bind(std::stoll(text))
        .Bind(station)
        .Run();
    return;
  }
  if (item.size() != 7) return;
  int letter = item[6] - 'A';
  // For a drive the empty text means that the letter had no row, so putting it back means deleting
  // the row there is now.
  if (text.empty()) {
    s.Sql("DELETE FROM drives WHERE station = ? AND letter = ?").Bind(station).Bind(letter).Run();
    return;
  }
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(kFieldSeparator, start);
    // Empty fields are kept, also at the end, so the text of a drive always splits into as many
    // fields as were joined.
    fields.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A text with another number of fields did not come from one drive row, and the drive is left as
  // it is.
  if (fields.size() != 6) return;
  s.Sql(
       "INSERT OR REPLACE INTO drives(station, letter, kind, host_dir, slot, volume, path, "
       "local_dir) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(station)
      .Bind(letter)
      .Bind(std::stoll(fields[0]))
      .Bind(fields[1])
      .Bind(std::stoll(fields[2]))
      .Bind(fields[3])
      .Bind(fields[4])
      .Bind(fields[5])
      .Run();
}

// Runs a change of a setting; with an owner, the value it found (the
// first time that process changes it) and the value it left are kept.
template <class Change>
auto ChangeSetting(Store& s, const std::string& station, const std::string& item,
                   const HostProcess* owner, Change&& change) {
  // Without an owner, or with a pid that is not positive, the change is made but not recorded, so
  // it will not be put back later.
  if (!owner || owner->pid <= 0) return change();
  // Has to be read before change() runs, as the old value is gone afterwards.
  std::string before = SettingText(s, station, item);
  auto result = change();
  // On a second change by the same process only `after` is updated. If it sets the preferred slot
  // from 1 to 2 and then to 3, the record holds 1 and 3, and a restore goes back to 1. The pid is
  // stored together with the owner's start value, so the same pid with another start value has a
  // record of its own.
  s.Sql(
       "INSERT INTO shell_changes(station, host_pid, host_started, item, before, after) "
       "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(station, host_pid, host_started, item) "
       "DO UPDATE SET after = excluded.after")
      .Bind(station)
      .Bind(owner->pid)
      .Bind(owner->started)
      .Bind(item)
      .Bind(before)
      .Bind(SettingText(s, station, item))
      .Run();
  return result;
}

u8 PutDrive(Store& s, const std::string& station, const StationDrive& drive) {
  {
    // The station has to exist already; giving it a drive does not create it.
    Query q = s.Sql("SELECT 1 FROM stations WHERE name = ?");
    q.Bind(station);
    if (!q.Step()) return kFailure;
  }
  std::string local_dir;
  if (drive.kind == StationDrive::kNetwork) {
    // The join asks two things at once: that the station has a connection in this slot, and that
    // the server behind it has the volume. If either is missing, the answer is kNoSuchVolume.
    Query q = s.Sql(
        "SELECT v.host_dir FROM connections c JOIN volumes v ON v.server = c.server "
        "WHERE c.station = ? AND c.slot = ? AND v.name = ?");
    q.Bind(station).Bind(drive.slot).Bind(drive.volume);
    if (!q.Step()) return kNoSuchVolume;
    Query old =
        s.Sql("SELECT kind, host_dir, local_dir FROM drives WHERE station = ? AND letter = ?");
    old.Bind(station).Bind(drive.letter);
    // Remembers the host directory that the mapping hides. Drive F on /a mapped to one volume gets
    // local_dir /a; mapped to a second volume it takes /a over from the first mapping, so the
    // directory is not lost.
    if (old.Step()) local_dir = old.Int(0) == StationDrive::kLocal ? old.Text(1) : old.Text(2);
    // With no earlier directory to remember, the one that came with the request is used.
    if (local_dir.empty()) local_dir = drive.local_dir;
  }
  // Fields that do not belong to the drive's kind are stored blank or 0, and a local drive has an
  // empty local_dir.
  s.Sql(
       "INSERT OR REPLACE INTO drives(station, letter, kind, host_dir, slot, volume, path, "
       "local_dir) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(station)
      .Bind(drive.letter)
      .Bind(drive.kind)
      .Bind(drive.kind == StationDrive::kLocal ? drive.host_dir : std::string())
      .Bind(drive.kind == StationDrive::kNetwork ? drive.slot : 0)
      .Bind(drive.kind == StationDrive::kNetwork ? drive.volume : std::string())
      .Bind(drive.kind == StationDrive::kNetwork ? drive.path : std::string())
      .Bind(local_dir)
      .Run();
  return kOk;
}

u8 DropDrive(Store& s, const std::string& station, int letter) {
  Query q = s.Sql("SELECT kind, local_dir FROM drives WHERE station = ? AND letter = ?");
  q.Bind(station).Bind(letter);
  if (!q.Step()) return kFailure;
  // A network drive that hid a local directory becomes that local drive again; other drives lose
  // their row.
  if (q.Int(0) == StationDrive::kNetwork && !q.Text(1).empty()) {
    // SQL works out all the right-hand sides from the old row, so host_dir gets the directory
    // although the same statement empties local_dir.
    s.Sql(
         "UPDATE drives SET kind = 1, host_dir = local_dir, slot = 0, volume = '', path = '', "
         "local_dir = '' WHERE station = ? AND letter = ?")
        .Bind(station)
        .Bind(letter)
        .Run();
  } else {
    s.Sql("DELETE FROM drives WHERE station = ? AND letter = ?").Bind(station).Bind(letter).Run();
  }
  return kOk;
}

// Local time of the host in a sortable form. The text has 19 characters, which leaves room in the
// buffer.
std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

u8 Lan::AddServer(const std::string& name, int max_connections, int version, int subversion) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    Query q = s.Sql("SELECT 1 FROM servers WHERE name = ?");
    q.Bind(name);
    // For a server that is already there only the three numbers change; its objects, properties
    // and members are not set up again.
    if (q.Step()) {
      s.Sql("UPDATE servers SET max_connections = ?, version = ?, subversion = ? WHERE name = ?")
          .Bind(max_connections)
          .Bind(version)
          .Bind(subversion)
          .Bind(name)
          .Run();
      return kOk;
    }
    s.Sql("INSERT INTO servers(name, max_connections, version, subversion) VALUES(?, ?, ?, ?)")
        .Bind(name)
        .Bind(max_connections)
        .Bind(version)
        .Bind(subversion)
        .Run();
    // The objects every server has.
    DropScans(s);
    // Inserts straight into the table instead of calling CreateObject, since no caller with
    // supervisor rights exists yet and the IDs are fixed.
    auto add = [&](const std::string& object, u16 type, u32 id, u8 security) {
      s.Sql("INSERT INTO objects(server, id, name, type, flags, security) VALUES(?, ?, ?, ?, 0, ?)")
          .Bind(name)
          .Bind(id)
          .Bind(object)
          .Bind(type)
          .Bind(security)
          .Run();
    };
    auto add_set = [&](u32 object, const char* property, u8 security) {
      s.Sql("INSERT INTO properties(server, object, name, flags, security) VALUES(?, ?, ?, ?, ?)")
          .Bind(name)
          .Bind(object)
          .Bind(property)
          .Bind(kPropertySet)
          .Bind(security)
          .Run();
    };
    // 0x31 lets logged-in callers read and supervisors write. The file server's 0x40 lets anyone
    // read it, even before logging in, while changing it takes the server itself.
    add("SUPERVISOR", kTypeUser, 1, 0x31);
    add(name, kTypeFileServer, kFirstAutoId, 0x40);
    add("EVERYONE", kTypeGroup, kFirstAutoId + 1, 0x31);
    add("GUEST", kTypeUser, kFirstAutoId + 2, 0x31);
    // 0x32 narrows reading to the object itself and supervisors, so other users cannot see what a
    // user is equivalent to.
    add_set(1, "SECURITY_EQUALS", 0x32);
    add_set(1, "GROUPS_I'M_IN", 0x31);
    add_set(kFirstAutoId + 1, "GROUP_MEMBERS", 0x31);
    add_set(kFirstAutoId + 2, "SECURITY_EQUALS", 0x32);
    add_set(kFirstAutoId + 2, "GROUPS_I'M_IN", 0x31);
    // A membership is stored on both sides: the group lists its users here, and each user lists
    // the group below. Code that changes one side has to change the other as well.
    WriteSetSlots(s, name, kFirstAutoId + 1, "GROUP_MEMBERS", {1, kFirstAutoId + 2});
    // SUPERVISOR gets the same two entries as GUEST. Its own level does not come from this set:
    // IsSupervisor knows it by type and name.
    for (u32 user : {1u, kFirstAutoId + 2}) {
      WriteSetSlots(s, name, user, "GROUPS_I'M_IN", {kFirstAutoId + 1});
      WriteSetSlots(s, name, user, "SECURITY_EQUALS", {kFirstAutoId + 1});
    }
    return kOk;
  });
}

u8 Lan::AddVolume(const std::string& server, const std::string& volume,
                  const std::string& host_dir) {
  return RunOp(*store_, true, [&]() -> u8 {
    Query q = store_->Sql("SELECT 1 FROM servers WHERE name = ?");
    q.Bind(server);
    if (!q.Step()) return kFailure;
    // A volume of the same name on this server is replaced, which gives it the new host directory.
    store_->Sql("INSERT OR REPLACE INTO volumes(server, name, host_dir) VALUES(?, ?, ?)")
        .Bind(server)
        .Bind(volume)
        .Bind(host_dir)
        .Run();
    return kOk;
  });
}

u8 Lan::AddStation(const std::string& name, bool shell) {
  return RunOp(*store_, true, [&]() -> u8 {
    // On a station that exists the upsert changes the shell flag alone. INSERT OR REPLACE would
    // make a new row and lose its preferred slot, primary slot and lock mode.
    store_
        ->Sql(
            "INSERT INTO stations(name, shell) VALUES(?, ?) "
            "ON CONFLICT(name) DO UPDATE SET shell = excluded.shell")
        .Bind(name)
        .Bind(shell ? 1 : 0)
        .Run();
    return kOk;
  });
}

u8 Lan::Login(const std::string& station, const std::string& server, const std::string& object,
              int number, int slot, const std::string& login_time) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    int max_connections = 0;
    {
      Query q = s.Sql("SELECT max_connections FROM servers WHERE name = ?");
      q.Bind(server);
      if (!q.Step()) return kFailure;
      max_connections = int(q.Int(0));
    }
    int primary = 0;
    {
      Query q = s.Sql("SELECT primary_slot FROM stations WHERE name = ?");
      q.Bind(station);
      if (!q.Step()) return kFailure;
      primary = int(q.Int(0));
    }
    u32 id = 0;
    // Without an object name the station is attached but nobody is logged in, and the connection
    // is stored with object 0.
    if (!object.empty()) {
      ObjectInfo user;
      if (!ObjectByName(s, server, object, kTypeUser, &user)) return kNoSuchObject;
      id = user.id;
    }
    // An existing connection to the server keeps its slot and number.
    int old_slot = 0, old_number = 0;
    {
      Query q = s.Sql("SELECT slot, number FROM connections WHERE station = ? AND server = ?");
      q.Bind(station).Bind(server);
      if (q.Step()) old_slot = int(q.Int(0)), old_number = int(q.Int(1));
    }
    // Slot 0 asks for a choice: first the slot that the station already has on this server, then
    // the lowest free one from 1 to 8. With 1 and 3 taken it gets 2.
    if (slot == 0) slot = old_slot;
    if (slot == 0) {
      for (int candidate = 1; candidate <= 8 && slot == 0; ++candidate) {
        Query q = s.Sql("SELECT 1 FROM connections WHERE station = ? AND slot = ?");
        q.Bind(station).Bind(candidate);
        if (!q.Step()) slot = candidate;
      }
      if (slot == 0) return kFailure;
    }
    if (slot < 1 || slot > 8) return kFailure;
    // The number is chosen in the same way, but among the server's connections and up to its
    // maximum. A full server gives kFailure, while a number asked for outside the range gives
    // kBadConnection.
    if (number == 0) number = old_number;
    if (number == 0) {
      for (int candidate = 1; candidate <= max_connections && number == 0; ++candidate) {
        Query q = s.Sql("SELECT 1 FROM connections WHERE server = ? AND number = ?");
        q.Bind(server).Bind(candidate);
        if (!q.Step()) number = candidate;
      }
      if (number == 0) return kFailure;
    }
    if (number < 1 || number > max_connections) return kBadConnection;
    {
      // The station's own old connection does not count as a conflict, so a second login can keep
      // its number. Without an old connection old_slot is 0, which lies outside the valid slots,
      // so any holder of the number counts.
      Query q = s.Sql(
          "SELECT 1 FROM connections WHERE server = ? AND number = ? AND "
          "NOT (station = ? AND slot = ?)");
      q.Bind(server).Bind(number).Bind(station).Bind(old_slot);
      if (q.Step()) return kBadConnection;
    }
    {
      // A slot asked for by number may already lead to another server. It is refused rather than
      // taken over.
      Query q = s.Sql("SELECT 1 FROM connections WHERE station = ? AND slot = ? AND server <> ?");
      q.Bind(station).Bind(slot).Bind(server);
      if (q.Step()) return kFailure;
    }
    // The old row goes first, because a new login may move to another slot or number and would
    // leave it behind. The checks have all been made by now, so a refused login changes nothing.
    s.Sql("DELETE FROM connections WHERE station = ? AND server = ?")
        .Bind(station)
        .Bind(server)
        .Run();
    s.Sql(
         "INSERT INTO connections(station, slot, server, number, object, login_time) "
         "VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(station)
        .Bind(slot)
        .Bind(server)
        .Bind(number)
        .Bind(id)
        .Bind(login_time.empty() ? NowText() : login_time)
        .Run();
    // The first connection becomes the primary one; later logins do not move it.
    if (primary == 0) {
      s.Sql("UPDATE stations SET primary_slot = ? WHERE name = ?").Bind(slot).Bind(station).Run();
    }
    return kOk;
  });
}

u8 Lan::Logout(const std::string& station, const std::string& server) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    int slot = 0;
    {
      Query q = s.Sql("SELECT slot FROM connections WHERE station = ? AND server = ?");
      q.Bind(station).Bind(server);
      if (!q.Step()) return kNotAttached;
      slot = int(q.Int(0));
    }
    s.Sql("DELETE FROM connections WHERE station = ? AND slot = ?").Bind(station).Bind(slot).Run();
    // Applies only if the preferred slot was the one that is closing; 0 stands for none.
    s.Sql("UPDATE stations SET preferred = 0 WHERE name = ? AND preferred = ?")
        .Bind(station)
        .Bind(slot)
        .Run();
    // Has to come after the delete above, or the closing slot could be chosen again. With slots 1,
    // 2 and 4 and primary 1, logging out of 1 makes 2 the primary; with none left it becomes 0.
    s.Sql(
         "UPDATE stations SET primary_slot = coalesce((SELECT min(slot) FROM connections "
         "WHERE station = ?), 0) WHERE name = ? AND primary_slot = ?")
        .Bind(station)
        .Bind(station)
        .Bind(slot)
        .Run();
    // The order of these two statements matters. Drives with a hidden local directory become kind
    // 1 first, so the delete that follows, which takes kind 2, passes them over; the other way
    // round they would be lost.
    s.Sql(
         "UPDATE drives SET kind = 1, host_dir = local_dir, slot = 0, volume = '', path = '', "
         "local_dir = '' WHERE station = ? AND kind = 2 AND slot = ? AND local_dir <> ''")
        .Bind(station)
        .Bind(slot)
        .Run();
    s.Sql("DELETE FROM drives WHERE station = ? AND kind = 2 AND slot = ?")
        .Bind(station)
        .Bind(slot)
        .Run();
    s.Sql("DELETE FROM semaphore_opens WHERE server = ? AND station = ?")
        .Bind(server)
        .Bind(station)
        .Run();
    ReleaseOrphanSemaphores(s);
    return kOk;
  });
}

u8 Lan::SetStationDrive(const std::string& station, const StationDrive& drive,
                        const HostProcess* owner) {
  // Tested before the item name is made, because DriveItem would turn a letter outside this range
  // into some other character.
  if (drive.letter < 0 || drive.letter > 25) return kFailure;
  return RunOp(*store_, true, [&]() -> u8 {
    return ChangeSetting(*store_, station, DriveItem(drive.letter), owner,
                         [&] { return PutDrive(*store_, station, drive); });
  });
}

u8 Lan::RemoveStationDrive(const std::string& station, int letter, const HostProcess* owner) {
  if (letter < 0 || letter > 25) return kFailure;
  return RunOp(*store_, true, [&]() -> u8 {
    return ChangeSetting(*store_, station, DriveItem(letter), owner,
                         [&] { return DropDrive(*store_, station, letter); });
  });
}

std::vector<std::string> Lan::Servers() {
  std::vector<std::string> names;
  store_->Transact(false, [&] {
    names.clear();
    Query q = store_->Sql("SELECT name FROM servers ORDER BY name");
    while (q.Step()) names.push_back(q.Text(0));
  });
  return names;
}

std::vector<std::string> Lan::Stations() {
  std::vector<std::string> names;
  store_->Transact(false, [&] {
    names.clear();
    Query q = store_->Sql("SELECT name FROM stations ORDER BY name");
    while (q.Step()) names.push_back(q.Text(0));
  });
  return names;
}

std::vector<std::pair<std::string, std::string>> Lan::Volumes(const std::string& server) {
  std::vector<std::pair<std::string, std::string>> volumes;
  store_->Transact(false, [&] {
    volumes.clear();
    Query q = store_->Sql("SELECT name, host_dir FROM volumes WHERE server = ? ORDER BY name");
    q.Bind(server);
    while (q.Step()) volumes.emplace_back(q.Text(0), q.Text(1));
  });
  return volumes;
}

// --- Stations.

StationState Lan::Station(const std::string& name) {
  StationState state;
  store_->Transact(false, [&] {
    // Starts from a fresh state, so that a body run again does not add the connections and drives
    // a second time.
    state = StationState();
    Query q = store_->Sql(
        "SELECT shell, preferred, primary_slot, lock_mode FROM stations WHERE name = ?");
    q.Bind(name);
    // A station that is not known comes back without the exists flag being set and with no
    // connections or drives.
    if (!q.Step()) return;
    state.exists = true;
    state.shell = q.Int(0) != 0;
    state.preferred = int(q.Int(1));
    state.primary_slot = int(q.Int(2));
    state.lock_mode = int(q.Int(3));
    Query c = store_->Sql(
        "SELECT slot, server, number, object, login_time FROM connections WHERE station = ? "
        "ORDER BY slot");
    c.Bind(name);
    while (c.Step()) {
      // The values fill the struct by position, so the columns in the query must follow the order
      // of its fields. The same goes for the drives below.
      state.connections.push_back(
          {int(c.Int(0)), c.Text(1), int(c.Int(2)), u32(c.Int(3)), c.Text(4)});
    }
    Query d = store_->Sql(
        "SELECT letter, kind, host_dir, slot, volume, path, local_dir FROM drives "
        "WHERE station = ? ORDER BY letter");
    d.Bind(name);
    while (d.Step()) {
      state.drives.push_back({int(d.Int(0)), int(d.Int(1)), d.Text(2), int(d.Int(3)), d.Text(4),
                              d.Text(5), d.Text(6)});
    }
  });
  return state;
}

bool Lan::SetPreferred(const std::string& station, int slot, int wait_ms,
                       const HostProcess* owner) {
  // Any outcome other than kDone gives false. The change and its journal record are made in the
  // same transaction.
  return store_->Run(
             true,
             [&] {
               ChangeSetting(*store_, station, kPreferredItem, owner, [&] {
                 store_->Sql("UPDATE stations SET preferred = ? WHERE name = ?")
                     .Bind(slot)
                     .Bind(station)
                     .Run();
                 // ChangeSetting stores what the change returns, so the lambda has to return
                 // something; the value itself is not used.
                 return 0;
               });
             },
             wait_ms) == Store::Outcome::kDone;
}

bool Lan::SetLockMode(const std::string& station, int mode, int wait_ms,
                      const HostProcess* owner) {
  return store_->Run(
             true,
             [&] {
               ChangeSetting(*store_, station, kLockModeItem, owner, [&] {
                 store_->Sql("UPDATE stations SET lock_mode = ? WHERE name = ?")
                     .Bind(mode)
                     .Bind(station)
                     .Run();
                 return 0;
               });
             },
             wait_ms) == Store::Outcome::kDone;
}

void Lan::KeepShellChanges(const std::string& station, const HostProcess& owner) {
  // ChangeSetting records nothing for such an owner, so there is nothing to delete.
  if (owner.pid <= 0) return;
  // Most programs change nothing: they need no write.
  bool kept = false;
  store_->Transact(false, [&] {
    Query q = store_->Sql(
        "SELECT 1 FROM shell_changes WHERE station = ? AND host_pid = ? AND host_started = ? "
        "LIMIT 1");
    q.Bind(station).Bind(owner.pid).Bind(owner.started);
    kept = q.Step();
  });
  if (!kept) return;
  // With the records gone, a later restore for this process finds nothing, and the settings stay
  // as they are.
  store_->Transact(true, [&] {
    store_
        ->Sql("DELETE FROM shell_changes WHERE station = ? AND host_pid = ? AND host_started = ?")
        .Bind(station)
        .Bind(owner.pid)
        .Bind(owner.started)
        .Run();
  });
}

namespace internal {

void RestoreShellChanges(Store& s, const std::string& station, const HostProcess& owner) {
  // The records are read into a list first, so that the query is closed before the settings are
  // written. No transaction is begun here; that is left to whoever calls.
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> changes;
  {
    Query q = s.Sql(
        "SELECT item, before, after FROM shell_changes WHERE station = ? AND host_pid = ? AND "
        "host_started = ?");
    q.Bind(station).Bind(owner.pid).Bind(owner.started);
    while (q.Step()) changes.push_back({q.Text(0), {q.Text(1), q.Text(2)}});
  }
  // Each item is judged by itself. With "1" before and "2" after, a setting that is still "2" goes
  // back to "1", but one that is now "3" is left alone, and the other items are restored all the
  // same.
  for (const auto& [item, values] : changes) {
    // What another program (or netsim) changed since stays as it is now.
    if (SettingText(s, station, item) == values.second) PutSetting(s, station, item, values.first);
  }
  // The records go whether or not their items were put back, so the same change is not undone
  // twice.
  s.Sql("DELETE FROM shell_changes WHERE station = ? AND host_pid = ? AND host_started = ?")
      .Bind(station)
      .Bind(owner.pid)
      .Bind(owner.started)
      .Run();
}

}  // namespace internal

// --- Servers and volumes.

bool Lan::GetServer(const std::string& name, ServerInfo* info) {
  bool found = false;
  store_->Transact(false, [&] {
    // The connections in use are counted from the table at each call and include those where
    // nobody is logged in. *info is left untouched when the server is not found.
    Query q = store_->Sql(
        "SELECT name, max_connections, version, subversion, "
        "(SELECT count(*) FROM connections WHERE server = servers.name) FROM servers "
        "WHERE name = ?");
    q.Bind(name);
    found = q.Step();
    if (found) {
      info->name = q.Text(0);
      info->max_connections = int(q.Int(1));
      info->version = int(q.Int(2));
      info->subversion = int(q.Int(3));
      info->connections_in_use = int(q.Int(4));
    }
  });
  return found;
}

u8 Lan::ConnectionInformation(const std::string& server, int number, ObjectInfo* object,
                              std::string* login_time) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    *object = ObjectInfo();
    // Both results are emptied first, because several of the paths below return kOk without
    // filling them in.
    login_time->clear();
    Query q = s.Sql("SELECT max_connections FROM servers WHERE name = ?");
    q.Bind(server);
    if (!q.Step()) return kFailure;
    if (number < 1 || number > q.Int(0)) return kBadConnection;
    Query c = s.Sql("SELECT object, login_time FROM connections WHERE server = ? AND number = ?");
    c.Bind(server).Bind(number);
    // A free number and a connection without a login look the same to the caller: kOk with an
    // empty object and no time.
    if (!c.Step() || c.Int(0) == 0) return kOk;
    u32 id = u32(c.Int(0));
    std::string time = c.Text(1);
    // The time is given only together with an object. If the object has been deleted since the
    // login, the connection is reported as if nobody were logged in.
    if (ObjectById(s, server, id, object)) *login_time = time;
    return kOk;
  });
}

}  // namespace netware
