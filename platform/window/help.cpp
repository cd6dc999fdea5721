// The help system of the kit: categories kept per window, the help stack,
// and the help reader, which reads help files in their format (help_file.h).
#include <cctype>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "pc.h"
#include "window/help_file.h"
#include "window/kit.h"
#include "window/kit_internal.h"

namespace window {

namespace {

constexpr std::size_t kHelpStackSize = 20;
constexpr std::size_t kMaxHelpFile = 4u << 20;

// Help window: screen rows 3-21, columns 8-71; the footer 52 columns right
// of the left edge on the bottom border.
constexpr int kHelpTop = 3, kHelpLeft = 8, kHelpBottom = 21, kHelpRight = 71;
constexpr int kFooterColumn = 52;
static_assert(kHelpBottom - kHelpTop - 1 == kHelpTextRows &&
              kHelpRight - kHelpLeft - 1 == kHelpTextColumns,
              "the help window's inside is what a help file's pages are made for");

const char* const kPressKey = "\nPress a key to continue.";

// The help file's bytes, read in pieces as the format asks.
class HelpText {
 public:
  explicit HelpText(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  // The next piece from pos: at most 79 bytes, through a line feed.
  // False at the end of the file.
  bool Piece(std::size_t* pos, std::string* piece) const {
    piece->clear();
    if (*pos >= bytes_.size()) return false;
    while (*pos < bytes_.size() && piece->size() < kHelpPieceSize) {
      char c = static_cast<char>(bytes_[(*pos)++]);
      *piece += c;
      if (c == '\n') break;
    }
    return true;
  }

  // Finds the first index record of the number (by_name false) or of the
  // name; its text offset in *offset.
  bool Lookup(bool by_name, int number, const std::string& name, std::size_t* offset) const {
    std::size_t pos = 0;
    std::string first;
    if (!Piece(&pos, &first) || !IsHelpMarker(first, kIndexMarker)) return false;
    for (;; pos += HelpIndexRecord::kSize) {
      if (pos + HelpIndexRecord::kSize > bytes_.size()) return false;
      const HelpIndexRecord record = HelpIndexRecord::From(&bytes_[pos]);
      if (record.ends_index()) return false;
      bool match = by_name ? dos::EqualNoCase(record.name(), name) : record.category() == number;
      if (match) {
        *offset = record.text_offset();
        return true;
      }
    }
  }

  // Start offsets of the pages of the text at offset.
  std::vector<std::size_t> Pages(std::size_t offset) const {
    std::vector<std::size_t> starts{offset};
    std::size_t pos = offset;
    std::string piece;
    while (Piece(&pos, &piece)) {
      if (IsHelpMarker(piece, kEndMarker)) break;
      if (IsHelpMarker(piece, kPageMarker)) starts.push_back(pos);
    }
    return starts;
  }

 private:
  std::vector<unsigned char> bytes_;
};

struct Reference {
  int row, column;
  std::string name;
};

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the last byte of text is a character that teletype output shows
// (not a control and not part of an attribute or cursor sequence), and the
// attribute it is shown in.
bool ShownLast(const std::string& text, u8 base, u8* attr) {
  *attr = base;
  bool shown = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    shown = false;
    if (c == 0x1B) {
      std::size_t left = text.size() - i - 1;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data()) + i + 1;
      if (left >= 3 && p[0] == 'A' && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
        *attr = static_cast<u8>(HexValue(p[1]) << 4 | HexValue(p[2]));
        i += 3;
      } else if (left >= 1 && p[0] == 'N') {
        *attr = base;
        i += 1;
      } else if (left >= 5 && p[0] == 'G' && std::isdigit(p[1]) && std::isdigit(p[2]) &&
                 std::isdigit(p[3]) && std::isdigit(p[4])) {
        i += 5;
      }
    } else if (c != '\r' && c != '\n' && c != '\b' && c != '\t' && c != '\a') {
      shown = true;
    }
  }
  return shown;
}

}  // namespace

int Kit::DefineHelp(const char* file, u16 help_key, u8 window_attr, u8 text_attr, u8 ref_attr,
                    u8 selected_attr, Handler open_hook) {
  help_file_ = file ? file : "";
  help_key_ = help_key;
  help_window_attr_ = window_attr;
  help_text_attr_ = text_attr;
  help_ref_attr_ = ref_attr;
  help_selected_attr_ = selected_attr;
  help_open_hook_ = std::move(open_hook);
  error_ = kWinOk;
  return kWinOk;
}

