// site_bench: the site-wide programs on a simulated network of a small site
// and of one ten times its size, side by side in one run.
//
//   site_bench [USERS [FACTOR [FILES]]]   default 500 users, a factor of 10 and 14999 files
//
// For each size it writes a network description, loads it with netsim (timed),
// then runs at station WS1, as a supervisor: SHORTMAP, NAMEBIND (map, /D,
// list), MBXPREP and ROSTMAKE in bindery mode. BOXTRIM's pass 1 runs on sites
// of half those sizes (its user table holds 2500), every user's mailbox with
// a MAIL.DAT and three referenced message files, and once more on a site of
// three users whose one mailbox holds FILES referenced files or a FACTOR-th of them. Prints
// each time, the growth from the small to the large site, and SHORTMAP's time
// against NAMEBIND's list at the large site. Every program must end with 0.
// The environment variable SITE_BENCH_BIN names a directory holding another
// build of the programs to time instead (an older one, say).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailbox_index.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

struct Timed {
  double seconds = 0;
  bool ok = false;
};

// A program of this build, or of the build that SITE_BENCH_BIN names.
std::string Program(const char* built) {
  const char* other = std::getenv("SITE_BENCH_BIN");
  if (!other || !*other) return built;
  return (fs::path(other) / fs::path(built).filename()).string();
}

Timed Time(const std::string& built, const std::vector<std::string>& args,
           const std::vector<std::string>& env, const fs::path& dir) {
  const std::string exe = Program(built.c_str());
  auto start = std::chrono::steady_clock::now();
  e2e::Result r = e2e::RunProcess(exe, args, env, dir, std::string());
  Timed t;
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.ok = r.code == 0;
  if (!t.ok) {
    std::fprintf(stderr, "%s ended with %d\n%s%s", exe.c_str(), r.code, r.out.c_str(),
                 r.err.substr(0, 2000).c_str());
  }
  return t;
}

std::string Login(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "U%05d", i);
  return name;
}

unsigned long UserId(int i) { return 0x10000ul + unsigned(i); }

std::string MessageName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "M%07d", i);
  return name;
}

// A MAIL.DAT that references the messages, and the message files, dated
// well before today.
void WriteMailbox(const fs::path& box, int messages) {
  fs::create_directories(box);
  std::ofstream index(box / "MAIL.DAT", std::ios::binary);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  for (int i = 0; i < messages; ++i) {
    mailbox_cleanup::MailboxIndexRecord r;
    r.set_month(3);
    r.set_day(14);
    r.set_message_name(MessageName(i));
    index.write(r.bytes.data(), r.bytes.size());
    fs::path file = box / MessageName(i);
    std::ofstream(file) << "message\r\n";
    fs::last_write_time(file, old);
  }
}

// A site of `users` user objects in all (SUPERVISOR, GUEST and ADMIN among
// them) with an MHS tree of the gateway kind; with mhs_users every user but
// those three is the trustee of an MHS user directory of its own.
struct Site {
  fs::path dir;
  std::string store;
  Timed load;

  std::vector<std::string> Env(bool mv) const {
    std::vector<std::string> env{"NETSIM=" + store, "NETSIM_STATION=WS1"};
    if (mv) env.push_back("MV=F:\\");
    return env;
  }
};

Site MakeSite(const fs::path& root, const std::string& name, int users, bool mhs_users) {
  Site site;
  site.dir = root / name;
  site.store = (site.dir / "lan.db").string();
  fs::create_directories(site.dir / "sys");
  std::string text =
      "server FS1\n  volume SYS sys\n  user ADMIN id 1000\n  equals ADMIN SUPERVISOR\n";
  for (int i = 1; i <= users - 3; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "  user %s id %lX identification \"Site User %d\"\n",
                  Login(i).c_str(), UserId(i), i);
    text += line;
    if (mhs_users) {
      std::snprintf(line, sizeof line, "  trustee SYS:MHS/MAIL/USERS/M%05d %s DF\n", i,
                    Login(i).c_str());
      text += line;
    }
  }
  text += "station WS1\n  login FS1 ADMIN\n  drive F: FS1/SYS:\n";
  std::ofstream(site.dir / "lan.net") << text;
  std::string host(128, '\0');
  host[117] = 'G';
  e2e::Spit(site.dir / "sys/MHS/MAIL/PUBLIC/NETDIR.TAB", host);
  site.load = Time(NETSIM_EXE, {"--store", site.store, "load", "lan.net"}, {}, site.dir);
  return site;
}

