/*
 * Keeps text windows in memory, shows them on a display and reads keys for them. The last entry of
 * windows_ is the topmost and active window, on which the printing and cursor calls act. They
 * change its cells, and Flush sends the picture that Screen composes from the background and the
 * windows, bottom to top. Keys come through RawKey from the stuffed queue or the keyboard, then
 * through ReadKeyInternal, which runs hot keys and help before a dialogue sees them. Because such
 * handlers can close windows, the dialogues hold a handle and look the window up again after a
 * key.
 */
#include "window/kit.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "dos/ascii.h"
#include "dos/format.h"
#include "pc.h"
#include "window/kit_internal.h"

namespace window {

namespace {

constexpr std::size_t kQueueSize = 64;
constexpr u16 kNormalShape = 0x0607;
constexpr u16 kHiddenBit = 0x2000;

struct BoxChars {
  u8 top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BoxChars kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxChars kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// Gives -1 for a character that is no hex digit, by which Teletype tells an attribute sequence
// from plain text.
int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Kit::Kit(Pc& pc) : pc_(pc) {
  for (auto& row : background_)
    for (auto& cell : row) cell = Cell{};
}

Kit::~Kit() {
  windows_.clear();
  // Only a device opened by InitVideo is taken down here. The keyboard is released only if it is
  // still this device.
  if (device_) {
    // The device gives the keyboard back (the terminal restores the tty).
    if (pc_.bios.Keys() == static_cast<bios::KeyDevice*>(device_.get()))
      pc_.bios.SetKeyDevice(nullptr);
    // The busy hook holds a plain pointer to the device, so the hooks must come off before the
    // device is released.
    pc_.dos.SetPreExecHook(nullptr);
    pc_.dos.SetBusyHook(nullptr);
    display_.reset();
    device_.reset();
  }
}

// A display set before InitVideo keeps it from opening a terminal device.
void Kit::SetDisplay(std::shared_ptr<Display> display) { display_ = std::move(display); }

// ---------------------------------------------------------------- screen

void Kit::RequireScreen() {
  if (display_ || device_ || !opener_) return;
  std::string why;
  if (opener_->Usable(&why)) return;
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // taken. "C:\BIN\TOOL.EXE" ends up as "TOOL".
  std::string name = pc_.program_path.substr(pc_.program_path.find_last_of("\\:") + 1);
  name = name.substr(0, name.find('.'));
  if (name.empty()) name = "This program";
  pc_.dos.PutErr(name + " needs a terminal: " + why + ".\n");
  EndProgram(255);
}

// Opens the terminal at most once while a display or device is present; later calls only set the
// state below. video_ is set even when no device came, which turns ReadLine away from the console.
void Kit::InitVideo() {
  if (!display_ && !device_ && opener_) {
    RequireScreen();
    auto device = opener_->Open();
    if (device) {
      // One device serves as both display and keyboard, so display_ and device_ share its
      // ownership.
      display_ = device;
      pc_.bios.SetKeyDevice(device);
      device_ = device;
      // Interrupts that come while a key is awaited are acted on there.
      dos::Dos& dos = pc_.dos;
      device->SetWaitHook([&dos] { dos.CheckBreak(); });
      // A screen held back is sent while the program works on.
      ScreenDevice* shown = device.get();
      dos.SetBusyHook([shown] { shown->SendIfDue(); });
      // A program that replaces this one gets the terminal as it was.
      std::weak_ptr<ScreenDevice> weak = device;
      // A weak pointer lets the hook outlive the device: once it is gone, the hook does nothing.
      pc_.dos.SetPreExecHook([weak] {
        if (auto d = weak.lock()) d->Suspend();
      });
    }
  }
  video_ = true;
  error_ = kWinOk;
  Dirty();
}

// Only the background is cleared. Open windows keep their cells and still cover it.
void Kit::ClearScreen(u8 attr) {
  for (auto& row : background_)
    for (auto& cell : row) cell = Cell{' ', attr};
  pc_.bios.SetCursorPosition(0);
  error_ = kWinOk;
  Dirty();
}

// The position packs the row in the high byte and the column in the low one: 0x0510 is row 5,
// column 16. Either pointer may be null.
void Kit::GetRowCol(int* row, int* column) const {
  u16 pos = pc_.bios.CursorPosition();
  if (row) *row = pos >> 8;
  if (column) *column = pos & 0xFF;
}

// Takes screen coordinates and leaves the active window's own cursor alone, so the next SyncCursor
// moves the screen cursor back into the window.
void Kit::GotoRowCol(int row, int column) {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenCols) {
    Fail(kWinBadPosition);
    return;
  }
  pc_.bios.SetCursorPosition(static_cast<u16>(row << 8 | column));
  Flush();
  Flush();
  error_ = kWinOk;
}

// Only the hidden bit is added; the rest of the shape stays, so ShowCursor brings back the same
// cursor.
void Kit::HideCursor() {
  pc_.bios.SetCursorShape(pc_.bios.CursorShape() | kHiddenBit);
  Flush();
  error_ = kWinOk;
}

void Kit::ShowCursor() {
  pc_.bios.SetCursorShape(pc_.bios.CursorShape() & ~kHiddenBit);
  Flush();
  error_ = kWinOk;
}

void Kit::NormalCursor() {
  pc_.bios.SetCursorShape(kNormalShape);
  Flush();
  error_ = kWinOk;
}

// The picture is rebuilt only when dirty. Windows are laid on from the bottom of the stack up,
// each shadow before its own cells, so a higher window covers what lies below it.
const ScreenCells& Kit::Screen() {
  if (!dirty_) return composed_;
  std::memcpy(composed_, background_, sizeof composed_);
  for (const auto& w : windows_) {
    if (w->shadow) {
      auto shade = [&](int row, int column) {
        // A shadow changes only the attribute, so the characters under it stay. Parts that fall
        // off the screen are skipped.
        if (row >= 0 && row < kScreenRows && column >= 0 && column < kScreenCols)
          composed_[row][column].attr = w->shadow_attr;
      };
      // The shadow is two columns wide at the right and one row high below. For rows 5-10 and
      // columns 10-20 it takes columns 21-22 of rows 6-11, and columns 12-20 of row 11.
      for (int r = w->top + 1; r <= w->bottom + 1; ++r)
        for (int c = w->right + 1; c <= w->right + 2; ++c) shade(r, c);
      for (int c = w->left + 2; c <= w->right; ++c) shade(w->bottom + 1, c);
    }
    for (int r = 0; r < w->Height(); ++r)
      for (int c = 0; c < w->Width(); ++c) composed_[w->top + r][w->left + c] = w->Outer(r, c);
  }
  dirty_ = false;
  return composed_;
}

void Kit::SuspendTerminal() {
  if (!device_) return;
  device_->Suspend();
  stale_ = true;  // the next Flush takes the terminal over again
}

void Kit::Refresh() {
  if (!display_) return;
  // The cursor state sent is remembered, because Flush compares against it to see whether a new
  // picture is due.
  shown_position_ = pc_.bios.CursorPosition();
  shown_shape_ = pc_.bios.CursorShape();
  stale_ = false;
  display_->Show(Screen(), shown_position_, shown_shape_);
}

// Cheap to call after each operation: it sends nothing while the picture, cursor position and
// cursor shape are unchanged.
void Kit::Flush() {
  if (!display_) return;
  if (stale_ || shown_position_ != pc_.bios.CursorPosition() ||
      shown_shape_ != pc_.bios.CursorShape())
    Refresh();
}

// The picture is sent first, so the user sees what the sound refers to.
void Kit::Beep() {
  if (!display_) return;
  Refresh();
  display_->Beep();
}

// ---------------------------------------------------------------- windows

Kit::Window* Kit::Active() { return windows_.empty() ? nullptr : windows_.back().get(); }
const Kit::Window* Kit::Active() const {
  return windows_.empty() ? nullptr : windows_.back().get();
}

// Gives nullptr once the window is closed. Callers that ran a handler or read a key use this
// instead of keeping their old pointer.
Kit::Window* Kit::Find(int handle) {
  for (auto& w : windows_)
    if (w->handle == handle) return w.get();
  return nullptr;
}

// Turns the window's cursor, counted from its inside, into a screen position. With top 5, left 10
// and a border of one cell, cursor 2,3 lands on 8,14.
void Kit::SyncCursor() {
  const Window* w = Active();
  if (!w) return;
  int row = w->top + w->Border() + w->cursor_row;
  // The column is held to the last inside column, and to 0 when the window has no inside at all.
  int col = w->left + w->Border() + std::min(w->cursor_col, std::max(0, w->Cols() - 1));
  pc_.bios.SetCursorPosition(static_cast<u16>(row << 8 | col));
}

// The corners are inclusive. The new window becomes the active one; 0 is returned on failure and
// nothing is opened.
int Kit::OpenWindow(int top_row, int left_column, int bottom_row, int right_column, int box,
                    u8 border_attr, u8 attr) {
  if (box != kBoxSingle && box != kBoxDouble && box != kBoxNone) {
    Fail(kWinBadBox);
    return 0;
  }
  // A box needs two rows and two columns for its corners; without one, a single cell will do.
  int min_size = box == kBoxNone ? 1 : 2;
  if (top_row < 0 || left_column < 0 || bottom_row >= kScreenRows ||
      right_column >= kScreenCols || bottom_row - top_row + 1 < min_size ||
      right_column - left_column + 1 < min_size) {
    Fail(kWinBadPosition);
    return 0;
  }
  auto w = std::make_unique<Window>();
  // Handles are given out in sequence, so a stale handle does not match a window opened after it.
  w->handle = next_handle_++;
  w->top = top_row;
  w->left = left_column;
  w->bottom = bottom_row;
  w->right = right_column;
  w->box = box;
  w->border_attr = border_attr;
  w->attr = attr;
  // The window inherits the help category in force. MakeActive restores it whenever the window
  // comes to the top.
  w->help_category = help_category_;
  // Used by CloseWindow only when no other window is left to supply a cursor.
  w->cursor_at_open = pc_.bios.CursorPosition();
  w->cells.assign(static_cast<std::size_t>(w->Width() * w->Height()), Cell{' ', attr});
  if (box != kBoxNone) {
    const BoxChars& b = box == kBoxDouble ? kDouble : kSingle;
    int h = w->Height(), wd = w->Width();
    // The edges run through the corners, and the corner characters go over them afterwards. The
    // corners then need only their character, since the attribute is already set.
    for (int c = 0; c < wd; ++c) {
      w->Outer(0, c) = Cell{b.horizontal, border_attr};
      w->Outer(h - 1, c) = Cell{b.horizontal, border_attr};
    }
    for (int r = 0; r < h; ++r) {
      w->Outer(r, 0) = Cell{b.vertical, border_attr};
      w->Outer(r, wd - 1) = Cell{b.vertical, border_attr};
    }
    w->Outer(0, 0).ch = b.top_left;
    w->Outer(0, wd - 1).ch = b.top_right;
    w->Outer(h - 1, 0).ch = b.bottom_left;
    w->Outer(h - 1, wd - 1).ch = b.bottom_right;
  }
  // Read before push_back, which moves the window out of w.
  int handle = w->handle;
  windows_.push_back(std::move(w));
  SyncCursor();
  Dirty();
  Flush();
  error_ = kWinOk;
  return handle;
}

// Moves the window to the top and keeps the order of the others: of handles 1, 2, 3, index 0 gives
// 2, 3, 1. Only the owning pointers move, so Window pointers stay valid. The index must be in
// range.
void Kit::MakeActive(std::size_t index) {
  auto w = std::move(windows_[index]);
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  windows_.push_back(std::move(w));
  help_category_ = windows_.back()->help_category;
  SyncCursor();
  Dirty();
}

int Kit::CloseWindow() {
  if (windows_.empty()) return Fail(kWinNoActive);
  u16 cursor = windows_.back()->cursor_at_open;
  windows_.pop_back();
  if (!windows_.empty()) {
    // The window below is already the last, so its order does not change; the call restores its
    // help category and cursor.
    MakeActive(windows_.size() - 1);
  } else {
    pc_.bios.SetCursorPosition(cursor);
  }
  Dirty();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

void Kit::CloseAllWindows() {
  while (!windows_.empty()) CloseWindow();
  error_ = kWinOk;
}

// Does not flush: the new order is shown by the next call that does. Naming the window that is
// already active is fine and puts the screen cursor back in it.
int Kit::ActivateWindow(int handle) {
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i]->handle == handle) {
      MakeActive(i);
      error_ = kWinOk;
      return kWinOk;
    }
  }
  return Fail(kWinBadHandle);
}

