#include "netware/lan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "netware/store.h"

namespace netware {

namespace {

constexpr int kSegmentSize = 128;
constexpr int kSlotsPerSegment = kSegmentSize / 4;
constexpr int kMaxSemaphores = 100;
constexpr u32 kFirstAutoId = 0x100;

bool IsNameChar(unsigned char c) { return c > 0x20 && c != 0x7F && !std::strchr("/\\:;,*?", c); }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// 0 when the name may be used, else the completion code.
u8 CheckName(const std::string& name, std::size_t max_length) {
  if (name.empty() || name.size() > max_length) return kIllegalName;
  if (HasWildcard(name)) return kWildcardNotAllowed;
  for (unsigned char c : name) {
    if (!IsNameChar(c)) return kIllegalName;
  }
  return kOk;
}

bool CheckSecurity(u8 security) { return (security & 0x0F) <= 4 && (security >> 4) <= 4; }

// Bindery wildcards: '*' any run of characters, '?' any one.
bool WildMatch(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      for (const char* rest = name; *rest; ++rest) {
        if (WildMatch(pattern, rest)) return true;
      }
      return false;
    }
    if (!*name) return false;
    if (*pattern != '?' && *pattern != *name) return false;
  }
  return *name == 0;
}

// Access levels of a caller: 0 anyone, 1 logged in, 3 supervisor, 4 the
// server itself. Level 2 of a security nibble is "the object itself".
bool NibbleAllows(int nibble, int level, u32 caller, u32 object) {
  switch (nibble) {
    case 0:
      return true;
    case 1:
      return level >= 1;
    case 2:
      return level >= 3 || (level >= 1 && caller == object);
    case 3:
      return level >= 3;
    default:
      return level >= 4;
  }
}
int ReadNibble(u8 security) { return security & 0x0F; }
int WriteNibble(u8 security) { return security >> 4; }

bool IsValid83(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base + ext) {
    if (c >= 0x80 || std::isalnum(c)) continue;
    if (!std::strchr("!#$%&'()-@^_`{}~", c) || c == 0) return false;
  }
  return true;
}

struct Child {
  std::string upper, host;
  bool is_directory = false;
};

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entries of a host directory that DOS sees (valid 8.3 names), by name.
std::vector<Child> ListHost(const std::string& dir) {
  std::vector<Child> children;
  DIR* d = opendir(dir.c_str());
  if (!d) return children;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!IsValid83(name)) continue;
    struct stat st;
    if (stat(Join(dir, name).c_str(), &st) != 0) continue;
    children.push_back({UpperAscii(name), name, S_ISDIR(st.st_mode)});
  }
  closedir(d);
  std::sort(children.begin(), children.end(),
            [](const Child& a, const Child& b) { return a.upper < b.upper; });
  // Two host names that differ only in case: DOS sees the first.
  children.erase(std::unique(children.begin(), children.end(),
                             [](const Child& a, const Child& b) { return a.upper == b.upper; }),
                 children.end());
  return children;
}

// Hidden, system and archive, kept beside the host file.
u8 ExtendedAttributes(const std::string& host) {
  char text[16] = {};
  ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
  if (n <= 0) return 0;
  return u8(std::strtoul(text, nullptr, 16) & 0x26);
}

void PutBE32(u8* p, u32 v) {
  p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
}
u32 GetBE32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  return WildMatch(pattern.c_str(), name.c_str());
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

