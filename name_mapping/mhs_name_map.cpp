#include "mhs_name_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "dos/fields.h"
#include "netware/shell.h"

namespace name_mapping {

namespace {

u8 ReadSegmentText(netware::Shell& shell, const std::string& object, u16 type, const char* property,
                   std::string* text) {
  Segment value{};
  u8 more = 0, flags = 0;
  u8 code = shell.ReadPropertyValue(object.c_str(), type, property, 1, value.data(), &more, &flags);
  if (code == netware::kOk && text) *text = SegmentText(value);
  return code;
}

MapWriteResult WriteItem(netware::Shell& shell, const std::string& object, u16 type,
                         const std::string& property, const std::string& text) {
  shell.DeleteProperty(object.c_str(), type, property.c_str());
  MapWriteResult result;
  result.code =
      shell.CreateProperty(object.c_str(), type, property.c_str(), kStaticItem, kMapSecurity);
  if (result.code != netware::kOk) {
    result.failed = MapCall::kCreateProperty;
    return result;
  }
  Segment value = MakeSegment(text);
  result.code =
      shell.WritePropertyValue(object.c_str(), type, property.c_str(), 1, value.data(), 0);
  if (result.code != netware::kOk) result.failed = MapCall::kWritePropertyValue;
  return result;
}

}  // namespace

Segment MakeSegment(const std::string& text) {
  Segment segment{};
  dos::PutField(segment.data(), segment.size(), text);
  return segment;
}

std::string SegmentText(const Segment& segment) {
  return std::string(dos::FieldText(segment.data(), segment.size()));
}

bool UserExists(netware::Shell& shell, const std::string& login) {
  u32 last_id = 0xFFFFFFFF;
  char name[48] = {};
  if (shell.ScanBinderyObject(login.c_str(), netware::kTypeUser, &last_id, name, nullptr, nullptr,
                              nullptr, nullptr) != netware::kOk) {
    return false;
  }
  return dos::EqualNoCase(dos::FieldText(name, sizeof name), login);
}

u8 ReadUserMhsName(netware::Shell& shell, const std::string& login, std::string* mhs_name) {
  return ReadSegmentText(shell, login, netware::kTypeUser, kMhsNameProperty, mhs_name);
}

u8 ReadMhsNameOwner(netware::Shell& shell, const std::string& mhs_name, std::string* login) {
  return ReadSegmentText(shell, kMhsNameIndex, kIndexType, mhs_name.c_str(), login);
}

bool HasNoMhsProperty(netware::Shell& shell, const std::string& login) {
  return ReadSegmentText(shell, login, netware::kTypeUser, kNoMhsProperty, nullptr) !=
         netware::kNoSuchProperty;
}

MapWriteResult WriteUserMhsName(netware::Shell& shell, const std::string& login,
                                const std::string& mhs_name) {
  return WriteItem(shell, login, netware::kTypeUser, kMhsNameProperty, mhs_name);
}

MapWriteResult WriteMhsNameOwner(netware::Shell& shell, const std::string& mhs_name,
                                 const std::string& login) {
  return WriteItem(shell, kMhsNameIndex, kIndexType, mhs_name, login);
}

u8 DeleteUserMhsName(netware::Shell& shell, const std::string& login) {
  return shell.DeleteProperty(login.c_str(), netware::kTypeUser, kMhsNameProperty);
}

u8 DeleteMhsNameOwner(netware::Shell& shell, const std::string& mhs_name) {
  return shell.DeleteProperty(kMhsNameIndex, kIndexType, mhs_name.c_str());
}

u8 ResetMhsNameIndex(netware::Shell& shell) {
  shell.DeleteBinderyObject(kMhsNameIndex, kIndexType);
  return shell.CreateBinderyObject(kMhsNameIndex, kIndexType, kStaticItem, kMapSecurity);
}

void ReportWriteFailure(dos::Dos& dos, const MapWriteResult& result) {
  const char* call =
      result.failed == MapCall::kCreateProperty ? "CreateProperty" : "WritePropertyValue";
  dos.Printf("\aError %d (%Xh) returned from %s.\n", result.code, result.code, call);
}

void PrintIndexCreationFailure(dos::Dos& dos, u8 code) {
  dos.Printf("Error %d (%Xh) creating Bindery Object MHSNAME\n", code, code);
  dos.Printf("PROCESSING IS TERMINATED.\a\n");
}

IndexFill FillIndexQuietly(netware::Shell& shell) {
  IndexFill fill;
  u32 last_id = 0xFFFFFFFF;
  char name[48] = {};
  char line[160];
  while (shell.ScanBinderyObject("*", netware::kTypeUser, &last_id, name, nullptr, nullptr, nullptr,
                                 nullptr) == netware::kOk) {
    IndexFill::User user;
    user.login = dos::FieldText(name, sizeof name);
    const char* login = user.login.c_str();
    std::string mhs_name;
    if (ReadUserMhsName(shell, user.login, &mhs_name) == netware::kOk) {
      u8 code = shell.CreateProperty(kMhsNameIndex, kIndexType, mhs_name.c_str(), kStaticItem,
                                     kMapSecurity);
      if (code != netware::kOk) {
        std::snprintf(line, sizeof line, "Error %d (%Xh) creating MHSNAME property for %s.\n",
                      code, code, login);
        user.report = line;
      } else {
        Segment value = MakeSegment(user.login);
        code = shell.WritePropertyValue(kMhsNameIndex, kIndexType, mhs_name.c_str(), 1,
                                        value.data(), 0);
        if (code != netware::kOk) {
          std::snprintf(line, sizeof line, "Error %d (%Xh) writing MHSNAME property for %s.\n",
                        code, code, login);
          user.report = line;
        }
      }
    }
    fill.users.push_back(std::move(user));
  }
  return fill;
}

void ReportIndexFill(dos::Dos& dos, const IndexFill& fill, const UserHook& per_user) {
  for (const IndexFill::User& user : fill.users) {
    if (!user.report.empty()) dos.PutOut(user.report);
    if (per_user) per_user(user.login);
  }
}

void FillMhsNameIndex(dos::Dos& dos, netware::Shell& shell, const UserHook& per_user) {
  ReportIndexFill(dos, FillIndexQuietly(shell), per_user);
}

u8 RebuildMhsNameIndex(netware::Shell& shell, IndexFill* fill) {
  u8 code = netware::kOk;
  u8 taken = shell.Atomically([&] {
    // The body runs again when the store was busy at its start.
    *fill = IndexFill();
    code = ResetMhsNameIndex(shell);
    if (code != netware::kOk) return false;
    *fill = FillIndexQuietly(shell);
    return true;
  });
  if (code == netware::kOk) code = taken;
  if (code != netware::kOk) *fill = IndexFill();
  return code;
}

}  // namespace name_mapping
