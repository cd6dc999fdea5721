#include "netware/setup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "dos/fields.h"
#include "netware/lan.h"
#include "netware/store.h"

namespace netware {

namespace {

namespace fs = std::filesystem;

// How long one piece of a description holds the store.
constexpr auto kPieceTime = std::chrono::milliseconds(50);

// The block that lines belong to.
struct Context {
  enum Kind { kNone, kServer, kStation } kind = kNone;
  std::string name;
};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string CodeText(u8 code) {
  switch (code) {
    case kNoSuchObject:
      return "no such object";
    case kNoSuchProperty:
      return "no such property";
    case kObjectExists:
      return "object exists";
    case kPropertyExists:
      return "property exists";
    case kIllegalName:
      return "illegal name";
    case kWildcardNotAllowed:
      return "wildcard not allowed";
    case kInvalidSecurity:
      return "invalid security";
    case kNotSetProperty:
      return "not a set property";
    case kNoSuchVolume:
      return "no such volume";
    case kInvalidPath:
      return "no such directory";
    case kBadConnection:
      return "connection number taken or out of range";
    case kNotAttached:
      return "not attached to that server";
    default:
      return "failed with code " + Hex(code, 2) + "h";
  }
}

// Splits a line into words; "..." keeps blanks, '#' outside quotes ends it.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        *error = "unterminated quoted text";
        return false;
      }
      words->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
        ++end;
      }
      words->push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

bool ParseHex(const std::string& text, unsigned long max, unsigned long* out) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (*end || value > max) return false;
  *out = value;
  return true;
}

bool ParseDecimal(const std::string& text, long min, long max, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end || value < min || value > max) return false;
  *out = value;
  return true;
}

// The words after the statement's own: "key value" pairs and lists. Every
// reader answers false with the cause in the error text.
class Options {
 public:
  Options(const std::vector<std::string>& words, std::size_t from, std::string* error)
      : words_(words), pos_(from), error_(error) {}
  bool Done() const { return pos_ >= words_.size(); }
  const std::string& Peek() const { return words_[pos_]; }
  bool Next(const char* what, std::string* out) {
    if (Done()) return Fail(std::string("missing ") + what);
    *out = words_[pos_++];
    return true;
  }
  // The rest of the words (lists of members).
  std::vector<std::string> Rest() {
    std::vector<std::string> rest(words_.begin() + long(pos_), words_.end());
    pos_ = words_.size();
    return rest;
  }
  bool Hex(const char* what, unsigned long max, unsigned long* out) {
    std::string text;
    if (!Next(what, &text)) return false;
    if (!ParseHex(text, max, out)) return Fail(std::string("bad ") + what + " " + text);
    return true;
  }
  bool Decimal(const char* what, long min, long max, long* out) {
    std::string text;
    if (!Next(what, &text)) return false;
    if (!ParseDecimal(text, min, max, out)) return Fail(std::string("bad ") + what + " " + text);
    return true;
  }
  bool Fail(const std::string& message) {
    *error_ = message;
    return false;
  }

 private:
  const std::vector<std::string>& words_;
  std::size_t pos_;
  std::string* error_;
};

class Loader {
 public:
  Loader(Lan& lan, std::string base_dir) : lan_(lan), base_dir_(std::move(base_dir)) {}

  // The block that the next line belongs to.
  using Block = Context;
  Block block() const { return context_; }
  void set_block(const Block& block) { context_ = block; }

  // One line; false with the cause in error().
  bool Line(const std::vector<std::string>& words) {
    if (words.empty()) return true;
    const std::string& keyword = words[0];
    if (keyword == "server") return ServerHeader(words);
    if (keyword == "station") return StationHeader(words);
    return Statement(words);
  }
  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  Caller ServerCaller() {
    Caller caller;
    caller.server = context_.name;
    caller.server_itself = true;
    return caller;
  }

  bool Check(u8 code, const std::string& what) {
    return code == kOk || Fail(what + ": " + CodeText(code));
  }

  // A host directory (relative: to the base), made when missing.
  bool HostDir(const std::string& text, std::string* out) {
    fs::path path(text);
    if (path.is_relative()) path = fs::path(base_dir_) / path;
    std::error_code ec;
    fs::create_directories(path, ec);
    fs::path absolute = fs::weakly_canonical(path, ec);
    if (ec || !fs::is_directory(absolute)) return Fail("cannot use directory " + text);
    *out = absolute.string();
    return true;
  }