void PackHostTime(std::int64_t seconds, u16* date, u16* time) {
  std::time_t t = std::time_t(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  *date = u16((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  *time = u16(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

std::string VolumePath::Key() const {
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key += '\\';
    key += part;
  }
  return key;
}

// --- Helpers that run inside a transaction.
namespace {

bool ReadObject(Query& q, ObjectInfo* out) {
  if (!q.Step()) return false;
  out->id = u32(q.Int(0));
  out->name = q.Text(1);
  out->type = u16(q.Int(2));
  out->flags = u8(q.Int(3));
  out->security = u8(q.Int(4));
  return true;
}

bool ObjectByName(Store& s, const std::string& server, const std::string& name, u16 type,
                  ObjectInfo* out) {
  if (type == kTypeWild) {
    Query q = s.Sql(
        "SELECT id, name, type, flags, security FROM objects WHERE server = ? AND name = ? "
        "ORDER BY id LIMIT 1");
    q.Bind(server).Bind(name);
    return ReadObject(q, out);
  }
  Query q = s.Sql(
      "SELECT id, name, type, flags, security FROM objects "
      "WHERE server = ? AND name = ? AND type = ?");
  q.Bind(server).Bind(name).Bind(type);
  return ReadObject(q, out);
}

bool ObjectById(Store& s, const std::string& server, u32 id, ObjectInfo* out) {
  Query q =
      s.Sql("SELECT id, name, type, flags, security FROM objects WHERE server = ? AND id = ?");
  q.Bind(server).Bind(id);
  return ReadObject(q, out);
}

bool HasProperties(Store& s, const std::string& server, u32 id) {
  Query q = s.Sql("SELECT 1 FROM properties WHERE server = ? AND object = ? LIMIT 1");
  q.Bind(server).Bind(id);
  return q.Step();
}

bool PropertyOf(Store& s, const std::string& server, u32 object, const std::string& name, u8* flags,
                u8* security) {
  Query q =
      s.Sql("SELECT flags, security FROM properties WHERE server = ? AND object = ? AND name = ?");
  q.Bind(server).Bind(object).Bind(name);
  if (!q.Step()) return false;
  *flags = u8(q.Int(0));
  *security = u8(q.Int(1));
  return true;
}

// The slots of a set property: 32 IDs per segment, 0 an empty slot.
std::vector<u32> SetSlots(Store& s, const std::string& server, u32 object,
                          const std::string& property) {
  std::vector<u32> slots;
  Query q = s.Sql(
      "SELECT data FROM segments WHERE server = ? AND object = ? AND property = ? "
      "ORDER BY segment");
  q.Bind(server).Bind(object).Bind(property);
  while (q.Step()) {
    std::vector<u8> data = q.Blob(0);
    data.resize(kSegmentSize);
    for (int i = 0; i < kSlotsPerSegment; ++i) slots.push_back(GetBE32(&data[std::size_t(i) * 4]));
  }
  return slots;
}

void WriteSegment(Store& s, const std::string& server, u32 object, const std::string& property,
                  int segment, const std::vector<u8>& data) {
  s.Sql(
       "INSERT OR REPLACE INTO segments(server, object, property, segment, data) "
       "VALUES(?, ?, ?, ?, ?)")
      .Bind(server)
      .Bind(object)
      .Bind(property)
      .Bind(segment)
      .BindBlob(data)
      .Run();
}

void WriteSetSlots(Store& s, const std::string& server, u32 object, const std::string& property,
                   std::vector<u32> slots) {
  slots.resize((slots.size() + kSlotsPerSegment - 1) / kSlotsPerSegment * kSlotsPerSegment);
  s.Sql("DELETE FROM segments WHERE server = ? AND object = ? AND property = ?")
      .Bind(server)
      .Bind(object)
      .Bind(property)
      .Run();
  for (std::size_t seg = 0; seg * kSlotsPerSegment < slots.size(); ++seg) {
    std::vector<u8> data(kSegmentSize, 0);
    for (int i = 0; i < kSlotsPerSegment; ++i) {
      PutBE32(&data[std::size_t(i) * 4], slots[seg * kSlotsPerSegment + std::size_t(i)]);
    }
    WriteSegment(s, server, object, property, int(seg + 1), data);
  }
}

bool IsSupervisor(Store& s, const std::string& server, u32 id) {
  ObjectInfo self;
  if (!ObjectById(s, server, id, &self)) return false;
  if (self.type == kTypeUser && self.name == "SUPERVISOR") return true;
  ObjectInfo supervisor;
  if (!ObjectByName(s, server, "SUPERVISOR", kTypeUser, &supervisor)) return false;
  for (u32 member : SetSlots(s, server, id, "SECURITY_EQUALS")) {
    if (member == supervisor.id) return true;
  }
  return false;
}

int LevelOf(Store& s, const Caller& c) {
  if (c.server_itself) return 4;
  if (c.object == 0) return 0;
  return IsSupervisor(s, c.server, c.object) ? 3 : 1;
}

// The caller and everything it is security-equivalent to.
std::vector<u32> Identities(Store& s, const Caller& c) {
  std::vector<u32> ids;
  if (c.object == 0) return ids;
  ids.push_back(c.object);
  for (u32 id : SetSlots(s, c.server, c.object, "SECURITY_EQUALS")) {
    if (id) ids.push_back(id);
  }
  return ids;
}

// Whether the caller holds a right on the directory or one above it
// (a supervisor holds every right).
bool HoldsRight(Store& s, const Caller& c, const VolumePath& place, int right) {
  if (LevelOf(s, c) >= 3) return true;
  std::vector<u32> ids = Identities(s, c);
  VolumePath prefix{place.volume, {}};
  for (std::size_t i = 0;; ++i) {
    for (u32 id : ids) {
      Query q = s.Sql(
          "SELECT rights FROM trustees WHERE server = ? AND volume = ? AND path = ? AND "
          "object = ?");
      q.Bind(c.server).Bind(place.volume).Bind(prefix.Key()).Bind(id);
      if (q.Step() && (q.Int(0) & right)) return true;
    }
    if (i >= place.parts.size()) return false;
    prefix.parts.push_back(place.parts[i]);
  }
}

std::string VolumeDir(Store& s, const std::string& server, const std::string& volume) {
  Query q = s.Sql("SELECT host_dir FROM volumes WHERE server = ? AND name = ?");
  q.Bind(server).Bind(volume);
  return q.Step() ? q.Text(0) : std::string();
}

// Host path of a place: each component matched without regard to case.
bool FindHost(Store& s, const std::string& server, const VolumePath& place, std::string* host,
              bool* is_directory) {
  std::string dir = VolumeDir(s, server, place.volume);
  if (dir.empty()) return false;
  bool directory = true;
  for (const std::string& part : place.parts) {
    if (!directory) return false;
    std::string found;
    struct stat st;
    if (lstat(Join(dir, part).c_str(), &st) == 0 && IsValid83(part)) {
      found = part;
    } else {
      for (const Child& child : ListHost(dir)) {
        if (child.upper == part) found = child.host;
      }
      if (found.empty()) return false;
    }
    dir = Join(dir, found);
    if (stat(dir.c_str(), &st) != 0) return false;
    directory = S_ISDIR(st.st_mode);
  }
  if (host) *host = dir;
  if (is_directory) *is_directory = directory;
  return true;
}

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
  s.Sql("INSERT INTO entries(server, volume, path, number) VALUES(?, ?, ?, ?)")
      .Bind(server)
      .Bind(place.volume)
      .Bind(place.Key())
      .Bind(number)
      .Run();
  return number;
}

void ReleaseOrphanSemaphores(Store& s) {
  s.Sql(
       "DELETE FROM semaphores WHERE NOT EXISTS (SELECT 1 FROM semaphore_opens o "
       "WHERE o.server = semaphores.server AND o.handle = semaphores.handle)")
      .Run();
}

bool SemaphoreOpenedBy(Store& s, const std::string& server, const std::string& station,
                       u32 handle) {
  Query q = s.Sql(
      "SELECT 1 FROM semaphore_opens WHERE server = ? AND handle = ? AND station = ? LIMIT 1");
  q.Bind(server).Bind(handle).Bind(station);
  return q.Step();
}

int SemaphoreOpens(Store& s, const std::string& server, u32 handle) {
  Query q =
      s.Sql("SELECT coalesce(sum(opens), 0) FROM semaphore_opens WHERE server = ? AND handle = ?");
  q.Bind(server).Bind(handle);
  return q.Step() ? int(q.Int(0)) : 0;
}

}  // namespace

// --- Lan.

Lan::Lan(std::unique_ptr<Store> store) : store_(std::move(store)) {}
Lan::~Lan() = default;

std::unique_ptr<Lan> Lan::Open(const std::string& path, bool create, std::string* error) {
  std::unique_ptr<Store> store = Store::Open(path, create, error);
  if (!store) return nullptr;
  return std::unique_ptr<Lan>(new Lan(std::move(store)));
}

// Runs a body that answers a completion code in one transaction; a store
// that fails answers FFh.
template <class Body>
u8 RunOp(Store& store, bool write, Body&& body) {
  u8 result = kFailure;
  if (!store.Transact(write, [&] { result = body(); })) return kFailure;
  return result;
}

u8 Lan::AddServer(const std::string& name, int max_connections, int version, int subversion) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    Query q = s.Sql("SELECT 1 FROM servers WHERE name = ?");
    q.Bind(name);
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
    add("SUPERVISOR", kTypeUser, 1, 0x31);
    add(name, kTypeFileServer, kFirstAutoId, 0x40);
    add("EVERYONE", kTypeGroup, kFirstAutoId + 1, 0x31);
    add("GUEST", kTypeUser, kFirstAutoId + 2, 0x31);
    add_set(1, "SECURITY_EQUALS", 0x32);
    add_set(1, "GROUPS_I'M_IN", 0x31);
    add_set(kFirstAutoId + 1, "GROUP_MEMBERS", 0x31);
    add_set(kFirstAutoId + 2, "SECURITY_EQUALS", 0x32);
    add_set(kFirstAutoId + 2, "GROUPS_I'M_IN", 0x31);
    WriteSetSlots(s, name, kFirstAutoId + 1, "GROUP_MEMBERS", {1, kFirstAutoId + 2});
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
      Query q = s.Sql(
          "SELECT 1 FROM connections WHERE server = ? AND number = ? AND "
          "NOT (station = ? AND slot = ?)");
      q.Bind(server).Bind(number).Bind(station).Bind(old_slot);
      if (q.Step()) return kBadConnection;
    }
    {
      Query q = s.Sql("SELECT 1 FROM connections WHERE station = ? AND slot = ? AND server <> ?");
      q.Bind(station).Bind(slot).Bind(server);
      if (q.Step()) return kFailure;
    }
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
    s.Sql("UPDATE stations SET preferred = 0 WHERE name = ? AND preferred = ?")
        .Bind(station)
        .Bind(slot)
        .Run();
    s.Sql(
         "UPDATE stations SET primary_slot = coalesce((SELECT min(slot) FROM connections "
         "WHERE station = ?), 0) WHERE name = ? AND primary_slot = ?")
        .Bind(station)
        .Bind(station)
        .Bind(slot)
        .Run();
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

u8 Lan::SetStationDrive(const std::string& station, const StationDrive& drive) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (drive.letter < 0 || drive.letter > 25) return kFailure;
    {
      Query q = s.Sql("SELECT 1 FROM stations WHERE name = ?");
      q.Bind(station);
      if (!q.Step()) return kFailure;
    }
    std::string local_dir;
    if (drive.kind == StationDrive::kNetwork) {
      Query q = s.Sql(
          "SELECT v.host_dir FROM connections c JOIN volumes v ON v.server = c.server "
          "WHERE c.station = ? AND c.slot = ? AND v.name = ?");
      q.Bind(station).Bind(drive.slot).Bind(drive.volume);
      if (!q.Step()) return kNoSuchVolume;
      Query old =
          s.Sql("SELECT kind, host_dir, local_dir FROM drives WHERE station = ? AND letter = ?");
      old.Bind(station).Bind(drive.letter);
      if (old.Step()) local_dir = old.Int(0) == StationDrive::kLocal ? old.Text(1) : old.Text(2);
      if (local_dir.empty()) local_dir = drive.local_dir;
    }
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
  });
}

