// USERROLL's save of a directory file, in one run beside the host doing
// the same reads and writes:
//
// BM_UserrollSave/N: the save itself (SaveDirectory) of a directory file
// of N nickname records behind an empty user table: the file is open for
// reading and writing (deny none) and both work files are open as USERROLL
// makes them (compatibility mode). Every record is read from the directory
// file and written to the $$$ file, the $$$ file is flushed, the directory
// file cut, every record read back from the $$$ file and written to the
// directory file, which is flushed: 4N transfers of 128 bytes, each its own
// DOS call.
//
// BM_HostSave/N: the same transfers and flushes through read, write,
// fsync and ftruncate of the host.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "directory_record.h"
#include "editor_core.h"
#include "pc.h"

namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  std::string templ = "/tmp/userroll-bench-XXXXXX";
  return fs::path(mkdtemp(templ.data()));
}

// A directory file of n nickname records.
void MakeBook(const fs::path& path, int n) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(n) * mhs::kRecordSize);
  for (int i = 0; i < n; ++i) {
    mhs::DirectoryRecord r =
        mhs::DirectoryRecord::Nickname("N" + std::to_string(i), "comment", "USER" + std::to_string(i));
    bytes.insert(bytes.end(), r.data(), r.data() + mhs::kRecordSize);
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    close(fd);
  }
}

void BM_UserrollSave(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = TempDir();
  Pc pc;
  dos::Drive c;
  c.kind = dos::Drive::kLocal;
  c.host_root = dir.string();
  pc.dos.SetDrive(2, c);
  pc.dos.SelectDrive(2);
  for (auto _ : state) {
    state.PauseTiming();
    MakeBook(dir / "NETDIR.TAB", n);
    editors::EditorRun run(pc, mhs::kUserEditor, "USERROLL");
    run.book_path = "C:\\NETDIR.TAB";
    run.work_path = "C:\\USERROLL.$$$";
    run.tmp_path = "C:\\USERROLL.TMP";
    bool opened =
        pc.dos.Open(run.book_path.c_str(), dos::kOpenReadWrite | dos::kShareDenyNone, &run.book) ==
            0 &&
        pc.dos.CreateNew(run.work_path.c_str(), 0, &run.work) == 0 &&
        pc.dos.CreateNew(run.tmp_path.c_str(), 0, &run.tmp) == 0;
    run.book_open = run.work_open = run.tmp_open = opened;
    if (!opened) {
      state.SkipWithError("the files did not open");
      break;
    }
    state.ResumeTiming();
    try {
      editors::SaveDirectory(run, 0, [](int) { return mhs::DirectoryRecord(); }, nullptr);
    } catch (...) {
      state.SkipWithError("the save failed");
      break;
    }
    state.PauseTiming();
    pc.dos.Close(run.book);
    pc.dos.Close(run.work);
    pc.dos.Close(run.tmp);
    if (fs::file_size(dir / "NETDIR.TAB") != static_cast<std::uintmax_t>(n) * mhs::kRecordSize) {
      state.SkipWithError("the directory file did not come back whole");
      break;
    }
    pc.dos.Delete(run.work_path.c_str());
    pc.dos.Delete(run.tmp_path.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  fs::remove_all(dir);
}
BENCHMARK(BM_UserrollSave)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HostSave(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = TempDir();
  const std::string book_path = (dir / "NETDIR.TAB").string();
  const std::string work_path = (dir / "USERROLL.$$$").string();
  for (auto _ : state) {
    state.PauseTiming();
    MakeBook(book_path, n);
    int book = open(book_path.c_str(), O_RDWR | O_CLOEXEC);
    int work = open(work_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (book < 0 || work < 0) {
      state.SkipWithError("the files did not open");
      break;
    }
    state.ResumeTiming();
    unsigned char record[mhs::kRecordSize];
    bool ok = true;
    while (ok && read(book, record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
      ok = write(work, record, sizeof record) == static_cast<ssize_t>(sizeof record);
    }
    ok = ok && fsync(work) == 0 && lseek(work, 0, SEEK_SET) == 0 &&
         lseek(book, 0, SEEK_SET) == 0 && ftruncate(book, 0) == 0;
    while (ok && read(work, record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
      ok = write(book, record, sizeof record) == static_cast<ssize_t>(sizeof record);
    }
    ok = ok && fsync(book) == 0;
    state.PauseTiming();
    close(book);
    close(work);
    unlink(work_path.c_str());
    if (!ok) {
      state.SkipWithError("a host call failed");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  fs::remove_all(dir);
}
BENCHMARK(BM_HostSave)->Arg(40000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
