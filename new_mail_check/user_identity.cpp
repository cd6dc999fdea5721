// Whose mail is checked on NetWare, through request packets of our own:
// the login name of the station's connection, the MHS-name map in both
// directions, the server's name and the user's object ID.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dos/fields.h"
#include "mailpeek.h"
#include "mhs_location.h"
#include "netware/shell.h"
#include "pc.h"

namespace new_mail_check {

namespace {

// Subfunctions of the shell's bindery and connection services.
constexpr u8 kGetServerInformation = 0x11;
constexpr u8 kGetConnectionInformation = 0x16;
constexpr u8 kGetConnectionInformationLong = 0x1C;
constexpr u8 kGetBinderyObjectId = 0x35;
constexpr u8 kReadPropertyValue = 0x3D;

constexpr u16 kTypeUser = 0x0001;
constexpr u16 kTypeMhsNameIndex = 0x000B;

// Field widths of the requests.
constexpr std::size_t kObjectNameField = 47;
constexpr std::size_t kPropertyNameField = 15;

// Offsets in the reply data (behind the reply's length word).
constexpr std::size_t kServerNameAt = 0;
constexpr std::size_t kServerNameWidth = 48;
constexpr std::size_t kMaxConnectionsAt = 50;
constexpr std::size_t kLoginNameAt = 6;
constexpr std::size_t kLoginNameWidth = 48;
constexpr std::size_t kPropertyValueWidth = 128;

// A request that cannot be sent because a name does not fit its field.
constexpr u8 kNameTooLong = netware::kIllegalName;

void Clear(MailpeekRun& run) {
  run.request.fill(0);
  run.reply.fill(0);
}

u8* ReplyData(MailpeekRun& run) { return run.reply.data() + 2; }

// The text of a fixed-width field up to its NUL (or the field's end).
template <std::size_t N>
void CopyField(FixedText<N>& out, const u8* field, std::size_t width) {
  std::string_view text = dos::FieldText(field, std::min(width, kPropertyValueWidth));
  char copy[kPropertyValueWidth + 1] = {};
  std::memcpy(copy, text.data(), text.size());
  out.Set(copy);
}

// Read Property Value, segment 1; the length bytes are always 47 and 15.
u8 ReadPropertyValue(MailpeekRun& run, u16 type, const char* object, const char* property) {
  std::size_t object_length = TextLength(object);
  std::size_t property_length = TextLength(property);
  if (object_length > kObjectNameField || property_length > kPropertyNameField) {
    return kNameTooLong;
  }
  Clear(run);
  u8* r = run.request.data();
  r[2] = kReadPropertyValue;
  dos::PutBE16(r + 3, type);
  r[5] = kObjectNameField;
  std::memcpy(r + 6, object, object_length);
  r[6 + kObjectNameField] = 1;  // segment
  r[7 + kObjectNameField] = kPropertyNameField;
  std::memcpy(r + 8 + kObjectNameField, property, property_length);
  return SendRequest(run, 68, 130);
}

}  // namespace

u8 SendRequest(MailpeekRun& run, u16 request_length, u16 reply_length) {
  dos::PutLE16(run.request.data(), request_length);
  dos::PutLE16(run.reply.data(), reply_length);
  return run.pc.net().RequestReply(run.request.data(), run.request.size(), run.reply.data(),
                                   run.reply.size());
}

u8 GetFileServerInformation(MailpeekRun& run, u16 reply_length) {
  Clear(run);
  run.request[2] = kGetServerInformation;
  return SendRequest(run, 1, reply_length);
}

void TestBigServer(MailpeekRun& run) {
  run.big_server = false;
  if (GetFileServerInformation(run, 128) != netware::kOk) return;
  const u8* data = ReplyData(run);
  u16 max_connections = dos::GetBE16(data + kMaxConnectionsAt);
  if (max_connections > 255) run.big_server = true;
}

void FindCurrentUser(MailpeekRun& run) {
  u16 connection = mhs::NetWareShellPresent(run.pc.net());
  if (connection == 0) {
    GetEnvValue(run.pc, "USR", run.user);
    if (run.user.empty()) {
      run.user.Set(run.pc.dos.MachineName().c_str());
      TrimAtBlank(run.user.data());
    }
    return;
  }
  Clear(run);
  u8* r = run.request.data();
  u16 length = 2;
  if (run.big_server) {
    r[2] = kGetConnectionInformationLong;
    dos::PutLE16(r + 3, connection);
    length = 5;
  } else {
    r[2] = kGetConnectionInformation;
    r[3] = static_cast<u8>(connection & 0xFF);
  }
  if (SendRequest(run, length, 62) != netware::kOk) {
    run.user.Clear();
    return;
  }
  CopyField(run.user, ReplyData(run) + kLoginNameAt, kLoginNameWidth);
  FixedText<144> login;
  login.Set(run.user.c_str());
  if (ReadPropertyValue(run, kTypeUser, login.c_str(), "MHSNAME") == netware::kOk) {
    CopyField(run.user, ReplyData(run), kPropertyValueWidth);
  }
}

void MhsNameToLogin(MailpeekRun& run, const char* mhs_name, FixedText<144>& login) {
  u8 code = ReadPropertyValue(run, kTypeMhsNameIndex, "MHSNAME", mhs_name);
  login.Set(mhs_name);
  if (code == netware::kOk) CopyField(login, ReplyData(run), kPropertyValueWidth);
}

void GetServerNameOrUnknown(MailpeekRun& run, FixedText<49>& result, std::size_t max) {
  if (GetFileServerInformation(run, 139) != netware::kOk) {
    result.Set("UNKNOWN");
    return;
  }
  CopyField(result, ReplyData(run) + kServerNameAt, kServerNameWidth);
  result.Cut(max);
}

u8 GetUserObjectId(MailpeekRun& run, const char* login, u32* id) {
  *id = 0;
  std::size_t length = TextLength(login);
  if (length > kObjectNameField) return kNameTooLong;
  Clear(run);
  u8* r = run.request.data();
  r[2] = kGetBinderyObjectId;
  dos::PutBE16(r + 3, kTypeUser);
  r[5] = static_cast<u8>(length + 1);  // the NUL counts
  std::memcpy(r + 6, login, length);
  u8 code = SendRequest(run, 51, 54);
  if (code != netware::kOk) return code;
  const u8* data = ReplyData(run);
  *id = dos::GetBE32(data);
  return netware::kOk;
}

}  // namespace new_mail_check
