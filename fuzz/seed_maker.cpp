// Writes the seed corpora under fuzz/corpus/: a small valid file of each kind,
// made by the tests' builders and the program's own writers. Run once after a
// format changes: fuzz_seed_maker <checkout>/fuzz/corpus
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "gx/shader/shader_config.h"
#include "machine/cpu/machine.h"
#include "machine/hw/serial/sram.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/machine_state.h"
#include "machine/state/quick_state.h"
#include "sdk/card/card_container.h"
#include "tests/support/disc_image_builder.h"
#include "tests/support/dol_builder.h"
#include "tests/support/font_builder.h"
#include "tests/support/gx_stream_builder.h"
#include "textures/image_io.h"
#include "tools/video_encoder/mpeg_encoder.h"

namespace {

namespace fs = std::filesystem;
using test_support::DiscImageBuilder;
using test_support::DolBuilder;

fs::path root;

void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(root / target);
  std::ofstream out(root / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> be_words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(w >> s));
  }
  return b;
}

void append_le32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The host camera's record as a recording carries it: eight floats in host
// order (the orbit direction, pitch, lift, distance, reach and a zero).
std::vector<uint8_t> camera_record(std::initializer_list<float> values) {
  std::vector<uint8_t> b;
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    append_le32(b, bits);
  }
  return b;
}

// Region 0 code with a call, a loop and a return, the shape the translator's tests use.
const std::vector<uint8_t> kRegionCode = be_words(
    {0x48000011, 0x2C030000, 0x4182FFF8, 0x4BFFFFF8, 0x38600001, 0x4E800020, 0x48007FE9, 0x4E800020});

std::vector<uint8_t> small_dol() {
  DolBuilder dol;
  dol.text(0, 0x80003100, be_words({0x38600001, 0x4E800020}))
      .data(0, 0x80004000, {1, 2, 3, 4})
      .bss(0x80004020, 0x40)
      .entry(0x80003100);
  return dol.build();
}

std::vector<uint8_t> translator_dol() {
  DolBuilder dol;
  dol.text(0, 0x800068E0, kRegionCode).text(1, 0x80005308, be_words({0x4E800020})).entry(0x80005308);
  return dol.build();
}

// Region 0 code with a jump through a table of offsets that a lis and an addi
// point at, and data sections holding a pointer table and that offset table.
std::vector<uint8_t> translator_dol_tables() {
  const uint32_t table = 0x80310000;
  DolBuilder dol;
  dol.text(0, 0x800068E0,
           be_words({0x3CC08031, 0x38C60000, 0x7CA6282E, 0x7CA53214, 0x7CA903A6, 0x4E800420, 0x38600001,
                     0x4E800020, 0x38600002, 0x4E800020, 0x44000002, 0x4E800020}))
      .text(1, 0x80005308, be_words({0x4E800020}))
      .data(0, 0x80300000, be_words({0x800068F8, 0x80006908, 0x12345678}))
      .data(1, table, be_words({0x800068F8 - table, 0x80006900 - table, 3}))
      .entry(0x80005308);
  return dol.build();
}

DiscImageBuilder sample_disc() {
  auto bytes = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
  DiscImageBuilder b;
  b.add_file("opening.bnr", bytes("banner"))
      .add_file("Audio/Voice.dsp", bytes("voice-data"))
      .add_file("Audio/music/theme.adp", bytes("theme"))
      .add_file("data.bin", bytes("DATA"));
  return b;
}

