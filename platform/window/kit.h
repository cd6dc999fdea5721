// The text-window kit: an 80 x 25 screen of CP437 characters and PC
// attributes, stacked windows, keys with a queue and hot keys, pick lists,
// forms, line input, an error box and the help reader.
//
// Coordinates: windows and pick lists take screen rows (0-24) and columns
// (0-79), inclusive. Text and cursor calls take window positions: row 0,
// column 0 is the first cell inside the border (of the whole window for box
// type 5). Text never reaches outside the window it is written to: what does
// not fit is cut.
//
// The active window is always the topmost one. Calls that write take the
// active window. Most calls return 0 on success and an error code otherwise,
// which WindowError() also gives; WindowError() is 1 after a dialogue was
// left with Esc.
//
// Keys are 16-bit BIOS codes (window/keys.h). Every key read of the kit
// (GetKey and the dialogues) takes queued keys first (StuffKey, StuffString),
// then the keyboard (pc.bios), running the idle hook while it waits. A hot
// key runs its handler and is replaced by its pass-on key (0: the key is
// swallowed). The help key opens the help reader and is swallowed.
//
// PrintFormatted is teletype output: CR goes to column 0, LF to column 0 of
// the next row, BS one column left (nothing is erased), TAB to the next
// multiple of 8, BEL beeps; other characters are written at the cursor,
// which wraps at the right edge; the window scrolls up at its bottom. ESC
// starts one of the kit's own sequences (all letters upper case, hex digits
// in either case):
//   ESC A h h        text attribute := the two hex digits hh, for the rest
//                    of this call
//   ESC N            text attribute back to the one the call started with
//   ESC G r r c c    cursor to window row rr, column cc (decimal digits)
// An ESC that does not start a complete sequence is dropped, and the bytes
// after it are written as text.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/display.h"
#include "window/keys.h"

class Pc;

namespace window {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Box types.
enum : int { kBoxSingle = 0, kBoxDouble = 1, kBoxNone = 5 };

// Title positions of SetWindowTitle.
enum : int { kTitleLeft = 1, kTitleCentred = 2, kTitleRight = 3 };

// WindowError() values.
enum : int {
  kWinOk = 0,
  kWinEsc = 1,           // a dialogue was left with Esc
  kWinNoActive = 2,      // no window is open
  kWinBadHandle = 3,     // no window has this handle
  kWinBadPosition = 4,   // coordinates outside the screen or the window
  kWinTooWide = 5,       // text wider than the window (PrintCentered)
  kWinNoForm = 6,        // a form call without BeginForm, or without fields
  kWinBadPicture = 7,    // a picture character other than '?'
  kWinStackEmpty = 8,    // PopHelpCategory with nothing pushed
  kWinStackFull = 9,     // PushHelpCategory with the stack full
  kWinNoBorder = 10,     // a title or footer on a window of box type 5
  kWinQueueFull = 11,    // StuffKey with the queue full
  kWinBadBox = 12,       // a box type other than 0, 1 and 5
};

using Handler = std::function<void()>;
// A field validator: gets the field's working text, padded with blanks to
// the field's width, may change it in place; 0 accepts, 1 keeps the cursor
// in the field (after the validator has shown its message).
using Validator = std::function<int(char* text)>;

class Kit {
 public:
  explicit Kit(Pc& pc);
  virtual ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  // --- Devices. Without a display of its own, InitVideo opens the screen
  // device it was handed (and makes it the machine's keyboard); without
  // either the screen lives only in the model.
  void SetDisplay(std::shared_ptr<Display> display);
  Display* display() const { return display_.get(); }
  // The kit draws on the device that the opener gives (the host machine
  // hands it the host's terminal): InitVideo opens it. A program that
  // starts its screen where the opener has none says so on the error
  // stream and ends with 255.
  void UseScreen(std::shared_ptr<ScreenOpener> opener) { opener_ = std::move(opener); }
  // Ends the program that way now, before it has changed anything, when
  // InitVideo would; nothing happens where a screen can be shown.
  void RequireScreen();

  // --- Screen and hardware cursor.
  void InitVideo();
  bool VideoActive() const { return video_; }
  void ClearScreen(u8 attr);                   // also puts the cursor at 0,0
  void GetRowCol(int* row, int* column) const;  // hardware cursor
  void GotoRowCol(int row, int column);
  void HideCursor();
  void ShowCursor();
  void NormalCursor();  // visible, the normal underline shape
  // The composed screen (windows and shadows over the background).
  const ScreenCells& Screen();
  // Sends the screen to the display.
  void Refresh();
  // Gives the host terminal back as it was, so that console output written
  // now stays on the screen after the program ends; the next Refresh takes
  // it over again. Nothing happens without a host terminal.
  void SuspendTerminal();