int Kit::ActiveWindow() const {
  const Window* w = Active();
  return w ? w->handle : 0;
}

int Kit::AddWindowShadow(u8 attr) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  w->shadow = true;
  w->shadow_attr = attr;
  Dirty();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::SetWindowTitle(const char* text, int position, u8 attr) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  if (w->box == kBoxNone) return Fail(kWinNoBorder);
  // The title stays between the two corners and is cut to that room.
  int room = w->Width() - 2;
  int len = static_cast<int>(std::strlen(text));
  if (len > room) len = room;
  int start = 1;
  // At width 20 a title of 6 has room 18 and starts at 1 + 12 / 2 = 7. A position that is neither
  // centred nor right starts at the left corner.
  if (position == kTitleCentred)
    start = 1 + (room - len) / 2;
  else if (position == kTitleRight)
    start = 1 + room - len;
  for (int i = 0; i < len; ++i)
    w->Outer(0, start + i) = Cell{static_cast<u8>(text[i]), attr};
  Dirty();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::ClearWindow(u8 attr) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  // The attribute becomes the window's own, so later scrolling and line input use it too.
  w->attr = attr;
  for (int r = 0; r < w->Rows(); ++r)
    for (int c = 0; c < w->Cols(); ++c) w->Inner(r, c) = Cell{' ', attr};
  w->cursor_row = w->cursor_col = 0;
  SyncCursor();
  Dirty();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