  bool ServerHeader(const std::vector<std::string>& words) {
    if (words.size() < 2) return Fail("missing server name");
    std::string name = UpperAscii(words[1]);
    if (name.empty() || name.size() > 47) return Fail("bad server name " + words[1]);
    ServerInfo info;
    bool exists = lan_.GetServer(name, &info);
    int connections = exists ? info.max_connections : 250;
    int version = exists ? info.version : 3, subversion = exists ? info.subversion : 11;
    Options o(words, 2, &error_);
    while (!o.Done() && (o.Peek() == "connections" || o.Peek() == "version")) {
      std::string key, text;
      o.Next("option", &key);
      if (key == "connections") {
        long count = 0;
        if (!o.Decimal("connection count", 1, 65535, &count)) return false;
        connections = int(count);
      } else {
        if (!o.Next("version", &text)) return false;
        int major = 0, minor = 0;
        char extra = 0;
        if (std::sscanf(text.c_str(), "%d.%d%c", &major, &minor, &extra) != 2 || major < 0 ||
            major > 255 || minor < 0 || minor > 255) {
          return Fail("bad version " + text);
        }
        version = major, subversion = minor;
      }
    }
    if (!exists || connections != info.max_connections || version != info.version ||
        subversion != info.subversion) {
      if (!Check(lan_.AddServer(name, connections, version, subversion), "server " + name)) {
        return false;
      }
    }
    context_ = {Context::kServer, name};
    return o.Done() || Statement(o.Rest());
  }

  bool StationHeader(const std::vector<std::string>& words) {
    if (words.size() < 2) return Fail("missing station name");
    std::string name = UpperAscii(words[1]);
    if (name.empty() || name.size() > 15) return Fail("bad station name " + words[1]);
    StationState state = lan_.Station(name);
    bool shell = state.exists ? state.shell : true;
    Options o(words, 2, &error_);
    bool changed = !state.exists;
    if (!o.Done() && o.Peek() == "shell") {
      std::string key, value;
      o.Next("shell", &key);
      if (!o.Next("on or off", &value)) return false;
      if (value != "on" && value != "off") return Fail("shell is on or off, not " + value);
      shell = value == "on";
      changed = true;
    }
    if (changed && !Check(lan_.AddStation(name, shell), "station " + name)) return false;
    context_ = {Context::kStation, name};
    return o.Done() || Statement(o.Rest());
  }

  bool Statement(const std::vector<std::string>& words) {
    const std::string& keyword = words[0];
    using Handler = bool (Loader::*)(Options&);
    struct Entry {
      const char* keyword;
      Context::Kind block;
      Handler handler;
    };
    static const Entry kEntries[] = {
        {"volume", Context::kServer, &Loader::Volume},
        {"user", Context::kServer, &Loader::User},
        {"group", Context::kServer, &Loader::Group},
        {"member", Context::kServer, &Loader::Member},
        {"equals", Context::kServer, &Loader::Equals},
        {"object", Context::kServer, &Loader::Object},
        {"property", Context::kServer, &Loader::Property},
        {"trustee", Context::kServer, &Loader::Trustee},
        {"mask", Context::kServer, &Loader::Mask},
        {"login", Context::kStation, &Loader::Login},
        {"logout", Context::kStation, &Loader::Logout},
        {"drive", Context::kStation, &Loader::Drive},
        {"preferred", Context::kStation, &Loader::Preferred},
    };
    for (const Entry& e : kEntries) {
      if (keyword != e.keyword) continue;
      if (context_.kind != e.block) {
        return Fail(keyword + (e.block == Context::kServer ? " outside a server block"
                                                           : " outside a station block"));
      }
      Options o(words, 1, &error_);
      if (!(this->*e.handler)(o)) return false;
      return o.Done() || Fail("unexpected " + o.Peek());
    }
    return Fail("unknown statement " + keyword);
  }

  bool Volume(Options& o) {
    std::string name, dir;
    if (!o.Next("volume name", &name)) return false;
    name = UpperAscii(name);
    if (name.empty() || name.size() > 15 || name.find_first_of(":/\\ ") != std::string::npos) {
      return Fail("bad volume name " + name);
    }
    std::string text;
    if (!o.Next("host directory", &text) || !HostDir(text, &dir)) return false;
    return Check(lan_.AddVolume(context_.name, name, dir), "volume " + name);
  }

