// The translated-code benchmark: console programs (CRC-32, a quicksort, a
// double matrix product, a paired-single vector loop, and two shaped like
// game code: an entity script interpreter and a paired-single transform and
// skinning loop) translated and run through the run loop in call mode, each
// against two native builds of the same C source in the same process: the
// ordinary -O2 one and one without the loop vectoriser. After the benchmarks
// it prints translated/native against both, measured in interleaved rounds.
// Each translated run checks its checksum against the native one.
//
// Run by hand: build-x/bench/translated_bench [--benchmark_filter=...]
//
// With valgrind at hand it then prints, for each program, the host
// instructions a guest instruction costs, by kind (bench/kinds.py, which runs
// this program again under callgrind with --count-translated=NAME or
// --count-native=NAME: only those calls are counted). --no-kinds leaves that
// table out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "machine/boot/dol.h"
#include "machine/boot/guest_symbols.h"
#include "machine/cpu/machine.h"
#include "machine/cpu/run_loop.h"
#include "machine/memory/guest_memory.h"
#include "translated/regions.h"

#ifdef KV_BENCH_DOL
#define KV_BENCH_NATIVE 1  // the header names the native build
#define KV_BENCH_HOST 1    // and declares the scalar one
#include "bench_programs.h"

namespace {

constexpr uint32_t kStackTop = 0x817FFF00;

struct BenchProgram {
  const char* name;  // the guest function is bench_<name>
  uint32_t (*native)();
  uint32_t (*scalar)();  // built with -fno-tree-vectorize
};
const BenchProgram kPrograms[] = {
    {"crc32", native_bench_crc32, scalar_bench_crc32},    {"sort", native_bench_sort, scalar_bench_sort},
    {"matmul", native_bench_matmul, scalar_bench_matmul}, {"psvec", native_bench_psvec, scalar_bench_psvec},
    {"script", native_bench_script, scalar_bench_script}, {"skin", native_bench_skin, scalar_bench_skin},
};

// The "<program>/<build>" benchmarks that ran to the end, for the closing ratios.
std::set<std::string> ran_builds;

bool call_guest(uint32_t address, uint32_t* result) {
  g_machine.cpu.pc = address;
  g_machine.cpu.lr = CALL_MODE_SENTINEL;
  g_machine.cpu.gpr[1] = kStackTop;
  RunRequest request{};
  request.machine = &g_machine;
  request.max_blocks = RUN_NO_BLOCK_LIMIT;
  request.call_address = address;
  run_loop(&request);
  *result = g_machine.cpu.gpr[3];
  return std::strcmp(request.stop_reason, STOP_CALL_RETURNED) == 0;
}

// The guest machine as the program runs it: the direct memory paths on,
// nothing hooked, floating point and paired singles enabled.
bool prepare_machine(std::string& error) {
  if (!machine_init(&g_machine)) {
    error = "machine_init failed";
    return false;
  }
  DolHeader header{};
  if (!load_dol(&g_machine, KV_BENCH_DOL, &header)) {
    error = std::string("cannot load ") + KV_BENCH_DOL;
    return false;
  }
  fastmem_flags = FASTMEM_LOADS | FASTMEM_STORES | FASTMEM_GATHER;
  open_entry_map();
  g_machine.unhandled_hook = fallback_instruction;
  g_machine.cpu.msr = MSR_FP;
  g_machine.cpu.hid2 = HID2_LSQE | HID2_PSE;
  g_machine.cpu.gqr[0] = 0;
  uint32_t ignored = 0;
  if (!call_guest(guest_symbol_address("bench_setup"), &ignored)) {
    error = "the guest bench_setup did not return";
    return false;
  }
  native_bench_setup();
  scalar_bench_setup();
  return true;
}

// The benchmark thread's CPU time in seconds: on a machine shared with other
// builds it varies far less than the wall clock.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void record(benchmark::State& state, const std::string& key) {
  if (state.iterations() == 0) return;
  ran_builds.insert(key);
}

void run_native(benchmark::State& state, const BenchProgram* program) {
  for (auto _ : state) benchmark::DoNotOptimize(program->native());
  record(state, std::string(program->name) + "/native");
}

