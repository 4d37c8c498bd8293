// The GX layer's tests: a recording fake of what the layer calls outside its
// state (the renderer core's viewport, scissor, offscreen and staging calls,
// the depth peek and the draw path), a captured log, and a small guest
// memory behind the runtime's resolver for display lists, arrays, palettes
// and copy destinations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gfx/log.h"
#include "gx/gx_layer.h"
#include "gx/processor/command_processor.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/gx_state.h"
#include "gx_runtime/threads/guest_access.h"
#include "machine/memory/guest_resolver.h"
#include "tests/support/guest_memory_builder.h"
#include "tests/support/gx_stream_builder.h"

namespace gx_test {

// One draw as the fake saw it, through either draw callback. `draw` leaves index_count at 0;
// `record_draw` leaves vertices empty and guest false. Equality covers each field, so an expected
// value that stops before guest also demands a host draw.
struct RecordedDraw {
  uint8_t primitive = 0;
  uint8_t format = 0;
  uint32_t vertex_count = 0;
  std::vector<uint8_t> vertices;
  uint32_t index_count = 0;
  bool guest = false;  // from guest bytes
  bool operator==(const RecordedDraw&) const = default;
};

// Everything the fake received, in order within each kind.
struct Recorded {
  std::vector<vantor::gfx::Viewport> viewports;
  std::vector<vantor::gfx::Viewport> unscaled_viewports;
  std::vector<vantor::gx::GxScissor> scissors;
  std::vector<vantor::gx::GxScissor> unscaled_scissors;
  std::vector<std::pair<uint32_t, uint32_t>> offscreen_starts;
  int offscreen_stops = 0;
  int depth_peeks = 0;
  std::vector<RecordedDraw> draws;
  std::vector<std::vector<uint8_t>> pushed_indices;
  std::vector<std::vector<uint8_t>> pushed_vertices;
  std::vector<uint32_t> invalidated_textures;
  std::vector<uint32_t> invalidated_tluts;
  std::vector<uint64_t> destroyed;
  std::vector<std::pair<uint64_t, bool>> copies;
};

struct LogLine {
  vantor::LogLevel level;
  std::string module;
  std::string text;
};

// Guest memory from physical 0 (either mirror) at `kRamSize` bytes.
inline constexpr uint32_t kRamSize = 0x100000;

// Installs the fake calls, the log capture and the guest memory for one test and takes them out
// afterwards. They sit behind process-wide hooks, so two of these fixtures cannot be in use at the
// same time.
class GxLayerTest : public testing::Test {
 protected:
  GxLayerTest();
  ~GxLayerTest() override;

  // Host bytes, big-endian.
  static void run_host(const GxStreamBuilder& stream);
  // The whole stream as one guest span.
  static void run_guest(const GxStreamBuilder& stream);

