// Decode speed of every console texture format from a 1024x1024 source. The
// rate is of decoded RGBA8 output bytes, beside a plain copy of an output of
// the same size (4 MiB); the source rate is the "source" counter. BM_Decode
// makes a new result each time, BM_DecodeKept decodes into the last one.
#include "textures/gx_texture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;

std::vector<uint8_t> random_bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  std::mt19937 rng(42);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(kSide) * kSide * 4;
  const std::vector<uint8_t> source = random_bytes(bytes);
  std::vector<uint8_t> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.SetLabel("RGBA8 output size");
}

void BM_Decode(benchmark::State& state) {
  const uint32_t format = uint32_t(state.range(0));
  const size_t bytes = gx_level_bytes_stored(format, kSide, kSide);
  const std::vector<uint8_t> source = random_bytes(bytes);
  const std::vector<uint8_t> palette = random_bytes(2 * 16384);
  for (auto _ : state) {
    std::vector<uint8_t> out =
        gx_is_paletted_format(format)
            ? gx_decode_paletted_texture(format, kSide, kSide, source.data(), bytes, GX_TL_RGB5A3, 16384,
                                         palette.data(), palette.size())
            : gx_decode_texture_rgba8(format, kSide, kSide, source.data(), bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide) * kSide * 4);
  state.counters["source"] = benchmark::Counter(double(state.iterations()) * double(bytes),
                                                benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
  state.SetLabel(fmt::format("{}", GXTexFmt(format)));
}

// The decode into a result kept from the last round, as the texture cache
// decodes: no allocation and no fill, only the format's loop.
void BM_DecodeKept(benchmark::State& state) {
  const uint32_t format = uint32_t(state.range(0));
  const size_t bytes = gx_level_bytes_stored(format, kSide, kSide);
  const std::vector<uint8_t> source = random_bytes(bytes);
  const std::vector<uint8_t> palette = random_bytes(2 * 16384);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (gx_is_paletted_format(format))
      gx_decode_paletted_texture_into(format, kSide, kSide, source.data(), bytes, GX_TL_RGB5A3, 16384,
                                      palette.data(), palette.size(), out);
    else
      gx_decode_texture_rgba8_into(format, kSide, kSide, source.data(), bytes, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide) * kSide * 4);
  state.SetLabel(fmt::format("{}", GXTexFmt(format)));
}

void formats(benchmark::internal::Benchmark* b) {
  for (int format : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14}) b->Arg(format);
}

// The zero-filled result vector alone: the part of every decode that is not
// the format's loop.
void BM_Alloc(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Alloc);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Decode)->Apply(formats);
BENCHMARK(BM_DecodeKept)->Apply(formats);

}  // namespace
