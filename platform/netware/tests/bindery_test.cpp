// The bindery as the C-interface operations see it: scans, objects,
// properties and their segments, sets, security and access levels.
#include <cstring>
#include <vector>

#include "lan_fixture.h"
#include "netware/store.h"

namespace nettest {
namespace {

using namespace netware;

// The IDs are hexadecimal without a prefix: "id 1A2B" is what the tests look up as 0x1A2B. Besides
// the objects named here, the tests count on SUPERVISOR (ID 1), GUEST and the group EVERYONE (ID
// 0x101) being on the server. Changing an ID can change the expected scan orders, set slots and
// gaps between IDs further down.
const char kLan[] = R"(
server FS1 connections 250
  volume SYS @/fs1/sys
  user PAYROLL id 1A2B identification "Payroll Clerk"
  user CLERK1 id 500
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  group STAFF id 400 members PAYROLL
  property CLERK1 SECRET security 33 value "hidden"
  property CLERK1 NOTE security 22 value "own"
  property PAYROLL NOTE security 22 value "mine"
station WS1
  login FS1 PAYROLL connection 5
station WSADMIN
  login FS1 ADMIN
station WSSUP
  login FS1 SUPERVISOR
station WSANON
  login FS1
)";

// The tests count on starting from the LAN in kLan and do not clean up for one another: two of
// them create M0 to M40 under the same IDs and leave them, and another deletes STAFF.
class Bindery : public LanFixture {
 protected:
  std::string Description() const override { return kLan; }

  // Collects the names of a whole scan. The last ID starts at 0xFFFFFFFF, which asks for the first
  // object, and the call moves it on to the object it found. The loop stops at the first nonzero
  // code, whatever it is, so the caller has to check *end to tell an exhausted scan from a failed
  // one.
  std::vector<std::string> Scan(Shell& net, const char* pattern, u16 type, u8* end) {
    std::vector<std::string> names;
    u32 last = 0xFFFFFFFF;
    char name[48];
    u16 found_type = 0;
    u8 has_properties = 0, flag = 0, security = 0;
    for (;;) {
      u8 code = net.ScanBinderyObject(pattern, type, &last, name, &found_type, &has_properties,
                                      &flag, &security);
      if (code) {
        *end = code;
        return names;
      }
      names.push_back(name);
    }
  }

  // Gives the whole 128-byte segment, padding included, whether or not the read succeeded; *code
  // says which. A caller that does not care for the "more" flag leaves it null.
  std::string Read(Shell& net, const char* object, u16 type, const char* property, int segment,
                   u8* code, u8* more = nullptr) {
    u8 value[128];
    // The fill shows whether a refused read touched the buffer: the result is then still 128 bytes
    // of 0xEE, which the security test compares against.
    std::memset(value, 0xEE, sizeof value);
    u8 flags = 0;
    *code = net.ReadPropertyValue(object, type, property, segment, value, more, &flags);
    return std::string(reinterpret_cast<char*>(value), 128);
  }
};

TEST_F(Bindery, ScansGoInIdOrderAndEndWithNoSuchObject) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  ASSERT_TRUE(net.Loaded());
  struct Case {
    const char* pattern;
    u16 type;
    std::vector<std::string> names;
  } cases[] = {
      {"*", kTypeUser, {"SUPERVISOR", "GUEST", "ADMIN", "CLERK1", "PAYROLL"}},
      {"*", kTypeGroup, {"EVERYONE", "STAFF"}},
      {"c*", kTypeWild, {"CLERK1"}},
      {"?UEST", kTypeUser, {"GUEST"}},
      {"PAYROLL", kTypeUser, {"PAYROLL"}},
      {"PAYROLL", kTypeGroup, {}},
  };
  // A pattern that matches nothing, such as PAYROLL asked for as a group, ends with the same code
  // as a scan that has run out of objects, so the end code is the same for each case.
  for (const Case& c : cases) {
    u8 end = 0;
    EXPECT_EQ(Scan(net, c.pattern, c.type, &end), c.names) << c.pattern;
    EXPECT_EQ(end, kNoSuchObject) << c.pattern;
  }
  // The reply of a scan: ID carried, type, flags and the has-properties flag.
  u32 last = 0x0400;
  char name[48];
  u16 type = 0;
  // The flag starts as 0xAA so that the 0 expected below can only come from the call having
  // written it.
  u8 has_properties = 0, flag = 0xAA, security = 0;
  // Going on from 0x400, the next higher ID that belongs to a user is 0x500, so one call must give
  // CLERK1.
  ASSERT_EQ(
      net.ScanBinderyObject("*", kTypeUser, &last, name, &type, &has_properties, &flag, &security),
      kOk);
  EXPECT_STREQ(name, "CLERK1");
  EXPECT_EQ(last, 0x500u);
  EXPECT_EQ(type, kTypeUser);
  // CLERK1 has properties (SECRET and NOTE), which the reply tells as 0xFF, not as 1.
  EXPECT_EQ(has_properties, 0xFF);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(security, 0x31);
}