  // Declared before memory_, whose initializer dereferences it: members are built in declaration
  // order.
  test_support::TestMachine machine_{kRamSize};
  test_support::GuestMemoryBuilder memory_{*machine_};
};

// ---- definitions ----

namespace detail {

using vantor::gfx::BufferRange;
using vantor::gfx::Viewport;
using vantor::gx::GxScissor;

// The fake's lambdas capture nothing, so what they record has to live outside the fixture object.
inline Recorded g_recorded;
inline std::vector<LogLine> g_log;
// What the fake's host_data_bytes answers: the host memory tests hand over
// (each block's first byte and size), then the test machine's RAM.
inline std::vector<std::pair<const uint8_t*, uint64_t>> g_host_blocks;
inline const Machine* g_machine = nullptr;

// Bytes left from a host address to the end of the memory that holds it: 16 bytes into a 64-byte
// block gives 48. Registered blocks are searched first, in the order they were added, then RAM; an
// address in neither gives 0.
inline uint64_t host_data_bytes(uint64_t host) {
  const auto* p = reinterpret_cast<const uint8_t*>(host);
  for (const auto& [first, size] : g_host_blocks)
    if (p >= first && p < first + size) return size - uint64_t(p - first);
  if (g_machine != nullptr && p >= g_machine->ram && p < g_machine->ram + g_machine->ram_size)
    return g_machine->ram_size - uint64_t(p - g_machine->ram);
  return 0;
}

inline void capture(vantor::LogLevel level, const char* module, const char* message, uint32_t length) {
  g_log.push_back({level, module, std::string(message, length)});
}

// Refuses a range whose start resolves but whose available run is shorter than size, so an
// accepted pointer covers the whole request. *host is written only on success.
inline bool machine_access(Machine* m, uint32_t address, uint32_t size, uint32_t, uint32_t, uint8_t** host,
                           uint32_t* available) {
  uint8_t* p = guest_to_host(m, address, available);
  if (p == nullptr || *available < size) return false;
  *host = p;
  return true;
}

inline vantor::gx::GxLayerCalls fake_calls() {
  vantor::gx::GxLayerCalls c;
  c.set_viewport = [](const Viewport& v) { g_recorded.viewports.push_back(v); };
  c.set_viewport_unscaled = [](const Viewport& v) { g_recorded.unscaled_viewports.push_back(v); };
  c.set_scissor = [](const GxScissor& s) { g_recorded.scissors.push_back(s); };
  c.set_scissor_unscaled = [](const GxScissor& s) { g_recorded.unscaled_scissors.push_back(s); };
  // Render and logical sizes are equal, so scaling between the two leaves the numbers a test
  // compares unchanged.
  c.view_sizes = [](float render[2], float logical[2]) {
    render[0] = logical[0] = 640.0f;
    render[1] = logical[1] = 480.0f;
  };
  c.start_offscreen = [](uint32_t w, uint32_t h) { g_recorded.offscreen_starts.emplace_back(w, h); };
  c.stop_offscreen = [] { ++g_recorded.offscreen_stops; };
  // Vertex and index pushes both report offset 0 each time, so the returned ranges do not tell
  // pushes apart; the copied bytes do.
  c.push_verts = [](const void* bytes, uint64_t size, uint64_t) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    g_recorded.pushed_vertices.emplace_back(p, p + size);
    return BufferRange{0, static_cast<uint32_t>(size)};
  };
  c.push_indices = [](const void* bytes, uint64_t size, uint64_t) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    g_recorded.pushed_indices.emplace_back(p, p + size);
    return BufferRange{0, static_cast<uint32_t>(size)};
  };
  c.depth_peek_request = [] { ++g_recorded.depth_peeks; };
  c.draw = [](uint8_t primitive, uint8_t format, uint16_t count, const uint8_t* vertices, uint32_t bytes,
              bool, vantor::gx::DrawOrigin origin) {
    g_recorded.draws.push_back(
        {primitive, format, count, {vertices, vertices + bytes}, 0, origin == vantor::gx::DrawOrigin::Guest});
  };
  c.record_draw = [](uint8_t primitive, uint8_t format, uint32_t count, BufferRange, BufferRange,
                     uint32_t indices, const uint32_t*) {
    g_recorded.draws.push_back({primitive, format, count, {}, indices, false});
  };
  c.invalidate_texture = [](uint32_t a) { g_recorded.invalidated_textures.push_back(a); };
  c.invalidate_tlut = [](uint32_t a) { g_recorded.invalidated_tluts.push_back(a); };
  c.destroy_texture_object = [](uint64_t key) { g_recorded.destroyed.push_back(key); };
  c.host_data_bytes = host_data_bytes;
  // The answer is the number of copies so far, this one included: the first copy gets 1, and none
  // gets 0.
  c.efb_copy_to_texture = [](uint64_t destination, bool clear) {
    g_recorded.copies.emplace_back(destination, clear);
    return static_cast<uint32_t>(g_recorded.copies.size());
  };
  return c;
}

}  // namespace detail

inline Recorded& recorded() { return detail::g_recorded; }
// Host memory the test hands over as a host object's data.
inline void host_block(const uint8_t* first, uint64_t size) {
  // Keeps only the address and size, so the memory stays the test's own and has to outlive its
  // use. The constructor empties the list, so a block is registered anew in each test that needs
  // it.
  detail::g_host_blocks.emplace_back(first, size);
}
inline std::vector<LogLine>& log_lines() { return detail::g_log; }

// Counts lines, not occurrences: a line that holds part twice counts once, and an empty part
// matches every line.
inline int logged(const std::string& part) {
  int n = 0;
  for (const LogLine& line : detail::g_log) n += line.text.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// The members exist before this body runs, so machine_'s pointer can be handed out. The records
// are emptied here, so a test starts from zero whatever the one before it left behind.
inline GxLayerTest::GxLayerTest() {
  vantor::gx::gx_state_reset();
  detail::g_recorded = Recorded{};
  detail::g_log.clear();
  detail::g_host_blocks.clear();
  detail::g_machine = machine_.get();
  vantor::gx::gx_layer_calls() = detail::fake_calls();
  vantor::set_log_settings(detail::capture, vantor::LogLevel::Debug);
  // The layer's resolver as the program registers it: with the accessor.
  gx_emit_set_layer_hooks(&vantor::gx::gx_layer_hooks());
  gx_set_memory_accessor(detail::machine_access, machine_.get());
}

// This body runs before machine_ is destroyed, so the accessor and g_machine, which both point at
// it, are cleared first. The closing state reset already has the default calls in place and adds
// nothing to the records.
inline GxLayerTest::~GxLayerTest() {
  gx_set_memory_accessor(nullptr, nullptr);
  gx_emit_set_layer_hooks(nullptr);
  vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
  vantor::gx::gx_layer_calls() = vantor::gx::gx_default_layer_calls();
  vantor::gx::gx_state_reset();
  detail::g_machine = nullptr;
}

inline void GxLayerTest::run_host(const GxStreamBuilder& stream) {
  vantor::gx::command_processor(stream.data().data(), static_cast<uint32_t>(stream.size()), true);
}

// One span from 0 to the stream's length puts all of it under the guest failure rules: an error
// drops the rest of the stream, where run_host would end the process.
inline void GxLayerTest::run_guest(const GxStreamBuilder& stream) {
  const GxEmitSpan span{0, static_cast<uint32_t>(stream.size())};
  vantor::gx::command_processor_spans(stream.data().data(), static_cast<uint32_t>(stream.size()), true,
                                      {&span, 1});
}

}  // namespace gx_test