  static std::string TypeWord(u16 type) {
    return type == kTypeUser ? "user" : type == kTypeGroup ? "group" : "object";
  }

  bool Find(const std::string& name, u16 type, ObjectInfo* info) {
    u8 code = lan_.FindObject(ServerCaller(), name, type, info);
    if (code == kNoSuchObject) return Fail("no such " + TypeWord(type) + " " + UpperAscii(name));
    return Check(code, UpperAscii(name));
  }

  // Creates the object unless it is there already with that ID.
  bool Ensure(const std::string& name, u16 type, u32 id, u8 security) {
    ObjectInfo existing;
    if (lan_.FindObject(ServerCaller(), name, type, &existing) == kOk) {
      if (id && existing.id != id) {
        return Fail(TypeWord(type) + " " + existing.name + " exists with ID " +
                    Hex(existing.id, 8));
      }
      return true;
    }
    return Check(lan_.CreateObject(ServerCaller(), name, type, 0, security, id),
                 TypeWord(type) + " " + UpperAscii(name));
  }

  bool EnsureProperty(const std::string& object, u16 type, const std::string& property, u8 flags,
                      u8 security) {
    u8 code = lan_.CreateProperty(ServerCaller(), object, type, property, flags, security);
    return code == kPropertyExists || Check(code, property);
  }

  bool AddToSet(const ObjectInfo& object, const std::string& property, const ObjectInfo& member) {
    u8 code =
        lan_.AddToSet(ServerCaller(), object.name, object.type, property, member.name, member.type);
    return code == kMemberExists || Check(code, property + " of " + object.name);
  }

  bool AddMember(const std::string& group, const std::string& member) {
    ObjectInfo g, m;
    if (!Find(group, kTypeGroup, &g) || !Find(member, kTypeWild, &m)) return false;
    return AddToSet(g, "GROUP_MEMBERS", m) &&
           EnsureProperty(m.name, m.type, "GROUPS_I'M_IN", kPropertySet, 0x31) &&
           EnsureProperty(m.name, m.type, "SECURITY_EQUALS", kPropertySet, 0x32) &&
           AddToSet(m, "GROUPS_I'M_IN", g) && AddToSet(m, "SECURITY_EQUALS", g);
  }

  bool WriteText(const std::string& object, u16 type, const std::string& property,
                 const std::string& text) {
    if (text.size() > 127) return Fail("value of " + property + " longer than 127 characters");
    u8 segment[128] = {};
    std::memcpy(segment, text.data(), text.size());
    return Check(lan_.WriteProperty(ServerCaller(), object, type, property, 1, segment, 0),
                 property);
  }

  bool ObjectId(Options& o, u32* id) {
    unsigned long value = 0;
    if (!o.Hex("object ID", 0xFFFFFFFE, &value)) return false;
    if (value == 0) return o.Fail("bad object ID 0");
    *id = u32(value);
    return true;
  }

  bool User(Options& o) {
    std::string name, key, identification;
    if (!o.Next("user name", &name)) return false;
    name = UpperAscii(name);
    u32 id = 0;
    bool has_identification = false;
    while (!o.Done()) {
      o.Next("option", &key);
      if (key == "id") {
        if (!ObjectId(o, &id)) return false;
      } else if (key == "identification") {
        if (!o.Next("identification", &identification)) return false;
        has_identification = true;
      } else {
        return Fail("unexpected " + key);
      }
    }
    if (!Ensure(name, kTypeUser, id, 0x31) ||
        !EnsureProperty(name, kTypeUser, "SECURITY_EQUALS", kPropertySet, 0x32) ||
        !EnsureProperty(name, kTypeUser, "GROUPS_I'M_IN", kPropertySet, 0x31) ||
        !AddMember("EVERYONE", name)) {
      return false;
    }
    return !has_identification || (EnsureProperty(name, kTypeUser, "IDENTIFICATION", 0, 0x31) &&
                                   WriteText(name, kTypeUser, "IDENTIFICATION", identification));
  }

  bool Group(Options& o) {
    std::string name, key;
    if (!o.Next("group name", &name)) return false;
    name = UpperAscii(name);
    u32 id = 0;
    std::vector<std::string> members;
    while (!o.Done()) {
      o.Next("option", &key);
      if (key == "id") {
        if (!ObjectId(o, &id)) return false;
      } else if (key == "members") {
        members = o.Rest();
      } else {
        return Fail("unexpected " + key);
      }
    }
    if (!Ensure(name, kTypeGroup, id, 0x31) ||
        !EnsureProperty(name, kTypeGroup, "GROUP_MEMBERS", kPropertySet, 0x31)) {
      return false;
    }
    for (const std::string& member : members) {
      if (!AddMember(name, member)) return false;
    }
    return true;
  }