int Kit::SetHelpCategory(int category) {
  help_category_ = category;
  if (Window* w = Active()) w->help_category = category;
  error_ = kWinOk;
  return kWinOk;
}

int Kit::PushHelpCategory() {
  if (help_stack_.size() >= kHelpStackSize) return Fail(kWinStackFull);
  help_stack_.push_back(help_category_);
  error_ = kWinOk;
  return kWinOk;
}

int Kit::PopHelpCategory() {
  if (help_stack_.empty()) return Fail(kWinStackEmpty);
  help_category_ = help_stack_.back();
  help_stack_.pop_back();
  error_ = kWinOk;
  return kWinOk;
}

// Shows a text in the help window and waits for a key.
void Kit::HelpMessage(const std::string& text) {
  ClearWindow(help_window_attr_);
  std::string footer(9, '\xC4');
  PrintOnBorder(kHelpBottom - kHelpTop, kFooterColumn, help_window_attr_, footer.c_str());
  WriteTeletype(text.data(), text.size(), help_text_attr_);
  ReadKeyInternal();
}

void Kit::ShowHelp() {
  if (in_help_) return;
  in_help_ = true;
  const int saved_category = help_category_;
  const int saved_error = error_;
  const u16 saved_position = pc_.bios.CursorPosition();
  const u16 saved_shape = pc_.bios.CursorShape();

  int category = help_category_;
  for (auto it = help_stack_.rbegin(); category == 0 && it != help_stack_.rend(); ++it)
    category = *it;

  int handle = OpenWindow(kHelpTop, kHelpLeft, kHelpBottom, kHelpRight, kBoxSingle,
                          help_window_attr_, help_window_attr_);
  if (handle == 0) {
    in_help_ = false;
    error_ = saved_error;
    return;
  }
  SetWindowTitle("[ Help ]", kTitleCentred, help_window_attr_);
  if (help_open_hook_) {
    help_open_hook_();
    ActivateWindow(handle);
  }
  HideCursor();

  // Reads the whole file through DOS (binary, read-only).
  std::vector<unsigned char> bytes;
  bool opened = false;
  if (category != 0) {
    dos::u16 h = 0;
    if (!help_file_.empty() &&
        pc_.dos.Open(help_file_.c_str(), dos::kOpenRead | dos::kShareDenyNone, &h) == dos::kOk) {
      opened = true;
      unsigned char chunk[4096];
      for (;;) {
        dos::u16 got = 0;
        if (pc_.dos.Read(h, chunk, sizeof chunk, &got) != dos::kOk || got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() >= kMaxHelpFile) break;
      }
      pc_.dos.Close(h);
    }
  }
  HelpText text(std::move(bytes));
  std::size_t offset = 0;

  if (category == 0) {
    HelpMessage(std::string("No help category defined.") + kPressKey);
  } else if (!opened) {
    HelpMessage("Help file not found:  " + help_file_ + kPressKey);
  } else if (!text.Lookup(false, category, "", &offset)) {
    HelpMessage("Help category not found:  " + std::to_string(category) + kPressKey);
  } else {
    bool in_ref = false;  // a reference left open carries over to the next line
    std::vector<std::size_t> pages = text.Pages(offset);
    std::size_t page = 0;
    for (bool done = false; !done;) {
      if (!Find(handle)) break;
      ActivateWindow(handle);
      ClearWindow(help_window_attr_);
      Window* w = Active();
      // The page's lines.
      std::vector<Reference> refs;
      std::size_t pos = pages[page];
      std::string piece;
      int row = 0;
      // The window holds a page of 17 lines of 62 columns as written: a
      // line's end is written only when another line follows it, and a
      // line that fills the width moves on to the next row only when more
      // of it follows, so neither scrolls the window at its bottom.
      std::string held_end;
      bool at_edge = false;
      auto write = [&](const std::string& part) {
        if (part.empty()) return;
        if (at_edge && part[0] != '\r' && part[0] != '\n') {
          const unsigned char wrap[] = {'\r', '\n'};
          Teletype(*w, wrap, sizeof wrap, help_text_attr_);
        }
        at_edge = false;
        u8 last_attr = help_text_attr_;
        const bool last_shown = ShownLast(part, help_text_attr_, &last_attr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(part.data());
        if (!last_shown) {
          Teletype(*w, bytes, part.size(), help_text_attr_);
          return;
        }
        // The last byte by hand, in the attribute the part's sequences left.
        Teletype(*w, bytes, part.size() - 1, help_text_attr_);
        PutCell(*w, w->cursor_row, w->cursor_col, bytes[part.size() - 1], last_attr);
        if (w->cursor_col == w->Cols() - 1)
          at_edge = true;
        else
          ++w->cursor_col;
      };
      while (text.Piece(&pos, &piece)) {
        if (IsHelpMarker(piece, kEndMarker) || IsHelpMarker(piece, kPageMarker)) break;
        std::size_t body = piece.size();
        while (body > 0 && (piece[body - 1] == '\r' || piece[body - 1] == '\n')) --body;
        std::string line_end = piece.substr(body);
        piece.resize(body);
        write(held_end);
        held_end = line_end;
        int column = 0;
        int ref_column = 0;
        std::string name, run;
        auto flush = [&] {
          write(run);
          column += static_cast<int>(run.size());
          run.clear();
        };
        for (std::size_t i = 0; i < piece.size(); ++i) {
          char c = piece[i];
          if (c == kReferenceMark && i + 1 < piece.size() && piece[i + 1] == kReferenceMark) {
            run += kReferenceMark;
            if (in_ref) name += kReferenceMark;
            ++i;
          } else if (c == kReferenceMark) {
            flush();
            if (!in_ref) {
              in_ref = true;
              ref_column = column;
              name.clear();
            } else {
              in_ref = false;
              if (refs.size() < kHelpMaxReferences) refs.push_back(Reference{row, ref_column, name});
            }
          } else {
            run += c;
            if (in_ref && c != '\r' && c != '\n') name += c;
          }
        }
        flush();
        ++row;
      }
      // The footer.
      std::string footer;
      std::string line5(5, '\xC4');
      if (pages.size() == 1)
        footer = std::string(9, '\xC4');
      else if (page == 0)
        footer = line5 + "PgDn";
      else if (page + 1 == pages.size())
        footer = line5 + "PgUp";
      else
        footer = "PgUp/PgDn";
      PrintOnBorder(kHelpBottom - kHelpTop, kFooterColumn, help_window_attr_, footer.c_str());

      // Keys: the references as a selection, or page keys only.
      std::size_t current = 0;
      for (bool page_done = false; !page_done;) {
        if (!Find(handle)) {
          done = true;
          break;
        }
        ActivateWindow(handle);
        for (std::size_t i = 0; i < refs.size(); ++i) {
          int c = refs[i].column;
          int r = refs[i].row;
          if (r < WindowRows() && c < WindowColumns())
            PrintAt(r, c, i == current ? help_selected_attr_ : help_ref_attr_,
                    refs[i].name.c_str());
        }
        u16 key = ReadKeyInternal();
        unsigned char ch = key & 0xFF;
        if (ch == 0x1B) {
          done = page_done = true;
        } else if (key == kKeyPgUp) {
          if (page > 0) {
            --page;
            page_done = true;
          }
        } else if (key == kKeyPgDn) {
          if (page + 1 < pages.size()) {
            ++page;
            page_done = true;
          }
        } else if (refs.empty()) {
          // Any other key changes nothing.
        } else if (ch == '\r') {
          std::size_t found = 0;
          if (text.Lookup(true, 0, refs[current].name, &found)) {
            pages = text.Pages(found);
          } else {
            HelpMessage("Help category not found:  " + refs[current].name + kPressKey);
          }
          page = 0;
          page_done = true;
        } else if (key == kKeyRight || key == kKeyDown || ch == '\t') {
          current = (current + 1) % refs.size();
        } else if (key == kKeyLeft || key == kKeyUp || key == kKeyShiftTab) {
          current = (current + refs.size() - 1) % refs.size();
        } else if (key == kKeyHome) {
          current = 0;
        } else if (key == kKeyEnd) {
          current = refs.size() - 1;
        } else if (ch > ' ') {
          // The next reference whose first character is the key's.
          for (std::size_t step = 1; step <= refs.size(); ++step) {
            std::size_t i = (current + step) % refs.size();
            if (!refs[i].name.empty() &&
                dos::FoldAscii(refs[i].name[0]) == dos::FoldAscii(static_cast<char>(ch))) {
              current = i;
              break;
            }
          }
        }
      }
    }
  }

  if (Find(handle)) {
    ActivateWindow(handle);
    CloseWindow();
  }
  help_category_ = saved_category;
  pc_.bios.SetCursorPosition(saved_position);
  pc_.bios.SetCursorShape(saved_shape);
  error_ = saved_error;
  in_help_ = false;
}

}  // namespace window
