// The generated `Uniform` struct and the bytes the uniform fill writes are
// one format: the struct is read out of the WGSL, laid out by WGSL's
// uniform rules, and every member's bytes at its offset are checked against
// the GX state it stands for.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "gx/processor/layer_calls.h"
#include "gx/shader/gx_shader.h"
#include "gx/shader/gx_uniforms.h"
#include "gx/state/gx_state.h"
#include "tests/gx/shader/shader_fixture.h"

namespace {

using namespace gx_shader_test;
using vantor::gx::gx_state;

// Parses the Uniform struct from generated WGSL, computes each member's offset and size, and
// compares that slice of the filled block with bytes built from the GX state. Parsing and layout
// call each other for nested structs and arrays. The state is filled with distinct values first,
// so members that are swapped or shifted do not match by chance. Both the fullest and the plainest
// configuration go through the same loop, and the expected bytes are looked up by member name.
struct Layout {
  uint32_t size = 0;
  uint32_t align = 0;
};

// One struct member as parsed; size leaves out any padding that follows, and offset counts from
// the start of the struct it belongs to.
struct Member {
  std::string name;
  std::string type;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Integer division drops the remainder: round_up(20, 16) is 35 / 16 * 16 = 32, and a multiple
// stays as it is. The alignment must not be zero.
uint32_t round_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// The members of `struct NAME { ... };` in the text.
std::vector<std::pair<std::string, std::string>> struct_members(const std::string& wgsl,
                                                                const std::string& name) {
  std::vector<std::pair<std::string, std::string>> members;
  const size_t start = wgsl.find("struct " + name + " {");
  // An unknown struct gives an empty list, which the test rejects before it calls back() on the
  // members.
  if (start == std::string::npos) return members;
  const size_t end = wgsl.find("};", start);
  std::istringstream lines(wgsl.substr(start, end - start));
  std::string line;
  // Drops the line with the struct's name and opening brace.
  std::getline(lines, line);
  // The last comma is anchored to the line end, so a type with a comma inside, such as
  // array<vec4f, 12>, is captured whole. Lines of another shape are skipped.
  const std::regex member(R"(^\s+(\w+): (.+),$)");
  std::smatch m;
  while (std::getline(lines, line))
    if (std::regex_match(line, m, member)) members.emplace_back(m[1], m[2]);
  return members;
}

// Declared ahead because struct_layout and layout_of call each other.
Layout layout_of(const std::string& wgsl, const std::string& type);

// Uniform address space: structs and arrays align to 16, array strides are
// the element size rounded up to its alignment.
Layout struct_layout(const std::string& wgsl, const std::string& name, std::vector<Member>* out = nullptr) {
  uint32_t offset = 0;
  uint32_t align = 16;
  for (const auto& [member, type] : struct_members(wgsl, name)) {
    const Layout l = layout_of(wgsl, type);
    // After an f32 at 0 the offset is 4; a vec4f then moves up to 16 and leaves the offset at 32.
    offset = round_up(offset, l.align);
    if (out != nullptr) out->push_back({member, type, offset, l.size});
    offset += l.size;
    align = std::max(align, l.align);
  }
  return {round_up(offset, align), align};
}

Layout layout_of(const std::string& wgsl, const std::string& type) {
  // A vec3f aligns to 16 but takes only 12 bytes, so a scalar after it lands in the fourth word.
  static const std::map<std::string, Layout> scalars = {
      {"u32", {4, 4}},       {"f32", {4, 4}},       {"vec2f", {8, 8}},   {"vec2u", {8, 8}},
      {"vec3f", {12, 16}},   {"vec4f", {16, 16}},   {"vec4u", {16, 16}}, {"mat4x4f", {64, 16}},
      {"mat3x4f", {48, 16}}, {"mat2x4f", {32, 16}},
  };
  if (const auto it = scalars.find(type); it != scalars.end()) return it->second;
  std::smatch m;
  static const std::regex array(R"(array<(\w+), (\d+)>)");
  if (std::regex_match(type, m, array)) {
    const Layout element = layout_of(wgsl, m[1]);
    // A vec3f element has size 12 and alignment 16, so its stride is 16.
    const uint32_t stride = round_up(element.size, element.align);
    EXPECT_EQ(stride % 16, 0u) << type << ": a uniform array's stride is a multiple of 16";
    return {stride * static_cast<uint32_t>(std::stoul(m[2])), std::max(element.align, 16u)};
  }
  // Any other name is taken for a struct in the same text; if there is none, the result has size
  // 0.
  return struct_layout(wgsl, type);
}

template <typename T>
std::vector<uint8_t> bytes_of(const T& value) {
  // Copies the object representation, so the argument's C++ type matters: 1.0f and uint32_t{1} are
  // both 4 bytes but differ.
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return {p, p + sizeof(T)};
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// What each member must hold for the state the test set up.
std::vector<uint8_t> expected(const std::string& name, const uint32_t* arrays) {
  const vantor::gx::GxState& s = gx_state;
  std::vector<uint8_t> b;
  std::smatch m;
  // The same 4096 that the test passes to build_gx_uniforms.
  if (name == "vtx_start") return bytes_of(uint32_t{4096});
  if (name == "current_pnmtx") return bytes_of(s.current_pn_mtx);
  if (name == "render_viewport_size") return bytes_of(std::array<float, 2>{1280, 960});
  if (name == "logical_viewport_size") return bytes_of(std::array<float, 2>{640, 480});
  if (name == "pad") return std::vector<uint8_t>(8, 0);
  if (name == "array_start") {
    for (int k = 0; k < 12; ++k) append(b, bytes_of(arrays[k]));
    return b;
  }
  // With the point size of 9 set up below, this is 9 / 6 = 1.5.
  if (name == "line_width") return bytes_of(static_cast<float>(s.point_size) / 6.0f);
  if (name == "line_aspect_y") return bytes_of(1.0f);
  if (name == "line_tex_offset") return bytes_of(1.0f / 8);
  // Bits 0 and 2 are the coordinates whose point_offset is set to 1 in state_of_many_values.
  if (name == "line_texcoord_mask") return bytes_of(uint32_t{0b101});
  if (name == "proj") return bytes_of(s.proj);
  // Position and texture matrices share one array, positions first.
  if (name == "postex_mtx") {
    for (const auto& p : s.pos_mtx) append(b, bytes_of(p.pos));
    for (const auto& t : s.tex_mtx) append(b, bytes_of(t));
    return b;
  }
  if (name == "nrm_mtx") {
    for (const auto& p : s.pos_mtx) append(b, bytes_of(p.nrm));
    return b;
  }
  // Slot 0 of tev_colors is tevprev, so tevregN is found at slot N + 1.
  if (name == "tevprev") return bytes_of(s.tev_colors[0]);
  if (std::regex_match(name, m, std::regex(R"(tevreg(\d))")))
    return bytes_of(s.tev_colors[std::stoi(m[1]) + 1]);
  if (name == "lights") return bytes_of(s.lights);
  // Alpha channels follow the two colour channels: lightState1a reads channel 1 + 2 = 3.
  if (std::regex_match(name, m, std::regex(R"(lightState(\d)(a?))")))
    return bytes_of(s.chan_colors[std::stoi(m[1]) + (m[2] == "a" ? 2 : 0)].light_mask);
  if (std::regex_match(name, m, std::regex(R"(cc(\d)(a?)_(amb|mat))"))) {
    const auto& c = s.chan_colors[std::stoi(m[1]) + (m[2] == "a" ? 2 : 0)];
    return bytes_of(m[3] == "amb" ? c.ambient : c.material);
  }
  if (std::regex_match(name, m, std::regex(R"(kcolor(\d))")))
    return bytes_of(s.tev_konst_colors[std::stoi(m[1])]);
  if (name == "postmtx") return bytes_of(s.post_mtx);
  if (name == "fog") {
    append(b, bytes_of(s.fog_color));
    for (float f : {s.fog_a, s.fog_b, s.fog_c}) append(b, bytes_of(f));
    append(b, bytes_of(uint32_t{0x7F7FFFFF}));
    return b;
  }
  if (name == "texcoord_scale") {
    // The state holds each scale minus one, so a stored 100 is expected as 101.0.
    for (const auto& t : s.tex_coord_scales)
      append(b, bytes_of(std::array<float, 4>{t.scale_s + 1.0f, t.scale_t + 1.0f, 0, 0}));
    return b;
  }
  if (name == "ind_mtx") {
    for (const auto& i : s.ind_mtx) {
      // Three rows of two values fill two vec4f: rows 0 and 1 in the first, row 2 in the second,
      // followed by the scale 2^-3 = 0.125 and a zero.
      append(b, bytes_of(std::array<float, 4>{i.rows[0][0], i.rows[0][1], i.rows[1][0], i.rows[1][1]}));
      append(b, bytes_of(
                    std::array<float, 4>{i.rows[2][0], i.rows[2][1], std::ldexp(1.0f, i.scale_exponent), 0}));
    }
    return b;
  }
  if (std::regex_match(name, m, std::regex(R"(tex(\d)_size_bias)"))) {
    const int n = std::stoi(m[1]);
    return bytes_of(std::array<float, 4>{static_cast<float>(16 << n), 8.0f, -0.5f, 0.0f});
  }
  // A new member in the generated struct needs a branch here; until then the test fails with its
  // name.
  ADD_FAILURE() << "no expectation for member " << name;
  return b;
}

void state_of_many_values() {
  vantor::gx::gx_state_reset();
  vantor::gx::GxState& s = gx_state;
  float f = 0.5f;
  // Steps of 0.25 are exact in binary floating point, so every generated value is distinct and can
  // be compared byte for byte.
  const auto next = [&] { return f += 0.25f; };
  for (auto& p : s.pos_mtx)
    for (auto& row : p.pos)
      for (float& v : row) v = next();
  for (auto& p : s.pos_mtx)
    for (auto& row : p.nrm)
      for (float& v : row) v = next();
  for (auto& t : s.tex_mtx)
    for (auto& row : t)
      for (float& v : row) v = next();
  for (auto& t : s.post_mtx)
    for (auto& row : t)
      for (float& v : row) v = next();
  for (auto& row : s.proj)
    for (float& v : row) v = next();
  for (auto& c : s.tev_colors) c = {next(), next(), next(), next()};
  for (auto& c : s.tev_konst_colors) c = {next(), next(), next(), next()};
  for (auto& l : s.lights)
    l.colour = {next(), next(), next(), next()}, l.position = {next(), next(), next(), 0};
  for (uint32_t k = 0; k < 4; ++k) {
    // The light masks 0x10 to 0x13 differ per channel, so a mix-up between colour and alpha
    // channels shows.
    s.chan_colors[k] = {{next(), next(), next(), next()}, {next(), next(), next(), next()}, 0x10u + k};
    s.chan_ctrl[k].lightingEnabled = 1;
  }
  s.fog_color = {next(), next(), next(), 1.0f};
  s.fog_a = next();
  s.fog_b = next();
  s.fog_c = next();
  for (uint32_t k = 0; k < 8; ++k) {
    s.tex_coord_scales[k].scale_s = static_cast<uint16_t>(100 + k);
    s.tex_coord_scales[k].scale_t = static_cast<uint16_t>(200 + k);
    s.tex_coord_scales[k].point_offset = k % 2 == 0 && k < 3 ? 1 : 0;
  }
  for (auto& m : s.ind_mtx) {
    m.rows = {{{next(), next()}, {next(), next()}, {next(), next()}}};
    m.scale_exponent = -3;
  }
  s.current_pn_mtx = 4;
  s.point_size = 9;
  s.point_tex_offset = 2;
  for (uint32_t n = 0; n < 8; ++n) {
    vantor::gx::TextureBinding& b = s.tex_binds[n];
    // Each texture gets its own width, from 16 for map 0 to 2048 for map 7, which tells the size
    // members apart.
    b.width_override = 16u << n;
    // The field holds the height minus one, so 7 means 8.
    b.image0 = 7u << 10;                                                // height 8
    // The bias is signed in steps of 1/32: -16 / 32 = -0.5. Going through uint8_t keeps the sign
    // bits from spilling into the fields above.
    b.mode0 = (static_cast<uint32_t>(static_cast<uint8_t>(-16)) << 9);  // bias -0.5
  }
}

void view_sizes(float render[2], float logical[2]) {
  render[0] = 1280, render[1] = 960;
  logical[0] = 640, logical[1] = 480;
}

TEST(UniformLayout, EveryMemberOfTheStructHoldsItsStateAtItsOffset) {
  // Starts from the default calls and replaces only view_sizes, so the viewport members have known
  // values.
  vantor::gx::GxLayerCalls calls = vantor::gx::gx_default_layer_calls();
  calls.view_sizes = view_sizes;
  vantor::gx::gx_layer_calls() = calls;
  state_of_many_values();

  // Everything once: points with offsets, loaded registers, lights, both
  // channels, all konst colours, post matrices, fog, indirect matrices and
  // textures; then the plainest block.
  ShaderConfig many = triangle_config();
  many.primitiveMode = 3;
  many.tevStageCount = 4;
  many.fogType = 4;
  many.indStageCount = 1;
  many.attrs[13] = {1, 2, 4, 12, 0, 0, 0, 0};
  many.vtxStride = 20;
  many.tcgs[0].src = 4;
  many.tcgs[0].postMtx = 67;
  for (uint32_t s = 0; s < 4; ++s) {
    TevStage& t = many.tevStages[s];
    colour_inputs(t, s * 2, TEXC, RASC, KONST);
    t.texCoord = 0;
    // Maps 0, 2, 4 and 6 leave gaps, so the members for sampled textures must follow one another
    // without room for the unused maps.
    t.texMap = s * 2;
    t.channelId = s % 2;
    // Selectors 12 to 15 read konst colours K0 to K3, one per stage.
    t.kcSel = 12 + s;
  }
  many.tevStages[0].indTexMtx = 2;
  for (auto& c : many.colorChannels) c.lightingEnabled = 1;
  many.colorChannels[3].matSrc = 1;  // ALPHA1's material from the vertex: no cc1a_mat

  // The starts are all different, so array entries in the wrong order are noticed.
  const uint32_t arrays[12] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704};
  for (const ShaderConfig& config : {many, triangle_config()}) {
    // The fill reads the GX state, which the configuration was made from.
    for (uint32_t k = 0; k < 4; ++k) gx_state.chan_ctrl[k] = config.colorChannels[k];
    const std::string wgsl = vantor::gx::generate_gx_wgsl(config);
    const vantor::gx::ShaderInfo info = vantor::gx::build_shader_info(config);
    const std::span<const uint8_t> block = vantor::gx::build_gx_uniforms(info, 4096, arrays);
    std::vector<Member> members;
    const Layout layout = struct_layout(wgsl, "Uniform", &members);
    ASSERT_FALSE(members.empty());
    // The info's size may be larger because it is rounded up to the push alignment.
    EXPECT_LE(layout.size, info.uniformSize);
    for (const Member& m : members) {
      SCOPED_TRACE(m.name + ": " + m.type);
      // Stops before the iterators below could run past the block.
      ASSERT_LE(m.offset + m.size, block.size());
      const std::vector<uint8_t> want = expected(m.name, arrays);
      ASSERT_EQ(want.size(), m.size);
      EXPECT_EQ(std::vector<uint8_t>(block.begin() + m.offset, block.begin() + m.offset + m.size), want);
    }
    // The block ends with the last member itself, without the struct's tail padding, so
    // layout.size cannot be used here.
    EXPECT_EQ(block.size(), members.back().offset + members.back().size)
        << "nothing written past the last member";
    if (config.tevStageCount == 1) {
      EXPECT_EQ(members.back().name, "texcoord_scale") << "nothing sampled, no matrix";
    }
  }
  // The layer calls and GX state are global, so they are put back for the tests that run
  // afterwards.
  vantor::gx::gx_layer_calls() = vantor::gx::gx_default_layer_calls();
  vantor::gx::gx_state_reset();
}

}  // namespace
