/*
 * Keeps network semaphores as rows in the store, so that separate host processes can share them. A
 * semaphores row holds the name and value; semaphore_opens rows count the opens by station and DOS
 * process and remember the host process. Examining, waiting, signalling and closing need an
 * earlier open by the station on that handle. Closing, a program's end and the clean-up after
 * ended host processes remove opens and then drop the semaphores left without any. That clean-up
 * rests on the process checks at the end, which use both id and start time.
 */
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/lan_internal.h"
#include "netware/store.h"

namespace netware {

using namespace internal;

namespace internal {

// A semaphore lives as long as some open refers to it, so code that deletes opens calls this in
// the same transaction. The value goes with it: the next open of that name starts from its own
// initial value.
void ReleaseOrphanSemaphores(Store& s) {
  s.Sql(
       "DELETE FROM semaphores WHERE NOT EXISTS (SELECT 1 FROM semaphore_opens o "
       "WHERE o.server = semaphores.server AND o.handle = semaphores.handle)")
      .Run();
}

}  // namespace internal

namespace {

// The process is not asked for, so any process of the station may use a handle that another of
// them opened.
bool SemaphoreOpenedBy(Store& s, const std::string& server, const std::string& station,
                       u32 handle) {
  Query q = s.Sql(
      "SELECT 1 FROM semaphore_opens WHERE server = ? AND handle = ? AND station = ? LIMIT 1");
  q.Bind(server).Bind(handle).Bind(station);
  return q.Step();
}

int SemaphoreOpens(Store& s, const std::string& server, u32 handle) {
  Query q =
      s.Sql("SELECT coalesce(sum(opens), 0) FROM semaphore_opens WHERE server = ? AND handle = ?");
  q.Bind(server).Bind(handle);
  return q.Step() ? int(q.Int(0)) : 0;
}

}  // namespace

std::vector<SemaphoreInfo> Lan::Semaphores() {
  std::vector<SemaphoreInfo> semaphores;
  store_->Transact(false, [&] {
    semaphores.clear();
    Query q =
        store_->Sql("SELECT server, handle, name, value FROM semaphores ORDER BY server, handle");
    while (q.Step()) {
      SemaphoreInfo info;
      info.server = q.Text(0);
      info.handle = u32(q.Int(1));
      info.name = q.Blob(2);
      info.value = int(q.Int(3));
      semaphores.push_back(info);
    }
    for (SemaphoreInfo& info : semaphores) {
      Query o = store_->Sql(
          "SELECT station, process, opens FROM semaphore_opens WHERE server = ? AND handle = ? "
          "ORDER BY station, process");
      o.Bind(info.server).Bind(info.handle);
      while (o.Step()) {
        char owner[64];
        // Process 1A2Bh of station WS1 is listed as WS1:1A2B.
        std::snprintf(owner, sizeof owner, ":%04X", unsigned(o.Int(1)));
        info.owners.push_back(o.Text(0) + owner);
        info.opens += int(o.Int(2));
      }
    }
  });
  return semaphores;
}

// --- Semaphores.

u8 Lan::OpenSemaphore(const std::string& server, const std::string& station, int process,
                      const HostProcess& host, const std::vector<std::uint8_t>& name, int initial,
                      u32* handle, int* open_count) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (name.empty() || name.size() > 127) return kTimeout;
    if (initial < 0 || initial > 127) return kFailure;
    u32 h = 0;
    {
      Query q = s.Sql("SELECT handle FROM semaphores WHERE server = ? AND name = ?");
      q.Bind(server).BindBlob(name);
      if (q.Step()) h = u32(q.Int(0));
    }
    if (h == 0) {
      // Handles and the limit count for each server by itself. With handles 1, 2 and 5 the next is
      // 6; once 5 is dropped it is 3, so a number can come back for another semaphore. They start
      // at 1, which leaves 0 to mean not found.
      Query count =
          s.Sql("SELECT count(*), coalesce(max(handle), 0) + 1 FROM semaphores WHERE server = ?");
      count.Bind(server);
      if (!count.Step()) return kFailure;
      if (count.Int(0) >= kMaxSemaphores) return kServerOutOfMemory;
      h = u32(count.Int(1));
      s.Sql("INSERT INTO semaphores(server, handle, name, value) VALUES(?, ?, ?, ?)")
          .Bind(server)
          .Bind(h)
          .BindBlob(name)
          .Bind(initial)
          .Run();
    }
    // A repeated open by the same process raises its count and takes over the latest host process.
    // When the semaphore existed before, initial is checked but the value stays as it is.
    s.Sql(
         "INSERT INTO semaphore_opens(server, handle, station, process, opens, host_pid, "
         "host_started) VALUES(?, ?, ?, ?, 1, ?, ?) "
         "ON CONFLICT(server, handle, station, process) "
         "DO UPDATE SET opens = opens + 1, host_pid = excluded.host_pid, "
         "host_started = excluded.host_started")
        .Bind(server)
        .Bind(h)
        .Bind(station)
        .Bind(process)
        .Bind(host.pid)
        .Bind(host.started)
        .Run();
    *handle = h;
    *open_count = SemaphoreOpens(s, server, h);
    return kOk;
  });
}

