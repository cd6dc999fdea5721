// Private parts of the kit shared by its source files.
#pragma once

#include <string>
#include <vector>

#include "window/kit.h"

namespace window {

struct Kit::Window {
  int handle = 0;
  int top = 0, left = 0, bottom = 0, right = 0;  // screen, inclusive, border included
  int box = kBoxNone;
  u8 border_attr = 0x07, attr = 0x07;
  std::vector<Cell> cells;  // the whole rectangle, border included
  int cursor_row = 0, cursor_col = 0;  // inside the border
  bool shadow = false;
  u8 shadow_attr = 0x08;
  int help_category = 0;
  u16 cursor_at_open = 0;  // hardware cursor when the window opened

  int Height() const { return bottom - top + 1; }
  int Width() const { return right - left + 1; }
  int Border() const { return box == kBoxNone ? 0 : 1; }
  int Rows() const { return Height() - 2 * Border(); }
  int Cols() const { return Width() - 2 * Border(); }
  Cell& Outer(int row, int column) { return cells[row * Width() + column]; }
  const Cell& Outer(int row, int column) const { return cells[row * Width() + column]; }
  Cell& Inner(int row, int column) { return Outer(row + Border(), column + Border()); }
};

struct Kit::Field {
  int row = 0, column = 0, width = 0;
  char* buffer = nullptr;
  bool upper = false;
  std::vector<char> text;  // width characters and a NUL
  Validator validator;
  int help = 0;
  Handler before, after;
  char mask = 0;
};

}  // namespace window