// The corners are inclusive and count from the window's inside. The cursor and the window's own
// attribute stay as they are.
int Kit::FillWindowRegion(int top_row, int left_column, int bottom_row, int right_column, u8 ch,
                          u8 attr) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  if (top_row < 0 || left_column < 0 || top_row > bottom_row || left_column > right_column ||
      bottom_row >= w->Rows() || right_column >= w->Cols())
    return Fail(kWinBadPosition);
  for (int r = top_row; r <= bottom_row; ++r)
    for (int c = left_column; c <= right_column; ++c) w->Inner(r, c) = Cell{ch, attr};
  Dirty();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

// Cells outside the inside are dropped without an error, so callers may run past the right edge.
// Nothing is flushed here.
void Kit::PutCell(Window& w, int row, int column, u8 ch, u8 attr) {
  if (row < 0 || column < 0 || row >= w.Rows() || column >= w.Cols()) return;
  SetWindowCell(w, row + w.Border(), column + w.Border(), Cell{ch, attr});
}

// Takes coordinates that include the border and does not check them; PutCell does so before
// calling.
void Kit::SetWindowCell(Window& w, int row, int column, const Cell& cell) {
  Cell& slot = w.Outer(row, column);
  // An unchanged cell costs nothing, so PickFromList can redraw its whole list after each key.
  if (slot == cell) return;
  slot = cell;
  // Nothing lies over the topmost window, and its own shadow lies beside it.
  if (!dirty_ && !windows_.empty() && windows_.back().get() == &w) {
    // Patches the composed picture in place instead of rebuilding it. As dirty_ stays false,
    // stale_ is what makes Flush send the change.
    composed_[w.top + row][w.left + column] = cell;
    stale_ = true;
  } else {
    Dirty();
  }
}