// A 32-bit big-endian PowerPC executable with one loadable segment and a
// function symbol, as the cross compiler writes them.
std::vector<uint8_t> small_elf() {
  std::vector<uint8_t> f(0x200, 0);
  auto be16 = [&](size_t at, uint16_t v) { f[at] = uint8_t(v >> 8), f[at + 1] = uint8_t(v); };
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
  std::memcpy(f.data(), ident, sizeof ident);
  be16(16, 2);                // executable
  be16(18, 20);               // PowerPC
  be32(20, 1);                // version
  be32(24, 0x80003100);       // entry
  be32(28, 0x34);             // program headers
  be32(32, 0x100);            // section headers
  be16(40, 0x34);             // header size
  be16(42, 32), be16(44, 1);  // one program header
  be16(46, 40), be16(48, 3);  // three section headers: null, .symtab, .strtab
  be16(50, 2);
  // PT_LOAD, offset 0x80, at 0x80003100, 8 bytes, read and execute.
  be32(0x34, 1), be32(0x38, 0x80), be32(0x3C, 0x80003100), be32(0x40, 0x80003100);
  be32(0x44, 8), be32(0x48, 8), be32(0x4C, 5), be32(0x50, 4);
  be32(0x80, 0x38600001), be32(0x84, 0x4E800020);
  // .symtab at 0xA0: the null symbol, then "main" (FUNC, GLOBAL) of 8 bytes.
  be32(0xB0, 1), be32(0xB4, 0x80003100), be32(0xB8, 8), f[0xBC] = 0x12, be16(0xBE, 1);
  const char strings[] = "\0main\0";
  std::memcpy(&f[0xD0], strings, sizeof strings);
  be32(0x128, 0), be32(0x12C, 2), be32(0x138, 0xA0), be32(0x13C, 0x20), be32(0x140, 2), be32(0x144, 1);
  be32(0x148, 0), be32(0x14C, 16);
  be32(0x150, 0), be32(0x154, 3), be32(0x160, 0xD0), be32(0x164, sizeof strings);
  be32(0x170, 1);
  return f;
}

// What a load of this build accepts: the CPU, the four memories (empty) and
// every block of the table at its size.
std::vector<uint8_t> quick_state() {
  uint32_t lc = 0, vmem = 0;
  locked_cache_region(&lc);
  vmem_region(&vmem);
  struct Section {
    std::string tag;
    std::vector<uint8_t> data;
  };
  auto memory = [](uint32_t length) {
    std::vector<uint8_t> d;
    append_le32(d, length);
    append_le32(d, 4096);
    append_le32(d, 0xFFFFFFFF);
    return d;
  };
  std::vector<Section> sections = {{"CPU ", std::vector<uint8_t>(sizeof(CpuState), 0)},
                                   {"MEM1", memory(g_machine.ram_size)},
                                   {"ARAM", memory(ARAM_SIZE)},
                                   {"LCKC", memory(lc)},
                                   {"VMEM", memory(vmem)}};
  for (const StateBlock& block : state_blocks) {
    if (block.size() != 0) sections.push_back({block.tag, std::vector<uint8_t>(block.size(), 0)});
  }
  std::vector<uint8_t> b = {'K', 'V', 'Q', 'S', 'T', 'A', 'T', 'E'};
  append_le32(b, QUICK_STATE_VERSION);
  append_le32(b, uint32_t(sections.size()));
  const char game[8] = {'G', 'K', 'V', 'P', '0', '1', 0, 0};
  b.insert(b.end(), game, game + 8);
  for (const Section& s : sections) {
    b.insert(b.end(), s.tag.begin(), s.tag.end());
    append_le32(b, 0);
    append_le32(b, uint32_t(s.data.size()));
    append_le32(b, 0);
    b.insert(b.end(), s.data.begin(), s.data.end());
  }
  return b;
}