  bool Member(Options& o) {
    std::string group;
    if (!o.Next("group name", &group)) return false;
    std::vector<std::string> members = o.Rest();
    if (members.empty()) return Fail("missing member");
    for (const std::string& member : members) {
      if (!AddMember(group, member)) return false;
    }
    return true;
  }

  bool Equals(Options& o) {
    std::string name;
    ObjectInfo object;
    if (!o.Next("object name", &name) || !Find(name, kTypeWild, &object)) return false;
    std::vector<std::string> targets = o.Rest();
    if (targets.empty()) return Fail("missing object it equals");
    if (!EnsureProperty(object.name, object.type, "SECURITY_EQUALS", kPropertySet, 0x32)) {
      return false;
    }
    for (const std::string& target : targets) {
      ObjectInfo t;
      if (!Find(target, kTypeWild, &t) || !AddToSet(object, "SECURITY_EQUALS", t)) return false;
    }
    return true;
  }

  bool Object(Options& o) {
    std::string name, key;
    if (!o.Next("object name", &name)) return false;
    name = UpperAscii(name);
    unsigned long type = 0, security = 0x31;
    bool has_type = false;
    u32 id = 0;
    while (!o.Done()) {
      o.Next("option", &key);
      if (key == "type") {
        if (!o.Hex("object type", 0xFFFE, &type)) return false;
        has_type = true;
      } else if (key == "id") {
        if (!ObjectId(o, &id)) return false;
      } else if (key == "security") {
        if (!o.Hex("security", 0xFF, &security)) return false;
      } else {
        return Fail("unexpected " + key);
      }
    }
    if (!has_type) return Fail("missing type of object " + name);
    return Ensure(name, u16(type), id, u8(security));
  }

  bool Property(Options& o) {
    std::string object_name, property, key, value;
    if (!o.Next("object name", &object_name) || !o.Next("property name", &property)) {
      return false;
    }
    property = UpperAscii(property);
    unsigned long type = kTypeWild, security = 0x31;
    bool set = false, has_value = false;
    std::vector<std::string> members;
    while (!o.Done()) {
      o.Next("option", &key);
      if (key == "type") {
        if (!o.Hex("object type", 0xFFFE, &type)) return false;
      } else if (key == "item" || key == "set") {
        set = key == "set";
      } else if (key == "security") {
        if (!o.Hex("security", 0xFF, &security)) return false;
      } else if (key == "value") {
        if (!o.Next("value", &value)) return false;
        has_value = true;
      } else if (key == "members") {
        set = true;
        members = o.Rest();
      } else {
        return Fail("unexpected " + key);
      }
    }
    ObjectInfo object;
    if (!Find(object_name, u16(type), &object)) return false;
    if (set && has_value) return Fail("a set property takes members, not a value");
    if (!EnsureProperty(object.name, object.type, property, set ? kPropertySet : 0, u8(security))) {
      return false;
    }
    if (has_value && !WriteText(object.name, object.type, property, value)) return false;
    for (const std::string& member : members) {
      ObjectInfo m;
      if (!Find(member, kTypeWild, &m) || !AddToSet(object, property, m)) return false;
    }
    return true;
  }