  // --- Windows.
  // Opens a window over the screen rectangle; it becomes the active one,
  // cleared in attr, its border (box type 0, 1 or 5) in border_attr.
  // Returns its handle (from 1 on), or 0 on failure.
  int OpenWindow(int top_row, int left_column, int bottom_row, int right_column, int box,
                 u8 border_attr, u8 attr);
  // Closes the active window: what it covered comes back, the window below
  // becomes active and its help category current.
  int CloseWindow();
  void CloseAllWindows();
  int ActivateWindow(int handle);  // brings it to the top
  int ActiveWindow() const;        // its handle, 0 when none is open
  int AddWindowShadow(u8 attr);    // one row below, two columns right
  // The title on the top border, cut to the border's width.
  int SetWindowTitle(const char* text, int position, u8 attr);
  int ClearWindow(u8 attr);  // also the window's text attribute from now on
  // Fills the window rectangle (window positions, inclusive) with ch in attr.
  int FillWindowRegion(int top_row, int left_column, int bottom_row, int right_column, u8 ch,
                       u8 attr);
  int PrintCentered(int row, u8 attr, const char* text);  // nothing when too wide
  int PrintAt(int row, int column, u8 attr, const char* text);  // cut at the border
  int PrintFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Teletype output of n bytes as they are (no formatting), in attr.
  int WriteTeletype(const char* text, std::size_t n, u8 attr);
  // Writes text at the cursor, cut or padded with blanks to n characters,
  // in the window's text attribute; the cursor moves behind it.
  int PutStringPadded(const char* text, int n);
  // A line of box type box; where it meets the window's border, the border
  // gets the tee that joins them.
  int DrawHorizontalLine(int row, int column, int length, int box, u8 attr);
  int SetWindowCursor(int row, int column);
  int GetWindowCursor(int* row, int* column) const;
  int WindowRows() const;     // inside the border; 0 when no window is open
  int WindowColumns() const;
  // Writes on the active window's border at a position relative to its
  // top-left corner (the help reader's page footer).
  int PrintOnBorder(int row, int column, u8 attr, const char* text);

  int WindowError() const { return error_; }
  void SetWindowError(int error) { error_ = error; }

  // --- Keys.
  u16 GetKey();
  bool KeyPending();  // a queued key or one the keyboard holds now
  int StuffKey(u16 key);
  int StuffString(const char* text);  // each character as its key
  void ClearKeyQueue();
  // A handler installs a hot key; no handler removes it. pass_on 0
  // swallows the key.
  int SetHotKey(u16 key, Handler handler, u16 pass_on);
  void EscAllowed(bool allowed) { esc_allowed_ = allowed; }
  bool EscAllowed() const { return esc_allowed_; }
  void KeyIdleHook(Handler hook) { idle_hook_ = std::move(hook); }
  void Beep();

  // --- Dialogues.
  // The key's letter (upper case) when it is in keys; Enter gives
  // default_key (upper case), Esc 0 (WindowError 1) where allowed.
  int WaitKeyFromSet(const char* keys, int default_key);
  // Line input at the window cursor, in the window's text attribute: at
  // most n characters, Backspace edits. 0 for Enter; 1 for Esc where
  // allowed (the buffer is then empty, WindowError 1). Before InitVideo and
  // with no window open it reads the DOS console instead (keys without
  // echo, echoed on standard output; the end of the input counts as Esc).
  int ReadLine(char* buffer, int n);
  // A pick list in its own window over the strings up to the null entry;
  // the bar starts on index (the first entry when index is outside the
  // list); open_hook runs right after the window has opened. Returns the
  // index on Enter, -1 on Esc (WindowError 1) or when the window cannot
  // open. An empty list waits like any other and returns 0 on Enter.
  int PickFromList(int top_row, int left_column, int bottom_row, int right_column, int box,
                   u8 border_attr, u8 attr, u8 bar_attr, const char* const* items, int index,
                   Handler open_hook);