u8 Lan::RemoveStationDrive(const std::string& station, int letter) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    Query q = s.Sql("SELECT kind, local_dir FROM drives WHERE station = ? AND letter = ?");
    q.Bind(station).Bind(letter);
    if (!q.Step()) return kFailure;
    if (q.Int(0) == StationDrive::kNetwork && !q.Text(1).empty()) {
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

std::vector<ObjectInfo> Lan::Objects(const std::string& server) {
  std::vector<ObjectInfo> objects;
  store_->Transact(false, [&] {
    objects.clear();
    Query q = store_->Sql(
        "SELECT id, name, type, flags, security FROM objects WHERE server = ? ORDER BY id");
    q.Bind(server);
    ObjectInfo o;
    while (ReadObject(q, &o)) objects.push_back(o);
    for (ObjectInfo& object : objects)
      object.has_properties = HasProperties(*store_, server, object.id);
  });
  return objects;
}

std::vector<Lan::PropertyInfo> Lan::Properties(const std::string& server, u32 object) {
  std::vector<PropertyInfo> properties;
  store_->Transact(false, [&] {
    properties.clear();
    Query q = store_->Sql(
        "SELECT name, flags, security FROM properties WHERE server = ? AND object = ? "
        "ORDER BY name");
    q.Bind(server).Bind(object);
    while (q.Step()) {
      PropertyInfo p;
      p.name = q.Text(0);
      p.flags = u8(q.Int(1));
      p.security = u8(q.Int(2));
      properties.push_back(p);
    }
    for (PropertyInfo& p : properties) {
      Query seg = store_->Sql(
          "SELECT data FROM segments WHERE server = ? AND object = ? AND property = ? "
          "ORDER BY segment");
      seg.Bind(server).Bind(object).Bind(p.name);
      while (seg.Step()) p.segments.push_back(seg.Blob(0));
    }
  });
  return properties;
}

std::vector<Lan::TrusteeInfo> Lan::Trustees(const std::string& server) {
  std::vector<TrusteeInfo> trustees;
  store_->Transact(false, [&] {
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
    Query q = store_->Sql(
        "SELECT volume, path, irm, owner FROM entries WHERE server = ? AND "
        "(irm <> 255 OR owner <> 0) ORDER BY volume, path");
    q.Bind(server);
    while (q.Step()) entries.push_back({q.Text(0), q.Text(1), int(q.Int(2)), u32(q.Int(3))});
  });
  return entries;
}

std::vector<SemaphoreInfo> Lan::Semaphores() {
  std::vector<SemaphoreInfo> semaphores;
  store_->Transact(false, [&] {
    semaphores.clear();
    Query q =
        store_->Sql("SELECT server, handle, name, value FROM semaphores ORDER BY server, handle");
    while (q.Step()) {
      SemaphoreInfo info;
      info.server = q.Text(0);
      info.handle = u32(q.Int(1));
      info.name = q.Blob(2);
      info.value = int(q.Int(3));
      semaphores.push_back(info);
    }
    for (SemaphoreInfo& info : semaphores) {
      Query o = store_->Sql(
          "SELECT station, process, opens FROM semaphore_opens WHERE server = ? AND handle = ? "
          "ORDER BY station, process");
      o.Bind(info.server).Bind(info.handle);
      while (o.Step()) {
        char owner[64];
        std::snprintf(owner, sizeof owner, ":%04X", unsigned(o.Int(1)));
        info.owners.push_back(o.Text(0) + owner);
        info.opens += int(o.Int(2));
      }
    }
  });
  return semaphores;
}

// --- Stations.

StationState Lan::Station(const std::string& name) {
  StationState state;
  store_->Transact(false, [&] {
    state = StationState();
    Query q = store_->Sql(
        "SELECT shell, preferred, primary_slot, lock_mode FROM stations WHERE name = ?");
    q.Bind(name);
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

void Lan::SetPreferred(const std::string& station, int slot) {
  store_->Transact(true, [&] {
    store_->Sql("UPDATE stations SET preferred = ? WHERE name = ?").Bind(slot).Bind(station).Run();
  });
}

void Lan::SetLockMode(const std::string& station, int mode) {
  store_->Transact(true, [&] {
    store_->Sql("UPDATE stations SET lock_mode = ? WHERE name = ?").Bind(mode).Bind(station).Run();
  });
}

// --- Servers and volumes.

bool Lan::GetServer(const std::string& name, ServerInfo* info) {
  bool found = false;
  store_->Transact(false, [&] {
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

std::string Lan::VolumeHostDir(const std::string& server, const std::string& volume) {
  std::string dir;
  store_->Transact(false, [&] { dir = VolumeDir(*store_, server, volume); });
  return dir;
}

bool Lan::HostPath(const std::string& server, const VolumePath& place, std::string* host,
                   bool* is_directory) {
  bool found = false;
  store_->Transact(false, [&] { found = FindHost(*store_, server, place, host, is_directory); });
  return found;
}

u8 Lan::ConnectionInformation(const std::string& server, int number, ObjectInfo* object,
                              std::string* login_time) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    *object = ObjectInfo();
    login_time->clear();
    Query q = s.Sql("SELECT max_connections FROM servers WHERE name = ?");
    q.Bind(server);
    if (!q.Step()) return kFailure;
    if (number < 1 || number > q.Int(0)) return kBadConnection;
    Query c = s.Sql("SELECT object, login_time FROM connections WHERE server = ? AND number = ?");
    c.Bind(server).Bind(number);
    if (!c.Step() || c.Int(0) == 0) return kOk;
    u32 id = u32(c.Int(0));
    std::string time = c.Text(1);
    if (ObjectById(s, server, id, object)) *login_time = time;
    return kOk;
  });
}

// --- Bindery.

u8 Lan::AccessLevel(const Caller& caller, u8* level, u32* id) {
  return RunOp(*store_, false, [&]() -> u8 {
    int l = LevelOf(*store_, caller);
    if (caller.object == 0) {
      *level = kAccessNone;
      *id = 0xFFFFFFFF;
    } else {
      *level = l >= 3 ? kAccessSupervisor : kAccessLoggedIn;
      *id = caller.object;
    }
    return kOk;
  });
}

u8 Lan::ScanObject(const Caller& caller, const std::string& pattern, u16 type, u32* last_id,
                   ObjectInfo* out) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    std::string upper = UpperAscii(pattern);
    if (upper.empty() || upper.size() > 47) return kIllegalName;
    int level = LevelOf(s, caller);
    std::int64_t after = (*last_id == 0xFFFFFFFF) ? -1 : std::int64_t(*last_id);
    Query q = s.Sql(
        "SELECT id, name, type, flags, security FROM objects WHERE server = ? AND id > ? "
        "ORDER BY id");
    q.Bind(caller.server).Bind(after);
    ObjectInfo o;
    while (ReadObject(q, &o)) {
      if (type != kTypeWild && o.type != type) continue;
      if (!WildMatch(upper.c_str(), o.name.c_str())) continue;
      if (!NibbleAllows(ReadNibble(o.security), level, caller.object, o.id)) continue;
      o.has_properties = HasProperties(s, caller.server, o.id);
      *out = o;
      *last_id = o.id;
      return kOk;
    }
    return kNoSuchObject;
  });
}

u8 Lan::FindObject(const Caller& caller, const std::string& name, u16 type, ObjectInfo* out) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    std::string upper = UpperAscii(name);
    if (u8 code = CheckName(upper, 47)) return code;
    ObjectInfo o;
    if (!ObjectByName(s, caller.server, upper, type, &o)) return kNoSuchObject;
    if (!NibbleAllows(ReadNibble(o.security), LevelOf(s, caller), caller.object, o.id)) {
      return kNoSuchObject;
    }
    o.has_properties = HasProperties(s, caller.server, o.id);
    *out = o;
    return kOk;
  });
}