struct Row {
  std::string what;
  Timed small, large;
};

bool Print(const std::vector<Row>& rows, const std::string& small_label,
           const std::string& large_label) {
  bool ok = true;
  std::printf("%-34s %12s %12s %8s\n", "", small_label.c_str(), large_label.c_str(), "growth");
  for (const Row& row : rows) {
    ok = ok && row.small.ok && row.large.ok;
    std::printf("%-34s %10.2f s %10.2f s %7.1fx%s\n", row.what.c_str(), row.small.seconds,
                row.large.seconds, row.large.seconds / row.small.seconds,
                row.small.ok && row.large.ok ? "" : "  (failed)");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int small = argc > 1 ? std::atoi(argv[1]) : 500;
  int factor = argc > 2 ? std::atoi(argv[2]) : 10;
  // 14999 files: the most a mailbox may hold.
  int many = argc > 3 ? std::atoi(argv[3]) : 14999;
  if (small < 8 || factor < 2 || many < factor || many > 14999) {
    std::fprintf(stderr,
                 "usage: site_bench [USERS (8 or more) [FACTOR (2 or more) [FILES (up to "
                 "14999)]]]\n");
    return 2;
  }
  int large = small * factor;
  char templ[] = "/tmp/site-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  fs::path root = templ;

  std::vector<Row> rows(8);
  const char* names[] = {"netsim load",   "SHORTMAP", "NAMEBIND map",       "NAMEBIND /D",
                         "NAMEBIND list", "MBXPREP",  "ROSTMAKE (bindery)", "BOXTRIM pass 1"};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].what = names[i];
  double shortmap_large = 0, list_large = 0;
  for (int users : {small, large}) {
    bool is_small = users == small;
    std::fprintf(stderr, "site of %d users...\n", users);
    Site site = MakeSite(root, "site" + std::to_string(users), users, true);
    std::vector<Timed> t;
    t.push_back(site.load);
    t.push_back(Time(SHORTMAP_EXE, {}, site.Env(true), site.dir));
    t.push_back(Time(NAMEBIND_EXE, {"ADMIN", "ADMIN2"}, site.Env(true), site.dir));
    t.push_back(Time(NAMEBIND_EXE, {"ADMIN", "/D"}, site.Env(true), site.dir));
    t.push_back(Time(NAMEBIND_EXE, {}, site.Env(true), site.dir));
    t.push_back(Time(MBXPREP_EXE, {}, site.Env(false), site.dir));
    t.push_back(Time(ROSTMAKE_EXE, {}, site.Env(false), site.dir));

    // BOXTRIM on a site of half the size, every user with a small mailbox.
    int box_users = users / 2;
    Site boxes = MakeSite(root, "boxes" + std::to_string(box_users), box_users, false);
    for (int i = 1; i <= box_users - 3; ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%lX", UserId(i));
      WriteMailbox(boxes.dir / "sys/MAIL" / hex, 3);
    }
    t.push_back(Time(BOXTRIM_EXE, {}, boxes.Env(true), boxes.dir));
    for (std::size_t i = 0; i < rows.size(); ++i) (is_small ? rows[i].small : rows[i].large) = t[i];
    if (!is_small) shortmap_large = t[1].seconds, list_large = t[4].seconds;
  }
  std::printf("Users per site: %d and %d (BOXTRIM: %d and %d)\n\n", small, large, small / 2,
              large / 2);
  bool ok = Print(rows, std::to_string(small), std::to_string(large));

  // One mailbox of many referenced files: the per-file cost of pass 1.
  std::vector<Row> files(1);
  files[0].what = "BOXTRIM pass 1, one mailbox";
  int few = many / factor;
  for (int count : {few, many}) {
    std::fprintf(stderr, "mailbox of %d files...\n", count);
    Site site = MakeSite(root, "mailbox" + std::to_string(count), 3, false);
    WriteMailbox(site.dir / "sys/MAIL/1000", count);
    (count == few ? files[0].small : files[0].large) =
        Time(BOXTRIM_EXE, {}, site.Env(true), site.dir);
  }
  std::printf("\n");
  ok = Print(files, std::to_string(few) + " files", std::to_string(many) + " files") && ok;
  std::printf("\nSHORTMAP against NAMEBIND's list at %d users: %.1fx\n\n", large,
              shortmap_large / list_large);
  fs::remove_all(root);
  return ok ? 0 : 1;
}