// A DDS header with the given pixel format; `blocks` bytes of data follow.
std::vector<uint8_t> dds(const char* four_cc, uint32_t width, uint32_t height, uint32_t mips,
                         size_t data_bytes) {
  std::vector<uint8_t> b = {'D', 'D', 'S', ' '};
  std::vector<uint32_t> h(31, 0);
  h[0] = 124;
  h[1] = 0x1007 | (mips > 1 ? 0x20000 : 0);
  h[2] = height, h[3] = width;
  h[6] = mips;
  h[18] = 32;  // the pixel format's size
  if (four_cc != nullptr) {
    h[19] = 4;  // DDPF_FOURCC
    std::memcpy(&h[20], four_cc, 4);
  } else {
    h[19] = 0x41, h[21] = 32;  // RGB with alpha, 32 bits
    h[22] = 0x00FF0000, h[23] = 0x0000FF00, h[24] = 0x000000FF, h[25] = 0xFF000000;
  }
  h[26] = 0x1000;
  for (uint32_t v : h) append_le32(b, v);
  for (size_t i = 0; i < data_bytes; ++i) b.push_back(uint8_t(i * 37));
  return b;
}

// The command processor's input: a seed byte, the stream's 16-bit length,
// the stream, then the guest memory from physical address 0.
std::vector<uint8_t> processor_input(uint8_t seed, const GxStreamBuilder& stream,
                                     const std::vector<uint8_t>& memory) {
  std::vector<uint8_t> b = {seed, uint8_t(stream.size() >> 8), uint8_t(stream.size())};
  b.insert(b.end(), stream.data().begin(), stream.data().end());
  b.insert(b.end(), memory.begin(), memory.end());
  return b;
}

void command_processor_seeds() {
  const std::vector<uint8_t> triangle(3 * 16, 0x3F);
  GxStreamBuilder state;
  state.cp(0x50, 1u << 9 | 1u << 13).cp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14).bp(0x00, 0x000410);
  state.xf(0x101A, {0x43A00000, 0xC3700000, 0x4B7FFFFF, 0x43A00000, 0x43700000, 0x4B7FFFFF});
  state.bp(0x28, 0x000049).bp(0xC0, 0x08FFFA).draw(0x90, 3, triangle);
  put("command_processor", "state_and_draw", processor_input(1, state, {}));

  // A display list at 0x40 that loads a matrix from the array at 0x100 and
  // a palette from 0x100, then a copy into 0x200.
  GxStreamBuilder list;
  list.bp(0x22, 0x000003).bytes({0x20, 0x00, 0x01, 0xB0, 0x0B}).bp(0x65, 1u << 10).pad32();
  std::vector<uint8_t> memory(0x40, 0);
  memory.insert(memory.end(), list.data().begin(), list.data().end());
  memory.resize(0x100, 0);
  memory.resize(0x160, 0x3F);
  GxStreamBuilder calls;
  calls.cp(0xAC, 0x100)
      .cp(0xBC, 48)
      .bp(0x64, 0x100 >> 5)
      .call_display_list(0x80000040, uint32_t(list.size()));
  calls.bp(0x4A, 0x00F03F).bp(0x4B, 0x200 >> 5).bp(0x52, 0x000800);
  put("command_processor", "display_list", processor_input(2, calls, memory));

  // An unknown opcode, a 0x50 from the guest, a list that calls itself, a
  // draw cut short.
  GxStreamBuilder self;
  self.call_display_list(0x80000000, 32).pad32();
  GxStreamBuilder bad;
  bad.bp(0x22, 0x000001)
      .bytes({0x58, 0x50, 0x00, 0x37})
      .call_display_list(0x80000000, 32)
      .draw(0x90, 200, {});
  put("command_processor", "faults", processor_input(3, bad, self.data()));
}

