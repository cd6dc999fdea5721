#include "wordscan.h"

#include <cstring>
#include <string>

#include "dos/ascii.h"
#include "dos/format.h"
#include "module_helpers.h"
#include "pc.h"
#include "window/keys.h"
#include "window/kit.h"

bool IsWordChar(char c) {
  return c == '\'' || dos::IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

namespace wordscan {

namespace {

using modules::Module;

constexpr u16 kHelpKey = window::kKeyF1;
constexpr window::u8 kTitleAttr = 0x31;
constexpr window::u8 kTextAttr = 0x1F;
constexpr window::u8 kHighlightAttr = 0x71;
constexpr window::u8 kQuestionAttr = 0x4F;
constexpr window::u8 kShadowAttr = 0x08;
constexpr char kTitle[] = "Dovrant! Spell Checker v1.00";
constexpr char kNotice[] = "Checks the text of your message word by word";

bool IsLetterOrDigit(char c) { return IsWordChar(c) && c != '\''; }

std::string WithExtension(const std::string& path, const char* extension) {
  std::string out(path.size() + 4, '\0');
  modules::ReplaceExtension(path.c_str(), extension, out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The personal dictionary: beside the program, or in the directory given.
std::string PersonalPath(const std::string& help_path, const char* directory) {
  if (!directory) return WithExtension(help_path, "USR");
  std::size_t len = std::strlen(directory);
  bool drive_only = len == 2 && directory[1] == ':' && dos::IsAsciiLetter(directory[0]);
  std::string dir(len + 2, '\0');
  std::memcpy(dir.data(), directory, len);
  if (!drive_only) modules::NormalizeDirectoryPath(dir.data());
  dir.resize(std::strlen(dir.c_str()));
  char name[16] = {};
  modules::FileNamePart(help_path.c_str(), name);
  return dir + WithExtension(name, "USR");
}

// Whether two DOS names reach the same file.
bool SameFile(WordScanRun& run, const std::string& a, const std::string& b) {
  return lexicon::SameFile(run.pc.dos, a.c_str(), b.c_str());
}

bool Exists(WordScanRun& run, const std::string& path) {
  u16 attributes = 0;
  u16 error = run.pc.dos.GetAttributes(path.c_str(), &attributes);
  return error != dos::kErrFileNotFound && error != dos::kErrPathNotFound;
}

// Shows the error in the message box and ends the run.
[[noreturn]] void Fatal(WordScanRun& run, const std::string& text) {
  std::string shown = text;
  modules::ShowMessageBox(run.pc, shown.data(), Module::kWordScan);
  run.pc.win().CloseAllWindows();
  EndProgram(255);
}

void PollKeyboard(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  if (win.KeyPending() && win.GetKey() == window::kKeyF10) run.abort_requested = true;
}

void OpenScreen(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  run.background_window = win.OpenWindow(0, 0, 24, 79, window::kBoxNone, 0x13, 0x13);
  win.FillWindowRegion(0, 0, 24, 79, 0xB0, 0x13);
  run.title_window = win.OpenWindow(0, 0, 3, 79, window::kBoxSingle, kTitleAttr, kTitleAttr);
  win.PrintCentered(0, kTitleAttr, kTitle);
  win.PrintCentered(1, kTitleAttr, kNotice);
  run.status_window = win.OpenWindow(22, 0, 24, 79, window::kBoxSingle, kTitleAttr, kTitleAttr);
  win.PrintCentered(0, kTitleAttr, "F10=Abort");
}

void LoadPersonalDictionary(WordScanRun& run) {
  dos::TextFile file(run.pc.dos);
  if (file.Open(run.personal_path.c_str(), "r", dos::kShareDenyNone) != dos::kOk) return;
  modules::ShowPleaseWait(run.pc);
  std::string line;
  while (modules::ReadTextLine(file, line)) {
    if (run.user_words.count >= kUserWordCapacity) {
      // No room in the table: the line is kept as it is for a save.
      run.personal_overflow.push_back(line);
      continue;
    }
    modules::CutAtBlank(line.data());
    if (line[0] != '\0') AddUserWord(run.user_words, line.c_str());
  }
  modules::ClosePleaseWait(run.pc);
  // A dictionary read only in part would lose the rest on a save.
  if (file.ReadError() != dos::kOk)
    Fatal(run, dos::Format("Error opening user dictionary file:  %s\n\a", run.personal_path.c_str()));
  file.Close();
}

// Where the next word goes: after the last byte, or over a Ctrl-Z that ends
// the file (a word behind it would never be read back). A last line without
// a line end gets one before the first word.
void PositionForAppending(WordScanRun& run) {
  dos::Dos& d = run.pc.dos;
  const u16 handle = run.personal_handle;
  dos::u32 size = 0;
  d.Seek(handle, 0, dos::kSeekEnd, &size);
  dos::u32 end = size;
  char last = '\n';
  for (int look = 0; look < 2 && end > 0; ++look) {
    dos::u32 at = 0;
    u16 got = 0;
    if (d.Seek(handle, static_cast<std::int32_t>(end - 1), dos::kSeekSet, &at) != dos::kOk ||
        d.Read(handle, &last, 1, &got) != dos::kOk || got != 1) {
      last = 0;  // unknown: a new line costs nothing
      break;
    }
    if (last != 0x1A || look > 0) break;
    --end;  // the Ctrl-Z: look at the byte before it
    last = '\n';
  }
  run.personal_needs_line_end = last != '\n' && last != '\r';
  d.Seek(handle, static_cast<std::int32_t>(end), dos::kSeekSet, nullptr);
}

void OpenPersonalForAppending(WordScanRun& run) {
  dos::Dos& d = run.pc.dos;
  const char* path = run.personal_path.c_str();
  u16 handle = 0;
  if (d.Open(path, dos::kOpenReadWrite | dos::kShareDenyWrite, &handle) != dos::kOk &&
      d.Create(path, 0, &handle) != dos::kOk)
    Fatal(run, dos::Format("Error opening user dictionary file:  %s\n\a", path));
  run.personal_handle = handle;
  run.personal_open = true;
  PositionForAppending(run);
}

void ClosePersonal(WordScanRun& run) {
  if (!run.personal_open) return;
  run.pc.dos.Close(run.personal_handle);
  run.personal_open = false;
}

// Closes the message, the corrected copy, the personal dictionary and the
// main dictionary; answers the corrected copy's close (the last of its
// writes).
u16 CloseRunFiles(WordScanRun& run) {
  run.message.Close();
  u16 corrected = run.corrected.Close();
  ClosePersonal(run);
  lexicon::CloseDictionary(run.engine);
  return corrected;
}

// An interrupt ends the run with 255, as a fatal error does: the message
// file stays as it is (a replacement finishes before an interrupt is acted
// on), the corrected copy this run made goes, and the screen is given back.
[[noreturn]] void EndOnInterrupt(WordScanRun& run) {
  CloseRunFiles(run);
  if (run.corrected_made && !run.replacing) run.pc.dos.Delete(run.corrected_path.c_str());
  run.pc.win().CloseAllWindows();
  modules::RestoreCursor(run.pc, run.cursor_position, run.cursor_shape);
  EndProgram(255);
}

void WriteCorrectedLine(WordScanRun& run, const std::string& line) {
  if (run.corrected.Put(line + "\n") != dos::kOk) run.corrected_failed = true;
}

// The suggestion list over the slots: "(edit)" first, then the collected
// words with the word's suffix, then nullptr.
void BuildSuggestionList(WordScanRun& run, const std::string& suffix, char** items) {
  auto& slots = run.engine.SuggestionSlots;
  for (int k = lexicon::kSuggestionCount - 1; k >= 1; --k) std::strcpy(slots[k], slots[k - 1]);
  std::strcpy(slots[0], "(edit)");
  int n = 0;
  items[n++] = slots[0];
  for (int k = 1; k < lexicon::kSuggestionCount; ++k) {
    if (slots[k][0] == '\0') break;
    std::size_t length = std::strlen(slots[k]);
    std::size_t room = lexicon::kSuggestionSlotSize - 1 - length;
    std::strncat(slots[k], suffix.c_str(), room);
    items[n++] = slots[k];
  }
  items[n] = nullptr;
}

// Checks the words of one line; replacements go into the line.
void CheckLine(WordScanRun& run, std::string& line, int row) {
  window::Kit& win = run.pc.win();
  std::size_t pos = 0;
  bool rescan = false;
  // A replacement is scanned again from its start, even when it left
  // nothing behind it: the skip then meets the end of the line and polls.
  while (rescan || pos < line.size()) {
    if (!rescan && run.abort_requested) break;
    rescan = false;
    std::size_t start = 0;
    if (!NextWord(line, &pos, &start)) {
      PollKeyboard(run);
      break;
    }
    std::string word = line.substr(start, pos - start);
    ++run.words_checked;
    const int column = static_cast<int>(std::min<std::size_t>(start, 0x7FFF));
    win.PrintAt(row, column, kHighlightAttr, word.c_str());

    std::string lookup, suffix;
    if (!IsKnownWord(run, word, &lookup, &suffix)) {
      std::memset(run.engine.SuggestionSlots, 0, sizeof run.engine.SuggestionSlots);
      lexicon::CollectSuggestions(run.engine, lookup.data());
      char* items[lexicon::kSuggestionCount + 1];
      BuildSuggestionList(run, suffix, items);
      std::string result = word;
      ResolveUnknownWord(run, result, items);
      if (dos::EqualNoCase(result, word)) {
        AddUserWord(run.user_words, word.c_str());
      } else {
        line = line.substr(0, start) + result + line.substr(pos);
        pos = start;
        win.PrintFormatted("\r%76s\r%s", "", line.c_str());
        ++run.words_changed;
        rescan = true;
        continue;
      }
    }
    win.PrintAt(row, column, kTextAttr, word.c_str());
    PollKeyboard(run);
  }
}

void CheckMessage(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  std::string line;
  while (!run.abort_requested && modules::ReadTextLine(run.message, line)) {
    win.ActivateWindow(run.text_window);
    int row = 0, column = 0;
    win.GetWindowCursor(&row, &column);
    win.PrintFormatted("%s", line.c_str());
    CheckLine(run, line, row);
    win.PrintFormatted("\n");
    WriteCorrectedLine(run, line);
    line.clear();
    PollKeyboard(run);
  }
}

// Ends the run after the message could not be read: nothing is saved, and
// the corrected copy of the part that was read goes.
[[noreturn]] void MessageReadFailed(WordScanRun& run) {
  CloseRunFiles(run);
  run.pc.dos.Delete(run.corrected_path.c_str());
  Fatal(run, dos::Format("Error opening input file:  %s\n\a", run.message_path.c_str()));
}

// What follows a Ctrl-Z in the message file ends the text that is checked;
// it goes unchanged to the end of the corrected copy. False when it could not
// be read (the message file is then not replaced); a write that fails marks
// the corrected copy as failed.
bool AppendMessageTail(WordScanRun& run, long offset) {
  dos::Dos& d = run.pc.dos;
  u16 in = 0, out = 0;
  if (d.Open(run.message_path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &in) != dos::kOk) return false;
  if (d.Open(run.corrected_path.c_str(), dos::kOpenWrite | dos::kShareDenyWrite, &out) != dos::kOk) {
    d.Close(in);
    run.corrected_failed = true;
    return true;
  }
  bool read_ok = d.Seek(in, static_cast<std::int32_t>(offset), dos::kSeekSet, nullptr) == dos::kOk;
  if (d.Seek(out, 0, dos::kSeekEnd, nullptr) != dos::kOk) run.corrected_failed = true;
  char buffer[512];
  while (read_ok && !run.corrected_failed) {
    u16 got = 0, written = 0;
    if (d.Read(in, buffer, sizeof buffer, &got) != dos::kOk) {
      read_ok = false;
      break;
    }
    if (got == 0) break;
    if (d.Write(out, buffer, got, &written) != dos::kOk || written != got) run.corrected_failed = true;
  }
  d.Close(in);
  if (d.Close(out) != dos::kOk) run.corrected_failed = true;
  return read_ok;
}

// The save question: true to save.
bool AskSave(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  win.OpenWindow(10, 10, 13, 70, window::kBoxSingle, kQuestionAttr, kQuestionAttr);
  win.AddWindowShadow(kShadowAttr);
  std::string counts =
      dos::Format("%d words checked, %d words changed.", run.words_checked, run.words_changed);
  win.PrintCentered(0, kQuestionAttr, counts.c_str());
  win.PrintCentered(1, kQuestionAttr, "Save Changes? [Y,n]");
  win.SetWindowCursor(1, 57);
  int answer = win.WaitKeyFromSet("YyNn", 'Y');
  win.CloseWindow();
  return answer == 'Y' || answer == 'y';
}

// Puts the corrected copy in place of the message file. A failed step keeps
// the work files; when the message file was already emptied for the copy,
// it is first given back its old text from the safety copy.
void ReplaceMessage(WordScanRun& run) {
  Pc& pc = run.pc;
  // An interrupt waits until the message file is whole again.
  dos::Dos::CriticalStep critical(pc.dos);
  run.replacing = true;
  const char* message = run.message_path.c_str();
  const char* corrected = run.corrected_path.c_str();
  const char* safety = run.safety_path.c_str();
  pc.dos.Delete(safety);
  // The safety copy, its name included, is on disk before the message is
  // cut; the corrected message is on disk (the copy commits it) before the
  // safety copy goes.
  if (modules::CopyFileContents(pc, message, safety) != 0) return;
  if (pc.dos.CommitName(safety) != dos::kOk) return;
  if (modules::CopyFileContents(pc, corrected, message) != 0) {
    modules::CopyFileContents(pc, safety, message);
    return;
  }
  pc.dos.Delete(safety);
  pc.dos.Delete(corrected);
}

void Finish(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  if (run.message.ReadError() != dos::kOk) MessageReadFailed(run);
  const long tail = run.message.CtrlZOffset();
  if (CloseRunFiles(run) != dos::kOk) run.corrected_failed = true;

  if (!run.abort_requested && run.words_changed > 0 && tail >= 0 && !run.corrected_failed &&
      !AppendMessageTail(run, tail)) {
    run.abort_requested = true;
    std::string text = dos::Format("Error opening input file:  %s\n\a", run.message_path.c_str());
    modules::ShowMessageBox(run.pc, text.data(), Module::kWordScan);
  }

  if (!run.abort_requested && run.corrected_failed) {
    // The corrected copy is incomplete: the message must not be replaced by it.
    run.abort_requested = true;
    std::string text = dos::Format("Error writing temp file:  %s\n\a", run.corrected_path.c_str());
    modules::ShowMessageBox(run.pc, text.data(), Module::kWordScan);
  }
  if (!run.abort_requested) {
    if (run.words_changed == 0) {
      run.abort_requested = true;
      std::string text = dos::Format("%d words checked, 0 words changed.", run.words_checked);
      modules::ShowMessageBox(run.pc, text.data(), Module::kWordScan);
    } else if (!AskSave(run)) {
      run.abort_requested = true;
    }
  }
  if (!run.abort_requested)
    ReplaceMessage(run);
  else
    run.pc.dos.Delete(run.corrected_path.c_str());

  for (int handle : {run.text_window, run.status_window, run.title_window, run.background_window}) {
    if (win.ActivateWindow(handle) == window::kWinOk) win.CloseWindow();
  }
  modules::RestoreCursor(run.pc, run.cursor_position, run.cursor_shape);
}

int Run(WordScanRun& run, int argc, char** argv) {
  Pc& pc = run.pc;
  window::Kit& win = pc.win();
  run.engine.word_list_name[0] = '\0';
  const std::string program = argc > 0 && argv[0] ? argv[0] : pc.program_path;
  run.help_path = WithExtension(program, "HLP");
  run.dictionary_path = WithExtension(program, "DIC");
  bool dictionary_named = lexicon::SetName(run.engine.dictionary_name, run.dictionary_path.c_str());
  run.personal_path = PersonalPath(run.help_path, argc > 2 ? argv[2] : nullptr);

  if (argc < 2) {
    pc.dos.Printf("Usage:  WORDSCAN filename\n");
    return 1;
  }
  run.message_path = argv[1];
  RecoverPersonalDictionary(run);
  win.InitVideo();
  pc.dos.SetBreakRoutine([&run] { EndOnInterrupt(run); });
  win.EscAllowed(true);
  modules::SaveCursor(pc, &run.cursor_position, &run.cursor_shape);
  win.NormalCursor();
  win.HideCursor();

  win.DefineHelp(run.help_path.c_str(), kHelpKey, 0x5F, 0x5F, 0x5E, 0x75,
                 [&pc] { modules::OnHelpOpen(pc); });
  modules::ChangeHelpCategory(pc, 1);
  win.KeyIdleHook([&pc] { modules::IdleHook(pc); });
  OpenScreen(run);

  {
    dos::TextFile test(pc.dos);
    if (!dictionary_named ||
        test.Open(run.dictionary_path.c_str(), "r", dos::kShareDenyNone) != dos::kOk)
      Fatal(run, dos::Format("Error opening dictionary file:  %s\n\a", run.dictionary_path.c_str()));
    test.Close();
  }
  LoadPersonalDictionary(run);
  OpenPersonalForAppending(run);

  if (dos::EqualNoCase(run.message_path, "-M")) {
    ClosePersonal(run);
    EditPersonalDictionary(run);
    win.CloseAllWindows();
    modules::RestoreCursor(pc, run.cursor_position, run.cursor_shape);
    return 0;
  }

  if (run.message.Open(run.message_path.c_str(), "r", dos::kShareDenyNone) != dos::kOk)
    Fatal(run, dos::Format("Error opening input file:  %s\n\a", run.message_path.c_str()));
  run.corrected_path = CorrectedCopyName(run.message_path);
  run.safety_path = WithExtension(run.corrected_path, "TMP");
  // A work file that is the message file itself would destroy it.
  const std::string temp_error = dos::Format("Error opening temp file:  %s\n\a", run.corrected_path.c_str());
  if (SameFile(run, run.corrected_path, run.message_path)) Fatal(run, temp_error);
  if (SameFile(run, run.safety_path, run.message_path))
    Fatal(run, dos::Format("Error opening temp file:  %s\n\a", run.safety_path.c_str()));
  // A safety copy means that the last replacement of the message did not
  // finish: the message may be cut short, and the safety copy or the
  // corrected copy may be the only whole text. Nothing is touched.
  if (Exists(run, run.safety_path)) {
    if (Exists(run, run.corrected_path))
      Fatal(run, dos::Format("Last save did not finish: see %s and %s\n\a", run.safety_path.c_str(),
                        run.corrected_path.c_str()));
    Fatal(run, dos::Format("Last save did not finish: see %s\n\a", run.safety_path.c_str()));
  }
  if (run.corrected.Open(run.corrected_path.c_str(), "w", dos::kShareDenyWrite) != dos::kOk)
    Fatal(run, temp_error);
  run.corrected_made = true;

  lexicon::OpenDictionary(run.engine);
  run.words_checked = 0;
  run.text_window = win.OpenWindow(5, 0, 12, 79, window::kBoxSingle, kTextAttr, kTextAttr);
  win.SetWindowTitle("[ Message Text ]", window::kTitleCentred, kTextAttr);

  CheckMessage(run);
  Finish(run);
  return 0;
}

}  // namespace

WordScanRun::WordScanRun(Pc& p) : pc(p), engine(p.dos), message(p.dos), corrected(p.dos) {}

WordScanRun::~WordScanRun() {
  message.Close();
  corrected.Close();
  if (personal_open) pc.dos.Close(personal_handle);
  lexicon::CloseDictionary(engine);
}

void ShowStatusLine(WordScanRun& run, const char* text) {
  window::Kit& win = run.pc.win();
  int active = win.ActiveWindow();
  win.ActivateWindow(run.status_window);
  win.ClearWindow(kTitleAttr);
  win.PrintCentered(0, kTitleAttr, text);
  win.ActivateWindow(active);
}

void ClearStatusLine(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  int error = win.WindowError();
  int active = win.ActiveWindow();
  win.ActivateWindow(run.status_window);
  win.ClearWindow(kTitleAttr);
  win.ActivateWindow(active);
  win.SetWindowError(error);
}

bool NextWord(const std::string& line, std::size_t* pos, std::size_t* start) {
  while (*pos < line.size() && !IsLetterOrDigit(line[*pos])) ++*pos;
  if (*pos >= line.size()) return false;
  *start = *pos;
  while (*pos < line.size() && IsWordChar(line[*pos])) ++*pos;
  return true;
}

bool IsKnownWord(WordScanRun& run, const std::string& word, std::string* lookup, std::string* suffix) {
  *lookup = word;
  suffix->clear();
  std::size_t n = lookup->size();
  if (n >= 2 && (*lookup)[n - 2] == '\'' && ((*lookup)[n - 1] == 's' || (*lookup)[n - 1] == 'S')) {
    lookup->resize(n - 2);
    *suffix = "'s";
  } else if (n >= 1 && (*lookup)[n - 1] == '\'') {
    lookup->resize(n - 1);
    *suffix = "'";
  }
  if (FindUserWord(run.user_words, lookup->c_str())) return true;
  // The dictionary normalises the word in place; the table caches that form.
  if (lexicon::LookupWord(run.engine, lookup->data()) != 0) return false;
  AddUserWord(run.user_words, lookup->c_str());
  return true;
}

std::string CorrectedCopyName(const std::string& message) {
  // Only a '.' of the file name itself counts, not one of a directory.
  std::size_t name_start = message.find_last_of(":\\/");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  std::size_t from = message.size() > 5 ? message.size() - 5 : 0;
  from = std::max(from, name_start);
  std::size_t dot = message.rfind('.');
  if (dot != std::string::npos && dot >= from) return message.substr(0, dot + 1) + "BAK";
  return message + ".BAK";
}

}  // namespace wordscan

int SpellCheckMain(Pc& pc, int argc, char** argv) {
  auto run = std::make_unique<wordscan::WordScanRun>(pc);
  return wordscan::Run(*run, argc, argv);
}