u8 Lan::ObjectName(const Caller& caller, u32 id, ObjectInfo* out) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    ObjectInfo o;
    if (!ObjectById(s, caller.server, id, &o)) return kNoSuchObject;
    if (!NibbleAllows(ReadNibble(o.security), LevelOf(s, caller), caller.object, o.id)) {
      return kNoSuchObject;
    }
    *out = o;
    return kOk;
  });
}

u8 Lan::CreateObject(const Caller& caller, const std::string& name, u16 type, u8 flags, u8 security,
                     u32 id, u32* created) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    std::string upper = UpperAscii(name);
    if (u8 code = CheckName(upper, 47)) return code;
    if (type == kTypeWild) return kWildcardNotAllowed;
    if (LevelOf(s, caller) < 3) return kNoObjectCreatePrivilege;
    if (!CheckSecurity(security)) return kInvalidSecurity;
    ObjectInfo existing;
    if (ObjectByName(s, caller.server, upper, type, &existing)) return kObjectExists;
    if (id == 0 || id == 0xFFFFFFFF) {
      Query q = s.Sql("SELECT coalesce(max(id), 0) + 1 FROM objects WHERE server = ?");
      q.Bind(caller.server);
      id = q.Step() ? u32(std::min<std::int64_t>(q.Int(0), 0xFFFFFFFF)) : kFirstAutoId;
      if (id < kFirstAutoId) id = kFirstAutoId;
      while (id == 0xFFFFFFFF || ObjectById(s, caller.server, id, &existing)) {
        id = id == 0xFFFFFFFF ? kFirstAutoId : id + 1;
      }
    } else if (ObjectById(s, caller.server, id, &existing)) {
      return kObjectExists;
    }
    s.Sql("INSERT INTO objects(server, id, name, type, flags, security) VALUES(?, ?, ?, ?, ?, ?)")
        .Bind(caller.server)
        .Bind(id)
        .Bind(upper)
        .Bind(type)
        .Bind(flags & 0x01)
        .Bind(security)
        .Run();
    if (created) *created = id;
    return kOk;
  });
}