// A scan that goes on in one transaction sees the objects made and
// deleted in it between its calls, and one that starts again or skips
// ahead gives what a scan from there gives; the IDs run 300 ADMIN, 400
// STAFF, 500 CLERK1, 1A2B PAYROLL.
TEST_F(Bindery, AScanInOneTransactionFollowsTheObjectsMadeAndDeletedInIt) {
  // This caller works on the LAN directly, without a station or a login, and may create and delete
  // objects, which the plain user PAYROLL is refused.
  Caller server = Server("FS1");
  std::vector<std::string> seen;
  // The batch has to answer false because its body abandons it. An ASSERT that fails in the body
  // leaves only the lambda, before Abandon() is reached, so the check out here matters as well.
  ASSERT_TRUE(lan_->Batch([&] {
    // Takes the scan position by pointer, so that several scans, each with its own position, can
    // be interleaved in the one transaction.
    auto next = [&](u32* last) {
      ObjectInfo o;
      u8 code = lan_->ScanObject(server, "*", kTypeWild, last, &o);
      seen.push_back(code == kOk ? o.name : "end");
    };
    u32 last = 0x300;
    next(&last);  // STAFF
    // 0x450 lies between STAFF (0x400), where the scan stands, and CLERK1 (0x500), so the new
    // object must come next, although it did not exist when the scan began.
    ASSERT_EQ(lan_->CreateObject(server, "NEWER", kTypeUser, 0, 0x31, 0x450, nullptr), kOk);
    ASSERT_EQ(lan_->DeleteObject(server, "CLERK1", kTypeUser), kOk);
    next(&last);  // NEWER, made after STAFF
    next(&last);  // PAYROLL: CLERK1 is gone
    u32 again = 0x300;
    next(&again);  // STAFF again
    // No object has the ID 0x1000: a scan may go on from any number and gives the next higher ID,
    // here 0x1A2B.
    u32 ahead = 0x1000;
    next(&ahead);  // PAYROLL
    next(&ahead);
    // Takes back both the creation of NEWER and the deletion of CLERK1; the look-up after the
    // batch checks the latter.
    lan_->store().Abandon();
  }) == false);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"STAFF", "NEWER", "PAYROLL", "STAFF", "PAYROLL", "end"}));
  ObjectInfo o;
  EXPECT_EQ(lan_->FindObject(server, "CLERK1", kTypeUser, &o), kOk) << "the batch was taken back";
}

