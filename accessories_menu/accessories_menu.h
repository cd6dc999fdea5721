// TOOLMENU: the accessories menu that the mail program starts. An INI
// file lists programs per user or group; the entries that apply to the
// station's NetWare user are shown sorted by title, and the chosen one
// replaces the menu (or, for a resident program, is woken).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Pc;
namespace dos {
class TextFile;
}

namespace accessories_menu {

using u16 = std::uint16_t;

// One menu entry. Every text field is NUL-terminated and zero-filled
// after its text.
struct AccessoryEntry {
  static constexpr std::size_t kTitleSize = 51;       // 50 characters
  static constexpr std::size_t kProgramSize = 100;    // 99 characters
  static constexpr std::size_t kParametersSize = 50;  // 49 characters
  static constexpr std::size_t kFourthSize = 50;      // 49 characters
  // A title shorter than this is padded with blanks to it.
  static constexpr std::size_t kTitleWidth = 42;

  char title[kTitleSize];
  char program[kProgramSize];  // a leading '^' marks a resident program
  char parameters[kParametersSize];
  char fourth[kFourthSize];  // kept, not used by the menu
};
static_assert(sizeof(AccessoryEntry) == 251);

struct AccessoryTable {
  static constexpr int kSlots = 100;
  std::array<AccessoryEntry, kSlots> entries{};
  int count = 0;
};

// What ParseAccessoryLine made of a line.
enum class ParseResult {
  kEntry,    // the entry is filled
  kNoEntry,  // the program field is empty: not an entry
  kTooLong,  // the program or the parameters do not fit their fields
};

// Which lines of the INI file count, by the last section header read.
enum class SectionState { kEveryone, kNamed, kIgnored };

// Everything one run of TOOLMENU keeps.
struct ToolMenuRun {
  explicit ToolMenuRun(Pc& machine) : pc(machine) {}
  Pc& pc;

  std::string help_path;
  std::string ini_path;
  u16 cursor_position = 0;
  u16 cursor_shape = 0;

  // The INI file's line buffer: at most 149 characters a line.
  static constexpr std::size_t kLineSize = 150;
  std::array<char, kLineSize> line{};

  SectionState state = SectionState::kEveryone;
  static constexpr std::size_t kSectionNameSize = 50;  // 49 characters
  std::array<char, kSectionNameSize> section{};
  // Whether the current named section applies, once it has been asked.
  bool section_asked = false;
  bool section_applies = false;

  // The station's NetWare user, asked once, when the first line of a
  // named section needs it.
  bool user_asked = false;
  bool user_known = false;
  std::array<char, 48> login_name{};
  u16 login_type = 0;

  AccessoryTable table;
  // The titles in menu order, then a null pointer.
  std::array<const char*, AccessoryTable::kSlots + 1> menu{};
};

// --- Reading the menu file.

// Replaces every %NAME% reference of text by the value of the environment
// variable NAME (exact name; unset or empty name: nothing) into out, which
// holds capacity bytes; at most 99 characters are produced. False when the
// expansion did not fit (out then holds as much as fitted).
bool ExpandEnvironmentVars(Pc& pc, std::string_view text, char* out, std::size_t capacity);

// Splits an entry line (title;program;parameters;fourth) into the entry,
// which is zero-filled first; expands the environment references of all
// fields but the title; pads the title to 42 characters. A title longer
// than 50 characters and a fourth field longer than 49 are cut.
ParseResult ParseAccessoryLine(Pc& pc, const char* line, AccessoryEntry& entry);

// Takes a section header line: the state and the section name.
void ReadSectionHeader(ToolMenuRun& run, const char* line);

// True when the lines of the current section count for the station's user.
bool SectionApplies(ToolMenuRun& run);

// Reads the open INI file into the table and closes it. Ends the program
// with 255 when no entry was kept.
void LoadAccessories(ToolMenuRun& run, dos::TextFile& file);

// Ends the program with a message box: the windows close, the cursor saved
// at the start comes back.
[[noreturn]] void EndWithMessage(ToolMenuRun& run, const std::string& text, int code);

// --- The resident programs of '^' entries.

// True when a resident program of that name answers the wake-up call.
bool ResidentAnswers(Pc& pc, const char* name);
// Raises the wake-up flag of the resident (from 0 to 1 only) and gives it
// control once through the DOS idle interrupt; nothing when it does not
// answer.
void WakeResident(Pc& pc, const char* name);

// --- Choosing and launching.

// Case-insensitive order of the padded titles (letters folded to lower
// case, every other byte by its value).
bool TitleBefore(const AccessoryEntry& a, const AccessoryEntry& b);
void SortAccessories(AccessoryTable& table);
void BuildMenuList(ToolMenuRun& run);

// The menu; the index of the chosen entry, or -1 after Esc.
int PickAccessory(ToolMenuRun& run);

// Wakes the resident program of a '^' entry or replaces the menu with the
// entry's program; ends the program in every case.
[[noreturn]] void LaunchAccessory(ToolMenuRun& run, AccessoryEntry& entry);

int AccessoriesMain(Pc& pc, int argc, char** argv);

}  // namespace accessories_menu