  // Forms in the active window. Fields are edited in the order defined.
  int BeginForm(u8 attr, u8 edit_attr);
  // picture: one '?' per position (any character); conversion 'U' upper-
  // cases letters as they are typed; mode 1 starts with the buffer's text
  // (any other mode with a blank field); help: the help category while the
  // field is edited (0: none). The buffer holds the picture's length plus
  // the terminating NUL.
  int DefineField(int row, int column, char* buffer, const char* picture, int conversion, int mode,
                  Validator validator, int help);
  // Hooks of the last defined field: before runs each time the cursor
  // enters it, after each time the cursor leaves it.
  int SetFieldHooks(Handler before, Handler after);
  // The last defined field shows mask in place of each of its characters.
  int SetFieldMask(char mask);
  // Runs the form: Enter moves on (accepts in the last field), Ctrl-Enter
  // accepts from any field, Esc cancels; Up/Down and Tab/Shift-Tab move
  // between fields; Ins toggles insert mode; Del, Backspace, Home, End,
  // Left and Right edit. Only the field being left is validated. Accepted
  // texts (padded to the field width) go back into the buffers. 0 on
  // acceptance, 1 on Esc (WindowError 1), another code when no form is
  // defined.
  int ReadForm();

  // The text (at most 74 characters shown) in a box titled "[ Error ]",
  // centred on screen rows 10-12 in 4Fh with a shadow; a beep, then one
  // key (the help key is served and does not count). The cursor is hidden
  // meanwhile.
  void ShowErrorBox(const char* text);

  // --- Help.
  int DefineHelp(const char* file, u16 help_key, u8 window_attr, u8 text_attr, u8 ref_attr,
                 u8 selected_attr, Handler open_hook);
  int SetHelpCategory(int category);  // kept with the active window
  int HelpCategory() const { return help_category_; }
  int PushHelpCategory();
  int PopHelpCategory();
  // The help reader for the current category (as on the help key).
  void ShowHelp();

  // --- Strings.
  static void PadString(char* text, int length);  // blanks to length, or cut there
  static void StripTrailingSpace(char* text);

  // The kit's private state (screen layers, forms, help).
  struct Window;
  struct Field;

 private:
  // A key read with the queue, hot keys and the help key applied.
  u16 ReadKeyInternal();
  u16 RawKey();
  Window* Active();
  const Window* Active() const;
  Window* Find(int handle);
  void Dirty() { dirty_ = stale_ = true; }
  // Writes a cell of a window; a cell of the topmost window goes straight
  // into the composed screen too, so that the screen is not composed anew.
  void SetWindowCell(Window& w, int row, int column, const Cell& cell);
  // Shows the screen when it or the cursor changed since it was last shown.
  void Flush();
  void SyncCursor();
  int Fail(int error) { error_ = error; return error; }
  void PutCell(Window& w, int row, int column, u8 ch, u8 attr);
  void ScrollUp(Window& w);
  void Teletype(Window& w, const unsigned char* text, std::size_t n, u8 attr);
  void MakeActive(std::size_t index);
  int ReadLineConsole(char* buffer, int n);
  void DrawField(const Field& f, bool editing, int cursor);
  void HelpMessage(const std::string& text);

  Pc& pc_;
  std::shared_ptr<Display> display_;
  std::shared_ptr<ScreenOpener> opener_;
  std::shared_ptr<ScreenDevice> device_;  // the device the kit opened
  bool video_ = false;

  ScreenCells background_;
  ScreenCells composed_;
  bool dirty_ = true;
  bool stale_ = true;  // the display has not seen the latest screen
  u16 shown_position_ = 0, shown_shape_ = 0;
  std::vector<std::unique_ptr<Window>> windows_;  // bottom to top
  int next_handle_ = 1;
  int error_ = 0;

  std::deque<u16> queue_;
  struct HotKey {
    u16 key;
    Handler handler;
    u16 pass_on;
  };
  std::vector<HotKey> hot_keys_;
  bool esc_allowed_ = true;
  Handler idle_hook_;

  // Form being defined or run.
  bool form_open_ = false;
  u8 form_attr_ = 0, form_edit_attr_ = 0;
  std::vector<std::unique_ptr<Field>> fields_;

  // Help.
  std::string help_file_;
  u16 help_key_ = 0;
  u8 help_window_attr_ = 0, help_text_attr_ = 0, help_ref_attr_ = 0, help_selected_attr_ = 0;
  Handler help_open_hook_;
  int help_category_ = 0;
  std::vector<int> help_stack_;
  bool in_help_ = false;
};

}  // namespace window

namespace window {
// Builds the window kit for the machine.
void AttachKit(Pc& pc);
}  // namespace window
