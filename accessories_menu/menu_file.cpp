// Start-up of TOOLMENU and the reading of its INI file: section headers,
// the filter by the station's user, entry lines and their environment
// references.
#include <cstring>

#include "accessories_menu.h"
#include "dos/ascii.h"
#include "dos/fields.h"
#include "dos/dos.h"
#include "module_helpers.h"
#include "netware/shell.h"
#include "pc.h"
#include "window/kit.h"

namespace accessories_menu {

namespace {

// The work buffer of an expansion: at most 99 characters.
constexpr std::size_t kExpansionSize = 100;
constexpr std::size_t kSectionNameMax = ToolMenuRun::kSectionNameSize - 1;

// The text up to the next ';' (or the end) from *at; *at moves past the
// ';' and the blanks after it.
std::string_view NextField(const char* line, std::size_t* at) {
  std::size_t start = *at;
  std::size_t end = start;
  while (line[end] != '\0' && line[end] != ';') ++end;
  *at = end;
  if (line[end] == ';') {
    ++*at;
    while (line[*at] == ' ') ++*at;
  }
  return std::string_view(line + start, end - start);
}

}  // namespace

bool ExpandEnvironmentVars(Pc& pc, std::string_view text, char* out, std::size_t capacity) {
  char work[kExpansionSize] = {};
  std::size_t n = 0;
  bool fits = true;
  auto put = [&](char c) {
    if (n + 1 < kExpansionSize) {
      work[n++] = c;
    } else {
      fits = false;
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      put(text[i++]);
      continue;
    }
    std::size_t close = text.find('%', i + 1);
    std::size_t end = close == std::string_view::npos ? text.size() : close;
    std::string name(text.substr(i + 1, end - i - 1));
    if (!name.empty()) {
      if (const char* value = pc.dos.GetEnv(name.c_str())) {
        for (const char* v = value; *v; ++v) put(*v);
      }
    }
    i = close == std::string_view::npos ? text.size() : close + 1;
  }
  work[n] = '\0';
  return dos::PutField(out, capacity, std::string_view(work, n)) && fits;
}

ParseResult ParseAccessoryLine(Pc& pc, const char* line, AccessoryEntry& entry) {
  std::memset(&entry, 0, sizeof entry);
  std::size_t at = 0;
  while (line[at] == ' ') ++at;
  std::string_view title = NextField(line, &at);
  std::string_view program = NextField(line, &at);
  std::string_view parameters = NextField(line, &at);
  std::string_view fourth = NextField(line, &at);

  dos::PutField(entry.title, sizeof entry.title, title);
  bool program_fits = ExpandEnvironmentVars(pc, program, entry.program, sizeof entry.program);
  bool parameters_fit =
      ExpandEnvironmentVars(pc, parameters, entry.parameters, sizeof entry.parameters);
  ExpandEnvironmentVars(pc, fourth, entry.fourth, sizeof entry.fourth);

  std::size_t title_length = std::strlen(entry.title);
  if (title_length < AccessoryEntry::kTitleWidth) {
    std::memset(entry.title + title_length, ' ', AccessoryEntry::kTitleWidth - title_length);
  }
  // A program or parameters cut to fit would start something else than
  // the line names.
  if (!program_fits || !parameters_fit) {
    std::memset(&entry, 0, sizeof entry);
    return ParseResult::kTooLong;
  }
  return entry.program[0] == '\0' ? ParseResult::kNoEntry : ParseResult::kEntry;
}

void ReadSectionHeader(ToolMenuRun& run, const char* line) {
  run.section_asked = false;
  run.section_applies = false;
  run.section.fill('\0');
  if (!dos::EqualNoCase(dos::FieldText(line + 1, 4), "MENU")) {
    run.state = SectionState::kIgnored;
    return;
  }
  const char* p = line + 5;
  while (*p == ' ') ++p;
  if (*p == '=') ++p;
  while (*p == ' ') ++p;
  std::size_t n = 0;
  while (p[n] != '\0' && p[n] != ']' && p[n] != ' ') ++n;
  // No login name is longer than 47 characters, so a cut name still
  // matches no user it did not match whole.
  if (n > kSectionNameMax) n = kSectionNameMax;
  std::memcpy(run.section.data(), p, n);
  run.state = (n == 0 || dos::EqualNoCase(run.section.data(), "ALL")) ? SectionState::kEveryone
                                                                     : SectionState::kNamed;
}

namespace {

void AskUser(ToolMenuRun& run) {
  run.user_asked = true;
  netware::Shell& net = run.pc.net();
  u16 connection = net.GetConnectionNumber();
  char name[48] = {};
  u16 type = 0;
  netware::u32 id = 0;
  if (connection == 0 || net.GetConnectionInformation(connection, name, &type, &id, nullptr) != 0)
    return;
  name[sizeof name - 1] = '\0';
  if (name[0] == '\0') return;  // nobody logged in on the connection
  std::memcpy(run.login_name.data(), name, sizeof name);
  run.login_type = type;
  run.user_known = true;
}

}  // namespace

bool SectionApplies(ToolMenuRun& run) {
  switch (run.state) {
    case SectionState::kEveryone:
      return true;
    case SectionState::kIgnored:
      return false;
    case SectionState::kNamed:
      break;
  }
  if (run.section_asked) return run.section_applies;
  if (!run.user_asked) AskUser(run);
  run.section_asked = true;
  run.section_applies = false;
  if (!run.user_known) return false;
  const char* user = run.login_name.data();
  const char* section = run.section.data();
  netware::Shell& net = run.pc.net();
  run.section_applies = dos::EqualNoCase(user, section) ||
                        net.IsBinderyObjectInSet(user, run.login_type, "SECURITY_EQUALS", section,
                                                 netware::kTypeUser) == 0 ||
                        net.IsBinderyObjectInSet(user, run.login_type, "SECURITY_EQUALS", section,
                                                 netware::kTypeGroup) == 0;
  return run.section_applies;
}

void LoadAccessories(ToolMenuRun& run, dos::TextFile& file) {
  char* line = run.line.data();
  AccessoryTable& table = run.table;
  bool cut = false;
  while (modules::ReadTextLine(file, line, run.line.size(), &cut)) {
    if (line[0] == '[') {
      // A header keeps its meaning however long the line is.
      ReadSectionHeader(run, line);
      continue;
    }
    if (!SectionApplies(run)) continue;
    if (line[0] == ';') continue;
    // The part of a line that fits could name another program.
    if (cut) continue;
    if (table.count >= AccessoryTable::kSlots) continue;
    AccessoryEntry& entry = table.entries[table.count];
    if (ParseAccessoryLine(run.pc, line, entry) != ParseResult::kEntry) continue;
    if (entry.program[0] == '^' && !ResidentAnswers(run.pc, entry.program + 1)) continue;
    ++table.count;
  }
  // A read that failed is no end of the file: the entries behind it are
  // unknown, and so is the menu.
  if (file.ReadError() != dos::kOk) {
    file.Close();
    EndWithMessage(run, "Error opening Init file:  " + run.ini_path, 255);
  }
  file.Close();
  // A slot that was filled but not kept holds no stale entry.
  for (int i = table.count; i < AccessoryTable::kSlots; ++i)
    std::memset(&table.entries[i], 0, sizeof(AccessoryEntry));
  if (table.count == 0) EndWithMessage(run, "No Accessories Defined!", 255);
}

}  // namespace accessories_menu
