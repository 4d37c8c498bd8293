// The GX layer's draw path on the CPU: the real recorder of the renderer
// core over an open frame packet of CPU memory (its passes, commands and
// staging slices are what the test reads back), and a recording fake of the
// renderer core's GPU side: pipeline ids from the configuration's bytes,
// bind group ids from the descriptor, samplers and textures described
// instead of made. The fake's textures run the CPU conversion a real one
// would (so that a read past the data shows under ASan) and carry its size,
// levels and format. Texture data, palettes and display lists lie in the
// guest memory of GxLayerTest.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gx/draw/gx_draw.h"
#include "gx/textures/copy_textures.h"
#include "gx/textures/texture_cache.h"
#include "tests/gx/gx_layer_fixture.h"
#include "textures/gx_texture.h"

namespace gx_test {

struct MadeTexture {
  std::string label;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;
  uint32_t format = 0;
  size_t bytes = 0;  // of the data given
  bool palette = false;
};

struct GpuFake {
  std::vector<vantor::gx::PipelineConfig> pipelines;  // every request, in order
  std::vector<vantor::gfx::clear::PipelineConfig> clear_pipelines;
  std::vector<wgpu::SamplerDescriptor> samplers;
  std::vector<MadeTexture> textures;
  uint32_t bind_groups = 0;
  bool copy_conversions = false;  // copy_conv_available's answer
};

namespace detail {

inline GpuFake g_gpu;

inline vantor::gfx::SharedTexture described(const MadeTexture& made, uint32_t width, uint32_t height,
                                            uint32_t levels, int32_t source_format) {
  g_gpu.textures.push_back(made);
  auto ref = std::make_shared<vantor::gfx::TextureRef>();
  ref->width = width;
  ref->height = height;
  ref->mip_count = levels;
  ref->source_format = source_format;
  return ref;
}

inline vantor::gfx::SharedTexture fake_static(uint32_t width, uint32_t height, uint32_t levels,
                                              uint32_t format, std::span<const uint8_t> data, bool palette,
                                              std::string_view label) {
  const MadeTexture made{std::string(label), width, height, levels, format, data.size(), palette};
  if (format == GX_TF_RGBA8_PC) return described(made, width, height, levels, int32_t(format));
  const ConvertedTexture c =
      palette ? convert_tlut(format, width, data) : convert_texture(format, width, height, levels, data);
  if (!c.has_texture()) return nullptr;
  return described(made, c.width, c.height, c.mip_count, int32_t(format));
}

inline GpuFake& install_gpu_fake() {
  g_gpu = GpuFake{};
  vantor::gx::GxLayerCalls& c = vantor::gx::gx_layer_calls();
  c.push_verts = vantor::gfx::push_verts;
  c.push_indices = vantor::gfx::push_indices;
  c.push_uniform = vantor::gfx::push_uniform;
  c.push_storage = vantor::gfx::push_storage;
  c.gx_pipeline = [](const vantor::gx::PipelineConfig& config) {
    g_gpu.pipelines.push_back(config);
    return vantor::gfx::pipeline_id(vantor::gfx::ShaderType::Gx,
                                    {reinterpret_cast<const uint8_t*>(&config), sizeof(config)});
  };
  c.clear_pipeline = [](const vantor::gfx::clear::PipelineConfig& config) {
    g_gpu.clear_pipelines.push_back(config);
    return uint64_t{0xC1EA5};
  };
  c.bind_group = [](const wgpu::BindGroupDescriptor& desc) {
    ++g_gpu.bind_groups;
    return vantor::gfx::bind_group_id(desc) | 1;
  };
  c.sampler = [](const wgpu::SamplerDescriptor& desc) {
    g_gpu.samplers.push_back(desc);
    return wgpu::Sampler{};
  };
  c.new_static_texture = fake_static;
  c.new_conversion_texture = [](uint32_t width, uint32_t height, uint32_t format, std::string_view label) {
    return described({std::string(label), width, height, 1, format, 0, false}, width, height, 1,
                     int32_t(format));
  };
  c.new_copy_target_texture = [](uint32_t width, uint32_t height, uint32_t format, std::string_view label) {
    return described({std::string(label), width, height, 1, format, 0, false}, width, height, 1,
                     int32_t(format));
  };
  c.copy_conv_available = [](uint32_t) { return g_gpu.copy_conversions; };
  c.draw = vantor::gx::gx_draw;
  c.record_draw = vantor::gx::gx_record_draw;
  c.invalidate_texture = vantor::gx::gx_invalidate_texture;
  c.invalidate_tlut = vantor::gx::gx_invalidate_tlut;
  c.destroy_texture_object = vantor::gx::gx_destroy_texture_object;
  c.efb_copy_to_texture = vantor::gx::efb_copy_to_texture;
  return g_gpu;
}

}  // namespace detail

// An open frame whose EFB pass is 640 x 480 of `samples` samples.
class GxDrawTest : public GxLayerTest {
 protected:
  explicit GxDrawTest(uint32_t samples = 1) : gpu_(detail::install_gpu_fake()) {
    vantor::gfx::reset_recorder();
    vantor::gx::gx_release_textures();
    for (size_t i = 0; i < vantor::gfx::kSliceCount; ++i) {
      slice_memory_[i].assign(size_t(4) << 20, 0);
      packet_.slices[i].borrow(slice_memory_[i].data(), slice_memory_[i].size());
    }
    vantor::gfx::open_packet(&packet_, 0, {0, 0, 0, 1}, 1.0f, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480});
    packet_.passes.back().width = 640;
    packet_.passes.back().height = 480;
    packet_.passes.back().sample_count = samples;
    // The clears the recorder draws itself after a copy ask for their
    // pipeline here too.
    vantor::gfx::frame_hooks().clear_pipeline_ref = [](const vantor::gfx::clear::PipelineConfig& config) {
      detail::g_gpu.clear_pipelines.push_back(config);
      return uint64_t{0xC1EA5};
    };
  }
  ~GxDrawTest() override {
    vantor::gfx::frame_hooks().clear_pipeline_ref = nullptr;
    vantor::gfx::reset_recorder();
    vantor::gx::gx_release_textures();
  }

  // The GX draws of every pass, in order.
  std::vector<vantor::gx::GxDrawData> draws() const {
    std::vector<vantor::gx::GxDrawData> out;
    for (const vantor::gfx::RenderPass& pass : packet_.passes)
      for (const vantor::gfx::PassCommand& c : pass.commands)
        if (c.type == vantor::gfx::CommandType::Draw && c.draw.kind == vantor::gfx::ShaderType::Gx)
          out.push_back(*c.draw.as<vantor::gx::GxDrawData>());
    return out;
  }
  std::vector<uint16_t> indices(const vantor::gx::GxDrawData& d) const {
    std::vector<uint16_t> out(d.index_count);
    std::memcpy(out.data(), packet_.slice(vantor::gfx::Slice::Indices).data() + d.indices.offset,
                out.size() * sizeof(uint16_t));
    return out;
  }
  uint64_t staged(vantor::gfx::Slice slice) const { return packet_.slice(slice).size(); }

  GpuFake& gpu_;
  vantor::gfx::FramePacket packet_;
  std::vector<uint8_t> slice_memory_[vantor::gfx::kSliceCount];
};

}  // namespace gx_test
