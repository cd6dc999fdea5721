#include "netware/setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "netware/lan.h"

namespace netware {

namespace {

namespace fs = std::filesystem;

// The block that lines belong to.
struct Context {
  enum Kind { kNone, kServer, kStation } kind = kNone;
  std::string name;
};

struct Failure {
  std::string message;
};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string CodeText(u8 code) {
  switch (code) {
    case kNoSuchObject: return "no such object";
    case kNoSuchProperty: return "no such property";
    case kObjectExists: return "object exists";
    case kPropertyExists: return "property exists";
    case kIllegalName: return "illegal name";
    case kWildcardNotAllowed: return "wildcard not allowed";
    case kInvalidSecurity: return "invalid security";
    case kNotSetProperty: return "not a set property";
    case kNoSuchVolume: return "no such volume";
    case kInvalidPath: return "no such directory";
    case kBadConnection: return "connection number taken or out of range";
    case kNotAttached: return "not attached to that server";
    default: return "failed with code " + Hex(code, 2) + "h";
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

// The words after the statement's own: "key value" pairs and flags.
class Options {
 public:
  Options(const std::vector<std::string>& words, std::size_t from) : words_(words), pos_(from) {}
  bool Done() const { return pos_ >= words_.size(); }
  const std::string& Peek() const { return words_[pos_]; }
  std::string Next(const char* what) {
    if (Done()) throw Failure{std::string("missing ") + what};
    return words_[pos_++];
  }
  // The rest of the words (lists of members).
  std::vector<std::string> Rest() {
    std::vector<std::string> rest(words_.begin() + long(pos_), words_.end());
    pos_ = words_.size();
    return rest;
  }
  unsigned long Hex(const char* what, unsigned long max) {
    std::string text = Next(what);
    unsigned long value = 0;
    if (!ParseHex(text, max, &value)) throw Failure{std::string("bad ") + what + " " + text};
    return value;
  }
  long Decimal(const char* what, long min, long max) {
    std::string text = Next(what);
    long value = 0;
    if (!ParseDecimal(text, min, max, &value)) throw Failure{std::string("bad ") + what + " " + text};
    return value;
  }

 private:
  const std::vector<std::string>& words_;
  std::size_t pos_;
};

class Loader {
 public:
  Loader(Lan& lan, std::string base_dir) : lan_(lan), base_dir_(std::move(base_dir)) {}

  // One line; throws Failure.
  void Line(const std::vector<std::string>& words) {
    if (words.empty()) return;
    const std::string& keyword = words[0];
    if (keyword == "server") {
      ServerHeader(words);
    } else if (keyword == "station") {
      StationHeader(words);
    } else {
      Statement(words, 0);
    }
  }

 private:
  Caller ServerCaller() {
    Caller caller;
    caller.server = context_.name;
    caller.server_itself = true;
    return caller;
  }

  void Check(u8 code, const std::string& what) {
    if (code) throw Failure{what + ": " + CodeText(code)};
  }

  std::string HostDir(const std::string& text) {
    fs::path path(text);
    if (path.is_relative()) path = fs::path(base_dir_) / path;
    std::error_code ec;
    fs::create_directories(path, ec);
    fs::path absolute = fs::weakly_canonical(path, ec);
    if (ec || !fs::is_directory(absolute)) throw Failure{"cannot use directory " + text};
    return absolute.string();
  }

  void ServerHeader(const std::vector<std::string>& words) {
    if (words.size() < 2) throw Failure{"missing server name"};
    std::string name = UpperAscii(words[1]);
    if (name.empty() || name.size() > 47) throw Failure{"bad server name " + words[1]};
    ServerInfo info;
    bool exists = lan_.GetServer(name, &info);
    int connections = exists ? info.max_connections : 250;
    int version = exists ? info.version : 3, subversion = exists ? info.subversion : 11;
    Options o(words, 2);
    while (!o.Done() && (o.Peek() == "connections" || o.Peek() == "version")) {
      std::string key = o.Next("option");
      if (key == "connections") {
        connections = int(o.Decimal("connection count", 1, 65535));
      } else {
        std::string text = o.Next("version");
        int major = 0, minor = 0;
        char extra = 0;
        if (std::sscanf(text.c_str(), "%d.%d%c", &major, &minor, &extra) != 2 || major < 0 ||
            major > 255 || minor < 0 || minor > 255) {
          throw Failure{"bad version " + text};
        }
        version = major, subversion = minor;
      }
    }
    if (!exists || connections != info.max_connections || version != info.version ||
        subversion != info.subversion) {
      Check(lan_.AddServer(name, connections, version, subversion), "server " + name);
    }
    context_ = {Context::kServer, name};
    if (!o.Done()) Statement(o.Rest(), 0);
  }

  void StationHeader(const std::vector<std::string>& words) {
    if (words.size() < 2) throw Failure{"missing station name"};
    std::string name = UpperAscii(words[1]);
    if (name.empty() || name.size() > 15) throw Failure{"bad station name " + words[1]};
    StationState state = lan_.Station(name);
    bool shell = state.exists ? state.shell : true;
    Options o(words, 2);
    bool changed = !state.exists;
    if (!o.Done() && o.Peek() == "shell") {
      o.Next("shell");
      std::string value = o.Next("on or off");
      if (value != "on" && value != "off") throw Failure{"shell is on or off, not " + value};
      shell = value == "on";
      changed = true;
    }
    if (changed) Check(lan_.AddStation(name, shell), "station " + name);
    context_ = {Context::kStation, name};
    if (!o.Done()) Statement(o.Rest(), 0);
  }

  void Statement(const std::vector<std::string>& words, std::size_t at) {
    const std::string& keyword = words[at];
    static const char* const kServerStatements[] = {"volume", "user",     "group",   "member",
                                                    "equals", "object",   "property", "trustee",
                                                    "mask"};
    static const char* const kStationStatements[] = {"login", "logout", "drive", "preferred"};
    bool server_statement = false, station_statement = false;
    for (const char* s : kServerStatements) server_statement |= keyword == s;
    for (const char* s : kStationStatements) station_statement |= keyword == s;
    if (!server_statement && !station_statement) throw Failure{"unknown statement " + keyword};
    if (server_statement && context_.kind != Context::kServer) {
      throw Failure{keyword + " outside a server block"};
    }
    if (station_statement && context_.kind != Context::kStation) {
      throw Failure{keyword + " outside a station block"};
    }
    Options o(words, at + 1);
    if (keyword == "volume") Volume(o);
    if (keyword == "user") User(o);
    if (keyword == "group") Group(o);
    if (keyword == "member") Member(o);
    if (keyword == "equals") Equals(o);
    if (keyword == "object") Object(o);
    if (keyword == "property") Property(o);
    if (keyword == "trustee") Trustee(o);
    if (keyword == "mask") Mask(o);
    if (keyword == "login") Login(o);
    if (keyword == "logout") Logout(o);
    if (keyword == "drive") Drive(o);
    if (keyword == "preferred") Preferred(o);
    if (!o.Done()) throw Failure{"unexpected " + o.Peek()};
  }

  void Volume(Options& o) {
    std::string name = UpperAscii(o.Next("volume name"));
    if (name.empty() || name.size() > 15 || name.find_first_of(":/\\ ") != std::string::npos) {
      throw Failure{"bad volume name " + name};
    }
    std::string dir = HostDir(o.Next("host directory"));
    Check(lan_.AddVolume(context_.name, name, dir), "volume " + name);
  }

  ObjectInfo Find(const std::string& name, u16 type) {
    ObjectInfo info;
    u8 code = lan_.FindObject(ServerCaller(), name, type, &info);
    if (code == kNoSuchObject) throw Failure{"no such " + TypeWord(type) + " " + UpperAscii(name)};
    Check(code, UpperAscii(name));
    return info;
  }

  static std::string TypeWord(u16 type) {
    return type == kTypeUser ? "user" : type == kTypeGroup ? "group" : "object";
  }

  // Creates the object unless it is there already with that ID.
  u32 Ensure(const std::string& name, u16 type, u32 id, u8 security) {
    ObjectInfo existing;
    if (lan_.FindObject(ServerCaller(), name, type, &existing) == kOk) {
      if (id && existing.id != id) {
        throw Failure{TypeWord(type) + " " + existing.name + " exists with ID " +
                      Hex(existing.id, 8)};
      }
      return existing.id;
    }
    u32 created = 0;
    Check(lan_.CreateObject(ServerCaller(), name, type, 0, security, id, &created),
          TypeWord(type) + " " + UpperAscii(name));
    return created;
  }

  void EnsureProperty(const std::string& object, u16 type, const std::string& property, u8 flags,
                      u8 security) {
    u8 code = lan_.CreateProperty(ServerCaller(), object, type, property, flags, security);
    if (code != kPropertyExists) Check(code, property);
  }

  void AddMember(const std::string& group, const std::string& user) {
    ObjectInfo g = Find(group, kTypeGroup);
    ObjectInfo u = Find(user, kTypeWild);
    Caller c = ServerCaller();
    auto add = [&](const std::string& object, u16 type, const char* property,
                   const std::string& member, u16 member_type) {
      u8 code = lan_.AddToSet(c, object, type, property, member, member_type);
      if (code != kMemberExists) Check(code, std::string(property) + " of " + object);
    };
    add(g.name, kTypeGroup, "GROUP_MEMBERS", u.name, u.type);
    EnsureProperty(u.name, u.type, "GROUPS_I'M_IN", kPropertySet, 0x31);
    EnsureProperty(u.name, u.type, "SECURITY_EQUALS", kPropertySet, 0x32);
    add(u.name, u.type, "GROUPS_I'M_IN", g.name, kTypeGroup);
    add(u.name, u.type, "SECURITY_EQUALS", g.name, kTypeGroup);
  }

  void WriteText(const std::string& object, u16 type, const std::string& property,
                 const std::string& text) {
    if (text.size() > 127) throw Failure{"value of " + property + " longer than 127 characters"};
    u8 segment[128] = {};
    std::memcpy(segment, text.data(), text.size());
    Check(lan_.WriteProperty(ServerCaller(), object, type, property, 1, segment, 0), property);
  }

  void User(Options& o) {
    std::string name = UpperAscii(o.Next("user name"));
    u32 id = 0;
    std::string identification;
    bool has_identification = false;
    while (!o.Done()) {
      std::string key = o.Next("option");
      if (key == "id") {
        id = u32(o.Hex("object ID", 0xFFFFFFFE));
        if (id == 0) throw Failure{"bad object ID 0"};
      } else if (key == "identification") {
        identification = o.Next("identification");
        has_identification = true;
      } else {
        throw Failure{"unexpected " + key};
      }
    }
    Ensure(name, kTypeUser, id, 0x31);
    EnsureProperty(name, kTypeUser, "SECURITY_EQUALS", kPropertySet, 0x32);
    EnsureProperty(name, kTypeUser, "GROUPS_I'M_IN", kPropertySet, 0x31);
    AddMember("EVERYONE", name);
    if (has_identification) {
      EnsureProperty(name, kTypeUser, "IDENTIFICATION", 0, 0x31);
      WriteText(name, kTypeUser, "IDENTIFICATION", identification);
    }
  }

  void Group(Options& o) {
    std::string name = UpperAscii(o.Next("group name"));
    u32 id = 0;
    std::vector<std::string> members;
    while (!o.Done()) {
      std::string key = o.Next("option");
      if (key == "id") {
        id = u32(o.Hex("object ID", 0xFFFFFFFE));
        if (id == 0) throw Failure{"bad object ID 0"};
      } else if (key == "members") {
        members = o.Rest();
      } else {
        throw Failure{"unexpected " + key};
      }
    }
    Ensure(name, kTypeGroup, id, 0x31);
    EnsureProperty(name, kTypeGroup, "GROUP_MEMBERS", kPropertySet, 0x31);
    for (const std::string& member : members) AddMember(name, member);
  }

  void Member(Options& o) {
    std::string group = o.Next("group name");
    std::vector<std::string> members = o.Rest();
    if (members.empty()) throw Failure{"missing member"};
    for (const std::string& member : members) AddMember(group, member);
  }

  void Equals(Options& o) {
    ObjectInfo object = Find(o.Next("object name"), kTypeWild);
    std::vector<std::string> targets = o.Rest();
    if (targets.empty()) throw Failure{"missing object it equals"};
    EnsureProperty(object.name, object.type, "SECURITY_EQUALS", kPropertySet, 0x32);
    for (const std::string& target : targets) {
      ObjectInfo t = Find(target, kTypeWild);
      u8 code = lan_.AddToSet(ServerCaller(), object.name, object.type, "SECURITY_EQUALS", t.name,
                              t.type);
      if (code != kMemberExists) Check(code, "SECURITY_EQUALS of " + object.name);
    }
  }

  void Object(Options& o) {
    std::string name = UpperAscii(o.Next("object name"));
    u16 type = 0;
    bool has_type = false;
    u32 id = 0;
    u8 security = 0x31;
    while (!o.Done()) {
      std::string key = o.Next("option");
      if (key == "type") {
        type = u16(o.Hex("object type", 0xFFFE));
        has_type = true;
      } else if (key == "id") {
        id = u32(o.Hex("object ID", 0xFFFFFFFE));
      } else if (key == "security") {
        security = u8(o.Hex("security", 0xFF));
      } else {
        throw Failure{"unexpected " + key};
      }
    }
    if (!has_type) throw Failure{"missing type of object " + name};
    Ensure(name, type, id, security);
  }

  void Property(Options& o) {
    std::string object_name = o.Next("object name");
    std::string property = UpperAscii(o.Next("property name"));
    u16 type = kTypeWild;
    bool set = false;
    u8 security = 0x31;
    bool has_value = false;
    std::string value;
    std::vector<std::string> members;
    while (!o.Done()) {
      std::string key = o.Next("option");
      if (key == "type") {
        type = u16(o.Hex("object type", 0xFFFE));
      } else if (key == "item") {
        set = false;
      } else if (key == "set") {
        set = true;
      } else if (key == "security") {
        security = u8(o.Hex("security", 0xFF));
      } else if (key == "value") {
        value = o.Next("value");
        has_value = true;
      } else if (key == "members") {
        set = true;
        members = o.Rest();
      } else {
        throw Failure{"unexpected " + key};
      }
    }
    ObjectInfo object = Find(object_name, type);
    if (set && has_value) throw Failure{"a set property takes members, not a value"};
    EnsureProperty(object.name, object.type, property, set ? kPropertySet : 0, security);
    if (has_value) WriteText(object.name, object.type, property, value);
    for (const std::string& member : members) {
      ObjectInfo m = Find(member, kTypeWild);
      u8 code = lan_.AddToSet(ServerCaller(), object.name, object.type, property, m.name, m.type);
      if (code != kMemberExists) Check(code, property + " of " + object.name);
    }
  }

  // "SYS:MAIL/1A2B": the volume and the directory, which is made on the
  // volume's host directory when missing.
  VolumePath Place(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) throw Failure{"bad volume path " + text};
    VolumePath place;
    place.volume = UpperAscii(text.substr(0, colon));
    std::string rest = text.substr(colon + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
      std::size_t end = rest.find_first_of("/\\", start);
      if (end == std::string::npos) end = rest.size();
      std::string part = UpperAscii(rest.substr(start, end - start));
      if (part == "." || part == "..") throw Failure{"bad volume path " + text};
      if (!part.empty()) place.parts.push_back(part);
      start = end + 1;
    }
    std::string root = lan_.VolumeHostDir(context_.name, place.volume);
    if (root.empty()) throw Failure{"no such volume " + place.volume};
    std::string host;
    bool is_directory = false;
    if (!lan_.HostPath(context_.name, place, &host, &is_directory)) {
      // Make what is missing, reusing the components that exist.
      VolumePath prefix{place.volume, {}};
      std::string dir = root;
      for (const std::string& part : place.parts) {
        prefix.parts.push_back(part);
        std::string found;
        if (lan_.HostPath(context_.name, prefix, &found, &is_directory)) {
          dir = found;
        } else {
          dir += "/" + part;
          std::error_code ec;
          fs::create_directory(dir, ec);
          if (ec) throw Failure{"cannot make directory " + dir};
        }
      }
      is_directory = true;
    }
    if (!is_directory) throw Failure{text + " is not a directory"};
    return place;
  }

  void Trustee(Options& o) {
    std::string path = o.Next("directory");
    VolumePath place = Place(path);
    ObjectInfo object = Find(o.Next("trustee"), kTypeWild);
    int rights = int(o.Hex("rights", 0x1FF));
    Check(lan_.AddTrustee(ServerCaller(), place, object.id, rights), "trustee " + path);
  }

  void Mask(Options& o) {
    std::string path = o.Next("directory");
    VolumePath place = Place(path);
    int mask = int(o.Hex("rights mask", 0x1FF));
    Check(lan_.SetInheritedRightsMask(ServerCaller(), place, mask), "mask " + path);
  }

  void Login(Options& o) {
    std::string server = UpperAscii(o.Next("server name"));
    std::string user;
    int number = 0, slot = 0;
    std::string time;
    if (!o.Done() && o.Peek() != "connection" && o.Peek() != "slot" && o.Peek() != "time") {
      user = UpperAscii(o.Next("user"));
    }
    while (!o.Done()) {
      std::string key = o.Next("option");
      if (key == "connection") {
        number = int(o.Decimal("connection number", 1, 65535));
      } else if (key == "slot") {
        slot = int(o.Decimal("slot", 1, 8));
      } else if (key == "time") {
        time = o.Next("login time");
        int y, mo, d, h, mi, s;
        char extra;
        if (std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &extra) !=
            6) {
          throw Failure{"bad login time " + time + " (YYYY-MM-DD HH:MM:SS)"};
        }
      } else {
        throw Failure{"unexpected " + key};
      }
    }
    ServerInfo info;
    if (!lan_.GetServer(server, &info)) throw Failure{"no such server " + server};
    u8 code = lan_.Login(context_.name, server, user, number, slot, time);
    if (code == kNoSuchObject) throw Failure{"no such user " + user};
    Check(code, "login " + server);
  }

  void Logout(Options& o) {
    std::string server = UpperAscii(o.Next("server name"));
    Check(lan_.Logout(context_.name, server), "logout " + server);
  }

  static int DriveLetter(const std::string& text) {
    if (text.size() != 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) {
      throw Failure{"bad drive " + text};
    }
    return std::toupper(static_cast<unsigned char>(text[0])) - 'A';
  }

  void Drive(Options& o) {
    int letter = DriveLetter(o.Next("drive letter"));
    std::string what = o.Next("drive");
    if (what == "none") {
      lan_.RemoveStationDrive(context_.name, letter);
      return;
    }
    StationDrive drive;
    drive.letter = letter;
    if (what == "local") {
      drive.kind = StationDrive::kLocal;
      drive.host_dir = HostDir(o.Next("host directory"));
    } else {
      // SERVER/VOLUME:PATH
      std::size_t slash = what.find('/'), colon = what.find(':');
      if (slash == std::string::npos || colon == std::string::npos || colon < slash) {
        throw Failure{"bad drive mapping " + what + " (local DIR or SERVER/VOLUME:PATH)"};
      }
      std::string server = UpperAscii(what.substr(0, slash));
      StationState state = lan_.Station(context_.name);
      for (const ConnectionSlot& c : state.connections) {
        if (c.server == server) drive.slot = c.slot;
      }
      if (!drive.slot) throw Failure{"station " + context_.name + " is not attached to " + server};
      Context saved = context_;
      context_ = {Context::kServer, server};
      VolumePath place = Place(what.substr(slash + 1));
      context_ = saved;
      drive.kind = StationDrive::kNetwork;
      drive.volume = place.volume;
      drive.path = place.Key();
    }
    Check(lan_.SetStationDrive(context_.name, drive), "drive " + std::string(1, char('A' + letter)));
  }

  void Preferred(Options& o) {
    std::string server = UpperAscii(o.Next("server name or none"));
    if (server == "NONE") {
      lan_.SetPreferred(context_.name, 0);
      return;
    }
    StationState state = lan_.Station(context_.name);
    for (const ConnectionSlot& c : state.connections) {
      if (c.server == server) {
        lan_.SetPreferred(context_.name, c.slot);
        return;
      }
    }
    throw Failure{"station " + context_.name + " is not attached to " + server};
  }

  Lan& lan_;
  std::string base_dir_;
  Context context_;
};

std::string TypeName(u16 type) {
  switch (type) {
    case kTypeUser: return "user";
    case kTypeGroup: return "group";
    case kTypePrintQueue: return "queue";
    case kTypeFileServer: return "server";
    default: return "type " + Hex(type, 4);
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
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    std::string cause;
    try {
      if (!SplitWords(line, &words, &cause)) throw Failure{cause};
      loader.Line(words);
    } catch (const Failure& failure) {
      *error = source + ":" + std::to_string(number) + ": " + failure.message;
      return false;
    }
  }
  return true;
}

bool RunStatement(Lan& lan, const std::vector<std::string>& words, const std::string& base_dir,
                  std::string* error) {
  Loader loader(lan, base_dir);
  try {
    if (words.empty() || (words[0] != "server" && words[0] != "station")) {
      throw Failure{"a command starts with \"server NAME\" or \"station NAME\""};
    }
    loader.Line(words);
  } catch (const Failure& failure) {
    *error = failure.message;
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
               " security " + Hex(p.security, 2);
        if (p.flags & kPropertySet) {
          out += " members";
          for (const auto& segment : p.segments) {
            for (std::size_t i = 0; i + 4 <= segment.size(); i += 4) {
              u32 id = u32(segment[i]) << 24 | u32(segment[i + 1]) << 16 |
                       u32(segment[i + 2]) << 8 | segment[i + 3];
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
      if (e.irm != 0xFF) out += "  mask " + e.volume + ":" + e.path + " " + Hex(unsigned(e.irm), 2) + "\n";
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