// Stored GX pipeline records: a textured stage with konst colour and fog,
// an indirect stage, lit channels on points.
void gx_pipeline_record_seeds() {
  const auto record = [](const std::string& name, const vantor::gx::PipelineConfig& config) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&config);
    put("gx_pipeline_record", name, std::vector<uint8_t>(bytes, bytes + sizeof(config)));
  };
  vantor::gx::PipelineConfig base;
  vantor::gx::ShaderConfig& c = base.shader;
  c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
  c.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
  c.vtxStride = 20;
  c.tcgs[0].src = 4;
  c.tevStageCount = 1;
  c.tevStages[0].colorA = 8;   // TEXC
  c.tevStages[0].colorB = 14;  // KONST
  c.tevStages[0].kcSel = 13;
  c.tevStages[0].texCoord = 0;
  c.tevStages[0].texMap = 0;
  c.fogType = 4;
  record("textured_konst_fog", base);

  vantor::gx::PipelineConfig indirect = base;
  indirect.shader.indStageCount = 1;
  indirect.shader.tevStages[0].indTexMtx = 2;
  indirect.shader.tevStages[0].indTexWrapS = 3;
  indirect.shader.alphaCompare = {4, 10, {}, 0, 7, 0, {}};
  record("indirect_alpha_test", indirect);

  vantor::gx::PipelineConfig lit = base;
  lit.shader.primitiveMode = 3;
  lit.shader.tevStages[0].colorA = 10;  // RASC
  lit.shader.tevStages[0].channelId = 4;
  lit.shader.colorChannels[0].lightingEnabled = 1;
  lit.shader.colorChannels[0].diffFn = 2;
  lit.shader.colorChannels[0].attnFn = 1;
  record("lit_points", lit);
}

