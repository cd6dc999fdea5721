/*
 * Builds a Pc whose drives are host directories, runs program mains on it inside the test process
 * and collects what they write. The constructor settles the root and maps the drives, then
 * installs the console, clock and exec hook, and attaches the shell and the kit last, once the
 * environment is set. The sinks and the key source are shared with the DOS layer, so Run and
 * SetKeys work by changing the objects it already holds. Disk, environment, unread keys and
 * recorded execs carry over from one Run to the next.
 */
#include "testing/test_machine.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/ascii.h"
#include "netware/shell.h"
#include "window/kit.h"

namespace pctest {

class TestMachine::Capture : public dos::OutputSink {
 public:
  void Write(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

class TestMachine::Keys : public dos::KeySource {
 public:
  int ReadChar() override {
    if (pos >= keys.size()) return -1;
    // Goes through unsigned char so that byte FFh reads as 255 and not as -1, which means end of
    // input.
    return static_cast<unsigned char>(keys[pos++]);
  }
  bool CharReady() override { return pos < keys.size(); }
  std::string keys;
  std::size_t pos = 0;
};

TestMachine::TestMachine() : TestMachine(Options()) {}

static TestMachine::Options WithDrives(const std::string& drives) {
  TestMachine::Options o;
  o.drives = drives;
  return o;
}

TestMachine::TestMachine(const std::string& drives) : TestMachine(WithDrives(drives)) {}

// Carries over the root but not the drive letters or the environment, which start from their
// defaults. The borrower leaves own_root_ false and does not delete the directory, so the lender
// has to outlive it.
TestMachine::Options TestMachine::SameDisk(const TestMachine& other) {
  Options o;
  o.root = other.Root();
  return o;
}

TestMachine::TestMachine(Options options) {
  if (options.root.empty()) {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "pctest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = tmpl;
    own_root_ = true;
  } else {
    root_ = options.root;
  }
  pc_ = std::make_unique<Pc>();
  // The first letter is read below to choose the current drive, so an empty list falls back to C.
  if (options.drives.empty()) options.drives = "C";
  for (char letter : options.drives) MapDrive(letter);
  char first = options.drives[0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
  // Drives count from 0 here: 'C' gives 2.
  pc_->dos.SelectDrive(static_cast<dos::u8>(first - 'A'));

  out_ = std::make_shared<Capture>();
  err_ = std::make_shared<Capture>();
  keys_ = std::make_shared<Keys>();
  pc_->dos.SetStdout(out_);
  pc_->dos.SetStderr(err_);
  pc_->dos.SetKeySource(keys_);
  pc_->dos.SetClock(dos::DateTime{1994, 6, 15, 10, 30, 0});
  pc_->dos.SetMachineName("STATION1");
  // The hook keeps a pointer to this machine, which is neither copied nor moved. It reads
  // exec_result_ at the time of the call, so SetExecResult also works after construction.
  pc_->dos.SetExecHook([this](const std::string& host, const std::vector<std::string>& args) {
    execs_.push_back(ExecCall{host, args});
    return exec_result_;
  });
  env_ = options.env;
  RebuildEnvironment();
  Reattach();
}

TestMachine::~TestMachine() {
  pc_.reset();
  if (own_root_) {
    std::error_code ec;
    // Read-only files must become writable for removal by other users.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // The mode is set before the iterator moves on, since it is the increment that opens a
      // directory to descend into it.
      chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
    }
    std::filesystem::remove_all(root_, ec);
  }
}

void TestMachine::Reattach() {
  // Both old attachments go before either new one is made, so AttachShell does not run beside a
  // kit built from earlier settings.
  pc_->net_.reset();
  pc_->win_.reset();
  netware::AttachShell(*pc_);
  window::AttachKit(*pc_);
}

void TestMachine::MapDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return;
  std::string dir = root_ + "/" + std::string(1, letter);
  // A directory that exists already is left as it is, which lets a SameDisk machine map the same
  // letter.
  mkdir(dir.c_str(), 0755);
  dos::Drive d;
  d.kind = dos::Drive::kLocal;
  d.host_root = dir;
  pc_->dos.SetDrive(letter - 'A', d);
}

// Resolves one component at a time against what is on the disk. With a directory MSG on drive C,
// "c:\msg\New.txt" becomes Root()/C/MSG/New.txt: the existing name gives its own case, and a name
// not found keeps the caller's spelling, so new files can be made through it.
std::string TestMachine::HostPath(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  // Without a drive letter the path is taken from the root directory itself, above the drive
  // directories, and not from the current drive.
  if (path.size() < 2 || path[1] != ':') return root_ + "/" + path;
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  std::string host = root_ + "/" + std::string(1, letter);
  std::string rest = path.substr(2);
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = rest.find_first_of("\\/", i);
    if (j == std::string::npos) j = rest.size();
    std::string part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    std::string name = part;
    if (DIR* d = opendir(host.c_str())) {
      struct stat st;
      // An exact match wins; the directory is searched without regard to case when there is none.
      if (lstat((host + "/" + part).c_str(), &st) != 0) {
        while (dirent* e = readdir(d)) {
          if (dos::EqualNoCase(e->d_name, part)) {
            name = e->d_name;
            break;
          }
        }
      }
      closedir(d);
    }
    host += "/" + name;
  }
  return host;
}

void TestMachine::WriteFile(const std::string& path, const std::string& bytes) {
  std::string host = HostPath(path);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
  std::ofstream f(host, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestMachine::ReadFile(const std::string& path) const {
  std::ifstream f(HostPath(path), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TestMachine::Exists(const std::string& path) const {
  struct stat st;
  return stat(HostPath(path).c_str(), &st) == 0;
}

void TestMachine::MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(HostPath(path), ec);
}

void TestMachine::RebuildEnvironment() {
  std::vector<std::string> entries;
  for (auto& e : env_) entries.push_back(e.first + "=" + e.second);
  pc_->dos.SetEnvironment(entries);
}

void TestMachine::SetEnv(const std::string& name, const std::string& value) {
  // Names compare exactly, so "mv" and "MV" are two entries. A changed value stays in its place in
  // the order.
  for (auto& e : env_) {
    if (e.first == name) {
      e.second = value;
      RebuildEnvironment();
      return;
    }
  }
  env_.emplace_back(name, value);
  RebuildEnvironment();
}

void TestMachine::UnsetEnv(const std::string& name) {
  for (auto it = env_.begin(); it != env_.end(); ++it) {
    if (it->first == name) {
      env_.erase(it);
      break;
    }
  }
  RebuildEnvironment();
}

void TestMachine::SetKeys(const std::string& keys) {
  keys_->keys = keys;
  // Starts over at the first new key; keys left unread from an earlier call are dropped.
  keys_->pos = 0;
}

RunResult TestMachine::Run(ProgramMain main_routine, const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  if (a.empty()) a.emplace_back("PROGRAM");
  std::string path = a[0];
  // A bare "wordscan" becomes C:\WORDSCAN.EXE and "menu.com" becomes C:\MENU.COM; a name with a
  // backslash or colon is kept as given.
  if (path.find_first_of("\\:") == std::string::npos) {
    path = dos::UpperAscii(path);
    if (path.find('.') == std::string::npos) path += ".EXE";
    path = "C:\\" + path;
  }
  pc_->program_path = path;
  // The sinks outlive a run, so they are emptied here to keep earlier output out of this result.
  out_->text.clear();
  err_->text.clear();
  RunResult r;
  r.code = RunProgram(*pc_, main_routine, a);
  r.out = out_->text;
  r.err = err_->text;
  return r;
}

// Lays the blocks end to end, one header paragraph before the data of each. With first_mcb 1000h
// and sizes 10h and 20h, the headers fall at 1000h and 1011h, and the result is 1001h and 1012h.
// An empty list writes no header but still marks the arena present.
std::vector<dos::u16> TestMachine::BuildArena(dos::u16 first_mcb,
                                              const std::vector<ArenaBlock>& blocks) {
  dos::Memory& m = pc_->dos.Mem();
  std::vector<dos::u16> segments;
  dos::u16 at = first_mcb;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    m.SetByte(at, 0, i + 1 == blocks.size() ? 'Z' : 'M');
    m.SetWord(at, 1, blocks[i].owner);
    m.SetWord(at, 3, blocks[i].paragraphs);
    segments.push_back(static_cast<dos::u16>(at + 1));
    at = static_cast<dos::u16>(at + blocks[i].paragraphs + 1);
  }
  pc_->dos.SetHasArena(true);
  return segments;
}

}  // namespace pctest
