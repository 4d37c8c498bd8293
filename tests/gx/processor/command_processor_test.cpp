// The command processor: the opcode walk, display-list calls and their
// nesting limit, indexed XF loads, the host extension commands, and the
// failure rules: host bytes fatal, guest bytes (spans and display lists)
// logged with the rest of their span or list dropped, 0x50 refused there,
// and nothing read past a buffer.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "gx/processor/command_processor.h"
#include "gx/state/gx_state.h"
#include "gx/state/register_decode.h"
#include "tests/gx/gx_layer_fixture.h"
#include "tests/gx/host_commands.h"

namespace {

using gx_test::GxLayerTest;
using gx_test::logged;
using gx_test::recorded;
using vantor::gx::command_processor;
using vantor::gx::command_processor_spans;
using vantor::gx::gx_state;

using gx_test::Host;

// Position xyz f32 direct in format 0: 12 bytes a vertex.
void position_format() {
  // In register 0x50 the value 1 at bit 9 makes the position direct; in 0x70 bit 0 asks for three
  // components and the 4 at bit 1 for f32, so 3 x 4 = 12 bytes.
  vantor::gx::gx_decode_cp_write(0x50, 1u << 9);
  vantor::gx::gx_decode_cp_write(0x70, 1u | 4u << 1);
}

class CommandProcessorTest : public GxLayerTest {};

// 0x410 sets bit 4, one channel, and bit 10, one stage beyond the implied first, hence 2 stages.
// The XF write then raises the channels to 2, which shows that writes apply in stream order.
// Matrix index 6 counts rows, three to a matrix, so it selects matrix 2.
TEST_F(CommandProcessorTest, RegisterWritesReachTheState) {
  GxStreamBuilder s;
  s.nop().cp(0x30, 6).bp(0x00, 0x000410).xf(0x1009, {2}).bytes({0x48});
  run_host(s);
  EXPECT_EQ(gx_state.current_pn_mtx, 2u);
  EXPECT_EQ(gx_state.num_chans, 2);  // the XF write after the BP one
  EXPECT_EQ(gx_state.num_tev_stages, 2);
}

// Each draw is an opcode, a 16-bit count and 3 x 12 = 36 bytes of vertices, 39 in all. The second
// opcode is found only if the first draw's length was worked out from the vertex format.
TEST_F(CommandProcessorTest, DrawsAreMeasuredAndHandedOverWithTheirPrimitive) {
  position_format();
  std::vector<uint8_t> vertices(3 * 12, 7);
  GxStreamBuilder s;
  s.draw(0x98, 3, vertices).draw(0x88, 3, vertices);
  run_host(s);
  ASSERT_EQ(recorded().draws.size(), 2u);
  EXPECT_EQ(recorded().draws[0], (gx_test::RecordedDraw{0x98, 0, 3, vertices, 0}));
  EXPECT_EQ(recorded().draws[1].primitive, 0x88) << "the draw path rejects it, not the processor";
}

TEST_F(CommandProcessorTest, ExtensionCommandsAndTheirLengths) {
  int dummy = 0;
  const auto host = reinterpret_cast<uint64_t>(&dummy);
  Host h;
  // If the last byte were not skipped, 0xEE would be read as the next opcode.
  h.ext(0x0036).u32(128).u32(64).u32(6).u8(0xEE);  // 16 bytes with the byte that is skipped
  h.ext(0x1234);                                   // unknown: the next byte is an opcode
  h.u8(0x61).u32(0x00000410);
  h.ext(0x0037).u64(host);
  h.ext(0x0035).u32(1).u32(2).u32(3).u32(4);
  h.ext(0x0001).f32(1).f32(2).f32(3).f32(4).f32(0).f32(1);
  h.ext(0x0002).u32(5).u32(6).u32(7).u32(8);
  h.ext(0x0038).ext(0x0039).u32(320).u32(240).ext(0x003A);
  h.ext(0x0032).u32(0x1000).ext(0x0033).u32(0x2000).ext(0x0034).u64(99);
  h.ext(0x0020).u16(3).u8('a').u8('b').u8('c').ext(0x0021);
  h.ext(0x1000).f32(1).f32(2).f32(3).f32(4).f32(5);
  h.run();
  const vantor::gx::EfbCopy& copy = gx_state.efb_copy;
  EXPECT_EQ(copy.dst_width, 128u);
  EXPECT_EQ(copy.dst_format, 6u);
  EXPECT_EQ(copy.params_set, 1);
  EXPECT_EQ(logged("Unknown Vantor subcommand: 1234"), 1);
  EXPECT_EQ(gx_state.num_tev_stages, 2) << "the BP write after the unknown subcommand";
  EXPECT_EQ(copy.dst_host, host);
  EXPECT_EQ(copy.src_height, 4u);
  ASSERT_EQ(recorded().unscaled_viewports.size(), 1u);
  EXPECT_EQ(recorded().unscaled_viewports[0], (vantor::gfx::Viewport{1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(recorded().unscaled_scissors, (std::vector<vantor::gx::GxScissor>{{5, 6, 7, 8}}));
  EXPECT_EQ(recorded().depth_peeks, 1);
  EXPECT_EQ(recorded().offscreen_starts, (std::vector<std::pair<uint32_t, uint32_t>>{{320, 240}}));
  EXPECT_EQ(recorded().offscreen_stops, 1);
  EXPECT_EQ(recorded().invalidated_textures, std::vector<uint32_t>{0x1000});
  EXPECT_EQ(recorded().invalidated_tluts, std::vector<uint32_t>{0x2000});
  EXPECT_EQ(recorded().destroyed, std::vector<uint64_t>{99});
  EXPECT_EQ(gx_state.ext_params, (std::array<float, 5>{1, 2, 3, 4, 5}));
}

// The first two runs use the same bytes. Between them the dirty bits are cleared and an upload is
// planted, so a second set-up that did anything would show. The third run differs only in its last
// byte, the byte order, and that alone drops the upload.
TEST_F(CommandProcessorTest, ArraySetUpsAreSkippedWhenNothingChanges) {
  const uint8_t data[16] = {};
  const auto host = reinterpret_cast<uint64_t>(data);
  Host h;
  h.ext(0x0011).u64(host).u32(16).u8(0);  // normal array
  h.run();
  EXPECT_EQ(gx_state.arrays[10].host, data);
  EXPECT_EQ(gx_state.arrays[10].host_order, 0);
  gx_state.state_dirty = 0;
  gx_state.arrays[10].upload = {64, 16};
  h.run();
  EXPECT_EQ(gx_state.state_dirty, 0);
  EXPECT_EQ(gx_state.arrays[10].upload.size, 16u) << "the frame's upload is kept";
  Host flag;
  flag.ext(0x0011).u64(host).u32(16).u8(1);
  flag.run();
  EXPECT_EQ(gx_state.arrays[10].host_order, 1);
  EXPECT_EQ(gx_state.arrays[10].upload.size, 0u);
}

TEST_F(CommandProcessorTest, TextureAndTlutObjectsGoToTheirSlotsAndOthersChangeNothing) {
  const auto before = gx_state.tex_objs;
  Host h;
  h.ext(0x0030).u8(9).u64(0x1234).u32(8).u32(8).u32(1).u32(0).u8(1).u32(0x80).u32(2);
  h.run();
  // Slot 1 is where 9 would land if the number were wrapped to eight slots instead of refused.
  EXPECT_EQ(gx_state.tex_objs[1].host, before[1].host);
  EXPECT_EQ(logged("Ignoring a texture object for slot 9"), 1);

  // Set beforehand, so that the flags comparison below shows the command clearing it, not just
  // adding the mipmap flag.
  gx_state.tex_objs[2].flags = vantor::gx::kReloadFlag;
  Host slot;
  slot.ext(0x0030).u8(2).u64(0x1234).u32(8).u32(16).u32(0xFFFFFFFF).u32(3).u8(1).u32(0x80).u32(2);
  // 19 is the last TLUT slot taken and 20 the first refused; the rest of the two commands is the
  // same.
  slot.ext(0x0031).u8(19).u64(0x5678).u32(2).u16(256).u32(77).u32(5);
  slot.ext(0x0031).u8(20).u64(0x5678).u32(2).u16(256).u32(77).u32(5);
  slot.run();
  const vantor::gx::TexObjSlot& t = gx_state.tex_objs[2];
  EXPECT_EQ(t.host, 0x1234u);
  EXPECT_EQ(t.height_override, 16u);
  EXPECT_EQ(t.tlut_slot, 3u);
  EXPECT_EQ(t.flags, vantor::gx::kMipmapFlag) << "mipmapped, reload cleared";
  EXPECT_EQ(gx_state.tluts[19].entries, 256u);
  EXPECT_EQ(gx_state.tluts[19].key, 77u);
  EXPECT_EQ(logged("Ignoring a TLUT for slot 20"), 1);
}

TEST_F(CommandProcessorTest, HostBuiltDraws) {
  position_format();
  std::vector<uint8_t> vertex(12, 1);
  Host sized;
  // The vertex count comes from the byte size: 36 / 12 = 3. A size of 0 is accepted but makes no
  // draw, so two commands leave one record.
  sized.ext(0x0040).u8(0x90).u32(36).raw(vertex).raw(vertex).raw(vertex);
  sized.ext(0x0040).u8(0x90).u32(0);  // nothing
  sized.run();
  ASSERT_EQ(recorded().draws.size(), 1u);
  EXPECT_EQ(recorded().draws[0].vertex_count, 3u);

  Host indexed;
  // Two vertices and three indices: 3 x 2 = 6 index bytes, then 2 x 12 = 24 vertex bytes. The
  // sized draw pushes nothing, so the first pushed buffers belong to this one.
  indexed.ext(0x0041).u8(0x90).u16(2).u32(3).u16(0).u16(1).u16(1).raw(vertex).raw(vertex);
  indexed.run();
  ASSERT_EQ(recorded().draws.size(), 2u);
  EXPECT_EQ(recorded().draws[1].index_count, 3u);
  ASSERT_EQ(recorded().pushed_indices.size(), 1u);
  EXPECT_EQ(recorded().pushed_indices[0], (std::vector<uint8_t>{0, 0, 0, 1, 0, 1})) << "as they stand";
  EXPECT_EQ(recorded().pushed_vertices[0].size(), 24u);
}

using CommandProcessorDeathTest = CommandProcessorTest;

TEST_F(CommandProcessorDeathTest, MalformedHostBytesAreFatal) {
  position_format();
  const auto fatal = [](const std::vector<uint8_t>& bytes, const char* message) {
    // EXPECT_DEATH runs its block in a child process and matches the message against that child's
    // stderr, so the fixture's log capture is switched off there. This process keeps its own
    // settings.
    EXPECT_DEATH(
        {
          vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
          command_processor(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        },
        message);
  };
  fatal({0x61, 0, 0, 0, 0, 0x58}, "unknown opcode 0x58 at pos 5");
  // Two vertices need 24 bytes from position 3; the 6 in the message is the length of the whole
  // buffer, not what is left of it.
  fatal({0x90, 0x00, 0x02, 1, 2, 3}, "draw vertex data overrun: need 24 bytes at pos 3, have 6");
  fatal(Host().ext(0x0040).u8(0x90).u32(5).u8(0).u8(0).u8(0).u8(0).u8(0).bytes(),
        "5 bytes is not a whole number of size-12 vertices");
  fatal(Host().ext(0x0041).u8(0x98).u16(0).u32(0).bytes(), "primitive must be GX_TRIANGLES, got 152");
  fatal({0x61, 0, 0}, "command operands overrun");
}

TEST_F(CommandProcessorTest, BadGuestBytesDropTheRestOfTheirSpanAndTheNextSpanRuns) {
  Host h;
  h.u8(0x61).u32(0x00000410);           // span 1: genMode, then an unknown opcode
  h.u8(0x58).u8(0x61).u32(0x22000005);  // ... and a write that is dropped with it
  h.u8(0x61).u32(0x40000000);           // host bytes between the spans
  h.u8(0x61).u32(0x22000009);           // span 2
  h.u8(0x50).u16(0x0037).u64(0x1234);   // span 3: an extension command from the guest
  h.u8(0x61).u32(0x22000011);
  h.u8(0x90).u16(1000);  // span 4: cut inside its vertices
  const std::vector<uint8_t>& bytes = h.bytes();
  // Span 1 is 5 + 1 + 5 = 11 bytes, the host write fills 11 to 15, span 2 starts at 16, span 3 is
  // 11 + 5 = 16 bytes from 21, and span 4 has 3 from 37. Bytes that no span covers run as host
  // bytes.
  const std::vector<GxEmitSpan> spans = {{0, 11}, {16, 5}, {21, 16}, {37, 3}};
  // The buffer exactly as long as its bytes, so that a read past it is an
  // address sanitizer report.
  auto exact = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  position_format();
  command_processor_spans(exact.get(), static_cast<uint32_t>(bytes.size()), true, spans);
  EXPECT_EQ(gx_state.num_tev_stages, 2);
  EXPECT_EQ(gx_state.z_compare_enable, 0) << "the host write between the spans";
  EXPECT_EQ(gx_state.line_width, 9) << "span 1's last write dropped, span 2 ran, span 3 refused whole";
  EXPECT_EQ(gx_state.efb_copy.dst_host, 0u);
  // The 6 dropped bytes are 11 - 5: the unknown opcode is counted along with the write after it.
  EXPECT_EQ(logged("unknown opcode 0x58 at pos 5: the rest of the guest span dropped (6 bytes)"), 1);
  EXPECT_EQ(logged("host extension command 0x50 in guest bytes"), 1);
  EXPECT_EQ(logged("draw vertex data overrun: need 12000 bytes at pos 40, have 40"), 1);
  EXPECT_TRUE(recorded().draws.empty());
}

TEST_F(CommandProcessorTest, DisplayListsRunAsGuestBytes) {
  GxStreamBuilder list;
  list.bp(0x22, 0x000007).bytes({0x50, 0x00, 0x37, 0, 0, 0, 0, 0, 0, 0x12, 0x34}).bp(0x22, 0x000008).pad32();
  memory_.bytes(0x80010000, list.data());
  GxStreamBuilder calls;
  calls.call_display_list(0x80010000, static_cast<uint32_t>(list.size())).bp(0x40, 0x000000);
  // Physical 0x300000 lies beyond the 0x100000 bytes of RAM. Although the call stands in host
  // bytes, a list that cannot be resolved is logged and skipped, not fatal.
  calls.call_display_list(0x80300000, 32);  // past guest memory
  run_host(calls);
  EXPECT_EQ(gx_state.line_width, 7) << "the list's rest after its 0x50 dropped";
  EXPECT_EQ(gx_state.efb_copy.dst_host, 0u);
  EXPECT_EQ(gx_state.z_compare_enable, 0) << "the caller goes on after the list";
  EXPECT_EQ(logged("Unable to resolve GX_CMD_CALL_DL address=0x80300000 size=32"), 1);
}

TEST_F(CommandProcessorTest, AListCallingItselfStopsAtSixteen) {
  GxStreamBuilder list;
  // The inner call has to name the list's size before the padding fixes it, 5 + 9 bytes rounded up
  // to 32; the assertion below ties the two together.
  list.bp(0x22, 0x000001).call_display_list(0x80020000, 32).pad32();
  ASSERT_EQ(list.size(), 32u);
  memory_.bytes(0x80020000, list.data());
  GxStreamBuilder call;
  call.call_display_list(0x80020000, 32);
  run_host(call);
  EXPECT_EQ(logged("Skipping GX_CMD_CALL_DL recursion at depth 16 (address=0x80020000, size=32)"), 1);
  EXPECT_EQ(gx_test::log_lines().size(), 1u);
}

// Depth alone does not bound the work of a list that calls itself more than
// once; the frame's budget of list bytes does, and the next frame has its
// own again.
TEST_F(CommandProcessorTest, ListsCallingThemselvesOftenStopAtTheFramesBudget) {
  // Four calls of 9 bytes make 36, padded to 64. Unchecked, the sixteenth level alone would hold
  // 4^15 lists, over a billion; a budget of 16777216 bytes allows 262144 walks of 64.
  GxStreamBuilder list;
  for (int i = 0; i < 4; ++i) list.call_display_list(0x80020000, 64);
  list.pad32();
  ASSERT_EQ(list.size(), 64u);
  memory_.bytes(0x80020000, list.data());
  GxStreamBuilder call;
  call.call_display_list(0x80020000, 64).bp(0x22, 0x000005);
  for (int frame = 0; frame < 2; ++frame) {
    gx_test::log_lines().clear();
    run_host(call);
    EXPECT_EQ(logged("this frame's display lists already walked 16777216 bytes"), 1);
    // In the second round this count proves that the budget was renewed: a spent one would stop
    // the outermost call, and nothing would get as far as the recursion limit.
    EXPECT_EQ(logged("Skipping GX_CMD_CALL_DL recursion"), 16) << "the first few of many";
  }
  EXPECT_EQ(gx_state.line_width, 5) << "the stream goes on after the list";
}

TEST_F(CommandProcessorTest, IndexedXfLoadsReadTheirArrayInsideItsBounds) {
  GxStreamBuilder s;
  // Index 2 at a stride of 48 is 96 bytes into the array. The stream gives the base as physical
  // 0x30000; the test writes through the 0x80000000 mirror of it.
  memory_.floats(0x80030000 + 2 * 48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  s.cp(0xAC, 0x30000).cp(0xBC, 48);         // position matrix array, 48-byte stride
  // 0xB00C holds the length less one in its top four bits, 11 + 1 = 12 words, and below them XF
  // address 12, where the second 12-word matrix starts.
  s.bytes({0x20, 0x00, 0x02, 0xB0, 0x0C});  // index 2, 12 words into matrix 1
  // 0x5555 is 21845; times 48 that is 1048560, which with the base added passes the 1048576 bytes
  // of RAM.
  s.bytes({0x20, 0x55, 0x55, 0xB0, 0x0C});  // far past the array
  run_host(s);
  // The skipped load aims at the same matrix, so these values also show that it wrote nothing
  // there.
  EXPECT_EQ(gx_state.pos_mtx[1].pos[0][0], 1.0f);
  EXPECT_EQ(gx_state.pos_mtx[1].pos[2][3], 12.0f);
  EXPECT_EQ(logged("Skipping indexed XF load outside array 21 (index=21845, stride=48, bytes=48"), 1);
}

TEST_F(CommandProcessorTest, TheFuzzSeedsRunThrough) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path corpus =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "command_processor";
  int seeds = 0;
  // Directory order is unspecified, so no seed may rely on another having run first. A missing
  // directory throws, which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(vantor::gx::command_processor_fuzz_one(bytes.data(), bytes.size()), 0);
    ++seeds;
  }
  // Keeps an emptied corpus directory from passing with nothing run.
  EXPECT_GE(seeds, 3);
}

}  // namespace