void append_be32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A valid PNG of one-bit grey pixels, all black: a picture of any size in a
// few kilobytes, for the side limits.
std::vector<uint8_t> grey1_png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&file](const char* type, const std::vector<uint8_t>& body) {
    append_be32(file, uint32_t(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file.insert(file.end(), typed.begin(), typed.end());
    append_be32(file, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  };
  std::vector<uint8_t> header;
  append_be32(header, width);
  append_be32(header, height);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, grey, no interlace
  chunk("IHDR", header);
  const std::vector<uint8_t> raw(size_t(height) * (1 + (width + 7) / 8), 0);
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9);
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return file;
}

// A disc of a header and an FST only: `entries` file entries all named by
// one name of `name_length` bytes.
std::vector<uint8_t> one_name_disc(uint32_t entries, uint32_t name_length) {
  const uint32_t fst = 0x440;
  const uint32_t count = entries + 1;
  std::vector<uint8_t> d(fst + size_t(count) * 12 + name_length + 1, 0);
  auto put32 = [&d](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  std::memcpy(d.data(), "GKVP01", 6);
  put32(0x1C, 0xC2339F3D);
  put32(0x424, fst);
  put32(0x428, uint32_t(d.size() - fst));
  d[fst] = 1;
  put32(fst + 8, count);
  std::fill(d.begin() + fst + count * 12, d.end() - 1, 'n');
  return d;
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// One file of a pack folder input: its path's length, the path, two bytes of
// data length (high first), the data.
void pack_entry(std::vector<uint8_t>& input, const std::string& path, const std::vector<uint8_t>& data) {
  input.push_back(uint8_t(path.size()));
  input.insert(input.end(), path.begin(), path.end());
  input.push_back(uint8_t(data.size() >> 8));
  input.push_back(uint8_t(data.size()));
  input.insert(input.end(), data.begin(), data.end());
}

// A menu texture file of 62 images: the portraits' headers (126 x 89 CMPR)
// share one data block, the title texture's (640 x 480) points at it too,
// and the others' headers sit at offset 0.
std::vector<uint8_t> menu_tpl() {
  constexpr uint32_t kCount = 62, kTable = 12, kHeaders = kTable + kCount * 8;
  std::vector<uint8_t> tpl = be_words({0x0020AF30, kCount, kTable});
  tpl.resize(kHeaders, 0);
  const uint32_t data = kHeaders + 13 * 12;
  auto header = [&](uint32_t image, uint32_t height, uint32_t width) {
    test_support::put_be32(tpl, kTable + image * 8, uint32_t(tpl.size()));
    const std::vector<uint8_t> words = be_words({height << 16 | width, 14, data});
    tpl.insert(tpl.end(), words.begin(), words.end());
  };
  header(26, 480, 640);
  for (uint32_t image = 50; image < 62; ++image) header(image, 89, 126);
  for (uint32_t i = 0; i < 6144; i += 8) {
    const std::vector<uint8_t> block = be_words({(i * 0x0841u) << 16 | 0x0841u * (i / 8 % 31), 0x1B1BE4E4});
    tpl.insert(tpl.end(), block.begin(), block.end());
  }
  return tpl;
}

}  // namespace

// A small title video: `frames` pictures of a gradient that moves.
std::vector<uint8_t> title_video(const fs::path& scratch, uint32_t width, uint32_t height, int64_t frames,
                                 int32_t b_frames) {
  const fs::path path = scratch / "title.mpg";
  const MpegEncoding encoding{.width = width, .height = height, .key_interval = 4, .b_frames = b_frames};
  std::string error;
  const int64_t written = encode_mpeg_video(
      path.string(), encoding,
      [&](int64_t index, std::vector<uint8_t>& rgba) {
        if (index >= frames) return false;
        rgba.resize(size_t(width) * height * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i / 4 * 3 + index * 40 + i % 4 * 60);
        return true;
      },
      &error);
  if (written != frames) {
    std::fprintf(stderr, "fuzz_seed_maker: %s\n", error.c_str());
    std::exit(1);
  }
  return read(path);
}

// Boxes for the Options words target: x, y (2 bytes each, from x 120 and
// y 40), width, height, level.
void put_box(std::vector<uint8_t>& b, uint32_t x, uint32_t y, uint8_t w, uint8_t h, uint8_t level) {
  for (const uint32_t v : {x - 120, y - 40}) b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
  b.insert(b.end(), {uint8_t(w - 1), uint8_t(h - 1), level});
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_maker CORPUS_FOLDER\n");
    return 2;
  }
  root = argv[1];

  put("dol", "small.dol", small_dol());
  put("translator_dol", "regions.dol", translator_dol());
  put("translator_dol", "tables.dol", translator_dol_tables());
  put("ppc_decode", "region.bin", kRegionCode);
  put("ppc_decode", "paired.bin", be_words({0x10221028, 0xE0230000, 0xF0230000, 0x7C0004AC, 0xFC20082A}));
  put("elf", "small.elf", small_elf());
  put("disc_image", "sample.iso", sample_disc().build());
  put("disc_image", "with_dol.iso", sample_disc().set_dol(small_dol()).build());
  {
    // A copy cut short inside a file: the files past its end are named.
    const DiscImageBuilder disc = sample_disc();
    std::vector<uint8_t> cut = disc.build();
    cut.resize(disc.file_offset("Audio/music/theme.adp") + 2);
    put("disc_image", "cut_short.iso", cut);
  }

  if (!machine_init(&g_machine)) return 1;
  g_machine.ram_size = 0x100000;  // the quick_state target's RAM
  aram_alloc();
  if (!extra_regions_init(&extra_regions)) return 1;
  put("quick_state", "empty.state", quick_state());

  const fs::path scratch = fs::temp_directory_path() / "kv-seed-maker";
  fs::create_directories(scratch);
  CpuState cpu{};
  cpu.pc = 0x80003100;
  std::vector<uint8_t> mem(64, 0x11), aram(16, 0xA5);
  const MachineStateSection sections[] = {{"MEM1", mem.data(), mem.size()},
                                          {"ARAM", aram.data(), aram.size()}};
  if (!machine_state_write((scratch / "s.slod").c_str(), &cpu, sections, 2)) return 1;
  put("machine_state", "two.slod", read(scratch / "s.slod"));

  sram_reset();
  put("sram", "default.sram", std::vector<uint8_t>(sram_state.image, sram_state.image + SRAM_SIZE));

  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  if (!png_write_rgb(scratch / "p.png", rgb, 2, 2)) return 1;
  put("png", "rgb_2x2.png", read(scratch / "p.png"));

  put("title_video", "numbered_32x32.mpg", title_video(scratch, 32, 32, 8, 2));
  put("title_video", "odd_40x24_no_b.mpg", title_video(scratch, 40, 24, 5, 0));
  std::vector<uint8_t> cut = title_video(scratch, 48, 32, 12, 2);
  cut.resize(cut.size() / 2);
  put("title_video", "cut_48x32.mpg", cut);
  put("title_video", "not_mpeg.mpg", text("no stream here"));
  // The shape byte, then the content.
  for (uint8_t shape = 0; shape < 5; ++shape) {
    std::vector<uint8_t> b = {shape};
    for (int i = 0; i < 64; ++i) b.push_back(uint8_t(i * 7));
    put("options_rgba", "shape_" + std::to_string(shape), b);
  }
  {
    // Eight rows of five letters and a dot, as measured; and a few stray boxes.
    std::vector<uint8_t> measured, stray;
    for (const uint32_t line : {103u, 142u, 180u, 228u, 268u, 315u, 362u, 398u}) {
      for (uint32_t letter = 0; letter < 5; ++letter)
        put_box(measured, 150 + 40 * letter, line - 7, 6, 15, 200);
      put_box(measured, 320, line, 2, 2, 200);
    }
    put_box(stray, 400, 60, 40, 40, 255);
    put_box(stray, 150, 115, 6, 16, 90);
    put_box(stray, 152, 126, 1, 1, 255);
    put("options_words", "measured.bin", measured);
    put("options_words", "stray.bin", stray);
  }

  put("dds", "dxt1_4x4.dds", dds("DXT1", 4, 4, 1, 8));
  put("dds", "dxt5_8x8_mips.dds", dds("DXT5", 8, 8, 4, 64 + 16 + 16 + 16));
  put("dds", "rgba_2x2.dds", dds(nullptr, 2, 2, 1, 16));

  // format, width, height, mips, palette format, 16 entries, caps, 8 palette
  // words; then 512 texel bytes (8 x 8 with two levels of any format) and the
  // palette's 32.
  for (uint32_t format : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 14u}) {
    std::vector<uint8_t> b = {uint8_t(format), 0, 8, 0, 8, 2, 1, 0, 16, 1, 8};
    for (int i = 0; i < 512 + 32; ++i) b.push_back(uint8_t(i * 29 + format));
    put("gx_texture", "format_" + std::to_string(format), b);
  }
  command_processor_seeds();
  gx_pipeline_record_seeds();
  put("camera_record", "orbit.rec", camera_record({0.8f, -0.6f, 0.0f, 0.3f, 0.0f, 320.0f, 320.0f, 0.0f}));
  put("camera_record", "lifted_far.rec", camera_record({0.0f, 1.0f, 0.0f, 0.3f, 0.6f, 800.0f, 131.0f, 0.0f}));
  put("camera_record", "before_any_update.rec",
      camera_record({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 320.0f, 0.0f, 0.0f}));

  // The inputs the robustness work found, kept beside their readers: a table
  // of entries sharing one long name, and a 16384 x 16384 picture of a few
  // kilobytes.
  put("disc_image", "one_name_table.iso", one_name_disc(4000, 60000));
  put("png", "grey1_16384x16384.png", grey1_png(16384, 16384));
  put("sram", "short_100.sram", std::vector<uint8_t>(100, 0xEE));
  std::vector<uint8_t> foreign = quick_state();
  foreign[22] = 0x01;  // "GKVP01\x01": an ID that reads like this build's
  put("quick_state", "game_id_byte22.state", foreign);

  // The launcher's disc reads, the portrait makers' texture file, the
  // first-run step's stamps.
  put("launcher_disc", "menu_root.iso", DiscImageBuilder().add_file("UMnMenu.tpl", menu_tpl()).build());
  put("launcher_disc", "menu_in_folder.iso",
      DiscImageBuilder("GXXE01").add_file("menus/umnmenu.TPL", menu_tpl()).add_file("a.bin", {1}).build());
  put("menu_tpl", "menu.tpl", menu_tpl());
  put("firstrun_stamps", "firstrun.txt",
      text("# The first-run step's stamps (frontend run_preparing). Delete this file to see it again.\n"
           "portraits 2 GKVP01\nhd 1 205440 13340584000000000 textures/tex1_850x480_00_14.png\r\n"));
  put("firstrun_stamps", "prepared.txt", text("pipelines 1048576 0123456789abcdef msaa 4\n"));
  // The hand font: boxes with kerning, a composite, curved contours.
  const std::vector<uint8_t> small_font = test_support::build_font(test_support::small_font_spec()).bytes;
  put("hand_font", "small.ttf", small_font);
  put("hand_font", "first_100_bytes.ttf", std::vector<uint8_t>(small_font.begin(), small_font.begin() + 100));
  {
    test_support::FontSpec spec = test_support::small_font_spec();
    spec.glyphs.push_back({600, {}, {{1, 0, 0}, {2, 40, 100}}});
    spec.cmap['W'] = uint16_t(spec.glyphs.size() - 1);
    put("hand_font", "composite.ttf", test_support::build_font(spec).bytes);
    spec.glyphs[2].contours = {
        {{0, 0}, {300, 0, false}, {600, 0}, {600, 600, false}, {300, 700}, {0, 600, false}}};
    put("hand_font", "curves.ttf", test_support::build_font(spec).bytes);
  }
  put("firstrun_stamps", "hd_stamp.txt", text("failed portraits-hd 1 100:5 200:6\n"));
  // The bounded reader's targets: a shape byte (0 as it is, 1 at the limit,
  // 2 past it, 3 a link to /dev/zero), for the document file a kind byte
  // (0 a document, 1 a style sheet, 2 a face), then the content.
  const auto shaped = [](std::initializer_list<uint8_t> head, const std::string& content) {
    std::vector<uint8_t> bytes(head);
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
  };
  const std::string firstrun =
      "# The first-run step's stamps (frontend run_preparing). Delete this file to see it again.\n"
      "portraits 2 GKVP01\nhd off\n";
  put("stamp_file", "firstrun.txt", shaped({0}, firstrun));
  put("stamp_file", "prepared.txt", shaped({0}, "pipelines none msaa 1\n"));
  put("stamp_file", "at_limit", shaped({1}, "portraits 2 GKVP01\n"));
  put("stamp_file", "past_limit", shaped({2}, "portraits 2 GKVP01\n"));
  put("stamp_file", "device", shaped({3}, ""));
  const std::string document =
      "<rml><head><link type=\"text/rcss\" href=\"menu.rcss\"/></head><body id=\"book\"><div "
      "id=\"menu0\"/></body></rml>\n";
  const std::string face_head("\x00\x01\x00\x00\x00\x0c\x00\x80\x00\x03\x00\x40", 12);
  put("document_file", "document", shaped({0, 0}, document));
  put("document_file", "style_sheet",
      shaped({0, 1}, "body { font-family: Fira Sans; }\n.prep { width: 50%; }\n"));
  put("document_file", "face_head", shaped({0, 2}, face_head));
  put("document_file", "document_at_limit", shaped({1, 0}, "<rml><body/></rml>"));
  put("document_file", "style_sheet_past_limit", shaped({2, 1}, "body {}"));
  put("document_file", "face_at_limit", shaped({1, 2}, face_head));
  put("document_file", "face_past_limit", shaped({2, 2}, face_head));
  put("document_file", "document_device", shaped({3, 0}, ""));

  // The file layers under the parsers.
  put("settings_file", "user_lines.ini",
      text("# my own notes: keep this line\n\nfuture_option_from_newer_build = 5\nmod_p1_character = 13\n"
           "volumetric = 1\nglow=2\r\n"));
  put("settings_file", "cr_only.ini", text("# notes\rmod_p1_character = 13\rfuture_key = 5\raspect = 4\r"));
  put("settings_file", "byte_order_mark.ini",
      text("\xEF\xBB\xBF"
           "aspect = 4\r\n# notes\r\nglow = 2\r\n"));
  put("settings_file", "written.ini",
      text("# Kaelvane settings (written by the launcher)\naspect = 2\ndisc = x\n"));
  {
    MemoryCard card{};
    card.size_mbit = 4;
    card.serial = 0x1122334455667788;
    put("card_file", "empty.dolcard", card_container_image(&card));
    CardFile& f = card.files[3];
    f.in_use = 1;
    std::memcpy(f.name, "save", 5);
    std::memcpy(f.game_code, "GKVP", 4);
    std::memcpy(f.company, "01", 2);
    f.length = 100;
    f.data.assign(100, 7);
    f.image_offset = f.record_offset = 0xFFFFFFFF;
    put("card_file", "one_file.dolcard", card_container_image(&card));
  }
  put("file_read", "within", {0, 0, 0, 16, 'a', 'b', 'c'});
  put("file_read", "past_the_limit", {0, 0, 0, 2, 'a', 'b', 'c'});
  put("restore_mem", "short.bin", {0xDE, 0xAD, 0xBE, 0xEF});
  put("restore_mem", "one_page.bin", std::vector<uint8_t>(4096, 0x5A));
  {
    std::string line(256, '1');
    put("font_cells", "cells", text(line + "\n"));
    put("font_cells", "short_cells", text(line.substr(0, 200) + "\n"));
    put("font_cells", "long_line", text(std::string(400, '0')));
  }
  {
    std::vector<uint8_t> pack = {0};
    const std::vector<uint8_t> rgb(4 * 4 * 3, 0x80);
    if (!png_write_rgb(scratch / "t.png", rgb, 4, 4)) return 1;
    const std::vector<uint8_t> picture = read(scratch / "t.png");
    pack_entry(pack, "sub/tex1_4x4_0123456789abcdef_6.png", picture);
    pack_entry(pack, "Override/tex1_4x4_0123456789abcdef_6.png", picture);
    pack_entry(pack, "tex1_8x8_00000000000000ff_14.dds", dds("DXT1", 8, 8, 2, 32 + 8));
    pack_entry(pack, "!tex1_4x4_0123456789abcdef_6.png", picture);
    pack_entry(pack, "readme.txt", text("not a texture"));
    put("texpack_folder", "pack", pack);
    pack[0] = 3;  // BC textures and spell effects on
    put("texpack_folder", "pack_bc_spell", pack);
  }
  {
    // The first stream: 4 blocks at offset 0x20, a second one queued after it.
    std::vector<uint8_t> stream = be_words({0x20, 4 * 32, 0xA0, 2 * 32});
    stream.insert(stream.end(), {1, 0xBB, 0x80, 0xBB, 0x80, 0, 0, 0});
    std::vector<uint8_t> image(0x20, 0);
    const std::vector<uint8_t> loud = test_support::dtk_blocks(4, 0x1C, 0x2C, 0x7F);
    const std::vector<uint8_t> quiet = test_support::dtk_blocks(2, 0x00, 0x00, 0x00);
    image.insert(image.end(), loud.begin(), loud.end());
    image.insert(image.end(), quiet.begin(), quiet.end());
    stream.insert(stream.end(), image.begin(), image.end());
    put("dtk_stream", "two_streams", stream);
  }
  {
    const std::vector<uint8_t> dol = small_dol();
    std::vector<uint8_t> input = {uint8_t(dol.size() / 16)};
    input.insert(input.end(), dol.begin(), dol.end());
    pack_entry(input, "opening.bnr", text("banner"));
    pack_entry(input, "Audio/Voice.dsp", text("voice-data"));
    pack_entry(input, "Audio/music/theme.adp", text("theme"));
    input.push_back(0);
    put("make_disc", "demo_shape", input);
  }

  fs::remove_all(scratch);
  return 0;
}
