// The mailbox clean-up's benchmarks.
//
// BM_CleanFullMailbox: one full mailbox whose files are all referenced:
// 14999 message files and a MAIL.DAT of 15000 valid records, so that
// every run finds the same files.
//
// BM_DeleteUnreferenced/N: one mailbox of N old files that nothing
// references, cleaned in this process: the listing, the search of each
// candidate and its deletion.
//
// BM_Pass1VsFind/N: the program itself, pass 1 on a simulated network,
// over one user's mail directory of N old unreferenced files; then, in
// the same iteration, `find -type f -delete` over the same N files made
// anew. The time is BOXTRIM's; the counters give find's time and the
// ratio of the two. The environment variable BOXTRIM_EXE names another
// build of the program to time instead (an older one, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boxtrim.h"
#include "mailbox_index.h"
#include "netware/lan.h"
#include "netware/setup.h"
#include "pc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mailbox_cleanup::MailboxIndexRecord;

fs::path TempDir(const char* prefix) {
  std::string templ = std::string("/tmp/") + prefix + "XXXXXX";
  return fs::path(mkdtemp(templ.data()));
}

// n empty files F0000000... dated a year back, so that none is today's.
void MakeOldFiles(const fs::path& dir, int n) {
  fs::create_directories(dir);
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 365 * 24 * 3600;
  times[1] = times[0];
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d", i);
    int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    futimens(fd, times);
    close(fd);
  }
}

std::size_t CountFiles(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// How long a program took: wall time, and the processor time (user and
// system) that it used itself, which a loaded machine changes less.
struct Took {
  double wall = -1;  // negative when it did not end with 0
  double cpu = 0;
};

// Runs a program with the environment (the benchmark's own when empty),
// its output into the file.
Took TimeProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& out) {
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  struct rusage usage {};
  bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                         env.empty() ? environ : envp.data()) == 0 &&
            wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
  Took took;
  took.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  took.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) took.wall = -1;
  return took;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_CleanFullMailbox(benchmark::State& state) {
  fs::path root = TempDir("boxtrim-bench-");
  {
    std::ofstream index(root / "MAIL.DAT", std::ios::binary);
    for (int i = 0; i < 15000; ++i) {
      char name[9];
      std::snprintf(name, sizeof name, "M%07d", i);
      if (i < 14999) std::ofstream(root / name) << "message\r\n";
      MailboxIndexRecord r;
      r.set_month(3);
      r.set_day(14);
      // Reverse order: the last candidate listed is the first one referenced.
      std::snprintf(name, sizeof name, "M%07d", 14999 - i);
      r.set_message_name(name);
      index.write(r.bytes.data(), r.bytes.size());
    }
  }
  Pc pc;
  dos::Drive m;
  m.kind = dos::Drive::kLocal;
  m.host_root = root.string();
  pc.dos.SetDrive(12, m);
  auto run = std::make_unique<mailbox_cleanup::BoxtrimRun>(pc);
  run->today = dos::PackDate(1990, 1, 1);
  for (auto _ : state) {
    auto result = mailbox_cleanup::CleanMailbox(*run, "M:\\");
    if (result != mailbox_cleanup::MailboxResult::kCleaned || run->deleted != 0) {
      state.SkipWithError("the mailbox did not come through unchanged");
      break;
    }
    benchmark::DoNotOptimize(run->candidates.count());
  }
  state.SetLabel("14999 candidates, 15000 records");
  fs::remove_all(root);
}
BENCHMARK(BM_CleanFullMailbox)->Unit(benchmark::kMillisecond);

void BM_DeleteUnreferenced(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path root = TempDir("boxtrim-bench-");
  Pc pc;
  dos::Drive m;
  m.kind = dos::Drive::kLocal;
  m.host_root = root.string();
  pc.dos.SetDrive(12, m);
  auto run = std::make_unique<mailbox_cleanup::BoxtrimRun>(pc);
  run->today = pc.dos.Today();
  for (auto _ : state) {
    state.PauseTiming();
    MakeOldFiles(root, n);
    state.ResumeTiming();
    auto result = mailbox_cleanup::CleanMailbox(*run, "M:\\");
    if (result != mailbox_cleanup::MailboxResult::kCleaned || run->deleted != n) {
      state.SkipWithError("not every unreferenced file was deleted");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  fs::remove_all(root);
}
BENCHMARK(BM_DeleteUnreferenced)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(14999)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Pass1VsFind(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path root = TempDir("boxtrim-bench-");
  std::string store = (root / "lan.db").string();
  std::string error;
  {
    auto lan = netware::Lan::Open(store, true, &error);
    std::string text = "server FS1\n  volume SYS " + root.string() +
                       "/sys\n  user ADMIN id 300\n  equals ADMIN SUPERVISOR\n"
                       "  user CLERK1 id 1A2F0\n"
                       "station WS1\n  login FS1 ADMIN\n  drive F: FS1/SYS:\n  preferred FS1\n";
    if (!lan || !netware::LoadDescription(*lan, text, "lan", root.string(), &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  // An MHS directory without users: passes 2 and 3 add nothing.
  fs::create_directories(root / "sys/MHS/MAIL/PUBLIC");
  std::ofstream(root / "sys/MHS/MAIL/PUBLIC/NETDIR.TAB") << std::string(128, '\0');
  const fs::path box = root / "sys/MAIL/1A2F0";
  const fs::path out = root / "out";
  const std::vector<std::string> env = {"NETSIM=" + store, "NETSIM_STATION=WS1", "MV=F:\\"};
  const std::string deleted = "Processing User CLERK1              " + std::to_string(n) +
                              " files deleted.\n";
  const char* other = std::getenv("BOXTRIM_EXE");
  const std::string exe = other && *other ? other : BOXTRIM_EXE;
  Took boxtrim_total, find_total;
  boxtrim_total.wall = find_total.wall = 0;
  for (auto _ : state) {
    MakeOldFiles(box, n);
    Took boxtrim = TimeProcess({exe}, env, out);
    if (boxtrim.wall < 0 || Slurp(out).find(deleted) == std::string::npos ||
        CountFiles(box) != 0) {
      state.SkipWithError("BOXTRIM did not delete every file");
      break;
    }
    MakeOldFiles(box, n);
    Took find = TimeProcess({"find", box.string(), "-type", "f", "-delete"}, {}, out);
    if (find.wall < 0 || CountFiles(box) != 0) {
      state.SkipWithError("find did not delete every file");
      break;
    }
    state.SetIterationTime(boxtrim.wall);
    boxtrim_total.wall += boxtrim.wall, boxtrim_total.cpu += boxtrim.cpu;
    find_total.wall += find.wall, find_total.cpu += find.cpu;
  }
  if (state.iterations() > 0 && find_total.wall > 0 && find_total.cpu > 0) {
    double runs = static_cast<double>(state.iterations());
    state.counters["find_ms"] = 1000 * find_total.wall / runs;
    state.counters["ratio"] = boxtrim_total.wall / find_total.wall;
    state.counters["cpu_ms"] = 1000 * boxtrim_total.cpu / runs;
    state.counters["find_cpu_ms"] = 1000 * find_total.cpu / runs;
    state.counters["cpu_ratio"] = boxtrim_total.cpu / find_total.cpu;
  }
  fs::remove_all(root);
}
BENCHMARK(BM_Pass1VsFind)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(14999)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
