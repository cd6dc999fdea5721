#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/fields.h"
#include "netware/lan.h"
#include "netware/lan_internal.h"
#include "netware/store.h"

namespace netware {

using namespace internal;

namespace internal {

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
    for (int i = 0; i < kSlotsPerSegment; ++i) slots.push_back(dos::GetBE32(&data[std::size_t(i) * 4]));
  }
  return slots;
}

std::string SetIndexGroup(const std::string& server, u32 object) {
  return std::string("set", 4) + server + '\0' + std::to_string(object) + '\0';
}

void WriteSegment(Store& s, const std::string& server, u32 object, const std::string& property,
                  int segment, const std::vector<u8>& data) {
  s.Drop(SetIndexGroup(server, object), property);
  if (property == "SECURITY_EQUALS") DropLevels(s);
  s.Sql(
       "INSERT OR REPLACE INTO segments(server, object, property, segment, data) "
       "VALUES(?, ?, ?, ?, ?)")
      .Bind(server)
      .Bind(object)
      .Bind(property)
      .Bind(segment)
      .BindBlob(data)
      .Run();
  SegmentWritten(s, server, object, property, segment);
}

void WriteSetSlots(Store& s, const std::string& server, u32 object, const std::string& property,
                   std::vector<u32> slots) {
  s.Drop(SetIndexGroup(server, object), property);
  if (property == "SECURITY_EQUALS") DropLevels(s);
  slots.resize((slots.size() + kSlotsPerSegment - 1) / kSlotsPerSegment * kSlotsPerSegment);
  s.Sql("DELETE FROM segments WHERE server = ? AND object = ? AND property = ?")
      .Bind(server)
      .Bind(object)
      .Bind(property)
      .Run();
  SegmentsCut(s, server, object, property, 0);
  for (std::size_t seg = 0; seg * kSlotsPerSegment < slots.size(); ++seg) {
    std::vector<u8> data(kSegmentSize, 0);
    for (int i = 0; i < kSlotsPerSegment; ++i) {
      dos::PutBE32(&data[std::size_t(i) * 4], slots[seg * kSlotsPerSegment + std::size_t(i)]);
    }
    WriteSegment(s, server, object, property, int(seg + 1), data);
  }
}

// One slot of a set property (index from 0): only its segment is written.
void WriteSetSlot(Store& s, const std::string& server, u32 object, const std::string& property,
                  std::size_t index, u32 id) {
  int segment = int(index / kSlotsPerSegment) + 1;
  std::vector<u8> data;
  {
    Query q = s.Sql(
        "SELECT data FROM segments WHERE server = ? AND object = ? AND property = ? AND "
        "segment = ?");
    q.Bind(server).Bind(object).Bind(property).Bind(segment);
    if (q.Step()) data = q.Blob(0);
  }
  data.resize(kSegmentSize);
  dos::PutBE32(&data[index % kSlotsPerSegment * 4], id);
  WriteSegment(s, server, object, property, segment, data);
}

}  // namespace internal

namespace {

// Which slot of a set property holds each ID, and which slots are free:
// worked out once in a transaction, so that adding member after member to
// a large set (a site's EVERYONE) reads its segments once, not at each add.
struct SetIndex {
  std::unordered_map<u32, std::size_t> slot_of;  // the first slot holding each ID
  // The free slots in ascending order, those before next_free taken since:
  // a member takes the lowest, and the slots of a new segment come after
  // all others.
  std::vector<std::size_t> free;
  std::size_t next_free = 0;
  std::size_t count = 0;  // slots in all: 32 per segment
};

// A large set's index is kept from one transaction to the next while the
// store stays as this connection left it (a long load commits in pieces,
// each adding members to the site's EVERYONE); a small one is read again.
constexpr std::size_t kLastingSlots = 32 * kSlotsPerSegment;

Store::Keeping KeepingOf(const SetIndex& index) {
  return index.count >= kLastingSlots ? Store::Keeping::kLasting : Store::Keeping::kTransaction;
}

std::shared_ptr<SetIndex> IndexOf(Store& s, const std::string& server, u32 object,
                                  const std::string& property) {
  std::string group = SetIndexGroup(server, object);
  if (std::shared_ptr<SetIndex> index = s.Derived<SetIndex>(group, property)) return index;
  auto index = std::make_shared<SetIndex>();
  std::vector<u32> slots = SetSlots(s, server, object, property);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == 0) {
      index->free.push_back(i);
    } else {
      index->slot_of.emplace(slots[i], i);
    }
  }
  index->count = slots.size();
  s.Keep(group, property, index, KeepingOf(*index));
  return index;
}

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
    return IndexOf(*store_, caller.server, o.id, prop)->slot_of.count(m.id) ? kOk : kNoSuchMember;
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
    std::shared_ptr<SetIndex> index = IndexOf(*store_, caller.server, o.id, prop);
    if (index->slot_of.count(m.id)) return kMemberExists;
    bool any_free = index->next_free < index->free.size();
    std::size_t free = any_free ? index->free[index->next_free] : index->count;
    WriteSetSlot(*store_, caller.server, o.id, prop, free, m.id);
    index->slot_of.emplace(m.id, free);
    if (any_free) {
      ++index->next_free;
    } else {  // a new segment
      for (std::size_t i = index->count + 1; i < index->count + kSlotsPerSegment; ++i) {
        index->free.push_back(i);
      }
      index->count += kSlotsPerSegment;
    }
    store_->Keep(SetIndexGroup(caller.server, o.id), prop, index, KeepingOf(*index));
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
    std::shared_ptr<SetIndex> index = IndexOf(*store_, caller.server, o.id, prop);
    auto it = index->slot_of.find(m.id);
    if (it == index->slot_of.end()) return kNoSuchMember;
    WriteSetSlot(*store_, caller.server, o.id, prop, it->second, 0);
    return kOk;
  });
}

}  // namespace netware