u8 Lan::ExamineSemaphore(const std::string& server, const std::string& station, u32 handle,
                         int* value, int* open_count) {
  return RunOp(*store_, false, [&]() -> u8 {
    Store& s = *store_;
    if (!SemaphoreOpenedBy(s, server, station, handle)) return kFailure;
    Query q = s.Sql("SELECT value FROM semaphores WHERE server = ? AND handle = ?");
    q.Bind(server).Bind(handle);
    if (!q.Step()) return kFailure;
    *value = int(q.Int(0));
    *open_count = SemaphoreOpens(s, server, handle);
    return kOk;
  });
}

u8 Lan::TryWaitSemaphore(const std::string& server, const std::string& station, u32 handle) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (!SemaphoreOpenedBy(s, server, station, handle)) return kFailure;
    Query q = s.Sql("SELECT value FROM semaphores WHERE server = ? AND handle = ?");
    q.Bind(server).Bind(handle);
    if (!q.Step()) return kFailure;
    // Nothing waits here: a caller that wants to wait has to try again. RunOp gives the same FEh
    // for a busy store, so the code alone does not tell the two apart.
    if (q.Int(0) <= 0) return kTimeout;
    s.Sql("UPDATE semaphores SET value = value - 1 WHERE server = ? AND handle = ?")
        .Bind(server)
        .Bind(handle)
        .Run();
    return kOk;
  });
}

u8 Lan::SignalSemaphore(const std::string& server, const std::string& station, u32 handle) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    if (!SemaphoreOpenedBy(s, server, station, handle)) return kFailure;
    Query q = s.Sql("SELECT value FROM semaphores WHERE server = ? AND handle = ?");
    q.Bind(server).Bind(handle);
    if (!q.Step()) return kFailure;
    // Together with the range check on opening and the test for 0 on waiting, this keeps the value
    // within 0 to 127.
    if (q.Int(0) >= 127) return 0x01;  // overflow
    s.Sql("UPDATE semaphores SET value = value + 1 WHERE server = ? AND handle = ?")
        .Bind(server)
        .Bind(handle)
        .Run();
    return kOk;
  });
}

u8 Lan::CloseSemaphore(const std::string& server, const std::string& station, int process,
                       u32 handle) {
  return RunOp(*store_, true, [&]() -> u8 {
    Store& s = *store_;
    // The open of the calling process, else one of its station.
    Query q = s.Sql(
        "SELECT process FROM semaphore_opens WHERE server = ? AND handle = ? AND station = ? "
        "ORDER BY process = ? DESC LIMIT 1");
    // The comparison in ORDER BY is 1 for the caller's own row and 0 for others, so descending
    // order puts its own first.
    q.Bind(server).Bind(handle).Bind(station).Bind(process);
    if (!q.Step()) return kFailure;
    int owner = int(q.Int(0));
    s.Sql(
         "UPDATE semaphore_opens SET opens = opens - 1 WHERE server = ? AND handle = ? AND "
         "station = ? AND process = ?")
        .Bind(server)
        .Bind(handle)
        .Bind(station)
        .Bind(owner)
        .Run();
    // A count of 2 has fallen to 1 and its row stays; a count of 1 has fallen to 0 and its row
    // goes. This must precede the orphan check, which looks at rows and not at counts.
    s.Sql("DELETE FROM semaphore_opens WHERE opens <= 0").Run();
    ReleaseOrphanSemaphores(s);
    return kOk;
  });
}