u8 Lan::DeleteObject(const Caller& caller, const std::string& name, u16 type) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    std::string upper = UpperAscii(name);
    if (u8 code = CheckName(upper, 47)) return code;
    if (type == kTypeWild) return kWildcardNotAllowed;
    ObjectInfo o;
    if (!ObjectByName(s, caller.server, upper, type, &o)) return kNoSuchObject;
    if (LevelOf(s, caller) < 3) return kNoObjectDeletePrivilege;
    const std::string& server = caller.server;
    s.Sql("DELETE FROM objects WHERE server = ? AND id = ?").Bind(server).Bind(o.id).Run();
    s.Sql("DELETE FROM properties WHERE server = ? AND object = ?").Bind(server).Bind(o.id).Run();
    s.Sql("DELETE FROM segments WHERE server = ? AND object = ?").Bind(server).Bind(o.id).Run();
    s.Sql("DELETE FROM trustees WHERE server = ? AND object = ?").Bind(server).Bind(o.id).Run();
    // Its ID leaves every set.
    std::vector<std::pair<u32, std::string>> sets;
    {
      Query q = s.Sql("SELECT object, name FROM properties WHERE server = ? AND (flags & 2) <> 0");
      q.Bind(server);
      while (q.Step()) sets.emplace_back(u32(q.Int(0)), q.Text(1));
    }
    for (const auto& set : sets) {
      std::vector<u32> slots = SetSlots(s, server, set.first, set.second);
      bool changed = false;
      for (u32& slot : slots) {
        if (slot == o.id) slot = 0, changed = true;
      }
      if (changed) WriteSetSlots(s, server, set.first, set.second, slots);
    }
    return kOk;
  });
}

namespace {

// The object named, with the caller's read right on it: 0 or the completion
// code. `wild` says a wildcard type was named. Gives the caller's level.
u8 LocateObject(Store& s, const Caller& caller, const std::string& object, u16 type, bool wild,
                int* level, ObjectInfo* o) {
  std::string upper = UpperAscii(object);
  if (u8 code = CheckName(upper, 47)) return code;
  if (wild) return kWildcardNotAllowed;
  *level = LevelOf(s, caller);
  if (!ObjectByName(s, caller.server, upper, type, o) ||
      !NibbleAllows(ReadNibble(o->security), *level, caller.object, o->id)) {
    return kNoSuchObject;
  }
  return kOk;
}

// A property of that object, with the caller's read right on it where
// `readable`: 0 or the completion code.
u8 LocateProperty(Store& s, const Caller& caller, const ObjectInfo& o, int level,
                  const std::string& property, bool readable, std::string* prop, u8* flags,
                  u8* security) {
  *prop = UpperAscii(property);
  if (u8 code = CheckName(*prop, 15)) return code;
  if (!PropertyOf(s, caller.server, o.id, *prop, flags, security) ||
      (readable && !NibbleAllows(ReadNibble(*security), level, caller.object, o.id))) {
    return kNoSuchProperty;
  }
  return kOk;
}

}  // namespace

u8 Lan::CreateProperty(const Caller& caller, const std::string& object, u16 type,
                       const std::string& property, u8 flags, u8 security) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    int level;
    ObjectInfo o;
    if (u8 code = LocateObject(s, caller, object, type, type == kTypeWild, &level, &o)) return code;
    if (!NibbleAllows(WriteNibble(o.security), level, caller.object, o.id)) {
      return kNoPropertyCreatePrivilege;
    }
    std::string prop = UpperAscii(property);
    if (u8 code = CheckName(prop, 15)) return code;
    if (!CheckSecurity(security)) return kInvalidSecurity;
    u8 old_flags, old_security;
    if (PropertyOf(s, caller.server, o.id, prop, &old_flags, &old_security)) return kPropertyExists;
    s.Sql("INSERT INTO properties(server, object, name, flags, security) VALUES(?, ?, ?, ?, ?)")
        .Bind(caller.server)
        .Bind(o.id)
        .Bind(prop)
        .Bind(flags & 0x03)
        .Bind(security)
        .Run();
    return kOk;
  });
}