// A last segment written leaves no segment after it, whatever wrote
// the later ones: writes of later segments, a set's members spilling into
// a second segment, in one transaction or in several.
TEST_F(Bindery, ALastSegmentWrittenLeavesNoneAfterIt) {
  Caller server = Server("FS1");
  u8 text[128] = "text";
  // Draws segments 1 to 3 as three characters: "+" for one that is there with more to follow, "."
  // for one that is there and is the last, "-" for one that cannot be read. "+.-" is thus a
  // property of two segments.
  auto segments = [&](const char* property) {
    std::string present;
    for (int segment = 1; segment <= 3; ++segment) {
      u8 value[128], more = 0, flags = 0;
      u8 code = lan_->ReadProperty(server, "CLERK1", kTypeUser, property, segment, value, &more,
                                   &flags);
      present += code == kOk ? (more ? "+" : ".") : "-";
    }
    return present;
  };
  // The same steps run first as separate transactions and then as one batch. Data kept within a
  // transaction could go stale only in the second pass, so both must give the same picture.
  for (bool batch : {false, true}) {
    std::string got;
    auto run = [&] {
      ASSERT_EQ(lan_->CreateProperty(server, "CLERK1", kTypeUser, "LONG", 0, 0x31), kOk);
      // Segments 1 and 2 are written with "more" (0xFF) and 3 as the last (0), which gives "++.".
      for (int segment = 1; segment <= 3; ++segment) {
        ASSERT_EQ(lan_->WriteProperty(server, "CLERK1", kTypeUser, "LONG", segment, text,
                                      segment < 3 ? 0xFF : 0),
                  kOk);
      }
      got += segments("LONG") + " ";
      // Rewriting segment 1 with "more" 0 must remove 2 and 3, which gives ".--".
      ASSERT_EQ(lan_->WriteProperty(server, "CLERK1", kTypeUser, "LONG", 1, text, 0), kOk);
      got += segments("LONG") + " ";
      ASSERT_EQ(lan_->CreateProperty(server, "CLERK1", kTypeUser, "MANY", kPropertySet, 0x31),
                kOk);
      // A segment of 128 bytes holds 32 member IDs of four bytes, so the 33rd member is the one
      // that opens segment 2: "+.-".
      for (int i = 0; i < 33; ++i) {
        std::string name = "S" + std::to_string(i);
        ASSERT_EQ(lan_->CreateObject(server, name, kTypeUser, 0, 0x31, 0x3000 + u32(i), nullptr),
                  kOk);
        ASSERT_EQ(lan_->AddToSet(server, "CLERK1", kTypeUser, "MANY", name, kTypeUser), kOk);
      }
      got += segments("MANY") + " ";
      // A raw write over the set's first segment, flagged as the last, must also remove the
      // segment that AddToSet made.
      ASSERT_EQ(lan_->WriteProperty(server, "CLERK1", kTypeUser, "MANY", 1, text, 0), kOk);
      got += segments("MANY");
    };
    if (batch) {
      ASSERT_TRUE(lan_->Batch(run));
    } else {
      run();
    }
    EXPECT_EQ(got, "++. .-- +.- .--") << (batch ? "in one transaction" : "one by one");
    // The second pass creates the same properties and objects under the same names and IDs, so
    // they have to go first, or its creations would be refused as existing.
    ASSERT_EQ(lan_->DeleteProperty(server, "CLERK1", kTypeUser, "LONG"), kOk);
    ASSERT_EQ(lan_->DeleteProperty(server, "CLERK1", kTypeUser, "MANY"), kOk);
    for (int i = 0; i < 33; ++i) {
      ASSERT_EQ(lan_->DeleteObject(server, "S" + std::to_string(i), kTypeUser), kOk);
    }
  }
}

TEST_F(Bindery, AnonymousConnectionSeesOnlyTheServer) {
  auto m = Station("WSANON");
  u8 end = 0;
  EXPECT_EQ(Scan(m->pc().net(), "*", kTypeWild, &end), std::vector<std::string>{"FS1"});
  EXPECT_EQ(end, kNoSuchObject);
  u32 id = 0;
  // An object that the caller may not see is answered as one that does not exist: PAYROLL is
  // there, but not for a connection that has not logged in.
  EXPECT_EQ(m->pc().net().GetBinderyObjectID("PAYROLL", kTypeUser, &id), kNoSuchObject);
}

TEST_F(Bindery, ObjectLookupsByNameAndId) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  u32 id = 0;
  EXPECT_EQ(net.GetBinderyObjectID("payroll", kTypeUser, &id), kOk);
  EXPECT_EQ(id, 0x1A2Bu);
  // Name and type together identify an object, so the user PAYROLL is not found as a group.
  EXPECT_EQ(net.GetBinderyObjectID("PAYROLL", kTypeGroup, &id), kNoSuchObject);
  // Patterns belong to scans; a look-up by name refuses them with a code of its own, even where
  // just one object would match.
  EXPECT_EQ(net.GetBinderyObjectID("PAY*", kTypeUser, &id), kWildcardNotAllowed);
  char name[48];
  u16 type = 0;
  EXPECT_EQ(net.GetBinderyObjectName(0x400, name, &type), kOk);
  EXPECT_STREQ(name, "STAFF");
  EXPECT_EQ(type, kTypeGroup);
  EXPECT_EQ(net.GetBinderyObjectName(0x999, name, &type), kNoSuchObject);
}

