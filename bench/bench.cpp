// Speed of building, saving and loading the page, beside primesieve counting the
// same primes.   build/bench/zemtar_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "explorer/explorer.h"
#include "shell/painter.h"
#include "pagefile/pcx.h"
#include "platform/headless.h"
#include "shell/shell.h"

#ifdef ZEMTAR_HAVE_PRIMESIEVE
#include <primesieve.hpp>
#endif

namespace zemtar {
namespace {

std::filesystem::path ScratchDir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("zemtar-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The finished page on a headless screen.
struct PaintedPage {
  PaintedPage() : dir(ScratchDir()), platform(backend, dir) {
    PaintPrimePage(platform, PageTables{});
    std::ifstream in(dir / "PRIME000.pcx", std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~PaintedPage() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  HeadlessBackend backend;
  Platform platform;
  std::vector<std::uint8_t> file;
};

PaintedPage& Page() {
  static PaintedPage page;
  return page;
}

void BM_SieveRows(benchmark::State& state) {
  SieveWindow window;
  for (auto _ : state) {
    for (int y = 0; y < kPageRows; ++y) {
      SieveRow(y, window);
      benchmark::DoNotOptimize(window.data());
    }
  }
  state.SetLabel("469 rows, one 9,600-flag window");
}
BENCHMARK(BM_SieveRows)->Unit(benchmark::kMillisecond);

void BM_SieveAndPaintPage(benchmark::State& state) {
  HeadlessBackend backend;
  Platform platform(backend, "/nonexistent");
  const PageTables tables;
  for (auto _ : state) benchmark::DoNotOptimize(PaintPageRows(platform, tables));
}
BENCHMARK(BM_SieveAndPaintPage)->Unit(benchmark::kMillisecond);

#ifdef ZEMTAR_HAVE_PRIMESIEVE
void BM_PrimesieveCountBelow4500000(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(primesieve::count_primes(0, 4'499'999));
  state.SetLabel(std::to_string(primesieve::count_primes(0, 4'499'999)) + " primes");
}
BENCHMARK(BM_PrimesieveCountBelow4500000)->Unit(benchmark::kMillisecond);
#endif

void BM_EncodePage(benchmark::State& state) {
  const Raster& raster = Page().platform.Pixels();
  std::size_t size = 0;
  for (auto _ : state) {
    const auto file = EncodePcxImage(raster, kDefaultPalette, 0, 0, 639, 468);
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.SetLabel(std::to_string(size) + " bytes");
}
BENCHMARK(BM_EncodePage)->Unit(benchmark::kMillisecond);

void BM_SavePage(benchmark::State& state) {
  PaintedPage& page = Page();
  for (auto _ : state) SavePcxRegion(page.platform, kPageFileWriteName, 0, 0, 639, 468);
}
BENCHMARK(BM_SavePage)->Unit(benchmark::kMillisecond);

void BM_DecodePage(benchmark::State& state) {
  const auto& file = Page().file;
  Raster raster{};
  for (auto _ : state) benchmark::DoNotOptimize(DecodePcx(file, raster, 0, 0));
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

void BM_LoadPage(benchmark::State& state) {
  PaintedPage& page = Page();
  for (auto _ : state) LoadPcxImage(page.platform, 0, 0, kPageFileReadName, 0);
}
BENCHMARK(BM_LoadPage)->Unit(benchmark::kMillisecond);

// The whole first start without a window: help, key, sieve, paint, save, load and
// the explorer up to "q". Tones cost no time on the headless clock.
void BM_FirstStartWithoutWindow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto dir = ScratchDir();
    HeadlessBackend backend;
    Platform platform(backend, dir);
    backend.Then([](HeadlessBackend& b) { b.Key(" "); });
    backend.Then([](HeadlessBackend& b) { b.Key("q"); });
    state.ResumeTiming();
    RunProgram(platform);
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstStartWithoutWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemtar

BENCHMARK_MAIN();