int Kit::PrintCentered(int row, u8 attr, const char* text) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  int len = static_cast<int>(std::strlen(text));
  if (row < 0 || row >= w->Rows()) return Fail(kWinBadPosition);
  if (len > w->Cols()) return Fail(kWinTooWide);
  // An odd spare column goes to the right: 5 characters in 10 columns start at 2 and leave 3
  // behind them.
  int start = (w->Cols() - len) / 2;
  for (int i = 0; i < len; ++i) PutCell(*w, row, start + i, static_cast<u8>(text[i]), attr);
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

// Text is cut at the right edge, not wrapped, and the window's cursor does not move. Control
// characters are stored as cells, not acted on as in Teletype.
int Kit::PrintAt(int row, int column, u8 attr, const char* text) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  if (row < 0 || row >= w->Rows() || column < 0 || column >= w->Cols())
    return Fail(kWinBadPosition);
  for (int i = 0; text[i] && column + i < w->Cols(); ++i)
    PutCell(*w, row, column + i, static_cast<u8>(text[i]), attr);
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

void Kit::ScrollUp(Window& w) {
  // Going from the top down, each row is read before it is overwritten. The border is not touched.
  for (int r = 1; r < w.Rows(); ++r)
    for (int c = 0; c < w.Cols(); ++c) w.Inner(r - 1, c) = w.Inner(r, c);
  // The new bottom row takes the window's attribute, not that of the text being written.
  for (int c = 0; c < w.Cols(); ++c) w.Inner(w.Rows() - 1, c) = Cell{' ', w.attr};
  Dirty();
}