TEST_F(Bindery, AccessLevels) {
  struct Case {
    const char* station;
    u8 level;
    u32 id;
  } cases[] = {
      {"WS1", kAccessLoggedIn, 0x1A2B},
      {"WSADMIN", kAccessSupervisor, 0x300},  // security-equivalent to SUPERVISOR
      {"WSSUP", kAccessSupervisor, 1},
      {"WSANON", kAccessNone, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    auto m = Station(c.station);
    // Neither start value is among the expected ones, so a call that answers kOk without filling
    // them in is noticed. WSANON gets kOk too: having no login is an answer here, not an error.
    u8 level = 0xAA;
    u32 id = 0;
    EXPECT_EQ(m->pc().net().GetBinderyAccessLevel(&level, &id), kOk) << c.station;
    EXPECT_EQ(level, c.level) << c.station;
    EXPECT_EQ(id, c.id) << c.station;
  }
}

TEST_F(Bindery, EquivalenceIsNotTransitive) {
  // CLERK1 is equivalent to ADMIN, who is equivalent to SUPERVISOR.
  Load("server FS1\n equals CLERK1 ADMIN\nstation WSC\n login FS1 CLERK1\n");
  // WSC exists only since the Load above, which adds to the LAN already loaded: CLERK1 and ADMIN
  // still come from kLan.
  auto m = Station("WSC");
  u8 level = 0;
  u32 id = 0;
  ASSERT_EQ(m->pc().net().GetBinderyAccessLevel(&level, &id), kOk);
  EXPECT_EQ(level, kAccessLoggedIn);
  // The set of CLERK1 holds ADMIN but not what ADMIN is equivalent to, so the membership test
  // agrees with the access level.
  EXPECT_EQ(m->pc().net().IsBinderyObjectInSet("CLERK1", kTypeUser, "SECURITY_EQUALS", "SUPERVISOR",
                                               kTypeUser),
            kNoSuchMember);
}

TEST_F(Bindery, SegmentsAreWrittenAndReadAsWholeRecords) {
  auto m = Station("WSADMIN");
  Shell& net = m->pc().net();
  // The property is created in lower case and then used as MHSNAME and MhsName, so the steps below
  // also check that case does not matter.
  ASSERT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "mhsname", 0, 0x31), kOk);
  u8 code = 0;
  // Created but never written: no segment yet.
  Read(net, "PAYROLL", kTypeUser, "MHSNAME", 1, &code);
  EXPECT_EQ(code, kNoSuchSegment);

  std::string value = Segment("CLERK1");
  ASSERT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "MHSNAME", 1,
                                   reinterpret_cast<const u8*>(value.data()), 0),
            kOk);
  u8 more = 0xAA;
  EXPECT_EQ(Read(net, "payroll", kTypeUser, "MhsName", 1, &code, &more), value);
  EXPECT_EQ(code, kOk);
  EXPECT_EQ(more, 0x00);

  // Segments follow one another: 3 needs 2; writing 2 with "more" keeps 1.
  std::string second(128, 'x');
  const u8* second_bytes = reinterpret_cast<const u8*>(second.data());
  // Only segment 1 exists, so writing 3 would leave a gap and is refused.
  EXPECT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "MHSNAME", 3, second_bytes, 0),
            kNoSuchSegment);
  EXPECT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "MHSNAME", 2, second_bytes, 0xFF), kOk);
  EXPECT_EQ(Read(net, "PAYROLL", kTypeUser, "MHSNAME", 1, &code, &more), value);
  // Segment 1 was itself written with "more" 0; it reads 0xFF now because segment 2 has been
  // written after it.
  EXPECT_EQ(more, 0xFF);
  EXPECT_EQ(Read(net, "PAYROLL", kTypeUser, "MHSNAME", 2, &code), second);
  EXPECT_EQ(code, kOk);
  // A last segment 1 drops the segments behind it.
  ASSERT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "MHSNAME", 1,
                                   reinterpret_cast<const u8*>(value.data()), 0),
            kOk);
  Read(net, "PAYROLL", kTypeUser, "MHSNAME", 2, &code);
  EXPECT_EQ(code, kNoSuchSegment);
  // Segments count from 1, so 0 is answered like any segment that is not there.
  Read(net, "PAYROLL", kTypeUser, "MHSNAME", 0, &code);
  EXPECT_EQ(code, kNoSuchSegment);
  Read(net, "PAYROLL", kTypeUser, "NOMHS", 1, &code);
  EXPECT_EQ(code, kNoSuchProperty);
  Read(net, "NOBODY", kTypeUser, "MHSNAME", 1, &code);
  EXPECT_EQ(code, kNoSuchObject);
}

