// The DOS layer's file calls, each beside the host calls that do the same
// work, in one run:
//
// BM_OpenReadClose / BM_HostOpenReadClose: open a file for reading (deny
// none), read 10 bytes, close it; the same through open, read and close of
// the host.
//
// BM_Delete/N / BM_HostUnlink/N: delete N files of one directory by name;
// the same through unlink. The time is per file (items per second).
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

}  // namespace

BENCHMARK_MAIN();