  // "SYS:MAIL/1A2B" on the block's server: the volume and the directory,
  // which is made on the volume's host directory when missing.
  bool Place(const std::string& text, VolumePath* place) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return Fail("bad volume path " + text);
    *place = VolumePath();
    place->volume = UpperAscii(text.substr(0, colon));
    std::string rest = text.substr(colon + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
      std::size_t end = rest.find_first_of("/\\", start);
      if (end == std::string::npos) end = rest.size();
      std::string part = UpperAscii(rest.substr(start, end - start));
      if (part == "." || part == "..") return Fail("bad volume path " + text);
      if (!part.empty()) place->parts.push_back(part);
      start = end + 1;
    }
    std::string root = lan_.VolumeHostDir(context_.name, place->volume);
    if (root.empty()) return Fail("no such volume " + place->volume);
    std::string host;
    bool is_directory = false;
    if (!lan_.HostPath(context_.name, *place, &host, &is_directory)) {
      // Make what is missing, reusing the components that exist: the
      // longest leading part that exists is looked for from the end (most
      // often only the last component is missing), and whatever follows
      // it is made.
      VolumePath prefix = *place;
      std::string dir = root;
      while (!prefix.parts.empty()) {
        prefix.parts.pop_back();
        std::string found;
        if (prefix.parts.empty()) break;
        if (lan_.HostPath(context_.name, prefix, &found, &is_directory)) {
          dir = found;
          break;
        }
      }
      for (std::size_t i = prefix.parts.size(); i < place->parts.size(); ++i) {
        dir += "/" + place->parts[i];
        std::error_code ec;
        fs::create_directory(dir, ec);
        if (ec) return Fail("cannot make directory " + dir);
      }
      is_directory = true;
    }
    return is_directory || Fail(text + " is not a directory");
  }

  bool Trustee(Options& o) {
    std::string path, name;
    VolumePath place;
    ObjectInfo object;
    unsigned long rights = 0;
    if (!o.Next("directory", &path) || !Place(path, &place) || !o.Next("trustee", &name) ||
        !Find(name, kTypeWild, &object) || !o.Hex("rights", 0x1FF, &rights)) {
      return false;
    }
    return Check(lan_.AddTrustee(ServerCaller(), place, object.id, int(rights)), "trustee " + path);
  }

  bool Mask(Options& o) {
    std::string path;
    VolumePath place;
    unsigned long mask = 0;
    if (!o.Next("directory", &path) || !Place(path, &place) ||
        !o.Hex("rights mask", 0x1FF, &mask)) {
      return false;
    }
    return Check(lan_.SetInheritedRightsMask(ServerCaller(), place, int(mask)), "mask " + path);
  }

  bool Login(Options& o) {
    std::string server, user, key, time;
    if (!o.Next("server name", &server)) return false;
    server = UpperAscii(server);
    long number = 0, slot = 0;
    if (!o.Done() && o.Peek() != "connection" && o.Peek() != "slot" && o.Peek() != "time") {
      o.Next("user", &user);
      user = UpperAscii(user);
    }
    while (!o.Done()) {
      o.Next("option", &key);
      if (key == "connection") {
        if (!o.Decimal("connection number", 1, 65535, &number)) return false;
      } else if (key == "slot") {
        if (!o.Decimal("slot", 1, 8, &slot)) return false;
      } else if (key == "time") {
        if (!o.Next("login time", &time)) return false;
        int y, mo, d, h, mi, s;
        char extra;
        if (std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &extra) !=
            6) {
          return Fail("bad login time " + time + " (YYYY-MM-DD HH:MM:SS)");
        }
      } else {
        return Fail("unexpected " + key);
      }
    }
    ServerInfo info;
    if (!lan_.GetServer(server, &info)) return Fail("no such server " + server);
    u8 code = lan_.Login(context_.name, server, user, int(number), int(slot), time);
    if (code == kNoSuchObject) return Fail("no such user " + user);
    return Check(code, "login " + server);
  }

  bool Logout(Options& o) {
    std::string server;
    if (!o.Next("server name", &server)) return false;
    server = UpperAscii(server);
    return Check(lan_.Logout(context_.name, server), "logout " + server);
  }

  bool Drive(Options& o) {
    std::string letter_text, what;
    if (!o.Next("drive letter", &letter_text)) return false;
    if (letter_text.size() != 2 || letter_text[1] != ':' ||
        !dos::IsAsciiLetter(letter_text[0])) {
      return Fail("bad drive " + letter_text);
    }
    int letter = dos::ToUpperAscii(letter_text[0]) - 'A';
    if (!o.Next("drive", &what)) return false;
    if (what == "none") {
      lan_.RemoveStationDrive(context_.name, letter);
      return true;
    }
    StationDrive drive;
    drive.letter = letter;
    if (what == "local") {
      std::string text;
      drive.kind = StationDrive::kLocal;
      if (!o.Next("host directory", &text) || !HostDir(text, &drive.host_dir)) return false;
    } else {
      // SERVER/VOLUME:PATH
      std::size_t slash = what.find('/'), colon = what.find(':');
      if (slash == std::string::npos || colon == std::string::npos || colon < slash) {
        return Fail("bad drive mapping " + what + " (local DIR or SERVER/VOLUME:PATH)");
      }
      std::string server = UpperAscii(what.substr(0, slash));
      for (const ConnectionSlot& c : lan_.Station(context_.name).connections) {
        if (c.server == server) drive.slot = c.slot;
      }
      if (!drive.slot) return Fail("station " + context_.name + " is not attached to " + server);
      Context saved = context_;
      context_ = {Context::kServer, server};
      VolumePath place;
      bool placed = Place(what.substr(slash + 1), &place);
      context_ = saved;
      if (!placed) return false;
      drive.kind = StationDrive::kNetwork;
      drive.volume = place.volume;
      drive.path = place.Key();
    }
    return Check(lan_.SetStationDrive(context_.name, drive),
                 "drive " + std::string(1, char('A' + letter)));
  }

  bool Preferred(Options& o) {
    std::string server;
    if (!o.Next("server name or none", &server)) return false;
    server = UpperAscii(server);
    if (server == "NONE") {
      lan_.SetPreferred(context_.name, 0);
      return true;
    }
    for (const ConnectionSlot& c : lan_.Station(context_.name).connections) {
      if (c.server == server) {
        lan_.SetPreferred(context_.name, c.slot);
        return true;
      }
    }
    return Fail("station " + context_.name + " is not attached to " + server);
  }

  Lan& lan_;
  std::string base_dir_;
  Context context_;
  std::string error_;
};

