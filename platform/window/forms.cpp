// Data-entry forms of the kit.
#include <cctype>
#include <cstring>

#include "dos/ascii.h"
#include "pc.h"
#include "window/kit.h"
#include "window/kit_internal.h"

namespace window {

namespace {

// Length of the text up to the last non-blank character.
int UsedLength(const std::vector<char>& text, int width) {
  // Only the tail is cut; blanks inside the text count. At width 5, " A   " gives 2 and an
  // all-blank field gives 0.
  int n = width;
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return n;
}

// After a validator: what it left up to its NUL, padded with blanks.
void Normalise(std::vector<char>& text, int width) {
  // The vector has width + 1 places, so this NUL fits and bounds the strlen below even when the
  // validator left none.
  text[width] = '\0';
  int len = static_cast<int>(std::strlen(text.data()));
  // "AB", NUL, "xy" at width 5 becomes "AB" and three blanks, so what lay behind the NUL does not
  // show.
  for (int i = len; i < width; ++i) text[i] = ' ';
}

}  // namespace

// Starts an empty form on the active window and drops fields left from an earlier one. The order
// is BeginForm, DefineField with its hooks and mask, then ReadForm.
int Kit::BeginForm(u8 attr, u8 edit_attr) {
  if (!Active()) return Fail(kWinNoActive);
  form_open_ = true;
  form_attr_ = attr;
  form_edit_attr_ = edit_attr;
  fields_.clear();
  error_ = kWinOk;
  return kWinOk;
}

int Kit::DefineField(int row, int column, char* buffer, const char* picture, int conversion,
                     int mode, Validator validator, int help) {
  if (!form_open_) return Fail(kWinNoForm);
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  int width = static_cast<int>(std::strlen(picture));
  for (int i = 0; i < width; ++i)
    if (picture[i] != '?') return Fail(kWinBadPicture);
  // The field must lie whole in one row. In 20 columns, a field at column 17 may be 3 wide but not
  // 4.
  if (width == 0 || row < 0 || row >= w->Rows() || column < 0 || column + width > w->Cols())
    return Fail(kWinBadPosition);
  auto f = std::make_unique<Field>();
  f->row = row;
  f->column = column;
  f->width = width;
  f->buffer = buffer;
  f->upper = conversion == 'U';
  f->text.assign(static_cast<std::size_t>(width) + 1, ' ');
  f->text[width] = '\0';
  if (mode == 1) {
    // Mode 1 starts from the caller's text, cut at the width; the rest stays blank from the assign
    // above.
    std::size_t len = strnlen(buffer, static_cast<std::size_t>(width));
    std::memcpy(f->text.data(), buffer, len);
  }
  f->validator = std::move(validator);
  f->help = help;
  fields_.push_back(std::move(f));
  error_ = kWinOk;
  return kWinOk;
}

// The hooks go to the field defined last, so call this before the next DefineField.
int Kit::SetFieldHooks(Handler before, Handler after) {
  if (!form_open_ || fields_.empty()) return Fail(kWinNoForm);
  fields_.back()->before = std::move(before);
  fields_.back()->after = std::move(after);
  error_ = kWinOk;
  return kWinOk;
}

int Kit::SetFieldMask(char mask) {
  if (!form_open_ || fields_.empty()) return Fail(kWinNoForm);
  fields_.back()->mask = mask;
  error_ = kWinOk;
  return kWinOk;
}

void Kit::DrawField(const Field& f, bool editing, int cursor) {
  Window* w = Active();
  if (!w) return;
  u8 a = editing ? form_edit_attr_ : form_attr_;
  int used = UsedLength(f.text, f.width);
  for (int i = 0; i < f.width; ++i) {
    u8 ch = static_cast<u8>(f.text[i]);
    // The mask covers the text only up to its last non-blank, so trailing blanks stay visible as
    // blanks.
    if (f.mask && i < used) ch = static_cast<u8>(f.mask);
    PutCell(*w, f.row, f.column + i, ch, a);
  }
  if (editing) {
    w->cursor_row = f.row;
    w->cursor_col = f.column + cursor;
    SyncCursor();
  }
}

int Kit::ReadForm() {
  if (!form_open_ || fields_.empty()) {
    form_open_ = false;
    return Fail(kWinNoForm);
  }
  Window* w = Active();
  if (!w) return Fail(kWinNoActive);
  // Hooks and validators may open or close windows, so the form remembers its window by handle.
  const int handle = w->handle;
  const u16 shape = pc_.bios.CursorShape();
  ShowCursor();
  for (const auto& f : fields_) DrawField(*f, false, 0);

  int current = 0;
  int pos = 0;
  bool insert = false;
  int saved_help = help_category_;
  auto enter = [&](int index) {
    current = index;
    pos = 0;
    Field& f = *fields_[current];
    saved_help = help_category_;
    if (f.help != 0) help_category_ = f.help;
    if (f.before) f.before();
  };
  // Validates the field being left; true when the cursor may go.
  auto leave = [&]() -> bool {
    Field& f = *fields_[current];
    int verdict = 0;
    if (f.validator) {
      // The validator may rewrite the text and open windows, so the text is padded again and the
      // form's window brought back before anything is drawn.
      verdict = f.validator(f.text.data());
      Normalise(f.text, f.width);
      ActivateWindow(handle);
    }
    if (verdict != 0) return false;
    if (f.after) f.after();
    if (f.help != 0) help_category_ = saved_help;
    DrawField(f, false, 0);
    return true;
  };
  auto finish = [&](int result) {
    // Only an accepted form writes to the callers' buffers. Values keep their padding: "AB" in a
    // field of 5 arrives with three blanks and a NUL.
    if (result == 0) {
      for (const auto& f : fields_) {
        std::memcpy(f->buffer, f->text.data(), static_cast<std::size_t>(f->width));
        f->buffer[f->width] = '\0';
      }
    } else if (fields_[current]->help != 0) {
      help_category_ = saved_help;
    }
    fields_.clear();
    form_open_ = false;
    pc_.bios.SetCursorShape(shape);
    error_ = result == 0 ? kWinOk : kWinEsc;
    return result;
  };

  enter(0);
  const int last = static_cast<int>(fields_.size()) - 1;
  for (;;) {
    // If a hook or hot key closed the window, the form ends as if cancelled.
    if (!Find(handle)) return finish(1);
    ActivateWindow(handle);
    Field& f = *fields_[current];
    DrawField(f, true, pos);
    u16 key = ReadKeyInternal();
    unsigned char c = key & 0xFF;
    int target = -1;  // field to move to; last + 1 accepts
    switch (key) {
      case kKeyLeft:
        if (pos > 0) --pos;
        continue;
      case kKeyRight:
        if (pos < f.width - 1) ++pos;
        continue;
      case kKeyHome:
        pos = 0;
        continue;
      case kKeyEnd:
        // "AB" at width 5 puts the cursor at 2; a full field puts it on the last cell, 4.
        pos = std::min(UsedLength(f.text, f.width), f.width - 1);
        continue;
      case kKeyIns:
        insert = !insert;
        continue;
      case kKeyDel:
        // At width 5 and pos 1, "ABCDE" becomes "ACDE" and a blank. On the last cell nothing moves
        // and the cell is blanked.
        std::memmove(&f.text[pos], &f.text[pos + 1], static_cast<std::size_t>(f.width - pos - 1));
        f.text[f.width - 1] = ' ';
        continue;
      case kKeyUp:
      case kKeyShiftTab:
        if (current == 0) continue;
        target = current - 1;
        break;
      case kKeyDown:
        if (current == last) continue;
        target = current + 1;
        break;
      case kKeyCtrlEnter:
        target = last + 1;
        break;
      default:
        break;
    }
    // The remaining keys are told by their character alone, whatever their scan code.
    if (target < 0) {
      if (c == '\r') {
        target = current == last ? last + 1 : current + 1;
      } else if (c == '\t') {
        if (current == last) continue;
        target = current + 1;
      } else if (c == 0x1B) {
        if (!esc_allowed_) continue;
        return finish(1);
      } else if (c == 0x08) {
        if (pos > 0) {
          --pos;
          std::memmove(&f.text[pos], &f.text[pos + 1],
                       static_cast<std::size_t>(f.width - pos - 1));
          f.text[f.width - 1] = ' ';
        }
        continue;
      } else if (c >= 0x20 && c != 0x7F) {
        char ch = static_cast<char>(c);
        if (f.upper) ch = dos::ToUpperAscii(ch);
        if (insert) {
          // Inserting shifts the text right, so a filled last cell would be lost; the key is
          // refused instead.
          if (f.text[f.width - 1] != ' ') {
            Beep();
            continue;
          }
          std::memmove(&f.text[pos + 1], &f.text[pos], static_cast<std::size_t>(f.width - pos - 1));
        }
        f.text[pos] = ch;
        if (pos < f.width - 1) ++pos;
        continue;
      } else {
        continue;
      }
    }
    // Moves in either direction and acceptance pass through the validator of the current field;
    // Esc does not.
    if (!leave()) continue;
    if (target > last) return finish(0);
    enter(target);
  }
}

}  // namespace window
