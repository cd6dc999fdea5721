#include "module_helpers.h"

#include <cstring>
#include <string>

#include "netware/shell.h"
#include "pc.h"
#include "window/kit.h"

namespace modules {

namespace {
constexpr window::u8 kShadow = 0x08;
constexpr std::size_t kWordScanCut = 69;
constexpr std::size_t kToolMenuRoom = 74;
constexpr dos::u16 kCopyChunk = 500;
}  // namespace

void ShowPleaseWait(Pc& pc) {
  window::Kit& win = pc.win();
  win.OpenWindow(6, 35, 9, 44, window::kBoxDouble, 0x4F, 0x4F);
  win.AddWindowShadow(kShadow);
  win.PrintCentered(0, 0xCF, "Please");
  win.PrintCentered(1, 0xCF, "Wait");
}

void ClosePleaseWait(Pc& pc) { pc.win().CloseWindow(); }

void ShowMessageBox(Pc& pc, char* text, Module module) {
  window::Kit& win = pc.win();
  const bool wordscan = module == Module::kWordScan;
  win.HideCursor();
  if (wordscan) {
    SaveHelpCategory(pc);
    ChangeHelpCategory(pc, 500);
  }
  win.OpenWindow(15, wordscan ? 5 : 2, 18, wordscan ? 75 : 77, window::kBoxDouble, 0x4E, 0x4E);
  win.AddWindowShadow(kShadow);
  if (wordscan) {
    if (std::strlen(text) > kWordScanCut) text[kWordScanCut] = '\0';
    win.PrintCentered(0, 0x4F, text);
  } else {
    // A text wider than the box shows its first 74 characters.
    std::string shown(text);
    if (shown.size() > kToolMenuRoom) shown.resize(kToolMenuRoom);
    win.PrintCentered(0, 0x4F, shown.c_str());
  }
  win.PrintCentered(1, 0x4F, "Press any key to continue");
  win.GetKey();
  win.CloseWindow();
  if (wordscan) RestoreHelpCategory(pc);
  win.ShowCursor();
}

void ShowMessageBox(Pc& pc, const char* text, Module module) {
  std::string copy(text);
  ShowMessageBox(pc, copy.data(), module);
}

int SaveHelpCategory(Pc& pc) {
  window::Kit& win = pc.win();
  int error = win.WindowError();
  int result = win.PushHelpCategory();
  win.SetWindowError(error);
  return result;
}

int RestoreHelpCategory(Pc& pc) {
  window::Kit& win = pc.win();
  int error = win.WindowError();
  int result = win.PopHelpCategory();
  win.SetWindowError(error);
  return result;
}

int ChangeHelpCategory(Pc& pc, int category) {
  window::Kit& win = pc.win();
  int error = win.WindowError();
  int result = win.SetHelpCategory(category);
  win.SetWindowError(error);
  return result;
}

void OnHelpOpen(Pc& pc) { pc.win().AddWindowShadow(kShadow); }

namespace {
void TitledListOpen(Pc& pc, const char* title) {
  pc.win().SetWindowTitle(title, window::kTitleCentred, 0x4F);
  pc.win().AddWindowShadow(kShadow);
}
}  // namespace

void OnSuggestionListOpen(Pc& pc) { TitledListOpen(pc, "[ Possible Words ]"); }
void OnPersonalListOpen(Pc& pc) { TitledListOpen(pc, "[ Personal Dictionary Entries ]"); }
void OnAccessoryListOpen(Pc& pc) { TitledListOpen(pc, "[ Dovrant! Accessories ]"); }

void OnInsKey(u16& last_hot_key) { last_hot_key = kHotIns; }
void OnDelKey(u16& last_hot_key) { last_hot_key = kHotDel; }
void OnAbortKey(u16& last_hot_key) { last_hot_key = kHotAbort; }

void SaveCursor(Pc& pc, u16* position, u16* shape) {
  *position = pc.bios.CursorPosition();
  *shape = pc.bios.CursorShape();
}

void RestoreCursor(Pc& pc, u16 position, u16 shape) {
  pc.bios.SetCursorPosition(position);
  pc.bios.SetCursorShape(shape);
}

bool ReadTextLine(dos::TextFile& stream, char* buffer) {
  return ReadTextLine(stream, buffer, kTextLineSize, nullptr);
}

bool ReadTextLine(dos::TextFile& stream, std::string& line) {
  line.clear();
  for (;;) {
    int c = stream.GetChar();
    if (c < 0) return !line.empty() && stream.ReadError() == 0;
    if (c == '\r' || c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
}

bool ReadTextLine(dos::TextFile& stream, char* buffer, std::size_t capacity, bool* cut) {
  std::string line;
  bool got = ReadTextLine(stream, line);
  bool dropped = capacity > 0 && line.size() > capacity - 1;
  if (dropped) line.resize(capacity - 1);
  if (capacity > 0) std::memcpy(buffer, line.c_str(), line.size() + 1);
  if (cut) *cut = dropped;
  return got;
}

void FileNamePart(const char* path, char* destination) {
  std::size_t len = std::strlen(path);
  std::size_t from = len > 12 ? len - 12 : 0;
  std::size_t start = from;
  for (std::size_t i = len; i > from; --i) {
    char c = path[i - 1];
    if (c == ':' || c == '\\' || c == '/') {
      start = i;
      break;
    }
  }
  std::memmove(destination, path + start, len - start + 1);
}

void CutAtBlank(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t' || static_cast<unsigned char>(*p) == 0xFF) {
      *p = '\0';
      return;
    }
  }
}

void ReplaceExtension(const char* path, const char* extension, char* destination) {
  std::size_t len = std::strlen(path);
  std::memmove(destination, path, len + 1);
  std::size_t at = len >= 3 ? len - 3 : 0;
  std::memcpy(destination + at, extension, 3);
  destination[at + 3] = '\0';
}

void NormalizeDirectoryPath(char* path) {
  std::size_t len = std::strlen(path);
  for (std::size_t i = 0; i < len; ++i)
    if (path[i] == '/') path[i] = '\\';
  while (len > 0 && path[len - 1] == '\\') --len;
  path[len++] = '\\';
  path[len] = '\0';
  const char* colon = std::strchr(path, ':');
  if (colon && colon != path)
    for (char* p = path; p < colon; ++p)
      if (*p == '\\') *p = '/';
}

void IdleHook(Pc& pc) { pc.dos.Idle(); }

u16 CopyFileContents(Pc& pc, const char* source, const char* destination) {
  dos::Dos& d = pc.dos;
  const dos::u8 mode = dos::kOpenReadWrite | dos::kShareDenyNone;  // 42h
  dos::u16 in = 0, out = 0;
  dos::u16 err = d.Open(source, mode, &in);
  if (err != dos::kOk) return err;
  if (d.Open(destination, mode, &out) == dos::kOk) {
    dos::u16 written = 0;
    d.Write(out, "", 0, &written);  // empties it
  } else {
    err = d.Create(destination, 0, &out);
    if (err != dos::kOk) {
      d.Close(in);
      return err;
    }
  }
  dos::u32 length = 0;
  d.Seek(in, 0, dos::kSeekEnd, &length);

  dos::u32 copied = 0;
  std::uint8_t code = pc.net().ServerFileCopy(in, out, 0, 0, length, &copied);
  u16 result = dos::kOk;
  if (code != 0 || copied != length) {
    dos::u32 ignored = 0;
    d.Seek(in, 0, dos::kSeekSet, &ignored);
    d.Seek(out, 0, dos::kSeekSet, &ignored);
    char buffer[kCopyChunk];
    for (;;) {
      dos::u16 got = 0;
      result = d.Read(in, buffer, kCopyChunk, &got);
      if (result != dos::kOk || got == 0) break;
      dos::u16 written = 0;
      result = d.Write(out, buffer, got, &written);
      if (result != dos::kOk) break;
      // A write that stores less than it was given has run out of room.
      if (written < got) {
        result = dos::kErrDiskFull;
        break;
      }
    }
  }
  dos::u16 date = 0, time = 0;
  if (d.GetFileTime(in, &date, &time) == dos::kOk) d.SetFileTime(out, date, time);
  // The copy is done once it is on disk: its callers delete the other copy
  // next.
  if (result == dos::kOk) result = d.Commit(out);
  d.Close(in);
  d.Close(out);
  return result;
}

}  // namespace modules
