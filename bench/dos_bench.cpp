// The DOS layer's file calls, each beside the host calls that do the same
// work, in one run:
//
// BM_OpenReadClose / BM_HostOpenReadClose: open a file for reading (deny
// none), read 10 bytes, close it; the same through open, read and close of
// the host.
//
// BM_Delete/N / BM_HostUnlink/N: delete N files of one directory by name;
// the same through unlink. The time is per file (items per second).
//
// BM_ReadRecords/L / BM_HostReadRecords: read a file of 10,000 records of
// 128 bytes one record at a time (an open for reading and writing, deny
// none), L = 0: nobody else has the file open; L = 1: another open holds a
// lock of one record, so every read is tested against it; the same
// through read of the host. The time is per record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "dos/dos.h"

namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  std::string templ = "/tmp/dos-bench-XXXXXX";
  return fs::path(mkdtemp(templ.data()));
}

std::unique_ptr<dos::Dos> LayerOn(const fs::path& dir) {
  auto d = std::make_unique<dos::Dos>();
  dos::Drive c;
  c.kind = dos::Drive::kLocal;
  c.host_root = dir.string();
  d->SetDrive(2, c);
  d->SelectDrive(2);
  return d;
}

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d", i);
  return name;
}

void MakeFiles(const fs::path& dir, int n) {
  for (int i = 0; i < n; ++i) {
    int fd = open((dir / FileName(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}

void BM_OpenReadClose(benchmark::State& state) {
  fs::path dir = TempDir();
  {
    int fd = open((dir / "MAIL.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, "0123456789", 10) != 10) state.SkipWithError("no file");
    close(fd);
  }
  auto d = LayerOn(dir);
  char buf[10];
  for (auto _ : state) {
    dos::u16 h = 0, got = 0;
    if (d->Open("C:\\MAIL.DAT", dos::kOpenRead | dos::kShareDenyNone, &h) != 0 ||
        d->Read(h, buf, sizeof buf, &got) != 0 || got != sizeof buf || d->Close(h) != 0) {
      state.SkipWithError("the layer's open, read or close failed");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenReadClose)->Unit(benchmark::kMicrosecond);

void BM_HostOpenReadClose(benchmark::State& state) {
  fs::path dir = TempDir();
  const std::string path = (dir / "MAIL.DAT").string();
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, "0123456789", 10) != 10) state.SkipWithError("no file");
    close(fd);
  }
  char buf[10];
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, buf, sizeof buf) != 10 || close(fd) != 0) {
      state.SkipWithError("the host's open, read or close failed");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_HostOpenReadClose)->Unit(benchmark::kMicrosecond);

void BM_Delete(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = TempDir();
  auto d = LayerOn(dir);
  for (auto _ : state) {
    state.PauseTiming();
    MakeFiles(dir, n);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      if (d->Delete(("C:\\" + FileName(i)).c_str()) != 0) {
        state.SkipWithError("the layer's delete failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  fs::remove_all(dir);
}
BENCHMARK(BM_Delete)->Arg(1000)->Arg(15000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HostUnlink(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = TempDir();
  for (auto _ : state) {
    state.PauseTiming();
    MakeFiles(dir, n);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) {
      if (unlink((dir / FileName(i)).c_str()) != 0) {
        state.SkipWithError("unlink failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  fs::remove_all(dir);
}
BENCHMARK(BM_HostUnlink)->Arg(1000)->Arg(15000)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kRecords = 10000;

void MakeRecords(const fs::path& path) {
  std::string bytes(128 * kRecords, 'r');
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    close(fd);
  }
}

void BM_ReadRecords(benchmark::State& state) {
  fs::path dir = TempDir();
  MakeRecords(dir / "NETDIR.TAB");
  auto d = LayerOn(dir), other = LayerOn(dir);
  dos::u16 h = 0, held = 0;
  if (d->Open("C:\\NETDIR.TAB", dos::kOpenReadWrite | dos::kShareDenyNone, &h) != 0 ||
      other->Open("C:\\NETDIR.TAB", dos::kOpenRead | dos::kShareDenyNone, &held) != 0 ||
      (state.range(0) && other->Lock(held, 128 * (kRecords + 1), 128) != 0)) {
    state.SkipWithError("the layer's open failed");
  }
  char record[128];
  for (auto _ : state) {
    d->Seek(h, 0, dos::kSeekSet, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      dos::u16 got = 0;
      if (d->Read(h, record, sizeof record, &got) != 0 || got != sizeof record) {
        state.SkipWithError("the layer's read failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  d->Close(h);
  other->Close(held);
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HostReadRecords(benchmark::State& state) {
  fs::path dir = TempDir();
  MakeRecords(dir / "NETDIR.TAB");
  int fd = open((dir / "NETDIR.TAB").c_str(), O_RDWR | O_CLOEXEC);
  char record[128];
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (int i = 0; i < kRecords; ++i) {
      if (read(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
        state.SkipWithError("the host's read failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  close(fd);
  fs::remove_all(dir);
}
BENCHMARK(BM_HostReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