u8 Lan::DeleteProperty(const Caller& caller, const std::string& object, u16 type,
                       const std::string& property) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    int level;
    ObjectInfo o;
    if (u8 code = LocateObject(s, caller, object, type, type == kTypeWild, &level, &o)) return code;
    std::string prop;
    u8 flags, security;
    if (u8 code = LocateProperty(s, caller, o, level, property, false, &prop, &flags, &security)) {
      return code;
    }
    if (!NibbleAllows(WriteNibble(security), level, caller.object, o.id)) {
      return kNoPropertyDeletePrivilege;
    }
    s.Sql("DELETE FROM properties WHERE server = ? AND object = ? AND name = ?")
        .Bind(caller.server)
        .Bind(o.id)
        .Bind(prop)
        .Run();
    s.Sql("DELETE FROM segments WHERE server = ? AND object = ? AND property = ?")
        .Bind(caller.server)
        .Bind(o.id)
        .Bind(prop)
        .Run();
    return kOk;
  });
}

u8 Lan::ReadProperty(const Caller& caller, const std::string& object, u16 type,
                     const std::string& property, int segment, u8* value, u8* more, u8* flags) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    int level;
    ObjectInfo o;
    if (u8 code = LocateObject(s, caller, object, type, type == kTypeWild, &level, &o)) return code;
    std::string prop;
    u8 property_flags, security;
    if (u8 code = LocateProperty(s, caller, o, level, property, true, &prop, &property_flags,
                                 &security)) {
      return code;
    }
    Query q = s.Sql(
        "SELECT data, EXISTS(SELECT 1 FROM segments WHERE server = ?1 AND object = ?2 AND "
        "property = ?3 AND segment = ?4 + 1) FROM segments WHERE server = ?1 AND object = ?2 "
        "AND property = ?3 AND segment = ?4");
    q.Bind(caller.server).Bind(o.id).Bind(prop).Bind(segment);
    if (segment < 1 || !q.Step()) return kNoSuchSegment;
    std::vector<u8> data = q.Blob(0);
    data.resize(kSegmentSize);
    std::memcpy(value, data.data(), kSegmentSize);
    if (more) *more = q.Int(1) ? 0xFF : 0x00;
    if (flags) *flags = property_flags;
    return kOk;
  });
}

u8 Lan::WriteProperty(const Caller& caller, const std::string& object, u16 type,
                      const std::string& property, int segment, const u8* value, u8 more) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    int level;
    ObjectInfo o;
    if (u8 code = LocateObject(s, caller, object, type, type == kTypeWild, &level, &o)) return code;
    std::string prop;
    u8 flags, security;
    if (u8 code = LocateProperty(s, caller, o, level, property, true, &prop, &flags, &security)) {
      return code;
    }
    if (!NibbleAllows(WriteNibble(security), level, caller.object, o.id)) {
      return kNoPropertyWritePrivilege;
    }
    if (segment < 1 || segment > 255) return kNoSuchSegment;
    if (segment > 1) {
      Query q = s.Sql(
          "SELECT 1 FROM segments WHERE server = ? AND object = ? AND property = ? AND "
          "segment = ?");
      q.Bind(caller.server).Bind(o.id).Bind(prop).Bind(segment - 1);
      if (!q.Step()) return kNoSuchSegment;
    }
    WriteSegment(s, caller.server, o.id, prop, segment,
                 std::vector<u8>(value, value + kSegmentSize));
    if (more == 0) {
      s.Sql(
           "DELETE FROM segments WHERE server = ? AND object = ? AND property = ? AND "
           "segment > ?")
          .Bind(caller.server)
          .Bind(o.id)
          .Bind(prop)
          .Bind(segment)
          .Run();
    }
    return kOk;
  });
}

namespace {

// The common part of the set operations: the object, its set property and
// the member, with the caller's rights checked. 0 or the completion code.
u8 LocateSet(Store& s, const Caller& caller, const std::string& object, u16 type,
             const std::string& property, const std::string& member, u16 member_type, bool write,
             ObjectInfo* o, std::string* prop, ObjectInfo* m) {
  int level;
  bool wild = type == kTypeWild || member_type == kTypeWild;
  if (u8 code = LocateObject(s, caller, object, type, wild, &level, o)) return code;
  u8 flags, security;
  if (u8 code = LocateProperty(s, caller, *o, level, property, true, prop, &flags, &security)) {
    return code;
  }
  if (!(flags & kPropertySet)) return kNotSetProperty;
  if (write && !NibbleAllows(WriteNibble(security), level, caller.object, o->id)) {
    return kNoPropertyWritePrivilege;
  }
  std::string member_name = UpperAscii(member);
  if (u8 code = CheckName(member_name, 47)) return code;
  if (!ObjectByName(s, caller.server, member_name, member_type, m)) return kNoSuchObject;
  return kOk;
}

}  // namespace

u8 Lan::IsInSet(const Caller& caller, const std::string& object, u16 type,
                const std::string& property, const std::string& member, u16 member_type) {
  return RunOp(*store_, false, [&]() -> u8 {
    ObjectInfo o, m;
    std::string prop;
    if (u8 code = LocateSet(*store_, caller, object, type, property, member, member_type, false, &o,
                            &prop, &m)) {
      return code;
    }
    for (u32 slot : SetSlots(*store_, caller.server, o.id, prop)) {
      if (slot == m.id) return kOk;
    }
    return kNoSuchMember;
  });
}

u8 Lan::AddToSet(const Caller& caller, const std::string& object, u16 type,
                 const std::string& property, const std::string& member, u16 member_type) {
  return RunOp(*store_, true, [&]() -> u8 {
    ObjectInfo o, m;
    std::string prop;
    if (u8 code = LocateSet(*store_, caller, object, type, property, member, member_type, true, &o,
                            &prop, &m)) {
      return code;
    }
    std::vector<u32> slots = SetSlots(*store_, caller.server, o.id, prop);
    if (std::find(slots.begin(), slots.end(), m.id) != slots.end()) return kMemberExists;
    auto free = std::find(slots.begin(), slots.end(), 0u);
    if (free == slots.end()) {
      slots.push_back(m.id);
    } else {
      *free = m.id;
    }
    WriteSetSlots(*store_, caller.server, o.id, prop, slots);
    return kOk;
  });
}