TEST_F(Bindery, NamesAreUpperCasedAndExistingOnesRefused) {
  auto m = Station("WSSUP");
  Shell& net = m->pc().net();
  EXPECT_EQ(net.CreateBinderyObject("mhsname", kTypeAdministration, 0, 0x31), kOk);
  u32 id = 0;
  EXPECT_EQ(net.GetBinderyObjectID("MHSNAME", kTypeAdministration, &id), kOk);
  // The name was created in lower case and is stored in upper case, so a third spelling still
  // meets the same object.
  EXPECT_EQ(net.CreateBinderyObject("MhsName", kTypeAdministration, 0, 0x31), kObjectExists);
  // The same name with another type is another object.
  EXPECT_EQ(net.CreateBinderyObject("MHSNAME", kTypeUser, 0, 0x31), kOk);
  EXPECT_EQ(net.CreateProperty("mhsname", kTypeAdministration, "clerk1", 0, 0x31), kOk);
  EXPECT_EQ(net.CreateProperty("MHSNAME", kTypeAdministration, "CLERK1", 0, 0x31), kPropertyExists);
  EXPECT_EQ(net.DeleteProperty("MHSNAME", kTypeAdministration, "Clerk1"), kOk);
  EXPECT_EQ(net.DeleteProperty("MHSNAME", kTypeAdministration, "CLERK1"), kNoSuchProperty);
  EXPECT_EQ(net.DeleteBinderyObject("mhsname", kTypeAdministration), kOk);
  EXPECT_EQ(net.DeleteBinderyObject("MHSNAME", kTypeAdministration), kNoSuchObject);
  struct Bad {
    const char* name;
    u8 code;
  } bad[] = {{"", kIllegalName},
             {"TWO WORDS", kIllegalName},
             {"A/B", kIllegalName},
             {"A*", kWildcardNotAllowed},
             {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTU", kOk},  // 47 characters
             {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV", kIllegalName}};
  // The longest name allowed is 47 characters, which with its closing zero fills the 48-byte
  // buffers used for names in these tests. The 47-character name is 26 letters and 21 more; one
  // letter further is refused.
  for (const Bad& b : bad) {
    EXPECT_EQ(net.CreateBinderyObject(b.name, 0x0007, 0, 0x31), b.code) << b.name;
  }
  // The name has 16 characters, one more than a property name may have.
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "SIXTEENCHARSLONG", 0, 0x31), kIllegalName);
  // The security byte holds the write level in its high nibble and the read level in its low one.
  // Levels end at 4, so the 5 in 0x35 is refused.
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "BADSECURITY", 0, 0x35), kInvalidSecurity);
}

TEST_F(Bindery, SecurityRefusesWhatTheCallerMayNotDo) {
  auto m = Station("WS1");  // PAYROLL, a plain user
  Shell& net = m->pc().net();
  std::string value = Segment("X");
  const u8* bytes = reinterpret_cast<const u8*>(value.data());
  EXPECT_EQ(net.CreateBinderyObject("NEWUSER", kTypeUser, 0, 0x31), kNoObjectCreatePrivilege);
  EXPECT_EQ(net.DeleteBinderyObject("CLERK1", kTypeUser), kNoObjectDeletePrivilege);
  EXPECT_EQ(net.CreateProperty("CLERK1", kTypeUser, "MHSNAME", 0, 0x31),
            kNoPropertyCreatePrivilege);
  // Owning the object does not help: PAYROLL may not add a property even to itself.
  EXPECT_EQ(net.CreateProperty("PAYROLL", kTypeUser, "MHSNAME", 0, 0x31),
            kNoPropertyCreatePrivilege);
  // IDENTIFICATION can be read by PAYROLL but not written, so the refusal names the missing
  // privilege. Compare the write to CLERK1's NOTE below, which PAYROLL may not even read.
  EXPECT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "IDENTIFICATION", 1, bytes, 0),
            kNoPropertyWritePrivilege);
  EXPECT_EQ(net.DeleteProperty("PAYROLL", kTypeUser, "IDENTIFICATION"), kNoPropertyDeletePrivilege);
  u8 code = 0;
  // Read nibble 3: hidden from a plain user; nibble 2: the object's own.
  Read(net, "CLERK1", kTypeUser, "SECRET", 1, &code);
  EXPECT_EQ(code, kNoSuchProperty);
  Read(net, "CLERK1", kTypeUser, "NOTE", 1, &code);
  EXPECT_EQ(code, kNoSuchProperty);
  EXPECT_EQ(Read(net, "PAYROLL", kTypeUser, "NOTE", 1, &code), Segment("mine"));
  EXPECT_EQ(code, kOk);
  // NOTE has security 22, which lets the object itself both read and write it.
  EXPECT_EQ(net.WritePropertyValue("PAYROLL", kTypeUser, "NOTE", 1, bytes, 0), kOk);
  // The answer is "no such property" and not a missing write privilege, since the latter would
  // give away that the property exists.
  EXPECT_EQ(net.WritePropertyValue("CLERK1", kTypeUser, "NOTE", 1, bytes, 0), kNoSuchProperty);
  EXPECT_EQ(Read(net, "CLERK1", kTypeUser, "IDENTIFICATION", 1, &code), std::string(128, '\xEE'));
  EXPECT_EQ(code, kNoSuchProperty);  // CLERK1 has none
  // The supervisor reads everything.
  auto sup = Station("WSSUP");
  EXPECT_EQ(Read(sup->pc().net(), "CLERK1", kTypeUser, "SECRET", 1, &code), Segment("hidden"));
  EXPECT_EQ(code, kOk);
}

