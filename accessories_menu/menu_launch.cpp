// The main routine of TOOLMENU, the sorted menu and the launch of the
// chosen entry.
#include <algorithm>
#include <cstring>

#include "accessories_menu.h"
#include "dos/ascii.h"
#include "dos/fields.h"
#include "dos/dos.h"
#include "module_helpers.h"
#include "pc.h"
#include "window/kit.h"

namespace accessories_menu {

namespace {

constexpr modules::Module kModule = modules::Module::kToolMenu;

// The program path with its last three characters replaced.
std::string Companion(const std::string& program_path, const char* extension) {
  // Four spare bytes leave room for an extension the path did not have. The cut to strlen
  // afterwards drops the unused zero bytes, which would otherwise travel into the message text
  // that ini_path is joined to.
  std::string out(program_path.size() + 4, '\0');
  modules::ReplaceExtension(program_path.c_str(), extension, out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

void EndWithMessage(ToolMenuRun& run, const std::string& text, int code) {
  modules::ShowMessageBox(run.pc, text.c_str(), kModule);
  run.pc.win().CloseAllWindows();
  modules::RestoreCursor(run.pc, run.cursor_position, run.cursor_shape);
  EndProgram(code);
}

bool TitleBefore(const AccessoryEntry& a, const AccessoryEntry& b) {
  return dos::LessNoCase(dos::FieldText(a.title, AccessoryEntry::kTitleSize),
                         dos::FieldText(b.title, AccessoryEntry::kTitleSize));
}

void SortAccessories(AccessoryTable& table) {
  // Only the first count slots take part: the zeroed ones behind them have empty titles and would
  // sort to the front. Titles that differ only in letter case compare equal and keep their order
  // in the INI file.
  std::stable_sort(table.entries.begin(), table.entries.begin() + table.count, TitleBefore);
}

void BuildMenuList(ToolMenuRun& run) {
  run.menu.fill(nullptr);
  // The pointers lead into the table itself, so this must run after the sort. Menu position i is
  // then also table index i, which lets the picked number select the entry directly.
  for (int i = 0; i < run.table.count; ++i) run.menu[i] = run.table.entries[i].title;
}

int PickAccessory(ToolMenuRun& run) {
  Pc& pc = run.pc;
  return pc.win().PickFromList(4, 30, 18, 76, window::kBoxSingle, 0x4F, 0x4F, 0x74, run.menu.data(),
                               0, [&pc] { modules::OnAccessoryListOpen(pc); });
}

void LaunchAccessory(ToolMenuRun& run, AccessoryEntry& entry) {
  Pc& pc = run.pc;
  if (entry.program[0] == '^') {
    // This path leaves before the screen is cleared and ends with 0 whether or not the resident
    // answers.
    WakeResident(pc, entry.program + 1);
    EndProgram(0);
  }
  window::Kit& win = pc.win();
  win.ClearScreen(0x07);
  win.Refresh();
  // What is written from here on, and the program that follows, belong to
  // the console, not to the menu's screen.
  win.SuspendTerminal();
  // Changed in place before the tests below, so that "menu.Bat" is also found by the search for
  // ".BAT". The error message shows the upper-case form too.
  pc.dos.UpperCase(entry.program);
  const char* comspec = pc.dos.GetEnv("COMSPEC");
  // A batch file is announced by nothing; the DOS layer runs it through the
  // command interpreter.
  if (std::strstr(entry.program, ".BAT") == nullptr) {
    if (comspec != nullptr && dos::EqualNoCase(entry.program, comspec)) {
      pc.dos.PutOut("Type EXIT to return to Dovrant! E-Mail...\n\n");
    } else {
      char title[AccessoryEntry::kTitleSize];
      // The blanks are stripped from a copy; the padded title in the table stays as it is.
      std::memcpy(title, entry.title, sizeof title);
      window::Kit::StripTrailingSpace(title);
      pc.dos.Printf("Executing %s...\n", title);
    }
  }
  // A program that starts takes the menu's place, so the next line is reached only when the start
  // failed.
  pc.dos.Exec(entry.program, entry.parameters);
  EndWithMessage(run, std::string("Error executing ") + entry.program, 255);
}

int AccessoriesMain(Pc& pc, int argc, char** argv) {
  ToolMenuRun run(pc);
  run.help_path = Companion(argv[0], "HLP");
  run.ini_path = argc > 1 ? std::string(argv[1]) : Companion(argv[0], "INI");

  window::Kit& win = pc.win();
  win.InitVideo();
  win.EscAllowed(true);
  // Saved before the two cursor calls below change it; each later way out through EndWithMessage
  // puts these values back.
  modules::SaveCursor(pc, &run.cursor_position, &run.cursor_shape);
  win.NormalCursor();
  win.HideCursor();
  win.DefineHelp(run.help_path.c_str(), window::kKeyF1, 0x5F, 0x5F, 0x5E, 0x75,
                 [&pc] { modules::OnHelpOpen(pc); });
  win.SetHelpCategory(1);
  win.KeyIdleHook([&pc] { modules::IdleHook(pc); });

  dos::TextFile file(pc.dos);
  if (file.Open(run.ini_path.c_str(), "r", dos::kShareDenyNone) != dos::kOk)
    EndWithMessage(run, "Error opening Init file:  " + run.ini_path, 255);
  LoadAccessories(run, file);

  SortAccessories(run.table);
  BuildMenuList(run);
  // With one entry there is nothing to choose, so it starts at once.
  int chosen = run.table.count == 1 ? 0 : PickAccessory(run);
  modules::RestoreCursor(pc, run.cursor_position, run.cursor_shape);
  if (chosen < 0) return 0;
  LaunchAccessory(run, run.table.entries[chosen]);
}

}  // namespace accessories_menu