u8 Lan::RemoveFromSet(const Caller& caller, const std::string& object, u16 type,
                      const std::string& property, const std::string& member, u16 member_type) {
  return RunOp(*store_, true, [&]() -> u8 {
    ObjectInfo o, m;
    std::string prop;
    if (u8 code = LocateSet(*store_, caller, object, type, property, member, member_type, true, &o,
                            &prop, &m)) {
      return code;
    }
    std::vector<u32> slots = SetSlots(*store_, caller.server, o.id, prop);
    auto it = std::find(slots.begin(), slots.end(), m.id);
    if (it == slots.end()) return kNoSuchMember;
    *it = 0;
    WriteSetSlots(*store_, caller.server, o.id, prop, slots);
    return kOk;
  });
}

// --- Trustees and directory entries.

namespace {

// A directory on a volume of the server: 0, kNoSuchVolume or kInvalidPath.
// Gives its host path where `host` is not null.
u8 LocateDirectory(Store& s, const std::string& server, const VolumePath& directory,
                   std::string* host) {
  if (VolumeDir(s, server, directory.volume).empty()) return kNoSuchVolume;
  bool is_directory = false;
  if (!FindHost(s, server, directory, host, &is_directory) || !is_directory) return kInvalidPath;
  return kOk;
}

}  // namespace

u8 Lan::AddTrustee(const Caller& caller, const VolumePath& directory, u32 id, int rights) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (u8 code = LocateDirectory(s, caller.server, directory, nullptr)) return code;
    ObjectInfo o;
    if (!ObjectById(s, caller.server, id, &o)) return kNoSuchObject;
    if (!HoldsRight(s, caller, directory, kRightAccessControl)) return kNoModifyPrivilege;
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
    for (int i = 0; i < 5; ++i) ids[i] = 0, rights[i] = 0;
    if (u8 code = LocateDirectory(s, caller.server, directory, nullptr)) return code;
    Query q = s.Sql(
        "SELECT object, rights FROM trustees WHERE server = ? AND volume = ? AND path = ? "
        "ORDER BY rowid LIMIT 5 OFFSET ?");
    q.Bind(caller.server).Bind(directory.volume).Bind(directory.Key()).Bind(*sequence * 5);
    int n = 0;
    while (n < 5 && q.Step()) {
      ids[n] = u32(q.Int(0));
      rights[n] = u8(q.Int(1));
      ++n;
    }
    if (n == 0) return kNoMoreTrustees;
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
    if (u8 code = LocateDirectory(s, caller.server, directory, &host)) return code;
    std::string upper = UpperAscii(pattern);
    int index = 0;
    for (const Child& child : ListHost(host)) {
      if (!child.is_directory) continue;
      if (!WildMatch(upper.c_str(), child.upper.c_str())) continue;
      if (++index <= *sequence) continue;
      *sequence = u16(index);
      *name = child.upper;
      VolumePath place = directory;
      place.parts.push_back(child.upper);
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

u8 Lan::ScanEntry(const Caller& caller, const VolumePath& place, u8 search_attributes,
                  u32* sequence, DirEntryInfo* entry) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (VolumeDir(s, caller.server, place.volume).empty()) return kNoSuchVolume;
    if (place.parts.empty()) return kInvalidPath;
    VolumePath parent{place.volume, {place.parts.begin(), place.parts.end() - 1}};
    std::string host;
    bool is_directory = false;
    if (!FindHost(s, caller.server, parent, &host, &is_directory) || !is_directory) {
      return kInvalidPath;
    }
    // A scan that goes on starts behind the entry it returned last.
    std::string after;
    if (*sequence != 0xFFFFFFFF) {
      Query q = s.Sql("SELECT volume, path FROM entries WHERE server = ? AND number = ?");
      q.Bind(caller.server).Bind(*sequence);
      if (q.Step() && q.Text(0) == place.volume) {
        std::string path = q.Text(1);
        std::size_t cut = path.rfind('\\');
        std::string parent_key = cut == std::string::npos ? "" : path.substr(0, cut);
        if (parent_key == parent.Key())
          after = cut == std::string::npos ? path : path.substr(cut + 1);
      }
    }
    const std::string& pattern = place.parts.back();
    for (const Child& child : ListHost(host)) {
      if (!after.empty() && child.upper <= after) continue;
      if (!WildMatch(pattern.c_str(), child.upper.c_str())) continue;
      std::string child_host = Join(host, child.host);
      u8 attributes = ExtendedAttributes(child_host);
      struct stat st;
      if (stat(child_host.c_str(), &st) != 0) continue;
      if (!child.is_directory && !(st.st_mode & S_IWUSR)) attributes |= 0x01;
      if (child.is_directory) {
        attributes |= 0x10;
      } else if (attributes & 0x06 & ~search_attributes) {
        continue;
      }
      VolumePath found = parent;
      found.parts.push_back(child.upper);
      u32 number = EntryNumber(s, caller.server, found);
      Query q = s.Sql(
          "SELECT irm, owner, creation_date, creation_time FROM entries WHERE server = ? AND "
          "number = ?");
      q.Bind(caller.server).Bind(number);
      q.Step();
      *entry = DirEntryInfo();
      std::snprintf(entry->name, sizeof entry->name, "%s", child.upper.c_str());
      entry->attributes = attributes;
      PackHostTime(st.st_mtime, &entry->modify_date, &entry->modify_time);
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
    if (change_bits & ~kChangeInheritedRightsMask) return kFailure;
    VolumePath place;
    {
      Query q = s.Sql("SELECT volume, path FROM entries WHERE server = ? AND number = ?");
      q.Bind(caller.server).Bind(sequence);
      if (!q.Step()) return kFailure;
      place.volume = q.Text(0);
      std::string path = q.Text(1);
      for (std::size_t start = 0; !path.empty() && start <= path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        place.parts.push_back(path.substr(start, end - start));
        start = end + 1;
      }
    }
    if (!FindHost(s, caller.server, place, nullptr, nullptr)) return kInvalidPath;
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
    if (!q.Step()) return;
    extras.owner = u32(q.Int(0));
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
    if (!FindHost(s, caller.server, place, nullptr, nullptr)) return kInvalidPath;
    VolumePath parent{place.volume,
                      {place.parts.begin(), place.parts.end() - (place.parts.empty() ? 0 : 1)}};
    u32 owner = 0;
    {
      Query q = s.Sql("SELECT owner FROM entries WHERE server = ? AND volume = ? AND path = ?");
      q.Bind(caller.server).Bind(place.volume).Bind(place.Key());
      if (q.Step()) owner = u32(q.Int(0));
    }
    // Giving a file to someone else is the supervisor's.
    if (extras.owner != owner && LevelOf(s, caller) < 3) return kNoModifyPrivilege;
    if (!HoldsRight(s, caller, parent, kRightModify)) return kNoModifyPrivilege;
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
    if (!FindHost(s, caller.server, directory, nullptr, &is_directory) || !is_directory) {
      return kInvalidPath;
    }
    if (!HoldsRight(s, caller, directory, kRightAccessControl)) return kNoModifyPrivilege;
    u32 number = EntryNumber(s, caller.server, directory);
    s.Sql("UPDATE entries SET irm = ? WHERE server = ? AND number = ?")
        .Bind(mask)
        .Bind(caller.server)
        .Bind(number)
        .Run();
    return kOk;
  });
}