std::string TypeName(u16 type) {
  switch (type) {
    case kTypeUser:
      return "user";
    case kTypeGroup:
      return "group";
    case kTypePrintQueue:
      return "queue";
    case kTypeFileServer:
      return "server";
    default:
      return "type " + Hex(type, 4);
  }
}

// An item value: the text up to its NUL when the rest is zeros, else bytes.
std::string ValueText(const std::vector<std::vector<std::uint8_t>>& segments) {
  std::vector<std::uint8_t> all;
  for (const auto& segment : segments) all.insert(all.end(), segment.begin(), segment.end());
  std::size_t nul = 0;
  while (nul < all.size() && all[nul]) ++nul;
  bool text = true;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i < nul ? (all[i] < 0x20 || all[i] == '"' || all[i] >= 0x7F) : all[i] != 0) text = false;
  }
  if (text) return "\"" + std::string(all.begin(), all.begin() + long(nul)) + "\"";
  std::size_t end = all.size();
  while (end > 0 && all[end - 1] == 0) --end;
  std::string out = "bytes";
  for (std::size_t i = 0; i < end; ++i) out += " " + Hex(all[i], 2);
  return out;
}

}  // namespace

bool LoadDescription(Lan& lan, const std::string& text, const std::string& source,
                     const std::string& base_dir, std::string* error) {
  Loader loader(lan, base_dir);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto where = [&](std::size_t index) { return source + ":" + std::to_string(index + 1) + ": "; };
  // The lines go in in pieces of one transaction each, of a few tens of
  // milliseconds, so that a long description neither commits line by line
  // nor keeps other processes out of the store for long. A failing line
  // keeps the lines before it.
  std::size_t next = 0;
  while (next < lines.size()) {
    const std::size_t first = next;
    const Loader::Block block = loader.block();
    std::string failure;
    bool ok = lan.Batch([&] {
      next = first;  // a piece that has to run again starts afresh
      loader.set_block(block);
      failure.clear();
      auto start = std::chrono::steady_clock::now();
      while (next < lines.size() && std::chrono::steady_clock::now() - start < kPieceTime) {
        std::vector<std::string> words;
        std::string cause;
        if (!SplitWords(lines[next], &words, &cause) || !loader.Line(words)) {
          failure = where(next) + (cause.empty() ? loader.error() : cause);
          return;
        }
        ++next;
      }
    });
    if (!ok) {
      *error = where(first) + lan.store().Path() + ": " + lan.store().LastError();
      return false;
    }
    if (!failure.empty()) {
      *error = failure;
      return false;
    }
  }
  return true;
}

bool RunStatement(Lan& lan, const std::vector<std::string>& words, const std::string& base_dir,
                  std::string* error) {
  Loader loader(lan, base_dir);
  if (words.empty() || (words[0] != "server" && words[0] != "station")) {
    *error = "a command starts with \"server NAME\" or \"station NAME\"";
    return false;
  }
  bool done = false;
  if (!lan.Batch([&] { done = loader.Line(words); })) {
    *error = lan.store().Path() + ": " + lan.store().LastError();
    return false;
  }
  if (!done) {
    *error = loader.error();
    return false;
  }
  return true;
}

