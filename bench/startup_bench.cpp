// startup_bench: the time of every program's shortest run, beside that of
// `netsim show`, side by side in one run.
//
//   startup_bench [RUNS]    default 100 runs of each
//
// The runs take turns (one of each program, then the next round), so that
// a busy machine slows them all alike. Each program runs as a login script
// or an administrator would start it on a small site: MAILPEEK with no mail
// waiting, the full-screen programs refusing to run without a terminal, the
// batch utilities on their quickest paths. Prints the median and the 90th
// percentile of each, and the 90th percentile as a multiple of netsim's;
// the goal is at most 2. Two runs at a station, which go through the
// network's store first, are timed beside them beyond the goal. Ends with 1 when a program does not end as it
// should (its exit code), else 0, whatever the times.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  std::string label;
  std::string exe;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string input;  // standard input (a file, never a terminal)
  int code = 0;       // the exit code it must end with
  bool goal = true;   // one of the shortest runs that the goal is about
  std::vector<double> ms;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// One run: the milliseconds from its start to its end; -1 when it did not
// end with the code it should.
double TimeOnce(const Program& p, const fs::path& dir, const fs::path& input) {
  FILE* in = std::fopen(input.c_str(), "rb");
  FILE* null = std::fopen("/dev/null", "wb");
  if (!in || !null) std::abort();
  double start = Now();
  pid_t pid = e2e::detail::Spawn(p.exe, p.args, p.env, dir, fileno(in), fileno(null),
                                 fileno(null));
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  double ms = Now() - start;
  std::fclose(in);
  std::fclose(null);
  if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != p.code) {
    std::fprintf(stderr, "%s ended with status %d\n", p.label.c_str(), status);
    return -1;
  }
  return ms;
}

std::string DosPath(const fs::path& host) {
  std::string dos = "C:" + host.string();
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 100;
  if (runs < 1) {
    std::fprintf(stderr, "usage: startup_bench [RUNS]\n");
    return 2;
  }
  // A short directory name: DOS paths to it stay valid 8.3 names.
  const fs::path dir = e2e::MakeTempDir("/tmp/sbXXXXXX");
  const std::string store = (dir / "lan.db").string();
  e2e::Spit(dir / "lan.txt",
            "server FS1\n  volume SYS " + (dir / "sys").string() +
                "\n  user ADMIN id 1100\n  equals ADMIN SUPERVISOR\n  user CLERK1 id 1200\n"
                "station WS2\n  login FS1\n  drive F: FS1/SYS:\n");
  std::string host_record(128, '\0');
  host_record[117] = 'G';
  e2e::Spit(dir / "sys/MHS/MAIL/PUBLIC/NETDIR.TAB", host_record);
  fs::create_directories(dir / "sys/MHS/MAIL/USERS/CLERK1/POSTMAST");
  e2e::Spit(dir / "empty", "");
  e2e::Result load = e2e::RunProcess(NETSIM_EXE, {"load", (dir / "lan.txt").string()},
                                     {"NETSIM=" + store}, dir);
  if (load.code != 0) {
    std::fprintf(stderr, "netsim load failed:\n%s%s", load.out.c_str(), load.err.c_str());
    fs::remove_all(dir);
    return 1;
  }

  const std::string mv = "MV=" + DosPath(dir / "sys");
  const std::vector<std::string> local{mv, "USR=CLERK1", "RESIDENT_DIR=" + (dir / "run").string()};
  const std::vector<std::string> logged_out{"NETSIM=" + store, "NETSIM_STATION=WS2", "MV=F:\\"};
  std::vector<Program> programs = {
      {"netsim show", NETSIM_EXE, {"show"}, {"NETSIM=" + store}, "", 0, true, {}},
      {"MAILPEEK, no mail", MAILPEEK_EXE, {}, local, "", 0, true, {}},
      {"USERROLL, no terminal", USERROLL_EXE, {}, local, "", 255, true, {}},
      {"ALIASED, no terminal", ALIASED_EXE, {}, local, "", 255, true, {}},
      {"TOOLMENU, no terminal", TOOLMENU_EXE, {}, local, "", 255, true, {}},
      {"NAMEBIND, no MV", NAMEBIND_EXE, {}, {}, "", 255, true, {}},
      {"SHORTMAP, no shell", SHORTMAP_EXE, {}, local, "", 255, true, {}},
      {"BOXTRIM, no users", BOXTRIM_EXE, {}, local, "", 0, true, {}},
      {"WORDSCAN, usage", WORDSCAN_EXE, {}, local, "", 1, true, {}},
      {"LOCALPO, no host name", LOCALPO_EXE, {}, local, "\n", 255, true, {}},
      {"MBXPREP, no shell", MBXPREP_EXE, {}, local, "", 255, true, {}},
      {"ROSTMAKE, no shell", ROSTMAKE_EXE, {}, local, "", 0, true, {}},
      {"lexbase, usage", LEXBASE_EXE, {}, local, "", 2, true, {}},
      // At a station the same refusals go through the store first.
      {"NAMEBIND, station", NAMEBIND_EXE, {}, logged_out, "", 255, false, {}},
      {"MBXPREP, station", MBXPREP_EXE, {}, logged_out, "", 255, false, {}},
  };
  bool ok = true;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    e2e::Spit(dir / ("in" + std::to_string(i)), programs[i].input);
  }
  for (int round = 0; round < runs && ok; ++round) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      // Each round starts with another program.
      std::size_t i = (k + static_cast<std::size_t>(round)) % programs.size();
      double ms = TimeOnce(programs[i], dir, dir / ("in" + std::to_string(i)));
      if (ms < 0) {
        ok = false;
        break;
      }
      programs[i].ms.push_back(ms);
    }
  }
  fs::remove_all(dir);
  if (!ok) return 1;

  const double base = Percentile(programs[0].ms, 0.9);
  std::printf("%d runs of each, taking turns\n", runs);
  std::printf("%-24s %9s %9s %12s\n", "program", "p50 ms", "p90 ms", "p90/netsim");
  int over = 0;
  for (const Program& p : programs) {
    double p90 = Percentile(p.ms, 0.9);
    bool within = p90 <= 2 * base;
    if (!within && p.goal) ++over;
    if (&p != &programs[0] && !p.goal && (&p)[-1].goal) std::printf("beyond the goal:\n");
    std::printf("%-24s %9.2f %9.2f %11.2fx%s\n", p.label.c_str(), Percentile(p.ms, 0.5), p90,
                p90 / base, within ? "" : "  over 2x");
  }
  std::printf(over == 0 ? "every program within 2x netsim show at p90\n"
                        : "%d programs over 2x netsim show at p90\n",
              over);
  return 0;
}
