// The translated-code benchmark: console programs (CRC-32, a quicksort, a
// double matrix product, a paired-single vector loop, and two shaped like
// game code: an entity script interpreter and a paired-single transform and
// skinning loop) translated and run through the run loop in call mode, each
// against two native builds of the same C source in the same process: the
// ordinary -O2 one and one without the loop vectoriser. After the benchmarks
// it prints translated/native against both. Each translated run checks its
// checksum against the native one.
//
// Run by hand: build-x/bench/translated_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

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

// Seconds per call, by "<program>/<build>", for the closing ratios.
std::map<std::string, double> seconds_per_call;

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

void record(benchmark::State& state, const std::string& key, double elapsed) {
  if (state.iterations() == 0) return;
  seconds_per_call[key] = elapsed / static_cast<double>(state.iterations());
}

void run_native(benchmark::State& state, const BenchProgram* program) {
  const double start = thread_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(program->native());
  record(state, std::string(program->name) + "/native", thread_seconds() - start);
}

void run_scalar(benchmark::State& state, const BenchProgram* program) {
  if (program->scalar() != program->native()) {
    state.SkipWithError("the scalar native result differs from the vectorised one");
    return;
  }
  const double start = thread_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(program->scalar());
  record(state, std::string(program->name) + "/scalar", thread_seconds() - start);
}

void run_translated(benchmark::State& state, const BenchProgram* program) {
  const uint32_t address = guest_symbol_address((std::string("bench_") + program->name).c_str());
  const uint32_t expected = program->native();
  if (address == 0) {
    state.SkipWithError("the guest program has no such function");
    return;
  }
  const double start = thread_seconds();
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
  record(state, std::string(program->name) + "/translated", thread_seconds() - start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!prepare_machine(error)) {
    std::fprintf(stderr, "[bench] %s\n", error.c_str());
    return 1;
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
  std::printf("\ntranslated / native, thread CPU time (fastmem_flags %u):\n", unsigned{fastmem_flags});
  std::printf("  %-8s %10s %12s\n", "program", "-O2", "no-vectorize");
  auto ratio = [](const std::string& name, const char* build) {
    const auto n = seconds_per_call.find(name + "/" + build);
    const auto t = seconds_per_call.find(name + "/translated");
    if (n == seconds_per_call.end() || t == seconds_per_call.end() || n->second <= 0) return 0.0;
    return t->second / n->second;
  };
  for (const BenchProgram& p : kPrograms) {
    const double vectorised = ratio(p.name, "native"), scalar = ratio(p.name, "scalar");
    if (vectorised == 0 && scalar == 0) continue;
    std::printf("  %-8s %9.2fx %11.2fx\n", p.name, vectorised, scalar);
  }
  machine_release(&g_machine);
  return 0;
}

#else

int main() {
  std::fprintf(stderr, "[bench] built without the console cross-compiler: no programs to run\n");
  return 0;
}

#endif