std::string ShowStore(Lan& lan) {
  std::string out;
  for (const std::string& server : lan.Servers()) {
    ServerInfo info;
    lan.GetServer(server, &info);
    out += "server " + server + " connections " + std::to_string(info.max_connections) +
           " version " + std::to_string(info.version) + "." + std::to_string(info.subversion) +
           "\n";
    for (const auto& volume : lan.Volumes(server)) {
      out += "  volume " + volume.first + " " + volume.second + "\n";
    }
    std::vector<ObjectInfo> objects = lan.Objects(server);
    std::map<u32, std::string> names;
    for (const ObjectInfo& o : objects) names[o.id] = o.name;
    auto name_of = [&](u32 id) {
      auto it = names.find(id);
      return it == names.end() ? Hex(id, 8) : it->second;
    };
    for (const ObjectInfo& o : objects) {
      out += "  " + TypeName(o.type) + " " + o.name + " id " + Hex(o.id, 8) + " security " +
             Hex(o.security, 2) + (o.flags & 1 ? " dynamic" : "") + "\n";
      for (const Lan::PropertyInfo& p : lan.Properties(server, o.id)) {
        out += "    property " + p.name + " " + ((p.flags & kPropertySet) ? "set" : "item") +
               ((p.flags & kPropertyDynamic) ? " dynamic" : "") + " security " + Hex(p.security, 2);
        if (p.flags & kPropertySet) {
          out += " members";
          for (const auto& segment : p.segments) {
            for (std::size_t i = 0; i + 4 <= segment.size(); i += 4) {
              u32 id = dos::GetBE32(&segment[i]);
              if (id) out += " " + name_of(id);
            }
          }
        } else if (!p.segments.empty()) {
          out += " value " + ValueText(p.segments);
        }
        out += "\n";
      }
    }
    for (const Lan::TrusteeInfo& t : lan.Trustees(server)) {
      out += "  trustee " + t.volume + ":" + t.path + " " + name_of(t.object) + " " +
             Hex(unsigned(t.rights), 2) + "\n";
    }
    for (const Lan::EntryInfo& e : lan.Entries(server)) {
      if (e.irm != 0xFF)
        out += "  mask " + e.volume + ":" + e.path + " " + Hex(unsigned(e.irm), 2) + "\n";
      if (e.owner) out += "  owner " + e.volume + ":" + e.path + " " + name_of(e.owner) + "\n";
    }
  }
  for (const std::string& station : lan.Stations()) {
    StationState state = lan.Station(station);
    out += "station " + station + " shell " + (state.shell ? "on" : "off");
    for (const ConnectionSlot& c : state.connections) {
      if (c.slot == state.preferred) out += " preferred " + c.server;
    }
    if (state.lock_mode) out += " lock mode " + std::to_string(state.lock_mode);
    out += "\n";
    std::map<int, std::string> servers;
    for (const ConnectionSlot& c : state.connections) {
      servers[c.slot] = c.server;
      std::string who = "attached";
      for (const ObjectInfo& o : lan.Objects(c.server)) {
        if (o.id == c.object) who = o.name;
      }
      out += "  login " + c.server + " " + who + " connection " + std::to_string(c.number) +
             " slot " + std::to_string(c.slot) + (c.slot == state.primary_slot ? " primary" : "") +
             "\n";
    }
    for (const StationDrive& d : state.drives) {
      out += "  drive " + std::string(1, char('A' + d.letter)) + ": ";
      if (d.kind == StationDrive::kLocal) {
        out += "local " + d.host_dir + "\n";
      } else {
        std::string path = d.path;
        for (char& c : path) c = c == '\\' ? '/' : c;
        out += servers[d.slot] + "/" + d.volume + ":" + path +
               (d.local_dir.empty() ? "" : " over local " + d.local_dir) + "\n";
      }
    }
  }
  for (const SemaphoreInfo& s : lan.Semaphores()) {
    out += "semaphore " + s.server + " handle " + Hex(s.handle, 8) + " name \"" +
           std::string(s.name.begin(), s.name.end()) + "\" value " + std::to_string(s.value) +
           " opens " + std::to_string(s.opens);
    for (const std::string& owner : s.owners) out += " " + owner;
    out += "\n";
  }
  return out;
}

}  // namespace netware
