// A texture map's sampler from its mode registers and the texture bound,
// and the texture bind group a draw carries, on the CPU.
#include <gtest/gtest.h>

#include <memory>

#include "gx/textures/texture_binding.h"
#include "tests/gx/draw_fixture.h"

namespace {

using gx_test::GxDrawTest;
using vantor::gx::DrawOrigin;
using vantor::gx::gx_sampler_descriptor;
using vantor::gx::TextureBinding;
using F = wgpu::FilterMode;
using M = wgpu::MipmapFilterMode;
using A = wgpu::AddressMode;

// Makes a binding with a bare TextureRef, so what differs between cases is the two mode words, the
// texture's own mipmap filter and its custom-mip flag. The default own filter, 0, leaves the mip
// choice to the registers.
TextureBinding binding(uint32_t mode0, uint32_t mode1, uint8_t own_filter = 0, bool custom = false) {
  TextureBinding b;
  b.mode0 = mode0;
  b.mode1 = mode1;
  b.texture = std::make_shared<vantor::gfx::TextureRef>();
  b.texture->mipmap_filter = own_filter;
  b.texture->custom_mips = custom;
  return b;
}

class GxSamplers : public GxDrawTest {};

TEST_F(GxSamplers, TheModeRegistersGiveTheSampler) {
  // The renderer allows 16; the register asks for half or all of it.
  vantor::gx::gx_initialize(wgpu::Device{}, {}, {}, 16);
  struct Case {
    const char* what;
    TextureBinding b;
    F min, mag;
    M mip;
    float lod_min, lod_max;
    uint16_t anisotropy;
  };
  // LODs are in sixteenths, the minimum in the low byte and the maximum in the next: 8 / 16 = 0.5
  // and 40 / 16 = 2.5.
  const uint32_t lods = 8 | 40u << 8;  // 0.5 to 2.5
  // In mode 0 the magnification filter is bit 4, the minification filter starts at bit 5 and the
  // anisotropy at bit 19. An anisotropy above 1 makes all three filters linear, which WebGPU
  // demands. Without a mip filter the LOD range is 0 to 0; with the texture's own filter it is 0
  // to 1000, whatever the registers say. In the last row the minimum is 48 / 16 = 3 and the
  // maximum 16 / 16 = 1, so the maximum is raised to 3, as WebGPU refuses a range that runs
  // backwards.
  const Case cases[] = {
      {"nearest", binding(0, lods), F::Nearest, F::Nearest, M::Nearest, 0, 0, 1},
      {"linear, magnified linear", binding(4u << 5 | 1u << 4, lods), F::Linear, F::Linear, M::Nearest, 0, 0,
       1},
      {"nearest, mip nearest", binding(1u << 5, lods), F::Nearest, F::Nearest, M::Nearest, 0.5f, 2.5f, 1},
      {"linear, mip linear", binding(6u << 5, lods), F::Linear, F::Nearest, M::Linear, 0.5f, 2.5f, 1},
      {"mips of the texture's own", binding(6u << 5, lods, uint8_t(M::Linear)), F::Linear, F::Nearest,
       M::Linear, 0, 1000, 1},
      {"no mip filter, the texture's own", binding(0, lods, uint8_t(M::Linear)), F::Nearest, F::Nearest,
       M::Linear, 0, 1000, 1},
      {"half the anisotropy", binding(5u << 5 | 1u << 19, lods), F::Linear, F::Linear, M::Linear, 0.5f, 2.5f,
       8},
      {"all of it", binding(2u << 5 | 2u << 19, lods), F::Linear, F::Linear, M::Linear, 0.5f, 2.5f, 16},
      {"hand-drawn levels: none", binding(2u << 5 | 2u << 19, lods, 0, true), F::Linear, F::Nearest,
       M::Nearest, 0.5f, 2.5f, 1},
      {"without mips: none", binding(4u << 5 | 2u << 19, lods), F::Linear, F::Nearest, M::Nearest, 0, 0, 1},
      {"minimum above the maximum", binding(1u << 5, 48 | 16u << 8), F::Nearest, F::Nearest, M::Nearest, 3.0f,
       3.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wgpu::SamplerDescriptor d = gx_sampler_descriptor(c.b, DrawOrigin::Host);
    EXPECT_EQ(d.minFilter, c.min);
    EXPECT_EQ(d.magFilter, c.mag);
    EXPECT_EQ(d.mipmapFilter, c.mip);
    EXPECT_FLOAT_EQ(d.lodMinClamp, c.lod_min);
    EXPECT_FLOAT_EQ(d.lodMaxClamp, c.lod_max);
    EXPECT_EQ(d.maxAnisotropy, c.anisotropy);
    EXPECT_EQ(d.addressModeW, A::Repeat);
  }
  // The loop's checks are EXPECTs, which carry on after a failure, so the shutdown is still
  // reached.
  vantor::gx::gx_shutdown();
}

TEST_F(GxSamplers, WrapModesAndTheOneThatIsNone) {
  // The U mode is in bits 0-1 and the V mode in bits 2-3, so this is 0 for U and 1 for V.
  const TextureBinding b = binding(0 | 1u << 2, 0);
  EXPECT_EQ(gx_sampler_descriptor(b, DrawOrigin::Host).addressModeU, A::ClampToEdge);
  EXPECT_EQ(gx_sampler_descriptor(b, DrawOrigin::Host).addressModeV, A::Repeat);
  EXPECT_EQ(gx_sampler_descriptor(binding(2, 0), DrawOrigin::Host).addressModeU, A::MirrorRepeat);
  const TextureBinding three = binding(3 | 3u << 2, 0);
  EXPECT_EQ(gx_sampler_descriptor(three, DrawOrigin::Guest).addressModeU, A::ClampToEdge);
  EXPECT_EQ(gx_sampler_descriptor(three, DrawOrigin::Guest).addressModeV, A::ClampToEdge);
  // Two calls met the bad mode on both axes, yet it is logged once.
  EXPECT_EQ(gx_test::logged("invalid wrap mode 3"), 1);
  // The statement runs in a child process, so the log settings it changes stay there. The pattern
  // is matched against the child's stderr.
  EXPECT_DEATH(
      {
        vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
        gx_sampler_descriptor(three, DrawOrigin::Host);
      },
      "invalid wrap mode 3");
}

TEST_F(GxSamplers, AShaderThatSamplesNothingGetsNoTextureBindGroup) {
  vantor::gx::ShaderInfo info;
  EXPECT_EQ(vantor::gx::gx_texture_bind_group(info, DrawOrigin::Guest), 0u);
  EXPECT_EQ(gpu_.bind_groups, 0u);
  // Bit 3 stands for map 3, whose slot is filled next. The indirect mask alone is enough for a
  // bind group.
  info.indTexMaps = 1u << 3;
  vantor::gx::gx_state.tex_binds[3] = binding(0, 0);
  EXPECT_NE(vantor::gx::gx_texture_bind_group(info, DrawOrigin::Guest), 0u);
  EXPECT_EQ(gpu_.samplers.size(), 1u) << "one map with a texture";
}

}  // namespace
