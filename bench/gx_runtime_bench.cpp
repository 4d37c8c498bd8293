// The GX stream front end on a large synthetic frame: state loads, textures
// and a few thousand draws, walked and handed to the consuming sink. Reports
// the stream bytes decoded per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/sink/consuming_sink.h"

namespace {

struct Stream {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
  }
  void cp(uint8_t reg, uint32_t v) {
    u8(0x08);
    u8(reg);
    u32(v);
  }
  void bp(uint8_t reg, uint32_t v) {
    u8(0x61);
    u32(uint32_t{reg} << 24 | v);
  }
  void xf(uint16_t address, const std::vector<uint32_t>& words) {
    u8(0x10);
    u16(uint16_t(words.size() - 1));
    u16(address);
    for (uint32_t w : words) u32(w);
  }
};

// Position (XYZ float), colour 0 (RGBA8) and texture 0 (ST float), direct:
// 24 bytes a vertex. Each draw changes a TEV colour and a matrix, as frames
// of real games do between most draws.
std::vector<uint8_t> synthetic_frame(int draws, int vertices) {
  Stream s;
  s.cp(0x50, 0x200 | 1u << 13);
  s.cp(0x60, 0x1);
  s.cp(0x70, 0x9 | 5u << 14 | 1u << 21 | 4u << 22);
  s.bp(0x88, 63 | 63u << 10 | 0x6u << 20);
  s.bp(0x94, 0x10000 >> 5);
  for (int d = 0; d < draws; ++d) {
    s.xf(0x000, std::vector<uint32_t>(12, 0x3F800000u + uint32_t(d)));
    s.bp(0xE0, uint32_t(d) & 0x7FFFFF);
    s.u8(0x90);
    s.u16(uint16_t(vertices));
    for (int v = 0; v < vertices; ++v)
      for (int k = 0; k < 6; ++k) s.u32(0x3F000000u + uint32_t(v * 6 + k));
  }
  return s.bytes;
}

void BM_FrontendDecode(benchmark::State& state) {
  const std::vector<uint8_t> frame = synthetic_frame(static_cast<int>(state.range(0)), 30);
  std::vector<uint8_t> ram(1 << 20);
  GuestResolver resolver{};
  resolver.ram_override = ram.data();
  resolver.ram_override_size = static_cast<uint32_t>(ram.size());
  frontend_reset();
  frontend_attach_resolver(&resolver);
  frontend_set_streaming(1);
  gxruntime::vantor_recomp::ConsumingVantorRenderSink sink;
  sink.keep_one = 1;
  sink.resolver = &resolver;
  for (auto _ : state) {
    if (!frontend_run_bytes(frame.data(), frame.size(), &sink)) state.SkipWithError("walk failed");
    sink.flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  state.counters["draws/s"] =
      benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontendDecode)->Arg(3000)->Unit(benchmark::kMillisecond);

// The planner on a textured quad draw of 64 vertices under a snapshot with
// blending, depth, scissor and alpha compare set, each thread re-planning into its own
// reused plan as a plan worker does. Reports draws planned per second per
// thread ("draws/s" counted per thread, not summed). Arg 0: a state the sink
// did not name, planned afresh every time; arg 1: a named configuration
// under a stamped XF record, as the sink and the front end hand on a run of
// draws under one configuration, which takes the planner's cached steps.
void BM_PlanDraw(benchmark::State& state) {
  gxruntime::gxcore::GxCoreState snapshot;
  gxruntime::gxcore::gxcore_state_clear(snapshot);
  // Float XYZ, RGBA8 colour 0 and a float ST pair, direct: 24 bytes.
  snapshot.vcd_low = (1u << 9) | (1u << 13);
  snapshot.vcd_high = 1;
  snapshot.vat[0][0] = 1u | (4u << 1) | (5u << 14) | (1u << 21) | (4u << 22);
  snapshot.vcd_low_written = snapshot.vcd_high_written = 1;
  snapshot.vat_written[0] = 7;
  const std::pair<uint32_t, uint32_t> regs[] = {{0x00, 1u << 14},
                                                {0x20, 0},
                                                {0x21, (639u << 12) | 479u},
                                                {0x40, 0x17},
                                                {0x41, 0x1u | (1u << 3) | (4u << 5) | (5u << 8)},
                                                {0x43, 1},
                                                {0xF3, (7u << 16) | (7u << 19)},
                                                {0xC0, 0}};
  for (auto [reg, value] : regs) {
    snapshot.bp[reg] = value;
    snapshot.bp_written[reg] = 1;
  }
  DrawRecord record{};
  record.primitive = 0x80;
  record.vertex_count = 64;
  record.vertex_size = 24;
  record.payload.assign(64 * 24, 0);
  record.state.flags = DRAW_PROJECTION_CAPTURED | DRAW_VIEWPORT_CAPTURED;
  const float viewport[6] = {320.0f, -240.0f, 16777215.0f, 342.0f, 342.0f, 16777215.0f};
  std::memcpy(record.state.viewport, viewport, sizeof viewport);
  // One textured TEV stage through one generator, under an XF record shared
  // with the draws around it.
  static const uint8_t texels[32] = {};
  TextureSlot& texture = record.textures[0];
  texture.valid = texture.resolved = 1;
  texture.format = 4;
  texture.width = texture.height = 4;
  texture.bytes = texture.available = sizeof texels;
  texture.host = texels;
  snapshot.bp[0x00] |= 1u;
  snapshot.bp[0x28] = 1u << 6;
  snapshot.bp_written[0x28] = 1;
  auto xf = std::make_shared<gxruntime::vantor_recomp::DrawXf>();
  drawxf_fill_uniform_block(xf->raw, xf->uniform);
  xf->hash = gx_hash64(&xf->uniform, sizeof xf->uniform, GX_HASH_SEED);
  const bool cached = state.range(0) != 0;
  if (cached) {
    snapshot.configuration_id = 1;
    xf->stamped = 1;
  }
  record.draw_xf = xf;
  GapCounter gaps{};
  DrawPlan plan;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gxcore_plan_draw(snapshot, &plan, record, &gaps, nullptr, nullptr, true);
    plan_compute_keys(&plan);
    benchmark::DoNotOptimize(plan.config_key);
  }
  if (plan.ok != 1) state.SkipWithError("draw not planned");
  // Each thread's own rate, averaged over the threads.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["draws/s"] = benchmark::Counter(seconds > 0 ? double(state.iterations()) / seconds : 0.0,
                                                 benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_PlanDraw)->ArgName("cached")->Arg(0)->Arg(1)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
