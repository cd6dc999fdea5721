// The word dialogue: the "[ Possible Words ]" list and the edit box.
#include <cstring>
#include <string>

#include "dos/ascii.h"
#include "module_helpers.h"
#include "pc.h"
#include "window/keys.h"
#include "window/kit.h"
#include "wordscan.h"

namespace wordscan {

namespace {

constexpr char kPickStatus[] = "F1=Help    Esc=Skip    Enter=Select     F10=Exit";
constexpr char kEditStatus[] =
    "F1=Help    Esc=Skip    Enter=Accept   Ins=Add to Dictionary    F10=Abort";
constexpr char kCheckStatus[] = "F10=Abort";
constexpr window::u8 kEditAttr = 0x2F;

// The suggestion in the letter case of the word.
void MatchCase(const std::string& word, char* suggestion) {
  // A word without lower case makes the whole suggestion upper case, even the part that is longer
  // than the word.
  if (HasNoLowerCase(word.c_str())) {
    for (char* p = suggestion; *p; ++p) *p = dos::ToUpperAscii(*p);
    return;
  }
  // Lower case first, so that letters beyond the end of the word stay small. The loop then copies
  // case by position: "Teh" turns "THERE" into "there" and then "There".
  for (char* p = suggestion; *p; ++p) *p = dos::ToLowerAscii(*p);
  for (std::size_t i = 0; i < word.size() && suggestion[i]; ++i)
    suggestion[i] = word[i] >= 'A' && word[i] <= 'Z' ? dos::ToUpperAscii(suggestion[i])
                                                     : dos::ToLowerAscii(suggestion[i]);
}

// The reset keeps a key of an earlier dialogue from counting in this one: Ins on the list opens
// the edit box, and without the reset a plain Enter there would also add the word to the
// dictionary. Both handlers hold a reference to run, so RemoveHotKeys must be called before run
// goes away.
void InstallHotKeys(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  run.last_hot_key = 0;
  win.SetHotKey(window::kKeyIns, [&run] { modules::OnInsKey(run.last_hot_key); }, window::kKeyEnter);
  win.SetHotKey(window::kKeyF10, [&run] { modules::OnAbortKey(run.last_hot_key); },
                window::kKeyEnter);
}

// Removes them, keeping the WindowError of the list or field they served.
void RemoveHotKeys(WordScanRun& run) {
  window::Kit& win = run.pc.win();
  int error = win.WindowError();
  win.SetHotKey(window::kKeyIns, nullptr, 0);
  win.SetHotKey(window::kKeyF10, nullptr, 0);
  win.SetWindowError(error);
}

bool IsEditEntry(const char* text) {
  const char* edit = "(edit)";
  for (; *text && *edit; ++text, ++edit)
    if (dos::ToLowerAscii(*text) != *edit) return false;
  // Both texts must end together, so a suggestion that merely begins like the entry does not
  // match.
  return *text == '\0' && *edit == '\0';
}

// The edit box over the word; the word changes unless Esc or F10 ends it.
void EditWord(WordScanRun& run, std::string& word) {
  Pc& pc = run.pc;
  window::Kit& win = pc.win();
  ShowStatusLine(run, kEditStatus);
  win.OpenWindow(12, 30, 14, 77, window::kBoxSingle, kEditAttr, kEditAttr);
  std::string title = "[ Word not Found:  " + word + " ]";
  win.SetWindowTitle(title.c_str(), window::kTitleCentred, kEditAttr);
  win.AddWindowShadow(0x08);
  InstallHotKeys(run);
  win.ShowCursor();

  char buffer[kEditBufferSize] = {};
  // At most 99 characters are copied, so the zero fill always leaves a terminator.
  std::size_t length = std::min(word.size(), std::size_t{kEditBufferSize - 1});
  std::memcpy(buffer, word.data(), length);
  // EditField starts at the first character; the queued End key moves the cursor behind the word.
  win.StuffKey(window::kKeyEnd);

  modules::SaveHelpCategory(pc);
  modules::ChangeHelpCategory(pc, 11);
  win.SetWindowCursor(0, 0);
  EditField(pc, buffer, kEditFieldLength, kEditFieldLength);
  modules::RestoreHelpCategory(pc);
  // Read before the window calls below, since the tests further down need the outcome of the field
  // itself.
  int error = win.WindowError();

  win.HideCursor();
  RemoveHotKeys(run);
  win.CloseWindow();
  ShowStatusLine(run, kCheckStatus);

  if (error == window::kWinEsc) return;
  if (run.last_hot_key == modules::kHotAbort) {
    run.abort_requested = true;
    return;
  }
  // Ins accepts the edited text as well as storing it, so the message and the personal dictionary
  // get the same spelling.
  word = buffer;
  if (run.last_hot_key == modules::kHotIns) AddToPersonalDictionary(run, buffer);
}

}  // namespace

void ResolveUnknownWord(WordScanRun& run, std::string& word, char** items) {
  Pc& pc = run.pc;
  window::Kit& win = pc.win();
  int remembered = win.ActiveWindow();
  modules::SaveHelpCategory(pc);
  modules::ChangeHelpCategory(pc, 10);
  ShowStatusLine(run, kPickStatus);

  // Starts at 1 because items[0] is the "(edit)" entry, not a suggestion.
  for (int i = 1; items[i]; ++i) MatchCase(word, items[i]);

  int choice = 0;
  PickSuggestion(run, items, &choice);
  int error = win.WindowError();
  ShowStatusLine(run, kCheckStatus);

  // This test comes first because a negative choice must not be used as an index into items. The
  // word is left as it was.
  if (error == window::kWinEsc || choice < 0) {
    // skipped
  } else if (run.last_hot_key == modules::kHotAbort) {
    run.abort_requested = true;
  } else if (run.last_hot_key == modules::kHotIns || IsEditEntry(items[choice])) {
    // Ins on the list does not store the word yet; it has to be pressed again in the edit box.
    EditWord(run, word);
  } else {
    word = items[choice];
  }

  win.ActivateWindow(remembered);
  modules::RestoreHelpCategory(pc);
}

void PickSuggestion(WordScanRun& run, char** items, int* choice) {
  Pc& pc = run.pc;
  InstallHotKeys(run);
  *choice = pc.win().PickFromList(14, 8, 19, 72, window::kBoxSingle, 0x4F, 0x47, 0x74, items, 0,
                                  [&pc] { modules::OnSuggestionListOpen(pc); });
  RemoveHotKeys(run);
}

// The buffer needs length + 1 bytes. While editing it is kept filled with blanks to its full
// length, so insertions and removals only shift characters. The shown part starts at p - o: with
// width 10, p = 12 and o = 9 it begins at index 3. Each key must keep o within 0 to width - 1 and
// not above p.
int EditField(Pc& pc, char* buffer, int length, int width) {
  window::Kit& win = pc.win();
  int text_length = static_cast<int>(std::strlen(buffer));
  if (text_length < length)
    std::memset(buffer + text_length, 0, static_cast<std::size_t>(length - text_length + 1));
  if (width == 0) width = length;
  int origin_row = 0, origin_column = 0;
  win.GetWindowCursor(&origin_row, &origin_column);
  window::Kit::PadString(buffer, length);
  win.PutStringPadded(buffer, width);
  win.SetWindowCursor(origin_row, origin_column);

  int p = 0;  // edit position in the text
  int o = 0;  // cursor column within the shown part
  auto move_cursor = [&] { win.SetWindowCursor(origin_row, origin_column + o); };
  auto redraw = [&] {
    win.SetWindowCursor(origin_row, origin_column);
    int from = p - o;
    win.PutStringPadded(from < length ? buffer + from : "", width);
    move_cursor();
  };
  // Removes the character at index i; a blank enters at the end.
  auto remove_at = [&](int i) {
    if (i < 0 || i >= length) return;
    // With length 5, removing index 1 of "abcde" moves three characters to give "acdee"; the last
    // place is then blanked: "acde ".
    std::memmove(buffer + i, buffer + i + 1, static_cast<std::size_t>(length - i - 1));
    buffer[length - 1] = ' ';
  };

  for (;;) {
    window::u16 key = win.GetKey();
    switch (key) {
      case window::kKeyLeft:
        if (p == 0) continue;
        --p;
        if (o > 0) {
          --o;
          move_cursor();
        } else {
          // At the left edge only p moves, so p - o drops by one and the text scrolls.
          redraw();
        }
        continue;
      case window::kKeyRight:
        if (p >= length - 1) continue;
        ++p;
        ++o;
        if (o >= width) {
          // At the right edge the column stays put while p has advanced, which scrolls the text by
          // one character.
          o = width - 1;
          redraw();
        } else {
          move_cursor();
        }
        continue;
      case window::kKeyHome:
        p = o = 0;
        redraw();
        continue;
      case window::kKeyEnd: {
        // The text's end is found by walking back over the blank fill: for "word" both p and, in a
        // wide enough field, o become 4.
        int end = length;
        while (end > 0 && buffer[end - 1] == ' ') --end;
        p = end;
        o = p < width ? p : width - 1;
        redraw();
        continue;
      }
      case window::kKeyDel:
        remove_at(p);
        redraw();
        continue;
      case window::kKeyCtrlY:
        std::memset(buffer, ' ', static_cast<std::size_t>(length));
        p = o = 0;
        redraw();
        continue;
      default:
        break;
    }
    unsigned char c = key & 0xFF;
    if (c == 0x08) {
      if (p == 0) continue;
      remove_at(p - 1);
      if (o > 0) --o;
      --p;
      redraw();
    } else if (c == 0x0D) {
      // The terminator goes in before the strip, which removes the blank fill and with it any
      // blanks typed at the end.
      buffer[length] = '\0';
      window::Kit::StripTrailingSpace(buffer);
      win.SetWindowError(window::kWinOk);
      return 0;
    } else if (c == 0x1B) {
      if (!win.EscAllowed()) continue;
      buffer[0] = '\0';
      win.SetWindowError(window::kWinEsc);
      return 1;
    } else if (c >= 0x20 && c <= 0x7E) {
      if (p >= length - 1) continue;
      // The last character drops out to make room: with length 5, typing x at index 1 of "abcde"
      // gives "axbcd".
      std::memmove(buffer + p + 1, buffer + p, static_cast<std::size_t>(length - p - 1));
      buffer[p] = static_cast<char>(c);
      ++p;
      ++o;
      if (o >= width) o = width - 1;
      redraw();
    }
  }
}

}  // namespace wordscan