TEST_F(Bindery, SetMembershipIsAPlainTestOfOneSet) {
  auto m = Station("WS1");
  Shell& net = m->pc().net();
  // Being listed under STAFF in kLan puts PAYROLL into three sets: the group's GROUP_MEMBERS and
  // the user's own GROUPS_I'M_IN and SECURITY_EQUALS. A member that exists but is not in the set
  // gives kNoSuchMember; one whose name and type match no object, like STAFF as a user, gives
  // kNoSuchObject.
  struct Case {
    const char* object;
    u16 type;
    const char* property;
    const char* member;
    u16 member_type;
    u8 code;
  } cases[] = {
      {"PAYROLL", kTypeUser, "GROUPS_I'M_IN", "STAFF", kTypeGroup, kOk},
      {"PAYROLL", kTypeUser, "SECURITY_EQUALS", "staff", kTypeGroup, kOk},
      {"PAYROLL", kTypeUser, "SECURITY_EQUALS", "EVERYONE", kTypeGroup, kOk},
      {"STAFF", kTypeGroup, "GROUP_MEMBERS", "PAYROLL", kTypeUser, kOk},
      {"PAYROLL", kTypeUser, "SECURITY_EQUALS", "SUPERVISOR", kTypeUser, kNoSuchMember},
      // Another user's SECURITY_EQUALS (security 32h) is not for PAYROLL to read.
      {"ADMIN", kTypeUser, "SECURITY_EQUALS", "SUPERVISOR", kTypeUser, kNoSuchProperty},
      {"EVERYONE", kTypeGroup, "GROUP_MEMBERS", "CLERK1", kTypeUser, kOk},
      {"STAFF", kTypeGroup, "GROUP_MEMBERS", "CLERK1", kTypeUser, kNoSuchMember},
      {"PAYROLL", kTypeUser, "SECURITY_EQUALS", "STAFF", kTypeUser, kNoSuchObject},
      {"PAYROLL", kTypeUser, "IDENTIFICATION", "STAFF", kTypeGroup, kNotSetProperty},
      {"PAYROLL", kTypeUser, "NOSUCH", "STAFF", kTypeGroup, kNoSuchProperty},
      {"NOBODY", kTypeUser, "SECURITY_EQUALS", "STAFF", kTypeGroup, kNoSuchObject},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net.IsBinderyObjectInSet(c.object, c.type, c.property, c.member, c.member_type),
              c.code)
        << c.object << " " << c.property << " " << c.member;
  }
}