void run_scalar(benchmark::State& state, const BenchProgram* program) {
  if (program->scalar() != program->native()) {
    state.SkipWithError("the scalar native result differs from the vectorised one");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(program->scalar());
  record(state, std::string(program->name) + "/scalar");
}

void run_translated(benchmark::State& state, const BenchProgram* program) {
  const uint32_t address = guest_symbol_address((std::string("bench_") + program->name).c_str());
  const uint32_t expected = program->native();
  if (address == 0) {
    state.SkipWithError("the guest program has no such function");
    return;
  }
  for (auto _ : state) {
    uint32_t result = 0;
    if (!call_guest(address, &result)) {
      state.SkipWithError("the translated call did not return");
      return;
    }
    if (result != expected) {
      state.SkipWithError("the translated result differs from the native one");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  record(state, std::string(program->name) + "/translated");
}

// The closing table. Each benchmark above runs for its own half second, so
// a ratio of two of them also holds whatever the machine did between them
// (on a shared machine one build's time can swing by half). Here the three
// builds of a program take turns in rounds of batches of about
// kBatchSeconds each, and the table gives the median of the rounds' own
// ratios, with the lowest and highest.
constexpr int kRounds = 21;
constexpr double kBatchSeconds = 0.004;

// Thread CPU seconds of `calls` calls of `call`, or a negative number when a
// translated call fails.
template <typename Call>
double time_calls(int calls, Call call) {
  const double start = thread_seconds();
  for (int i = 0; i < calls; ++i)
    if (!call()) return -1;
  return thread_seconds() - start;
}

struct RatioSpread {
  double median, low, high;
};

RatioSpread spread(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  return {ratios[ratios.size() / 2], ratios.front(), ratios.back()};
}

void print_interleaved_ratios() {
  std::printf(
      "\ntranslated / native, thread CPU time, median of %d interleaved rounds [lowest, highest]"
      " (fastmem_flags %u):\n",
      kRounds, unsigned{fastmem_flags});
  std::printf("  %-8s %22s %22s\n", "program", "-O2", "no-vectorize");
  for (const BenchProgram& p : kPrograms) {
    // Only the programs whose three benchmarks ran and agreed.
    const auto ran = [&](const char* build) {
      return ran_builds.contains(std::string(p.name) + "/" + build);
    };
    if (!ran("native") || !ran("scalar") || !ran("translated")) continue;
    const uint32_t address = guest_symbol_address((std::string("bench_") + p.name).c_str());
    const uint32_t expected = p.native();
    auto translated = [&] {
      uint32_t result = 0;
      return call_guest(address, &result) && result == expected;
    };
    auto native = [&] {
      benchmark::DoNotOptimize(p.native());
      return true;
    };
    auto scalar = [&] {
      benchmark::DoNotOptimize(p.scalar());
      return true;
    };
    // Calls a batch, from the slowest build's time a call.
    const double slowest = std::max(time_calls(1, translated), time_calls(1, scalar));
    const int calls = std::max(1, static_cast<int>(kBatchSeconds / std::max(slowest, 1e-9)));
    std::vector<double> vectorised_ratios, scalar_ratios;
    for (int round = 0; round < kRounds; ++round) {
      double t = 0, n = 0, s = 0;
      // The order turns each round, so that no build always follows another.
      for (int turn = 0; turn < 3; ++turn) {
        switch ((round + turn) % 3) {
          case 0:
            t = time_calls(calls, translated);
            break;
          case 1:
            n = time_calls(calls, native);
            break;
          default:
            s = time_calls(calls, scalar);
            break;
        }
      }
      if (t < 0) {
        std::printf("  %-8s the translated call failed\n", p.name);
        break;
      }
      if (n > 0) vectorised_ratios.push_back(t / n);
      if (s > 0) scalar_ratios.push_back(t / s);
    }
    if (vectorised_ratios.empty() || scalar_ratios.empty()) continue;
    const RatioSpread v = spread(vectorised_ratios), c = spread(scalar_ratios);
    std::printf("  %-8s %7.2fx [%5.2f, %5.2f] %7.2fx [%5.2f, %5.2f]\n", p.name, v.median, v.low, v.high,
                c.median, c.low, c.high);
  }
}

// The calls that callgrind counts (bench/kinds.py names these two functions
// to it): kKindCalls calls of one build of one program, after its first call
// has warmed what the host keeps between calls.
constexpr int kKindCalls = 3;
[[gnu::noinline]] bool counted_translated_calls(uint32_t address, uint32_t expected) {
  for (int i = 0; i < kKindCalls; ++i) {
    uint32_t result = 0;
    if (!call_guest(address, &result) || result != expected) return false;
  }
  return true;
}
[[gnu::noinline]] void counted_native_calls(const BenchProgram& program) {
  for (int i = 0; i < kKindCalls; ++i) benchmark::DoNotOptimize(program.native());
}

// --count-translated=NAME or --count-native=NAME: run those calls alone.
int count_mode(std::string_view mode, std::string_view name) {
  for (const BenchProgram& p : kPrograms) {
    if (name != p.name) continue;
    const uint32_t address = guest_symbol_address((std::string("bench_") + p.name).c_str());
    const uint32_t expected = p.native();
    uint32_t result = 0;
    if (!call_guest(address, &result) || result != expected) {
      std::fprintf(stderr, "[bench] %s: the translated result differs from the native one\n", p.name);
      return 1;
    }
    if (mode == "translated") return counted_translated_calls(address, expected) ? 0 : 1;
    counted_native_calls(p);
    return 0;
  }
  std::fprintf(stderr, "[bench] no program %.*s\n", static_cast<int>(name.size()), name.data());
  return 2;
}

// The table of host instructions by kind, from bench/kinds.py.
void print_kinds(const char* self) {
  const std::string command = std::string("python3 " KV_BENCH_KINDS " ") + self;
  std::fflush(stdout);
  if (std::system(command.c_str()) != 0) std::printf("\n(no table of host instructions by kind)\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!prepare_machine(error)) {
    std::fprintf(stderr, "[bench] %s\n", error.c_str());
    return 1;
  }
  bool kinds = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    for (const std::string_view mode : {"translated", "native"}) {
      const std::string prefix = "--count-" + std::string(mode) + "=";
      if (arg.starts_with(prefix)) return count_mode(mode, arg.substr(prefix.size()));
    }
    if (arg == "--no-kinds") {
      kinds = false;
      std::copy(argv + i + 1, argv + argc + 1, argv + i);
      --argc;
      --i;
    }
  }
  for (const BenchProgram& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string(p.name) + "/native").c_str(), run_native, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(p.name) + "/scalar").c_str(), run_scalar, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(p.name) + "/translated").c_str(), run_translated, &p)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_interleaved_ratios();
  machine_release(&g_machine);
  if (kinds) print_kinds(argv[0]);
  return 0;
}

#else

int main() {
  std::fprintf(stderr, "[bench] built without the console cross-compiler: no programs to run\n");
  return 0;
}

#endif
