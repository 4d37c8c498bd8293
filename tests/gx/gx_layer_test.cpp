// The GX layer behind the runtime on its own path (DOL_GX_CORE=0): the
// guest's write-gather bytes and HLE display lists reach the command
// processor as guest spans at the buffer's flush, and the frame opens with
// the layer's clear values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gx/gx_layer.h"
#include "gx/state/gx_state.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "machine/hle/host_hooks.h"
#include "tests/gx/gx_layer_fixture.h"

namespace {

using vantor::gx::gx_state;

bool renderer_starts(int, char**, const GxRuntimeConfig*) { return true; }

class GxLayerPathTest : public gx_test::GxLayerTest {
 protected:
  GxLayerPathTest() {
    setenv("DOL_GX_CORE", "0", 1);
    core_.init_renderer = renderer_starts;
    renderer_core_install(&core_);
    EXPECT_TRUE(gx_runtime_init(0, nullptr, nullptr));
    EXPECT_TRUE(gx_runtime_layer_path());
    gx_emit_reset();
    gx_emit_set_layer_hooks(&vantor::gx::gx_layer_hooks());
  }
  ~GxLayerPathTest() override {
    gx_emit_set_layer_hooks(nullptr);
    gx_runtime_shutdown();
    gx_emit_reset();
    renderer_core_install(nullptr);
    unsetenv("DOL_GX_CORE");
  }
  static void guest_bp(uint32_t word) {
    host_fifo_write(0x61, 1);
    host_fifo_write(word, 4);
  }
  RendererCoreHooks core_{};
};

TEST_F(GxLayerPathTest, AnHleDisplayListReachesTheStateAsGuestBytes) {
  GxStreamBuilder list;
  list.bp(0x4F, 0x0080FF).bp(0x51, 0x123456);  // clear colour red 1, alpha 0.5; clear depth
  list.bytes({0x50, 0x00, 0x37, 0, 0, 0, 0, 0, 0, 0x12, 0x34});
  list.bp(0x22, 0x000003).pad32();
  guest_bp(0x22000001);
  host_display_list(list.data().data(), static_cast<uint32_t>(list.size()));
  guest_bp(0x40000000);
  const auto size = static_cast<uint32_t>(list.size());
  EXPECT_EQ(gx_emit_guest_spans(), (std::vector<GxEmitSpan>{{0, 5}, {5, size}, {5 + size, 5}}))
      << "the list a span of its own";

  gx_emit_flush();
  EXPECT_EQ(gx_emit_length(), 0u);
  EXPECT_EQ(gx_state.clear_color[0], 1.0f);
  EXPECT_EQ(gx_state.clear_depth, 0x123456u);
  EXPECT_EQ(gx_state.efb_copy.dst_host, 0u) << "the list's 0x50 refused";
  EXPECT_EQ(gx_state.line_width, 1) << "the rest of the list dropped with it";
  EXPECT_EQ(gx_state.z_compare_enable, 0) << "the guest's bytes after the list";
  EXPECT_EQ(gx_test::logged("host extension command 0x50 in guest bytes"), 1);

  float colour[4] = {};
  uint32_t depth = 0;
  vantor::gx::gx_layer_efb_clear_values(colour, &depth);
  EXPECT_EQ(colour[3], 128.0f / 255.0f);
  EXPECT_EQ(depth, 0x123456u);
}

TEST_F(GxLayerPathTest, HostLoadsBetweenGuestBytesKeepTheirExtensionCommands) {
  const uint8_t texels[32] = {};
  host_texture_slot(2, 0x80001000, texels, 8, 8, 14, 0, 1, 7, 3);
  host_gx_begin();
  host_fifo_write(0x90, 1);  // the draw opcode: the pending load goes out before it
  host_fifo_write(0, 2);     // no vertices
  gx_emit_flush();
  EXPECT_EQ(gx_state.tex_objs[2].host, reinterpret_cast<uint64_t>(texels));
  EXPECT_EQ(gx_state.tex_objs[2].version, 3u);
  EXPECT_EQ(gx_test::recorded().draws.size(), 1u);
}

}  // namespace

namespace {

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The "[gfx]" state lines the frame end prints with the gfx log on, from the
// state the guest's bytes left: the counts and modes, the projection and the
// current position matrix, three attributes, and texgen 0 and TEV stage 0
// only while they are in use.
TEST_F(GxLayerPathTest, TheStateLinesShowTheStateAsStored) {
  struct Case {
    uint32_t gen_mode;
    const char* parsed;
  };
  const Case cases[] = {
      // Two texgens, one channel, three stages, culling back faces, one
      // indirect stage.
      {2u | 1u << 4 | 2u << 10 | 1u << 14 | 1u << 16,
       "[gfx] parsed-state tev=3 texgen=2 chans=1 ind=1 cull=2 "},
      // No texgen; a gen mode always gives at least one stage.
      {0, "[gfx] parsed-state tev=1 texgen=0 chans=0 ind=0 cull=0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parsed);
    GxStreamBuilder s;
    s.bp(0x00, c.gen_mode);
    run_guest(s);
    testing::internal::CaptureStderr();
    gx_layer_log_state();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.parsed), std::string::npos) << said;
    EXPECT_NE(
        said.find(" write=1/1 viewport=(0.0,0.0 640.0x480.0 0.000..1.000) scissor=(0,0 640x480) pnmtx=0\n"),
        std::string::npos)
        << said;
    EXPECT_EQ(count(said, "[gfx] projection 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"), 1u) << said;
    EXPECT_EQ(count(said, "[gfx] pnmtx[0] 0 0 0 0 0 0 0 0 0 0 0 0\n"), 1u) << said;
    for (const char* attr : {"[gfx] attr=9 desc=", "[gfx] attr=11 desc=", "[gfx] attr=13 desc="})
      EXPECT_EQ(count(said, attr), 1u) << said;
    EXPECT_EQ(count(said, "[gfx] tcg0 type=1 src=21 mtx=60 post=125 norm=0\n"), c.gen_mode != 0 ? 1u : 0u)
        << said;
    EXPECT_EQ(count(said, "[gfx] tev0 texcoord=255 texmap=255 chan=255 color=15,15,15,15 alpha=7,7,7,7\n"),
              1u)
        << said;
  }
}

}  // namespace