TEST_F(Bindery, TheStoreShowsWhetherAPropertyIsDynamic) {
  Caller server = Server("FS1");
  ASSERT_EQ(
      lan_->CreateProperty(server, "CLERK1", kTypeUser, "NET_ADDRESS", kPropertyDynamic, 0x31),
      kOk);
  ASSERT_EQ(lan_->CreateProperty(server, "CLERK1", kTypeUser, "ON_LINE",
                                 kPropertyDynamic | kPropertySet, 0x31),
            kOk);
  std::string shown = ShowStore(*lan_);
  // The lines are matched whole, with indentation and line end. ON_LINE is an empty set, so
  // nothing follows "members"; NOTE, which is not dynamic, shows that the word is left out for it.
  for (const char* line : {"    property NET_ADDRESS item dynamic security 31\n",
                           "    property ON_LINE set dynamic security 31 members\n",
                           "    property NOTE item security 22 value \"own\"\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
  }
}

TEST_F(Bindery, SetMembersTakeTheFirstFreeSlotAcrossSegments) {
  Caller server = Server("FS1");
  auto name = [](int i) { return "M" + std::to_string(i); };
  // M0 to M40 get the IDs 0x2000 to 0x2028. M40 is held back from the first round of additions, to
  // fill the gap made later.
  for (int i = 0; i < 41; ++i) {
    ASSERT_EQ(lan_->CreateObject(server, name(i), kTypeUser, 0, 0x31, 0x2000 + u32(i)), kOk);
  }
  // STAFF holds PAYROLL; 40 more members run into a second segment.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(lan_->AddToSet(server, "STAFF", kTypeGroup, "GROUP_MEMBERS", name(i), kTypeUser),
              kOk);
  }
  EXPECT_EQ(lan_->AddToSet(server, "STAFF", kTypeGroup, "GROUP_MEMBERS", name(7), kTypeUser),
            kMemberExists);
  // Removing M5 empties its slot and moves no other member, which is why the next addition can
  // land there.
  ASSERT_EQ(lan_->RemoveFromSet(server, "STAFF", kTypeGroup, "GROUP_MEMBERS", name(5), kTypeUser),
            kOk);
  EXPECT_EQ(lan_->RemoveFromSet(server, "STAFF", kTypeGroup, "GROUP_MEMBERS", name(5), kTypeUser),
            kNoSuchMember);
  ASSERT_EQ(lan_->AddToSet(server, "STAFF", kTypeGroup, "GROUP_MEMBERS", name(40), kTypeUser), kOk);

  // The slots expected over two segments of 32. PAYROLL has slot 0 and Mi has slot i + 1, so M30
  // (slot 31) ends segment 1 and M31 (slot 32) begins segment 2. The 41 members leave slots 41 to
  // 63 zero.
  std::vector<u32> slots(64, 0);
  slots[0] = 0x1A2B;
  for (int i = 0; i < 40; ++i) slots[std::size_t(i) + 1] = 0x2000 + u32(i);
  slots[6] = 0x2028;  // where M5 stood
  for (int segment = 1; segment <= 3; ++segment) {
    u8 value[128] = {}, more = 0, flags = 0;
    u8 code = lan_->ReadProperty(server, "STAFF", kTypeGroup, "GROUP_MEMBERS", segment, value,
                                 &more, &flags);
    if (segment == 3) {
      EXPECT_EQ(code, kNoSuchSegment);
      break;
    }
    ASSERT_EQ(code, kOk) << segment;
    EXPECT_EQ(more, segment == 1 ? 0xFF : 0x00);
    for (int i = 0; i < 32; ++i) {
      // Puts together a four-byte ID stored with its high byte first: 00 00 20 28 is 0x2028.
      u32 id = u32(value[i * 4]) << 24 | u32(value[i * 4 + 1]) << 16 | u32(value[i * 4 + 2]) << 8 |
               value[i * 4 + 3];
      EXPECT_EQ(id, slots[std::size_t((segment - 1) * 32 + i)]) << segment << ":" << i;
    }
  }
}

