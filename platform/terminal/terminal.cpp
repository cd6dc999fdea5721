#include "terminal/terminal.h"

namespace terminal {

struct Terminal::Impl {};

std::shared_ptr<Terminal> Terminal::Open() { return nullptr; }
Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Terminal::~Terminal() = default;
u16 Terminal::ReadKey() { return 0; }
bool Terminal::KeyReady() { return false; }
void Terminal::Show(const window::ScreenCells&, u16, u16) {}
void Terminal::Beep() {}
void Terminal::WaitForKey(const std::function<void()>&) {}
u16 TranslateKey(int) { return 0; }
ColourChoice ChooseColour(u8, int) { return {}; }

}  // namespace terminal