void Lan::EndOfJob(const std::string& station, int process, const HostProcess& host) {
  // Most programs leave nothing: they need no write.
  const char* held_sql =
      "SELECT 1 FROM semaphore_opens WHERE station = ? AND process = ? AND host_pid IN (0, ?) "
      "LIMIT 1";
  bool held = false;
  store_->Transact(false, [&] {
    Query q = store_->Sql(held_sql);
    q.Bind(station).Bind(process).Bind(host.pid);
    held = q.Step();
  });
  if (!held) return;
  // The delete repeats the whole condition, since the look before it was a transaction of its own
  // and the rows may have changed in between.
  store_->Transact(true, [&] {
    store_
        ->Sql(
            "DELETE FROM semaphore_opens WHERE station = ? AND process = ? AND host_pid IN (0, ?)")
        .Bind(station)
        .Bind(process)
        .Bind(host.pid)
        .Run();
    ReleaseOrphanSemaphores(*store_);
  });
}

void Lan::ReleaseEndedProcesses(const std::string& station) {
  std::vector<HostProcess> ended;
  store_->Transact(false, [&] {
    ended.clear();
    Query q = store_->Sql(
        "SELECT host_pid, host_started FROM semaphore_opens WHERE station = ? AND "
        "host_pid <> 0 UNION SELECT host_pid, host_started FROM shell_changes WHERE "
        "station = ?");
    q.Bind(station).Bind(station);
    while (q.Step()) {
      HostProcess p{int(q.Int(0)), q.Int(1)};
      if (HostProcessEnded(p)) ended.push_back(p);
    }
  });
  if (ended.empty()) return;
  store_->Transact(true, [&] {
    for (const HostProcess& p : ended) {
      // Id and start time both have to match, so a newer process under the same id keeps its
      // opens.
      store_
          ->Sql(
              "DELETE FROM semaphore_opens WHERE station = ? AND host_pid = ? AND "
              "host_started = ?")
          .Bind(station)
          .Bind(p.pid)
          .Bind(p.started)
          .Run();
      RestoreShellChanges(*store_, station, p);
    }
    ReleaseOrphanSemaphores(*store_);
  });
}

namespace {

// The state letter and start time of a host process from /proc; false when
// there is no such process.
bool ReadProcessStat(int pid, char* state, std::int64_t* started) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char text[1024] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // The command name in parentheses may hold anything: the fields that
  // follow come after its last ')'. State is field 3, the start time 22.
  const char* at = std::strrchr(text, ')');
  if (!at) return false;
  std::istringstream fields(at + 1);
  std::string field;
  // Counting starts at 3 because the id and the command name are cut off. Of "42 (a) b) S 1" the
  // text after the last parenthesis is "S 1", so S is the state.
  for (int index = 3; fields >> field; ++index) {
    if (index == 3) *state = field.empty() ? '?' : field[0];
    if (index == 22) {
      *started = std::strtoll(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

}  // namespace

HostProcess RunningHostProcess(int pid) {
  HostProcess p;
  // Signal 0 sends nothing and just tests that the process exists; EPERM means that it does but
  // may not be signalled from here.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) return p;
  p.pid = pid;
  char state = 0;
  // The result can be ignored: when the start time cannot be read, started stays 0, and
  // HostProcessEnded then leaves it out of the comparison.
  ReadProcessStat(pid, &state, &p.started);
  return p;
}

bool HostProcessEnded(const HostProcess& process) {
  if (process.pid <= 0) return false;  // none known: nothing can be said
  if (kill(process.pid, 0) != 0 && errno != EPERM) return true;
  char state = 0;
  std::int64_t started = 0;
  // A process whose state cannot be read counts as running, so its opens are kept.
  if (!ReadProcessStat(process.pid, &state, &started)) return false;
  // A zombie still answers kill, hence the look at its state. With 5000 recorded, a start time of
  // 9000 now means that the id went to another process.
  return state == 'Z' || state == 'X' || (process.started != 0 && started != process.started);
}

}  // namespace netware
