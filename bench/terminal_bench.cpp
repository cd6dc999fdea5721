// The cost of the real terminal, side by side with the screen model alone:
//   1. the window kit's cost per word highlight (highlight, un-highlight and
//      a key poll, as the spell check does for every word) with the host
//      terminal device on a pseudo-terminal, and with no display;
//   2. WORDSCAN on a message of known words: in-process with no display,
//      and the program itself in a pseudo-terminal, at two message sizes;
//   3. keys typed ahead: the bytes USERROLL sends its terminal for a paste
//      into the 24-character Full Name field (1, 10 and 100 KB) and for PgDn
//      keys typed ahead in a list of 5,000 users (40 and 400), beside the
//      bytes of one whole screen.
// Run by hand:  build/bin/terminal_bench [large message size in KB, 1000]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon.h"
#include "pc.h"
#include "testing/test_machine.h"
#include "window/kit.h"
#include "wordscan.h"

namespace {

double Seconds() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The screen of the check run and n words highlighted and un-highlighted
// with a key poll after each: nanoseconds per word.
double HighlightLoop(window::Kit& win, int n) {
  win.InitVideo();
  win.HideCursor();
  win.OpenWindow(0, 0, 24, 79, window::kBoxNone, 0x13, 0x13);
  win.FillWindowRegion(0, 0, 24, 79, 0xB0, 0x13);
  win.OpenWindow(0, 0, 3, 79, window::kBoxSingle, 0x31, 0x31);
  win.PrintCentered(0, 0x31, "Spell Checker");
  win.OpenWindow(22, 0, 24, 79, window::kBoxSingle, 0x31, 0x31);
  win.PrintCentered(0, 0x31, "F10=Abort");
  win.OpenWindow(5, 0, 12, 79, window::kBoxSingle, 0x1F, 0x1F);
  const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon",
                         "zeta",  "eta",  "theta", "iota",  "kappa"};
  std::string line;
  std::vector<int> columns;
  for (const char* w : words) {
    columns.push_back(static_cast<int>(line.size()));
    line += std::string(w) + " ";
  }
  win.PrintAt(0, 0, 0x1F, line.c_str());
  win.KeyPending();
  double start = Seconds();
  for (int i = 0; i < n; ++i) {
    int k = i % 10;
    win.PrintAt(0, columns[static_cast<std::size_t>(k)], 0x71, words[k]);
    win.PrintAt(0, columns[static_cast<std::size_t>(k)], 0x1F, words[k]);
    win.KeyPending();
  }
  double elapsed = Seconds() - start;
  win.CloseAllWindows();
  return elapsed * 1e9 / n;
}

// Reads the pseudo-terminal until the child has gone; when `answer_on`
// shows up, writes `answer` once and notes the time.
void Drain(int master, pid_t child, const char* answer_on, const char* answer, double* seen_at) {
  std::string tail;
  bool answered = answer_on == nullptr;
  for (;;) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[65536];
      ssize_t got = read(master, buf, sizeof buf);
      if (got <= 0) break;
      if (!answered) {
        tail.append(buf, static_cast<std::size_t>(got));
        if (tail.find(answer_on) != std::string::npos) {
          if (seen_at) *seen_at = Seconds();
          ssize_t ignored = write(master, answer, std::strlen(answer));
          (void)ignored;
          answered = true;
        } else if (tail.size() > 4096) {
          tail.erase(0, tail.size() - 256);
        }
      }
    } else if (waitpid(child, nullptr, WNOHANG) == child) {
      return;
    }
  }
  waitpid(child, nullptr, 0);
}

struct Highlights {
  double terminal_ns = 0, model_ns = 0;
};