// Writes at the window's cursor and moves it through the references below. It neither syncs the
// screen cursor nor flushes at the end; WriteTeletype does both.
void Kit::Teletype(Window& w, const unsigned char* text, std::size_t n, u8 attr) {
  const u8 base = attr;
  int rows = w.Rows(), cols = w.Cols();
  if (rows <= 0 || cols <= 0) return;
  int& row = w.cursor_row;
  int& col = w.cursor_col;
  if (row >= rows) row = rows - 1;
  if (col >= cols) col = cols - 1;
  auto new_line = [&] {
    // A line feed also goes back to the first column, so "\n" alone and "\r\n" act alike.
    col = 0;
    if (++row >= rows) {
      ScrollUp(w);
      row = rows - 1;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = text[i];
    switch (c) {
      case '\r':
        col = 0;
        break;
      case '\n':
        new_line();
        break;
      case '\b':
        if (col > 0) --col;
        break;
      case '\t': {
        // Stops lie 8 columns apart: from column 0 or 7 to 8, from 8 to 16. A stop at or past the
        // width starts a new line instead.
        int next = (col / 8 + 1) * 8;
        if (next >= cols) {
          new_line();
        } else {
          while (col < next) PutCell(w, row, col++, ' ', attr);
        }
        break;
      }
      case '\a':
        Beep();
        break;
      case 0x1B: {
        std::size_t left = n - i - 1;
        const unsigned char* p = text + i + 1;
        // ESC A1F sets attribute 0x1F. The length is tested first, so a sequence cut short at the
        // end of the text is not read past it.
        if (left >= 3 && p[0] == 'A' && HexDigit(p[1]) >= 0 && HexDigit(p[2]) >= 0) {
          attr = static_cast<u8>(HexDigit(p[1]) << 4 | HexDigit(p[2]));
          i += 3;
        } else if (left >= 1 && p[0] == 'N') {
          // Goes back to the attribute this call was given, not to the window's.
          attr = base;
          i += 1;
        } else if (left >= 5 && p[0] == 'G' && std::isdigit(p[1]) && std::isdigit(p[2]) &&
                   std::isdigit(p[3]) && std::isdigit(p[4])) {
          int r = (p[1] - '0') * 10 + (p[2] - '0');
          int cc = (p[3] - '0') * 10 + (p[4] - '0');
          // ESC G0512 moves to row 5, column 12, counted from 0. A position outside the window is
          // ignored, but its digits are still skipped.
          if (r < rows && cc < cols) {
            row = r;
            col = cc;
          }
          i += 5;
        }
        // For an unknown sequence only the ESC is dropped; the characters after it are shown as
        // text.
        break;
      }
      default:
        PutCell(w, row, col, c, attr);
        // The line wraps as soon as its last column is written, so a character in the bottom right
        // cell scrolls the window at once.
        if (++col >= cols) new_line();
        break;
    }
  }
}

int Kit::WriteTeletype(const char* text, std::size_t n, u8 attr) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  Teletype(*w, reinterpret_cast<const unsigned char*>(text), n, attr);
  SyncCursor();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::PrintFormatted(const char* format, ...) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  va_list args;
  va_start(args, format);
  std::string text = dos::FormatV(format, args);
  va_end(args);
  // The formatted text goes through Teletype, so control characters and ESC sequences take effect
  // whether they come from the format or its arguments.
  return WriteTeletype(text.data(), text.size(), w->attr);
}

// Fills exactly n cells from the cursor: "AB" with n 5 writes "AB" and three blanks, and longer
// text is cut. The cursor moves on by n but stops at the last column.
int Kit::PutStringPadded(const char* text, int n) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  int len = static_cast<int>(std::strlen(text));
  for (int i = 0; i < n; ++i)
    PutCell(*w, w->cursor_row, w->cursor_col + i, i < len ? static_cast<u8>(text[i]) : ' ',
            w->attr);
  w->cursor_col = std::min(w->cursor_col + std::max(n, 0), std::max(0, w->Cols() - 1));
  SyncCursor();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::DrawHorizontalLine(int row, int column, int length, int box, u8 attr) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  if (box != kBoxSingle && box != kBoxDouble) return Fail(kWinBadBox);
  if (row < 0 || row >= w->Rows() || column < 0 || column >= w->Cols() || length <= 0)
    return Fail(kWinBadPosition);
  u8 line = box == kBoxDouble ? 0xCD : 0xC4;
  for (int c = column; c < column + length && c < w->Cols(); ++c) PutCell(*w, row, c, line, attr);
  if (w->box != kBoxNone) {
    bool double_border = w->box == kBoxDouble;
    bool double_line = box == kBoxDouble;
    // The joining piece depends on both styles: a single line meeting a double border takes 0xC7
    // at the left and 0xB6 at the right.
    u8 left_tee = double_border ? (double_line ? 0xCC : 0xC7) : (double_line ? 0xC6 : 0xC3);
    u8 right_tee = double_border ? (double_line ? 0xB9 : 0xB6) : (double_line ? 0xB5 : 0xB4);
    // Outer counts the border row, hence row + 1. A side is joined only where the line reaches it:
    // in 20 columns, a line from column 5 with length 15 joins the right side only.
    if (column == 0) w->Outer(row + 1, 0).ch = left_tee;
    if (column + length >= w->Cols()) w->Outer(row + 1, w->Width() - 1).ch = right_tee;
    Dirty();
  }
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::SetWindowCursor(int row, int column) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  if (row < 0 || row >= w->Rows() || column < 0 || column >= w->Cols())
    return Fail(kWinBadPosition);
  w->cursor_row = row;
  w->cursor_col = column;
  SyncCursor();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::GetWindowCursor(int* row, int* column) const {
  const Window* w = Active();
  // Returns the code without recording it in error_, unlike the calls that go through Fail.
  if (!w) return kWinNoActive;
  if (row) *row = w->cursor_row;
  if (column) *column = w->cursor_col;
  return kWinOk;
}

