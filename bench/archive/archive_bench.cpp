// The archive layer on bundle-shaped data: entries of incompressible bytes (a bundle's
// payload is ciphertext), 1 GB in all. Writing is measured at deflate levels 0, 1 and 6 to
// choose the bundles' level; extraction reads what level 0 wrote. Each run also reports how
// much the process's peak memory grew, which must not depend on the entries' sizes.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/archive/reader.h"
#include "core/archive/writer.h"
#include "core/base/files.h"

namespace {
namespace fs = std::filesystem;
using namespace norvessa;

constexpr uint64_t kMB = 1000 * 1000;

// The size comes from the environment in decimal megabytes; without it the total is 1,000 MB.
uint64_t TotalBytes() {
  const char* mb = std::getenv("NV_BENCH_ARCHIVE_MB");
  return (mb != nullptr ? std::strtoull(mb, nullptr, 10) : 1000) * kMB;
}

// This is the process's high-water mark, in kilobytes on Linux, and it never falls. A difference
// of two readings shows only growth past every earlier peak, so a later benchmark can report zero
// while using as much memory as an earlier one.
long PeakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Ends the process on failure, so callers can dereference the result straight after.
template <class R>
void Must(const R& r, const char* what) {
  if (!r) {
    fmt::print(stderr, "{}: {}\n", what, r.error().message);
    std::exit(1);
  }
}

// Sixteen source files of random bytes under a private folder, made once.
struct Sources {
  Sources() {
    const char* base = std::getenv("NV_BENCH_DIR");
    // This has to come before the temporary folder is made for the chosen base to count.
    if (base != nullptr) ::setenv("TMPDIR", base, 1);
    auto d = MakePrivateTempDir("nv-archive-bench");
    Must(d, "temp dir");
    dir = *d;
    // The division drops any remainder, and the total is recomputed below as 16 times this size,
    // so throughput counts what was really written. The default gives 62,500,000 bytes a file.
    const uint64_t each = TotalBytes() / 16;
    // A fixed seed gives the same bytes on each run.
    std::mt19937_64 gen(42);
    // The block holds 131,072 words of 8 bytes, or 1 MiB. A default file takes 59 full blocks and
    // a last write of 634,016 bytes.
    std::vector<uint64_t> block(1 << 17);
    for (int i = 0; i < 16; ++i) {
      const fs::path p = dir / fmt::format("source-{:02}", i);
      std::ofstream f(p, std::ios::binary);
      for (uint64_t done = 0; done < each;) {
        for (auto& w : block) w = gen();
        const uint64_t n = std::min<uint64_t>(each - done, block.size() * sizeof(uint64_t));
        f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
      }
      files.push_back(p);
    }
    bytes = each * 16;
  }
  ~Sources() { fs::remove_all(dir); }
  fs::path dir;
  std::vector<fs::path> files;
  uint64_t bytes = 0;
};

// The files are made on the first call and deleted at normal process exit. Both benchmarks call
// this before reading their memory baseline, so building the files isn't counted as growth.
Sources& Shared() {
  static Sources s;
  return s;
}

// Each step is checked, including Close, so a failed write ends the run instead of being timed as
// a success.
fs::path WriteArchive(const Sources& s, int level, const fs::path& out) {
  archive::WriterOptions options;
  options.level = level;
  auto w = archive::Writer::Create(out, options);
  Must(w, "create");
  Must(w->AddBytes("manifest.json", R"({"formatVersion":1})"), "manifest");
  for (size_t i = 0; i < s.files.size(); ++i) {
    Must(w->AddFile(fmt::format("uploads/{:02}.bin", i), s.files[i]), "add");
  }
  Must(w->Close(), "close");
  return out;
}

void BM_Write(benchmark::State& state) {
  Sources& s = Shared();
  const int level = static_cast<int>(state.range(0));
  const long rss_before = PeakRssKb();
  uint64_t archive_size = 0;
  for (auto _ : state) {
    const fs::path out = s.dir / "written.zip";
    WriteArchive(s, level, out);
    // The size is taken before the file is removed, and removal lets the next iteration start
    // without an old archive at that path.
    archive_size = fs::file_size(out);
    fs::remove(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
  state.counters["archive_vs_source"] = static_cast<double>(archive_size) / s.bytes;
  state.counters["peak_rss_growth_MB"] = (PeakRssKb() - rss_before) / 1000.0;
}
// Wall-clock time is used so that waiting for the disk counts, which CPU time would leave out.
BENCHMARK(BM_Write)
    ->Arg(0)
    ->Arg(1)
    ->Arg(6)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Extract(benchmark::State& state) {
  Sources& s = Shared();
  // Written once before the baseline and the timed loop, so neither the writer's time nor its peak
  // memory is charged to extraction.
  const fs::path zip = WriteArchive(s, 0, s.dir / "extract.zip");
  archive::Limits limits;
  limits.max_entries = 1'000'000;
  // 64 GiB is far above the default entries of 62.5 MB; the ULL suffix keeps the shift in 64 bits.
  limits.max_entry_size = 64ULL << 30;
  limits.max_total_size = 64ULL << 30;
  limits.max_ratio = 8;
  limits.small_entry_allowance = 1 << 20;
  limits.free_space_reserve = 64 << 20;
  const long rss_before = PeakRssKb();
  for (auto _ : state) {
    auto reader = archive::Reader::Open(zip, limits);
    Must(reader, "open");
    const fs::path dest = s.dir / "extracted";
    auto tree = reader->ExtractSubtree("uploads/", dest);
    Must(tree, "extract");
    // Deleting the extracted tree is kept out of the timing, and each pass starts without the
    // previous one's files.
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
  }
  fs::remove(zip);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
  state.counters["peak_rss_growth_MB"] = (PeakRssKb() - rss_before) / 1000.0;
}
BENCHMARK(BM_Extract)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
