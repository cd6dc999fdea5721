// A tiny full-screen program for the terminal test: a box, a line input
// and the code of every key pressed, until Esc; 'x' replaces it with the
// program named by its argument.
#include <cstdio>

#include "pc.h"
#include "window/kit.h"

namespace {

int TerminalDemoMain(Pc& pc, int argc, char** argv) {
  window::Kit& win = pc.win();
  win.InitVideo();
  win.ClearScreen(0x07);
  win.OpenWindow(3, 10, 12, 60, window::kBoxDouble, 0x1F, 0x1E);
  win.SetWindowTitle("[ Terminal ]", window::kTitleCentred, 0x1F);
  win.AddWindowShadow(0x08);
  win.DrawHorizontalLine(1, 0, 50, window::kBoxSingle, 0x1F);
  win.PrintCentered(0, 0x1E, "Keys show their codes; Esc ends");
  win.PrintAt(5, 1, 0x1E, "\xDA\xC4\xBF \xB0\xB1\xB2 \x01 \x81\xE1");
  win.SetWindowCursor(3, 1);
  win.PrintFormatted("Name: ");
  win.ShowCursor();
  char name[21];
  win.ReadLine(name, 20);
  win.HideCursor();
  win.PrintAt(3, 30, 0x1E, name);
  win.EscAllowed(false);  // Esc comes back as a key below
  for (;;) {
    window::u16 key = win.GetKey();
    char text[32];
    std::snprintf(text, sizeof text, "Key %04X", key);
    win.PrintAt(6, 1, 0x1E, text);
    if (key == window::kKeyEsc) break;
    if ((key & 0xFF) == 'x' && argc > 1) pc.dos.Exec(argv[1], "");
  }
  win.CloseAllWindows();
  return 0;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  return HostMain(TerminalDemoMain, "TERMDEMO", argc, argv, envp);
}
