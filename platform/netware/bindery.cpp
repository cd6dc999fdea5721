/*
 * Answers the bindery calls on a server's objects, properties and segments from SQL tables. Each
 * access-checked call runs inside RunOp, works out the caller's level with LevelOf, finds its
 * object and property, and tests a nibble of their security bytes before it reads or changes rows.
 * What the caller may not read is reported with the same code as what does not exist. Three things
 * are kept in the store between lookups: recently found rows, callers' levels and an open object
 * scan. Deletions drop the kept rows, and making or deleting an object drops levels and scans, so
 * a new way to change these tables has to do the same.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dos/fields.h"
#include "netware/lan.h"
#include "netware/lan_internal.h"
#include "netware/store.h"

namespace netware {

using namespace internal;

namespace {

// Takes an unsigned char so that bytes from 0x80 up count as name characters; as a signed char
// they would be negative and fail the first test. A space (0x20) is refused.
bool IsNameChar(unsigned char c) { return c > 0x20 && c != 0x7F && !std::strchr("/\\:;,*?", c); }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Each nibble has to be one that NibbleAllows knows by number, 0 to 4. 0x31 passes with 1 and 3,
// while 0x52 fails because its high nibble is 5.
bool CheckSecurity(u8 security) { return (security & 0x0F) <= 4 && (security >> 4) <= 4; }

}  // namespace

namespace internal {

// 0 when the name may be used, else the completion code.
u8 CheckName(const std::string& name, std::size_t max_length) {
  // The length is counted in bytes, and the callers give the limit: 47 for an object's name and 15
  // for a property's.
  if (name.empty() || name.size() > max_length) return kIllegalName;
  // This comes before the character loop because IsNameChar refuses * and ? too. In the other
  // order "A*" would give kIllegalName and kWildcardNotAllowed would not be reached.
  if (HasWildcard(name)) return kWildcardNotAllowed;
  for (unsigned char c : name) {
    if (!IsNameChar(c)) return kIllegalName;
  }
  return kOk;
}

// Access levels of a caller: 0 anyone, 1 logged in, 3 supervisor, 4 the
// server itself. Level 2 of a security nibble is "the object itself".
bool NibbleAllows(int nibble, int level, u32 caller, u32 object) {
  // For nibble 2, a caller at level 1 with ID 7 passes for object 7 and is refused for object 8,
  // while a supervisor passes for both. Nibbles above 4 fall to the default, so an odd stored
  // value is as strict as 4.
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
// The low nibble holds the read right and the high one the write right: 0x31 lets a logged-in
// caller read (1) and a supervisor write (3).
int ReadNibble(u8 security) { return security & 0x0F; }
int WriteNibble(u8 security) { return security >> 4; }

// The query must select id, name, type, flags and security in this order. has_properties is not
// touched, so a caller that needs it has to fill it in afterwards.
bool ReadObject(Query& q, ObjectInfo* out) {
  if (!q.Step()) return false;
  out->id = u32(q.Int(0));
  out->name = q.Text(1);
  out->type = u16(q.Int(2));
  out->flags = u8(q.Int(3));
  out->security = u8(q.Int(4));
  return true;
}

// The objects and properties that lookups found last, a few of each, kept
// for the transaction and after it while the store stays as this
// connection left it (see Store::Derived): a run over every user looks up
// the same index object twice at each user, and the user that a scan has
// just given. Objects and properties are only made and deleted (nothing
// changes one in place), and a deletion drops what is kept of the server's
// objects and properties; what is kept is what a lookup found, never that
// a lookup found nothing. Few are kept, so that keeping them costs the
// same however many users a site has.
namespace {

constexpr std::size_t kRecent = 8;

// A ring: next is the slot to be overwritten and count stops at kRecent. The ninth object kept
// goes into slot 0 in place of the first. The pointers that Named and WithId return point into the
// array, so they hold until that slot is overwritten or the ring is let go.
struct RecentObjects {
  ObjectInfo objects[kRecent];
  std::size_t count = 0, next = 0;
  const ObjectInfo* Named(const std::string& name, u16 type) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (objects[i].type == type && objects[i].name == name) return &objects[i];
    }
    return nullptr;
  }
  const ObjectInfo* WithId(u32 id) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (objects[i].id == id) return &objects[i];
    }
    return nullptr;
  }
};

struct RecentProperty {
  u32 object = 0;
  std::string name;
  u8 flags = 0, security = 0;
  int last_segment = -1;  // the highest segment it has; -1 when that is not known
};

// The same ring for properties. Of gives a pointer that can be written through, because
// SegmentWritten and SegmentsCut change last_segment in place.
struct RecentProperties {
  RecentProperty properties[kRecent];
  std::size_t count = 0, next = 0;
  RecentProperty* Of(u32 object, const std::string& name) {
    for (std::size_t i = 0; i < count; ++i) {
      if (properties[i].object == object && properties[i].name == name) return &properties[i];
    }
    return nullptr;
  }
};

// Objects and properties of one server share a group, so a single DropAll clears both and leaves
// the other servers' entries alone.
std::string RecentGroup(const std::string& server) { return "recent\x01" + server; }
const char kObjects[] = "objects";
const char kProperties[] = "properties";

// The fields that a lookup reads (has_properties is the caller's).
void CopyObject(const ObjectInfo& from, ObjectInfo* to) {
  to->id = from.id;
  to->name = from.name;
  to->type = from.type;
  to->flags = from.flags;
  to->security = from.security;
}

template <class T>
std::shared_ptr<T> RecentOf(Store& s, const std::string& server, const char* what) {
  // The first use registers an empty ring. The Keep functions then change what they get back
  // without keeping it again, so the pointer has to be to the very instance that the store holds.
  std::shared_ptr<T> recent = s.Derived<T>(RecentGroup(server), what);
  if (!recent) {
    recent = std::make_shared<T>();
    s.Keep(RecentGroup(server), what, recent, Store::Keeping::kLasting);
  }
  return recent;
}

void KeepObject(Store& s, const std::string& server, const ObjectInfo& o) {
  std::shared_ptr<RecentObjects> recent = RecentOf<RecentObjects>(s, server, kObjects);
  // An object already in the ring is not entered twice; otherwise repeated lookups of one object
  // would push the others out.
  if (recent->WithId(o.id)) return;
  CopyObject(o, &recent->objects[recent->next]);
  // After slot 7, next becomes (7 + 1) % 8 = 0, and count stays at min(9, 8) = 8.
  recent->next = (recent->next + 1) % kRecent;
  recent->count = std::min(recent->count + 1, kRecent);
}

void KeepProperty(Store& s, const std::string& server, u32 object, const std::string& name,
                  u8 flags, u8 security, int last_segment = -1) {
  std::shared_ptr<RecentProperties> recent = RecentOf<RecentProperties>(s, server, kProperties);
  // An entry that is there stays as it is. This matters for last_segment: a later lookup passes
  // the default -1 and would otherwise wipe out a known number.
  if (recent->Of(object, name)) return;
  recent->properties[recent->next] = RecentProperty{object, name, flags, security, last_segment};
  recent->next = (recent->next + 1) % kRecent;
  recent->count = std::min(recent->count + 1, kRecent);
}

// A deletion: nothing kept of the server's objects and properties stays.
void DropRecent(Store& s, const std::string& server) { s.DropAll(RecentGroup(server)); }

RecentProperty* KeptProperty(Store& s, const std::string& server, u32 object,
                             const std::string& name) {
  // Does not create a ring, unlike RecentOf. The pointer returned does not own anything: it has to
  // be used before the server's group is dropped or another property takes its slot.
  auto recent = s.Derived<RecentProperties>(RecentGroup(server), kProperties);
  return recent ? recent->Of(object, name) : nullptr;
}

// A scan of a server's objects held open for the rest of the transaction,
// by server, with the ID it gave last. Whoever makes or deletes an object
// ends it (DropScans): a statement does not go on over rows its own
// connection has changed since it began.
struct HeldScan {
  std::unique_ptr<Query> q;
  // ScanObject compares this with the ID its caller goes on from, and reuses the statement only
  // when the two are equal.
  u32 last = 0;
};
const char kScanGroup[] = "scan";

}  // namespace

bool ObjectByName(Store& s, const std::string& server, const std::string& name, u16 type,
                  ObjectInfo* out) {
  // With a wildcard type several objects may bear the name, and the one with the lowest ID is
  // given. This path neither reads nor fills the ring, where a match of another type could have a
  // higher ID. In SQLite, INDEXED BY makes the statement fail if objects_by_name does not exist.
  if (type == kTypeWild) {
    Query q = s.Sql(
        "SELECT id, name, type, flags, security FROM objects INDEXED BY objects_by_name "
        "WHERE server = ? AND name = ? ORDER BY id LIMIT 1");
    q.Bind(server).Bind(name);
    return ReadObject(q, out);
  }
  // The kept name is compared byte for byte, so the callers in this file turn the name to upper
  // case before they get here.
  if (auto recent = s.Derived<RecentObjects>(RecentGroup(server), kObjects)) {
    if (const ObjectInfo* kept = recent->Named(name, type)) {
      CopyObject(*kept, out);
      return true;
    }
  }
  Query q = s.Sql(
      "SELECT id, name, type, flags, security FROM objects "
      "WHERE server = ? AND name = ? AND type = ?");
  q.Bind(server).Bind(name).Bind(type);
  if (!ReadObject(q, out)) return false;
  KeepObject(s, server, *out);
  return true;
}

bool ObjectById(Store& s, const std::string& server, u32 id, ObjectInfo* out) {
  if (auto recent = s.Derived<RecentObjects>(RecentGroup(server), kObjects)) {
    if (const ObjectInfo* kept = recent->WithId(id)) {
      CopyObject(*kept, out);
      return true;
    }
  }
  Query q =
      s.Sql("SELECT id, name, type, flags, security FROM objects WHERE server = ? AND id = ?");
  q.Bind(server).Bind(id);
  if (!ReadObject(q, out)) return false;
  KeepObject(s, server, *out);
  return true;
}

bool HasProperties(Store& s, const std::string& server, u32 id) {
  Query q = s.Sql("SELECT 1 FROM properties WHERE server = ? AND object = ? LIMIT 1");
  q.Bind(server).Bind(id);
  return q.Step();
}

bool PropertyOf(Store& s, const std::string& server, u32 object, const std::string& name, u8* flags,
                u8* security) {
  if (auto recent = s.Derived<RecentProperties>(RecentGroup(server), kProperties)) {
    if (const RecentProperty* kept = recent->Of(object, name)) {
      *flags = kept->flags;
      *security = kept->security;
      return true;
    }
  }
  Query q =
      s.Sql("SELECT flags, security FROM properties WHERE server = ? AND object = ? AND name = ?");
  q.Bind(server).Bind(object).Bind(name);
  if (!q.Step()) return false;
  *flags = u8(q.Int(0));
  *security = u8(q.Int(1));
  // Kept with last_segment at -1, since this query has not looked at the segments.
  KeepProperty(s, server, object, name, *flags, *security);
  return true;
}

// True for the user SUPERVISOR and for an object whose own SECURITY_EQUALS holds SUPERVISOR's ID.
// The set is not followed further: if A is equivalent to B and B to SUPERVISOR, A is not a
// supervisor through B.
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

const char kLevelGroup[] = "level";

int LevelOf(Store& s, const Caller& c) {
  // Tested before the object ID, so that the server itself gets level 4 even with object 0. The
  // results are 0, 1, 3 or 4; level 2 is not given to a caller.
  if (c.server_itself) return 4;
  if (c.object == 0) return 0;
  // A run of calls (a rebuild over every user, a listing of every user
  // in calls of their own) asks the caller's level once.
  std::string key = c.server + '\0' + std::to_string(c.object);
  // The NUL in the key keeps server "S1" with object 2 apart from server "S" with object 12.
  if (std::shared_ptr<int> kept = s.Derived<int>(kLevelGroup, key)) return *kept;
  int level = IsSupervisor(s, c.server, c.object) ? 3 : 1;
  s.Keep(kLevelGroup, key, std::make_shared<int>(level), Store::Keeping::kLasting);
  return level;
}

// Drops the levels of every server's callers at once. It is needed wherever IsSupervisor could now
// answer differently, otherwise LevelOf goes on giving the old level.
void DropLevels(Store& s) { s.DropAll(kLevelGroup); }

void DropScans(Store& s) { s.DropAll(kScanGroup); }

void SegmentWritten(Store& s, const std::string& server, u32 object, const std::string& property,
                    int segment) {
  RecentProperty* kept = KeptProperty(s, server, object, property);
  // An unknown number stays unknown, because writing segment 3 says nothing about a segment 5. A
  // known 2 becomes 3 when segment 3 is written and stays 2 when segment 1 is.
  if (kept && kept->last_segment >= 0) kept->last_segment = std::max(kept->last_segment, segment);
}

void SegmentsCut(Store& s, const std::string& server, u32 object, const std::string& property,
                 int last) {
  // Sets the number even where it was unknown: the caller has made sure that nothing is left after
  // `last`.
  if (RecentProperty* kept = KeptProperty(s, server, object, property)) kept->last_segment = last;
}

// The caller and everything it is security-equivalent to.
std::vector<u32> Identities(Store& s, const Caller& c) {
  // The caller's own ID comes first and the equivalences follow in slot order. A caller without an
  // object has no identities at all.
  std::vector<u32> ids;
  if (c.object == 0) return ids;
  ids.push_back(c.object);
  for (u32 id : SetSlots(s, c.server, c.object, "SECURITY_EQUALS")) {
    // A zero is a free slot, such as DeleteObject leaves behind, and not an object.
    if (id) ids.push_back(id);
  }
  return ids;
}

// The object named, with the caller's read right on it: 0 or the completion
// code. `wild` says a wildcard type was named. Gives the caller's level.
u8 LocateObject(Store& s, const Caller& caller, const std::string& object, u16 type, bool wild,
                int* level, ObjectInfo* o) {
  std::string upper = UpperAscii(object);
  // The name is judged before the wildcard type, so an empty name with a wildcard type gives
  // kIllegalName.
  if (u8 code = CheckName(upper, 47)) return code;
  if (wild) return kWildcardNotAllowed;
  *level = LevelOf(s, caller);
  // The lookup has to come first, since o->security is set only when the object is found. When the
  // read right is missing, *o has been filled in all the same, so callers must go by the code
  // returned.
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
  // DeleteProperty passes `readable` as false and so depends on the write right alone, while
  // WriteProperty asks for both.
  if (!PropertyOf(s, caller.server, o.id, *prop, flags, security) ||
      (readable && !NibbleAllows(ReadNibble(*security), level, caller.object, o.id))) {
    return kNoSuchProperty;
  }
  return kOk;
}

}  // namespace internal

std::vector<ObjectInfo> Lan::Objects(const std::string& server) {
  std::vector<ObjectInfo> objects;
  store_->Transact(false, [&] {
    // Emptied inside the body, so that a body run more than once does not list the objects twice.
    objects.clear();
    Query q = store_->Sql(
        "SELECT id, name, type, flags, security FROM objects WHERE server = ? ORDER BY id");
    q.Bind(server);
    ObjectInfo o;
    while (ReadObject(q, &o)) objects.push_back(o);
    // ReadObject leaves has_properties alone, so it is looked up here for each object.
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
    // The segments are given in order but without their numbers. A property that has none keeps an
    // empty list.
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

// --- Bindery.

u8 Lan::AccessLevel(const Caller& caller, u8* level, u32* id) {
  return RunOp(*store_, false, [&]() -> u8 {
    int l = LevelOf(*store_, caller);
    // The object ID decides here and not the level: a caller with ID 0 is told kAccessNone and
    // 0xFFFFFFFF. Levels 3 and 4 are both reported as supervisor.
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
    // CheckName cannot be used here, because it refuses the wildcards that a scan pattern may
    // hold; only the length is tested.
    if (upper.empty() || upper.size() > 47) return kIllegalName;
    int level = LevelOf(s, caller);
    // 0xFFFFFFFF begins a scan: it becomes -1, so that `id > -1` takes in ID 0 as well. The value
    // has 64 bits so that high IDs do not turn negative in the comparison.
    std::int64_t after = (*last_id == 0xFFFFFFFF) ? -1 : std::int64_t(*last_id);
    // A scan that goes on from where the last call of this transaction
    // left it steps on in the same statement instead of looking up its
    // place again (only a batch has later calls).
    std::shared_ptr<HeldScan> held = s.Derived<HeldScan>(kScanGroup, caller.server);
    // With last at 5 and the caller going on from 5, the held statement already stands behind row
    // 5. Type, pattern and rights are tested in the loop below and are not part of the SQL, so a
    // call with other filters may go on in the same statement.
    if (!held || after < 0 || held->last != u32(after)) {
      held = std::make_shared<HeldScan>();
      held->q.reset(new Query(s.Sql(
          "SELECT id, name, type, flags, security FROM objects WHERE server = ? AND id > ? "
          "ORDER BY id")));
      held->q->Bind(caller.server).Bind(after);
    }
    ObjectInfo o;
    while (ReadObject(*held->q, &o)) {
      if (type != kTypeWild && o.type != type) continue;
      if (!WildMatch(upper.c_str(), o.name.c_str())) continue;
      // An object that the caller may not read is passed over, and the scan goes on to the next
      // one.
      if (!NibbleAllows(ReadNibble(o.security), level, caller.object, o.id)) continue;
      held->last = o.id;
      if (s.Nested()) s.Keep(kScanGroup, caller.server, held);
      KeepObject(s, caller.server, o);
      o.has_properties = HasProperties(s, caller.server, o.id);
      *out = o;
      *last_id = o.id;
      return kOk;
    }
    // The statement has run to its end and cannot be stepped further, so it is let go. *last_id
    // and *out keep what they had.
    s.Drop(kScanGroup, caller.server);
    return kNoSuchObject;
  });
}

u8 Lan::FindObject(const Caller& caller, const std::string& name, u16 type, ObjectInfo* out) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    std::string upper = UpperAscii(name);
    if (u8 code = CheckName(upper, 47)) return code;
    ObjectInfo o;
    // A wildcard type is allowed here and gives the object with the lowest ID. If the caller may
    // not read that one, no other object of the same name is tried.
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
    // A name has to be unique only within its type: a group may bear the name of a user.
    if (ObjectByName(s, caller.server, upper, type, &existing)) return kObjectExists;
    // Both 0 and 0xFFFFFFFF ask for an automatic ID; another value is taken as given and refused
    // if it is in use.
    if (id == 0 || id == 0xFFFFFFFF) {
      Query q = s.Sql("SELECT coalesce(max(id), 0) + 1 FROM objects WHERE server = ?");
      q.Bind(caller.server);
      // If the highest ID is 0xFFFFFFFF, the sum is 0x100000000, which would become 0 as a u32. It
      // is held at 0xFFFFFFFF instead, which the loop below turns into kFirstAutoId, and the
      // search goes upwards from there to a free ID.
      id = q.Step() ? u32(std::min<std::int64_t>(q.Int(0), 0xFFFFFFFF)) : kFirstAutoId;
      if (id < kFirstAutoId) id = kFirstAutoId;
      while (id == 0xFFFFFFFF || ObjectById(s, caller.server, id, &existing)) {
        id = id == 0xFFFFFFFF ? kFirstAutoId : id + 1;
      }
    } else if (ObjectById(s, caller.server, id, &existing)) {
      return kObjectExists;
    }
    // IsSupervisor says no while the caller's object or SUPERVISOR is missing, and the new object
    // may be either of them. The recent rows can stay, since they do not record that a lookup
    // found nothing.
    DropLevels(s);
    DropScans(s);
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
    s.DropAll(SetIndexGroup(server, o.id));
    DropRecent(s, server);
    DropScans(s);
    // The object deleted may be SUPERVISOR or one whose level was kept.
    DropLevels(s);
    // An automatic ID is the highest one plus 1, so the ID of a deleted object can be given out
    // again: with 20 deleted and 19 now the highest, the next may be 20. Trustee rows or set slots
    // left behind would then pass to the new object.
    s.Sql("DELETE FROM trustees WHERE server = ? AND object = ?").Bind(server).Bind(o.id).Run();
    // Its ID leaves every set. The sets that hold it are those with a
    // segment that holds it in a slot, found in one pass over the segments
    // rather than by reading every set of the server (three for each user)
    // one after the other; each of them is then read whole.
    std::set<std::pair<u32, std::string>> sets;
    {
      // The sets are collected first and changed afterwards; the block closes this query before
      // the loop below writes to the table it reads.
      Query q = s.Sql("SELECT object, property, data FROM segments WHERE server = ?");
      q.Bind(server);
      while (q.Step()) {
        std::size_t size = 0;
        const u8* data = q.BlobBytes(2, &size);
        // Slots are four bytes each, high byte first. The test of `at + 4` against the size keeps
        // a blob of odd length from being read past its end.
        for (std::size_t at = 0; at + 4 <= size && at < kSegmentSize; at += 4) {
          if (dos::GetBE32(data + at) == o.id) {
            // One hit is enough, because the whole set is read again below. An ID found in two
            // segments of one property still gives a single entry.
            sets.emplace(u32(q.Int(0)), q.Text(1));
            break;
          }
        }
      }
    }
    for (const auto& set : sets) {
      u8 flags = 0, security = 0;
      // The value of a property that is not a set may hold the same four bytes by chance, and must
      // not be changed.
      if (!PropertyOf(s, server, set.first, set.second, &flags, &security) ||
          !(flags & kPropertySet)) {
        continue;
      }
      std::vector<u32> slots = SetSlots(s, server, set.first, set.second);
      bool changed = false;
      for (u32& slot : slots) {
        // The slot is emptied and the others keep their places: with 9 deleted, 5, 9, 7 becomes 5,
        // 0, 7.
        if (slot == o.id) slot = 0, changed = true;
      }
      if (changed) WriteSetSlots(s, server, set.first, set.second, slots);
    }
    return kOk;
  });
}

u8 Lan::CreateProperty(const Caller& caller, const std::string& object, u16 type,
                       const std::string& property, u8 flags, u8 security) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    int level;
    ObjectInfo o;
    if (u8 code = LocateObject(s, caller, object, type, type == kTypeWild, &level, &o)) return code;
    // Adding a property counts as writing to the object, so the object's write nibble decides. The
    // new property's own security byte plays no part yet.
    if (!NibbleAllows(WriteNibble(o.security), level, caller.object, o.id)) {
      return kNoPropertyCreatePrivilege;
    }
    std::string prop = UpperAscii(property);
    if (u8 code = CheckName(prop, 15)) return code;
    if (!CheckSecurity(security)) return kInvalidSecurity;
    // A property that is there already stays as it is: the insert that
    // finds it changes nothing.
    if (auto recent = s.Derived<RecentProperties>(RecentGroup(caller.server), kProperties)) {
      if (recent->Of(o.id, prop)) return kPropertyExists;
    }
    s.Sql(
         "INSERT OR IGNORE INTO properties(server, object, name, flags, security) "
         "VALUES(?, ?, ?, ?, ?)")
        .Bind(caller.server)
        .Bind(o.id)
        .Bind(prop)
        .Bind(flags & 0x03)
        .Bind(security)
        .Run();
    // No row changed means that the insert was ignored, so this count has to be read before
    // another statement runs.
    if (s.Changes() == 0) return kPropertyExists;
    // Flags are masked as in the insert, so that the kept entry equals the row. The 0 says that
    // the property is known to have no segments: a write of segment 1 with `more` at 0 can then
    // leave out its delete in WriteProperty.
    KeepProperty(s, caller.server, o.id, prop, u8(flags & 0x03), security, 0);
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
    // The segments are rows of their own and go too; a property made later under the same name
    // would otherwise start with the old value.
    s.Sql("DELETE FROM segments WHERE server = ? AND object = ? AND property = ?")
        .Bind(caller.server)
        .Bind(o.id)
        .Bind(prop)
        .Run();
    s.Drop(SetIndexGroup(caller.server, o.id), prop);
    DropRecent(s, caller.server);
    // The caller's level is worked out from this set, so the kept levels no longer hold once it is
    // gone.
    if (prop == "SECURITY_EQUALS") DropLevels(s);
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
    std::string prop = UpperAscii(property);
    if (u8 code = CheckName(prop, 15)) return code;
    auto readable = [&](u8 security) {
      return NibbleAllows(ReadNibble(security), level, caller.object, o.id);
    };
    // The property (unless it was looked up last), the segment and the one
    // after it, if there is one, in one look.
    const RecentProperty* kept = KeptProperty(s, caller.server, o.id, prop);
    // Both statements give the same four columns and number their parameters alike, so one chain
    // of binds serves either. The left join gives a row with a null segment for a property without
    // a matching segment, which tells that case from a missing property, where there is no row at
    // all.
    Query q = s.Sql(
        kept ? "SELECT 0, 0, segment, data FROM segments WHERE server = ?1 AND object = ?2 AND "
               "property = ?3 AND segment >= ?4 ORDER BY segment LIMIT 2"
             : "SELECT p.flags, p.security, s.segment, s.data FROM properties p LEFT JOIN "
               "segments s ON s.server = p.server AND s.object = p.object AND s.property = "
               "p.name AND s.segment >= ?4 WHERE p.server = ?1 AND p.object = ?2 AND p.name = ?3 "
               "ORDER BY s.segment LIMIT 2");
    q.Bind(caller.server).Bind(o.id).Bind(prop).Bind(segment);
    bool row = q.Step();
    u8 property_flags = 0, security = 0;
    if (kept) {
      property_flags = kept->flags;
      security = kept->security;
    } else {
      if (!row) return kNoSuchProperty;
      property_flags = u8(q.Int(0));
      security = u8(q.Int(1));
      KeepProperty(s, caller.server, o.id, prop, property_flags, security);
    }
    if (!readable(security)) return kNoSuchProperty;
    // The query takes segments from the number asked for upwards, so the first row may be a later
    // one. Asking for 2 where 1 and 3 exist finds 3 and gives kNoSuchSegment.
    if (segment < 1 || !row || q.IsNull(2) || q.Int(2) != segment) return kNoSuchSegment;
    std::vector<u8> data = q.Blob(3);
    // Brings the data to the full segment size, with zeros after a short one, so that the copy
    // does not read past its end. `value` must have room for kSegmentSize bytes.
    data.resize(kSegmentSize);
    std::memcpy(value, data.data(), kSegmentSize);
    // The second row counts only if its number follows directly. With segments 1 and 2, reading 1
    // gives 0xFF in `more` and reading 2 gives 0x00.
    bool next = q.Step() && !q.IsNull(2) && q.Int(2) == segment + 1;
    if (more) *more = next ? 0xFF : 0x00;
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
    // Segments are written without gaps: number 3 is refused until 2 is there.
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
      // The segments after this one go, unless the property is known to
      // have none (one made in this run and written up to here).
      const RecentProperty* kept = KeptProperty(s, caller.server, o.id, prop);
      // With 3 as the last segment, writing segment 1 as the final one deletes 2 and 3, and
      // SegmentsCut then records 1. With -1 the number is not known, so the delete has to run.
      if (!kept || kept->last_segment < 0 || kept->last_segment > segment) {
        s.Sql(
             "DELETE FROM segments WHERE server = ? AND object = ? AND property = ? AND "
             "segment > ?")
            .Bind(caller.server)
            .Bind(o.id)
            .Bind(prop)
            .Bind(segment)
            .Run();
      }
      SegmentsCut(s, caller.server, o.id, prop, segment);
      s.Drop(SetIndexGroup(caller.server, o.id), prop);
      if (prop == "SECURITY_EQUALS") DropLevels(s);
    }
    return kOk;
  });
}

}  // namespace netware