// --- Semaphores.

u8 Lan::OpenSemaphore(const std::string& server, const std::string& station, int process,
                      const std::vector<std::uint8_t>& name, int initial, u32* handle,
                      int* open_count) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (name.empty() || name.size() > 127) return kTimeout;
    if (initial < 0 || initial > 127) return kFailure;
    u32 h = 0;
    {
      Query q = s.Sql("SELECT handle FROM semaphores WHERE server = ? AND name = ?");
      q.Bind(server).BindBlob(name);
      if (q.Step()) h = u32(q.Int(0));
    }
    if (h == 0) {
      Query count =
          s.Sql("SELECT count(*), coalesce(max(handle), 0) + 1 FROM semaphores WHERE server = ?");
      count.Bind(server);
      if (!count.Step()) return kFailure;
      if (count.Int(0) >= kMaxSemaphores) return kServerOutOfMemory;
      h = u32(count.Int(1));
      s.Sql("INSERT INTO semaphores(server, handle, name, value) VALUES(?, ?, ?, ?)")
          .Bind(server)
          .Bind(h)
          .BindBlob(name)
          .Bind(initial)
          .Run();
    }
    s.Sql(
         "INSERT INTO semaphore_opens(server, handle, station, process, opens) "
         "VALUES(?, ?, ?, ?, 1) ON CONFLICT(server, handle, station, process) "
         "DO UPDATE SET opens = opens + 1")
        .Bind(server)
        .Bind(h)
        .Bind(station)
        .Bind(process)
        .Run();
    *handle = h;
    *open_count = SemaphoreOpens(s, server, h);
    return kOk;
  });
}

u8 Lan::ExamineSemaphore(const std::string& server, const std::string& station, u32 handle,
                         int* value, int* open_count) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    if (!SemaphoreOpenedBy(s, server, station, handle)) return kFailure;
    Query q = s.Sql("SELECT value FROM semaphores WHERE server = ? AND handle = ?");
    q.Bind(server).Bind(handle);
    if (!q.Step()) return kFailure;
    *value = int(q.Int(0));
    *open_count = SemaphoreOpens(s, server, handle);
    return kOk;
  });
}

u8 Lan::TryWaitSemaphore(const std::string& server, const std::string& station, u32 handle) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (!SemaphoreOpenedBy(s, server, station, handle)) return kFailure;
    Query q = s.Sql("SELECT value FROM semaphores WHERE server = ? AND handle = ?");
    q.Bind(server).Bind(handle);
    if (!q.Step()) return kFailure;
    if (q.Int(0) <= 0) return kTimeout;
    s.Sql("UPDATE semaphores SET value = value - 1 WHERE server = ? AND handle = ?")
        .Bind(server)
        .Bind(handle)
        .Run();
    return kOk;
  });
}

u8 Lan::SignalSemaphore(const std::string& server, const std::string& station, u32 handle) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (!SemaphoreOpenedBy(s, server, station, handle)) return kFailure;
    Query q = s.Sql("SELECT value FROM semaphores WHERE server = ? AND handle = ?");
    q.Bind(server).Bind(handle);
    if (!q.Step()) return kFailure;
    if (q.Int(0) >= 127) return 0x01;  // overflow
    s.Sql("UPDATE semaphores SET value = value + 1 WHERE server = ? AND handle = ?")
        .Bind(server)
        .Bind(handle)
        .Run();
    return kOk;
  });
}

u8 Lan::CloseSemaphore(const std::string& server, const std::string& station, int process,
                       u32 handle) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    // The open of the calling process, else one of its station.
    Query q = s.Sql(
        "SELECT process FROM semaphore_opens WHERE server = ? AND handle = ? AND station = ? "
        "ORDER BY process = ? DESC LIMIT 1");
    q.Bind(server).Bind(handle).Bind(station).Bind(process);
    if (!q.Step()) return kFailure;
    int owner = int(q.Int(0));
    s.Sql(
         "UPDATE semaphore_opens SET opens = opens - 1 WHERE server = ? AND handle = ? AND "
         "station = ? AND process = ?")
        .Bind(server)
        .Bind(handle)
        .Bind(station)
        .Bind(owner)
        .Run();
    s.Sql("DELETE FROM semaphore_opens WHERE opens <= 0").Run();
    ReleaseOrphanSemaphores(s);
    return kOk;
  });
}

void Lan::EndOfJob(const std::string& station, int process) {
  store_->Transact(true, [&] {
    store_->Sql("DELETE FROM semaphore_opens WHERE station = ? AND process = ?")
        .Bind(station)
        .Bind(process)
        .Run();
    ReleaseOrphanSemaphores(*store_);
  });
}

}  // namespace netware