// Inside one transaction (a netsim load) a set's slots are worked out once
// and kept in step with every change, a raw write of a segment included.
TEST_F(Bindery, SetChangesInOneTransactionStayInStepWithRawSegmentWrites) {
  Caller server = Server("FS1");
  auto name = [](int i) { return "M" + std::to_string(i); };
  for (int i = 0; i < 41; ++i) {
    ASSERT_EQ(lan_->CreateObject(server, name(i), kTypeUser, 0, 0x31, 0x2000 + u32(i)), kOk);
  }
  const char* set = "GROUP_MEMBERS";
  // The codes are gathered and compared after the batch, so that one unexpected answer does not
  // cut the sequence short.
  std::vector<int> codes;
  ASSERT_TRUE(lan_->Batch([&] {
    for (int i = 0; i < 40; ++i) {
      codes.push_back(lan_->AddToSet(server, "STAFF", kTypeGroup, set, name(i), kTypeUser));
    }
    // Segment 2 written whole: M31 to M38 leave it, M39 stays first in it.
    u8 segment[128] = {0x00, 0x00, 0x20, 0x27};
    // Before this write M31 to M39 stand in slots 32 to 40. The write puts M39 (0x2027) into slot
    // 32 and empties the rest, so slots worked out before it no longer hold.
    codes.push_back(lan_->WriteProperty(server, "STAFF", kTypeGroup, set, 2, segment, 0));
    // M31 was dropped by the raw write, so it is added anew, in slot 33. M39 and M35 then check
    // the other two outcomes: still a member, and no longer one.
    codes.push_back(lan_->AddToSet(server, "STAFF", kTypeGroup, set, name(31), kTypeUser));
    codes.push_back(lan_->AddToSet(server, "STAFF", kTypeGroup, set, name(39), kTypeUser));
    codes.push_back(lan_->IsInSet(server, "STAFF", kTypeGroup, set, name(35), kTypeUser));
    // Frees slot 1 in the first segment, so M40 must go there and not behind M31 in the second.
    codes.push_back(lan_->RemoveFromSet(server, "STAFF", kTypeGroup, set, name(0), kTypeUser));
    codes.push_back(lan_->AddToSet(server, "STAFF", kTypeGroup, set, name(40), kTypeUser));
  }));
  // The 41 successes are the 40 additions and the raw write; the five codes after them belong to
  // the calls that follow it, in order.
  std::vector<int> expected(41, kOk);
  expected.insert(expected.end(), {kOk, kMemberExists, kNoSuchMember, kOk, kOk});
  EXPECT_EQ(codes, expected);
  std::vector<u32> slots(64, 0);
  slots[0] = 0x1A2B;
  slots[1] = 0x2028;  // M40 where M0 stood
  // M1 to M30 keep slots 2 to 31: neither the raw write to segment 2 nor the removal of M0 moves
  // them.
  for (int i = 1; i < 31; ++i) slots[std::size_t(i) + 1] = 0x2000 + u32(i);
  slots[32] = 0x2027;  // M39
  slots[33] = 0x201F;  // M31 in the first free slot
  for (int segment = 1; segment <= 2; ++segment) {
    u8 value[128] = {}, more = 0, flags = 0;
    ASSERT_EQ(lan_->ReadProperty(server, "STAFF", kTypeGroup, set, segment, value, &more, &flags),
              kOk);
    for (int i = 0; i < 32; ++i) {
      u32 id = u32(value[i * 4]) << 24 | u32(value[i * 4 + 1]) << 16 | u32(value[i * 4 + 2]) << 8 |
               value[i * 4 + 3];
      EXPECT_EQ(id, slots[std::size_t((segment - 1) * 32 + i)]) << segment << ":" << i;
    }
  }
}

TEST_F(Bindery, SetsHoldBigEndianIdsAndDeletedObjectsLeaveThem) {
  auto m = Station("WSSUP");
  Shell& net = m->pc().net();
  u8 code = 0;
  std::string groups = Read(net, "PAYROLL", kTypeUser, "GROUPS_I'M_IN", 1, &code);
  ASSERT_EQ(code, kOk);
  std::string expected(128, '\0');
  // The length 8 is given because the bytes contain zeros, at which a plain C string would end.
  // They are the IDs 0x101 and 0x400, high byte first.
  expected.replace(0, 8, std::string("\x00\x00\x01\x01\x00\x00\x04\x00", 8));  // EVERYONE, STAFF
  EXPECT_EQ(groups, expected);
  ASSERT_EQ(net.DeleteBinderyObject("STAFF", kTypeGroup), kOk);
  // Deleting STAFF clears its slot in the sets of others, while EVERYONE keeps the slot before it.
  expected.replace(4, 4, std::string(4, '\0'));
  EXPECT_EQ(Read(net, "PAYROLL", kTypeUser, "GROUPS_I'M_IN", 1, &code), expected);
  // The member is looked up as an object before the set is tested, so a deleted group gives
  // kNoSuchObject and not kNoSuchMember.
  EXPECT_EQ(net.IsBinderyObjectInSet("PAYROLL", kTypeUser, "SECURITY_EQUALS", "STAFF", kTypeGroup),
            kNoSuchObject);
}

}  // namespace
}  // namespace nettest
