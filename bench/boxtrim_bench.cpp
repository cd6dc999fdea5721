// Time to clean one full mailbox: 14999 message files, all referenced by a
// MAIL.DAT of 15000 valid records, so that every run finds the same files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "boxtrim.h"
#include "mailbox_index.h"
#include "pc.h"

namespace {

using mailbox_cleanup::MailboxIndexRecord;

struct LargeMailbox {
  LargeMailbox() {
    char templ[] = "/tmp/boxtrim-bench-XXXXXX";
    root = mkdtemp(templ);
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
  ~LargeMailbox() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

void BM_CleanFullMailbox(benchmark::State& state) {
  LargeMailbox mailbox;
  Pc pc;
  dos::Drive m;
  m.kind = dos::Drive::kLocal;
  m.host_root = mailbox.root.string();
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
}
BENCHMARK(BM_CleanFullMailbox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