int Kit::WindowRows() const {
  const Window* w = Active();
  return w ? w->Rows() : 0;
}

int Kit::WindowColumns() const {
  const Window* w = Active();
  return w ? w->Cols() : 0;
}

// Coordinates count from the window's outer corner, so row 0 is the top border. The text is cut at
// the window's width and may cover a corner.
int Kit::PrintOnBorder(int row, int column, u8 attr, const char* text) {
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  if (w->box == kBoxNone) return Fail(kWinNoBorder);
  if (row < 0 || row >= w->Height() || column < 0 || column >= w->Width())
    return Fail(kWinBadPosition);
  for (int i = 0; text[i] && column + i < w->Width(); ++i)
    w->Outer(row, column + i) = Cell{static_cast<u8>(text[i]), attr};
  Dirty();
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

// ---------------------------------------------------------------- keys

u16 Kit::RawKey() {
  pc_.dos.CheckBreak();
  // Stuffed keys come before typed ones. This path does not flush, so the screen is not redrawn
  // merely to take one.
  if (!queue_.empty()) {
    u16 key = queue_.front();
    queue_.pop_front();
    return key;
  }
  // Before waiting for the keyboard, the user must see the current picture.
  Flush();
  bios::KeyDevice* device = pc_.bios.Keys();
  if (!device) return kKeyEsc;  // no keyboard: as a script that has run out
  if (idle_hook_) {
    // A device that can wait with a hook is handed it; for another the hook runs once, and only
    // when no key is ready.
    if (auto* wait = dynamic_cast<IdleWait*>(device))
      wait->WaitForKey(idle_hook_);
    else if (!device->KeyReady())
      idle_hook_();
  }
  u16 key = pc_.bios.ReadKey();
  // A typed code of 0 becomes Esc, because ReadKeyInternal takes 0 as a key already used up.
  return key == 0 ? static_cast<u16>(kKeyEsc) : key;
}

u16 Kit::ReadKeyInternal() {
  for (;;) {
    u16 key = RawKey();
    // Keys read by the help reader are its own: a hot key of the
    // dialogue behind it does not run.
    for (const auto& hot : hot_keys_) {
      if (in_help_) break;
      if (hot.key == key) {
        // Copied before the call, because the handler may itself call SetHotKey, which can erase
        // this entry or move the list.
        Handler handler = hot.handler;
        u16 pass_on = hot.pass_on;
        handler();
        // The passed-on key takes the place of the one read, and 0 swallows it. It is not looked
        // up as a hot key again, but it can still open the help.
        key = pass_on;
        break;
      }
    }
    if (key == 0) continue;
    // A help key of 0 means none is set. After the help closes, the caller goes on waiting for a
    // key of its own.
    if (help_key_ != 0 && key == help_key_ && !in_help_) {
      ShowHelp();
      continue;
    }
    return key;
  }
}

u16 Kit::GetKey() {
  u16 key = ReadKeyInternal();
  error_ = kWinOk;
  return key;
}

bool Kit::KeyPending() {
  if (!queue_.empty()) return true;
  // What changed is shown; a poll that finds no key draws nothing more.
  Flush();
  return pc_.bios.KeyReady();
}

int Kit::StuffKey(u16 key) {
  // A full queue refuses the new key and keeps those already waiting.
  if (queue_.size() >= kQueueSize) return Fail(kWinQueueFull);
  queue_.push_back(key);
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::StuffString(const char* text) {
  // Stops at the first key the queue refuses; the characters before it stay queued.
  for (const char* p = text; *p; ++p)
    if (StuffKey(AsciiKey(static_cast<unsigned char>(*p))) != kWinOk) return error_;
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

void Kit::ClearKeyQueue() { queue_.clear(); }

// The old entry goes first, so a key has at most one handler. An empty handler just removes it.
int Kit::SetHotKey(u16 key, Handler handler, u16 pass_on) {
  for (auto it = hot_keys_.begin(); it != hot_keys_.end(); ++it) {
    if (it->key == key) {
      hot_keys_.erase(it);
      break;
    }
  }
  if (handler) hot_keys_.push_back(HotKey{key, std::move(handler), pass_on});
  Flush();
  error_ = kWinOk;
  return kWinOk;
}

// ---------------------------------------------------------------- dialogues

int Kit::WaitKeyFromSet(const char* keys, int default_key) {
  for (;;) {
    u16 key = ReadKeyInternal();
    unsigned char c = key & 0xFF;
    if (c == '\r') {
      error_ = kWinOk;
      return static_cast<unsigned char>(dos::ToUpperAscii(static_cast<char>(default_key)));
    }
    if (c == 0x1B) {
      if (!esc_allowed_) continue;
      error_ = kWinEsc;
      return 0;
    }
    // strchr also finds the closing NUL, so without the test for 0 an arrow key, whose character
    // is 0, would count as a match. The set is compared as typed: 'y' must be in it, and the
    // result is 'Y'.
    if (c != 0 && std::strchr(keys, c)) {
      error_ = kWinOk;
      return static_cast<unsigned char>(dos::ToUpperAscii(static_cast<char>(c)));
    }
  }
}

int Kit::ReadLineConsole(char* buffer, int n) {
  dos::LineRules rules;
  rules.esc_cancels = esc_allowed_;
  std::string line;
  int result = pc_.dos.ReadConsoleLine(&line, static_cast<std::size_t>(std::max(n, 0)), rules);
  if (result != 0) {  // Esc, or the end of the input, which counts as Esc
    buffer[0] = '\0';
    error_ = kWinEsc;
    return 1;
  }
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  error_ = kWinOk;
  return 0;
}

// The buffer needs n + 1 places, for n characters and the NUL. Returns 0 for Enter and 1 for Esc,
// which leaves an empty string.
int Kit::ReadLine(char* buffer, int n) {
  // Before InitVideo and with no window open, the line is read from the console instead.
  if (!video_ && windows_.empty()) return ReadLineConsole(buffer, n);
  Window* w = Active();
  if (!w) {
    buffer[0] = '\0';
    return Fail(kWinNoActive);
  }
  int handle = w->handle;
  int len = 0;
  buffer[0] = '\0';
  int start_row = w->cursor_row, start_col = w->cursor_col;
  // The cursor behind the text, held inside the window.
  auto place_cursor = [&] {
    // Text longer than the row is still stored, but PutCell drops what lies past the edge and the
    // cursor rests on the last column.
    w->cursor_col = std::min(start_col + len, std::max(0, w->Cols() - 1));
    SyncCursor();
  };
  for (;;) {
    u16 key = ReadKeyInternal();
    w = Find(handle);
    if (!w) return Fail(kWinNoActive);
    unsigned char c = key & 0xFF;
    if (c == '\r') {
      buffer[len] = '\0';
      error_ = kWinOk;
      return 0;
    }
    if (c == 0x1B) {
      if (!esc_allowed_) continue;
      buffer[0] = '\0';
      error_ = kWinEsc;
      return 1;
    }
    if (c == 0x08) {
      if (len > 0) {
        --len;
        PutCell(*w, start_row, start_col + len, ' ', w->attr);
        place_cursor();
      }
      continue;
    }
    // Once n characters are in, further ones are ignored; Backspace, Enter and Esc still work.
    if (c >= 0x20 && c != 0x7F && len < n) {
      buffer[len] = static_cast<char>(c);
      PutCell(*w, start_row, start_col + len, c, w->attr);
      ++len;
      place_cursor();
    }
  }
}

// items ends with a null pointer, and a null items counts as an empty list. Returns the chosen
// index, or -1 on Esc or when the window cannot be opened or is closed meanwhile.
int Kit::PickFromList(int top_row, int left_column, int bottom_row, int right_column, int box,
                      u8 border_attr, u8 attr, u8 bar_attr, const char* const* items, int index,
                      Handler open_hook) {
  int count = 0;
  while (items && items[count]) ++count;
  if (index < 0 || index >= count) index = 0;
  int handle = OpenWindow(top_row, left_column, bottom_row, right_column, box, border_attr, attr);
  if (handle == 0) return -1;
  if (open_hook) {
    open_hook();
    // The hook may have opened or activated other windows, so the list's own is brought back to
    // the top.
    ActivateWindow(handle);
  }
  Window* w = Find(handle);
  int rows = w->Rows(), cols = w->Cols();
  int first = 0;  // entry on the window's top row
  int result = -1;
  for (;;) {
    w = Find(handle);
    if (!w) return -1;
    if (rows > 0) {
      // Scrolls just enough to keep the bar visible: with 5 rows and first 0, index 7 makes first
      // 3; going back up to 2 makes it 2.
      if (index < first) first = index;
      if (index >= first + rows) first = index - rows + 1;
    }
    for (int r = 0; r < rows; ++r) {
      int i = first + r;
      u8 a = (i == index && i < count) ? bar_attr : attr;
      const char* text = i < count ? items[i] : "";
      int len = static_cast<int>(std::strlen(text));
      for (int c = 0; c < cols; ++c) {
        int t = c - 1;  // one blank before the text
        u8 ch = (t >= 0 && t < len) ? static_cast<u8>(text[t]) : ' ';
        PutCell(*w, r, c, ch, a);
      }
    }
    w->cursor_row = rows > 0 ? std::min(index - first, rows - 1) : 0;
    w->cursor_col = 0;
    SyncCursor();
    u16 key = ReadKeyInternal();
    unsigned char c = key & 0xFF;
    if (key == kKeyUp) {
      if (index > 0) --index;
    } else if (key == kKeyDown) {
      if (index < count - 1) ++index;
    } else if (key == kKeyPgUp) {
      index = std::max(0, index - std::max(rows, 1));
    } else if (key == kKeyPgDn) {
      // In an empty list count - 1 is -1, and the outer max keeps the index at 0. A window without
      // rows still moves by one.
      index = std::max(0, std::min(count - 1, index + std::max(rows, 1)));
    } else if (key == kKeyHome) {
      index = 0;
    } else if (key == kKeyEnd) {
      index = std::max(0, count - 1);
    } else if (c == '\r') {
      result = index;
      break;
    } else if (c == 0x1B && esc_allowed_) {
      result = -1;
      break;
    }
  }
  if (Find(handle)) {
    ActivateWindow(handle);
    CloseWindow();
  }
  error_ = result < 0 ? kWinEsc : kWinOk;
  return result;
}

void Kit::ShowErrorBox(const char* text) {
  std::string shown(text);
  if (shown.size() > 74) shown.resize(74);
  // Two columns for the border and one blank on each side of the text make 4. The least width, 13,
  // leaves 11 between the corners for the 9 characters of the title.
  int width = std::max(static_cast<int>(shown.size()) + 4, 13);
  int left = (kScreenCols - width) / 2;
  // Saved before HideCursor, so the caller gets back a cursor that is shown or hidden as before.
  u16 shape = pc_.bios.CursorShape();
  HideCursor();
  int handle = OpenWindow(10, left, 12, left + width - 1, kBoxSingle, 0x4F, 0x4F);
  if (handle != 0) {
    SetWindowTitle("[ Error ]", kTitleCentred, 0x4F);
    AddWindowShadow(0x08);
    PrintCentered(0, 0x4F, shown.c_str());
  }
  // Beep also sends the picture. The key is awaited even when the box could not be opened.
  Beep();
  ReadKeyInternal();
  if (handle != 0 && Find(handle)) {
    ActivateWindow(handle);
    CloseWindow();
  }
  pc_.bios.SetCursorShape(shape);
  error_ = kWinOk;
}

// ---------------------------------------------------------------- strings

void Kit::PadString(char* text, int length) {
  int len = static_cast<int>(std::strlen(text));
  for (int i = len; i < length; ++i) text[i] = ' ';
  if (length >= 0) text[length] = '\0';
}

// The cast matters: a character above 0x7F may be negative as a plain char, which isspace does not
// accept.
void Kit::StripTrailingSpace(char* text) {
  std::size_t len = std::strlen(text);
  while (len > 0 && std::isspace(static_cast<unsigned char>(text[len - 1]))) text[--len] = '\0';
}

void AttachKit(Pc& pc) { pc.win_ = std::make_unique<Kit>(pc); }

}  // namespace window

window::Kit& Pc::win() {
  // The kit is made on first use, so a program that does not ask for it has none.
  if (!win_) window::AttachKit(*this);
  return *win_;
}