Highlights MeasureHighlights(int n) {
  int results[2];
  if (pipe(results) != 0) return {};
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    close(results[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    Highlights h;
    {
      auto pc = Pc::ForHost("/bin/true", environ);
      h.terminal_ns = HighlightLoop(pc->win(), n);
    }
    {
      Pc model;  // no display: the screen lives in the model only
      window::AttachKit(model);
      h.model_ns = HighlightLoop(model.win(), n);
    }
    ssize_t ignored = write(results[1], &h, sizeof h);
    (void)ignored;
    _exit(0);
  }
  close(results[1]);
  Drain(master, child, nullptr, nullptr, nullptr);
  Highlights h;
  if (read(results[0], &h, sizeof h) != static_cast<ssize_t>(sizeof h)) h = Highlights{};
  close(results[0]);
  close(master);
  return h;
}

// A message of about `bytes` bytes, lines of ten words taken from the
// dictionary's words of three letters and more.
std::string KnownWordsMessage(const std::vector<std::string>& words, std::size_t bytes) {
  std::mt19937 random(7);
  std::string text;
  while (text.size() < bytes) {
    std::string line;
    for (int i = 0; i < 10; ++i) {
      if (i) line += ' ';
      line += words[random() % words.size()];
    }
    text += line + "\r\n";
  }
  return text;
}

std::vector<std::string> DictionaryWords(const std::string& dictionary) {
  pctest::TestMachine m;
  std::ifstream in(dictionary, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  m.WriteFile("C:\\WORDSCAN.DIC", bytes.str());
  lexicon::DictionaryEngine engine(m.dos());
  lexicon::SetName(engine.dictionary_name, "C:\\WORDSCAN.DIC");
  lexicon::SetName(engine.word_list_name, "");
  lexicon::ExportDictionary(engine, "C:\\WORDS.TXT");
  std::stringstream lines(m.ReadFile("C:\\WORDS.TXT"));
  std::vector<std::string> all, words;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool letters = line.size() >= 3;
    for (char c : line) letters = letters && c >= 'A' && c <= 'Z';
    if (letters) all.push_back(line);
  }
  // A vocabulary of 2000 words, in lower case.
  for (std::size_t i = 0; i < all.size() && words.size() < 2000; i += all.size() / 2000 + 1) {
    std::string w = all[i];
    for (char& c : w) c = static_cast<char>(c - 'A' + 'a');
    words.push_back(w);
  }
  return words;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seconds for the check in-process with no display (the final box is
// answered by the end of the keys).
double WordscanModel(const std::string& message) {
  pctest::TestMachine m;
  m.WriteFile("C:\\WORDSCAN.DIC", Slurp(BIN_DIR "/WORDSCAN.DIC"));
  m.WriteFile("C:\\WORDSCAN.HLP", Slurp(BIN_DIR "/WORDSCAN.HLP"));
  m.WriteFile("C:\\MSG.TXT", message);
  double start = Seconds();
  m.Run(SpellCheckMain, {"C:\\WORDSCAN.EXE", "C:\\MSG.TXT"});
  return Seconds() - start;
}

// Seconds until the program in a pseudo-terminal shows its result box.
double WordscanTerminal(const std::string& message) {
  char dir_template[] = "/tmp/termbenchXXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string exe = dir + "/wordscan";
  for (const char* name : {"WORDSCAN.DIC", "WORDSCAN.HLP"})
    std::ofstream(dir + "/" + name, std::ios::binary) << Slurp(std::string(BIN_DIR) + "/" + name);
  std::ofstream(exe, std::ios::binary) << Slurp(BIN_DIR "/wordscan");
  chmod(exe.c_str(), 0755);
  std::ofstream(dir + "/MSG.TXT", std::ios::binary) << message;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  double start = Seconds();
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(exe.c_str(), exe.c_str(), "MSG.TXT", static_cast<char*>(nullptr));
    _exit(127);
  }
  double shown = 0;
  Drain(master, child, "words checked", "\r", &shown);
  close(master);
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  return shown > 0 ? shown - start : -1;
}

// ---------------------------------------------------------------- type-ahead

// USERROLL in a pseudo-terminal of 80 x 25 on a book of `users` users.
struct Editor {
  std::string dir;
  pid_t pid = -1;
  int master = -1;
  std::string out;

  explicit Editor(int users) {
    char dir_template[] = "/tmp/termbenchXXXXXX";
    dir = mkdtemp(dir_template);
    std::string pub = dir + "/MHS/MAIL/PUBLIC";
    std::string cmd = "mkdir -p '" + pub + "' '" + dir + "/MHS/MAIL/USERS'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", pub.c_str());
    std::string book(128, '\0');
    for (int i = 0; i < users; ++i) {
      std::string record(128, '\0');
      record[0] = 2;
      std::string name = "U" + std::to_string(100000 + i);
      std::string full = "User number " + std::to_string(i);
      record.replace(1, name.size(), name);
      record.replace(10, full.size(), full);
      record.replace(35, 2, "pw");
      record.replace(46, 8, "POSTMAST");
      book += record;
    }
    std::ofstream(pub + "/NETDIR.TAB", std::ios::binary) << book;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("MV", dir.c_str(), 1);
      execl(BIN_DIR "/userroll", "userroll", static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Editor() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  void Read(int ms) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[65536];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 500 && out.find(text) == std::string::npos; ++i) Read(20);
    return out.find(text) != std::string::npos;
  }
  // Writes the keys (reading on while the terminal is full), then reads
  // until the terminal has been quiet for 300 ms: the bytes it got.
  std::size_t Keys(const std::string& keys) {
    std::size_t mark = out.size(), done = 0;
    while (done < keys.size()) {
      ssize_t n = write(master, keys.data() + done, keys.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else Read(5);
    }
    std::size_t seen;
    do {
      seen = out.size();
      for (int i = 0; i < 15; ++i) Read(20);
    } while (out.size() != seen);
    return out.size() - mark;
  }
};

constexpr char kLegend[] = "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete";

void TypeAhead() {
  std::printf("\nUSERROLL: bytes sent to the terminal for keys typed ahead:\n");
  std::size_t screen = 0;
  {
    Editor e(2);
    if (e.WaitFor(kLegend)) e.Keys("");
    screen = e.out.size();
  }
  std::printf("  the first whole screen                          %9zu\n", screen);
  for (std::size_t kb : {1, 10, 100}) {
    Editor e(2);
    if (!e.WaitFor(kLegend)) return;
    e.Keys("\x1b[2~");
    e.Keys("carol\r");
    std::string paste;
    while (paste.size() < kb * 1000) paste += "Carol Cole of Sales ";
    paste.resize(kb * 1000);
    std::printf("  a paste of %3zu KB into the Full Name field      %9zu\n", kb, e.Keys(paste));
  }
  for (int n : {40, 400}) {
    Editor e(5000);
    if (!e.WaitFor(kLegend)) return;
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "\x1b[6~";
    std::printf("  %3d PgDn in a list of 5,000 users               %9zu\n", n, e.Keys(keys));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t large_kb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const int n = 200000;
  Highlights h = MeasureHighlights(n);
  std::printf("Per word highlight, un-highlight and key poll (%d words):\n", n);
  std::printf("  terminal device on a pseudo-terminal  %8.1f ns\n", h.terminal_ns);
  std::printf("  screen model only                     %8.1f ns\n", h.model_ns);

  std::vector<std::string> words = DictionaryWords(BIN_DIR "/WORDSCAN.DIC");
  std::printf("\nWORDSCAN on a message of known words (seconds until its result box):\n");
  std::printf("  %8s %12s %12s %8s\n", "size", "no display", "terminal", "ratio");
  for (std::size_t kb : {large_kb / 10, large_kb}) {
    std::string message = KnownWordsMessage(words, kb * 1000);
    double model = WordscanModel(message);
    double terminal = WordscanTerminal(message);
    std::printf("  %6zuKB %12.3f %12.3f %8.1f\n", kb, model, terminal, terminal / model);
  }
  TypeAhead();
  return 0;
}
