// The document layer's render interface on WebGPU: everything a context
// draws in a frame becomes render passes and UI draws in the renderer's
// current frame, ending in the layer texture the back end hands over at the
// frame's start. Geometry, textures, the scissor and the stencil clip mask;
// off-screen layers, their compositing with folded colour filters, blur,
// drop shadows, masks and gradient shaders. Main thread, inside the back
// end's render of the frame.
#pragma once

#include "frontend/document/rml.h"
#include "frontend/rmlui/pipelines.h"
#include "gfx/frame/packet.h"
#include "gfx/gpu.h"
#include "textures/registries/texture_registries.h"

#include <webgpu/webgpu_cpp.h>

#include <functional>
#include <optional>
#include <string_view>

namespace vantor::rmlui {

// What the interface records through: the renderer's frame recorder, caches
// and device in the program; a recording fake in tests.
struct RenderServices {
  std::function<uint64_t(const PipelineConfig&)> pipeline;
  std::function<void(const gfx::CustomPassDesc&)> begin_pass;
  std::function<void()> end_pass;
  std::function<void(const gfx::Viewport&)> set_viewport;
  std::function<void(const gfx::ScissorRect&)> set_scissor;
  std::function<gfx::BufferRange(const void*, uint64_t)> push_verts;
  std::function<gfx::BufferRange(const void*, uint64_t)> push_indices;
  std::function<gfx::BufferRange(const void*, uint64_t)> push_uniform;
  std::function<void(const RmlUiDrawData&)> push_draw;
  std::function<uint64_t(const wgpu::TextureView&)> texture_group;
  std::function<uint64_t()> effect_group;
  std::function<wgpu::Texture(const wgpu::TextureDescriptor&)> create_texture;
  std::function<void(const void*, uint32_t, uint32_t, const wgpu::Texture&, const wgpu::Extent3D&)>
      stage_upload;
  std::function<void(const wgpu::TexelCopyTextureInfo&, const wgpu::TexelCopyTextureInfo&,
                     const wgpu::Extent3D&)>
      copy_texture;
  // Whether a pipeline is built, so that a draw recorded with it is drawn.
  std::function<bool(uint64_t)> pipeline_ready;
  std::function<bool()> null_backend;
  std::function<std::optional<RuntimeTexture>(std::string_view)> provider;

  static RenderServices program();
};

struct LayerTarget {
  wgpu::Texture texture;
  wgpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 1;
  uint32_t depth = 1;
};

struct TextureRecord {
  wgpu::Texture texture;
  wgpu::TextureView view;
  std::vector<uint8_t> pixels;  // still to upload, RGBA8 premultiplied
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t bytes_per_row = 0;
  bool uploaded = false;
};

struct GeometryRecord {
  std::vector<Rml::Vertex> vertices;
  std::vector<int> indices;
};

struct FilterRecord {
  enum Type : uint32_t { kOpacity = 0, kBlur = 1, kDropShadow = 2, kColourMatrix = 3, kMaskImage = 4 };
  uint32_t type = kOpacity;
  float value = 1.0f;
  float sigma = 0.0f;
  std::array<float, 2> offset{};
  std::array<uint8_t, 4> colour{0, 0, 0, 255};
  std::array<float, 16> matrix{};  // column-major
};

// The game's picture a frame hands over, for the pages that show over it:
// its view and size, and the display copies made so far (0: not counted, as
// for the live EFB), which stand still while the game is held under a page.
struct GameFrame {
  wgpu::TextureView view;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t copies = 0;
};

class WebGPURenderInterface : public Rml::RenderInterface {
 public:
  explicit WebGPURenderInterface(RenderServices services = RenderServices::program());
  ~WebGPURenderInterface() override;

  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                              Rml::Span<const int> indices) override;
  void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                      Rml::TextureHandle texture) override;
  void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) override;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dimensions) override;
  void ReleaseTexture(Rml::TextureHandle texture) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(Rml::Rectanglei region) override;
  void EnableClipMask(bool enable) override;
  void RenderToClipMask(Rml::ClipMaskOperation operation, Rml::CompiledGeometryHandle geometry,
                        Rml::Vector2f translation) override;
  void SetTransform(const Rml::Matrix4f* transform) override;
  Rml::LayerHandle PushLayer() override;
  void CompositeLayers(Rml::LayerHandle source, Rml::LayerHandle destination, Rml::BlendMode blend_mode,
                       Rml::Span<const Rml::CompiledFilterHandle> filters) override;
  void PopLayer() override;
  Rml::TextureHandle SaveLayerAsTexture() override;
  Rml::CompiledFilterHandle SaveLayerAsMaskImage() override;
  Rml::CompiledFilterHandle CompileFilter(const Rml::String& name,
                                          const Rml::Dictionary& parameters) override;
  void ReleaseFilter(Rml::CompiledFilterHandle filter) override;
  Rml::CompiledShaderHandle CompileShader(const Rml::String& name,
                                          const Rml::Dictionary& parameters) override;
  void RenderShader(Rml::CompiledShaderHandle shader, Rml::CompiledGeometryHandle geometry,
                    Rml::Vector2f translation, Rml::TextureHandle texture) override;
  void ReleaseShader(Rml::CompiledShaderHandle shader) override;

  // The back end's: the context's size and the colour format (before
  // init_resources), the frame's begin and end. end_ui_frame is true when
  // the frame drew (the base layer was started).
  void set_context_size(int width, int height);
  void set_color_format(uint32_t format) { color_format_ = format; }
  void init_resources();
  // Asks for the pipeline that copies the game's picture under a page, so
  // that it is built before the first page opens: a draw whose pipeline is
  // still building is dropped, and the page's first frame would lack the
  // game.
  void prepare_pipelines();
  // While the menus show, the layer starts as the game's picture: the one of
  // the frame the page opened in, kept and drawn again each frame in its
  // letterbox at the layer's size, and kept afresh when the game makes a new
  // one under the page.
  void begin_ui_frame(const gpu::RenderTexture& layer, const GameFrame& game, bool showing);
  bool end_ui_frame();

  float gamma() const { return gamma_; }
  uint32_t stencil_reference() const { return stencil_reference_; }
  // The blur's downsampling: halvings and the remaining sigma (tests).
  static void blur_level(float sigma, int* level, float* remaining);

 private:
  void ensure_base_layer();
  void keep_game_picture();
  uint64_t seed_pipeline();
  void open_layer_pass(size_t layer, uint32_t load_op, const char* label, bool clear_stencil);
  void open_target_pass(const wgpu::TextureView& view, uint32_t load_op, const char* label);
  void end_pass();
  void apply_scissor();
  void set_region_scissor(int x0, int y0, int x1, int y1);
  bool resume_layer(const char* label);
  void draw_geometry(const GeometryRecord* geometry, Rml::Vector2f translation, TextureRecord* texture,
                     uint64_t pipeline);
  void draw_fullscreen(uint64_t texture_group, uint64_t pipeline, bool effect, uint32_t effect_offset,
                       uint64_t group2 = 0);
  gfx::BufferRange push_geometry_uniforms(Rml::Vector2f translation);
  uint32_t push_effect(const void* block, size_t size);
  void ensure_target(LayerTarget& target, const char* label);
  void ensure_target(LayerTarget& target, const char* label, uint32_t width, uint32_t height);
  wgpu::TextureView ensure_clip_stencil();
  std::array<float, 4> texcoord_limits(int x0, int y0, int x1, int y1) const;
  void ensure_fullscreen_quad();
  uint64_t pipeline(uint32_t shader, uint32_t vertex_kind, uint32_t stencil_mode, uint32_t blend_mode,
                    uint32_t write_mask);
  uint32_t clip_stencil_mode() const { return clip_mask_enabled_ ? kStencilEqual : kStencilAlways; }
  void draw_target(const LayerTarget& source, uint64_t pipeline, bool effect = false, uint32_t offset = 0,
                   uint64_t group2 = 0);
  size_t render_filters(const std::vector<const FilterRecord*>& filters);
  void render_blur(float sigma, LayerTarget& target, LayerTarget& scratch);
  std::array<int, 4> filter_region() const;
  void set_viewport(const gfx::Viewport& viewport);
  Rml::TextureHandle texture_from_pixels(std::vector<uint8_t> pixels, uint32_t width, uint32_t height);

  RenderServices services_;
  GameFrame game_;
  LayerTarget kept_game_;  // the picture under the page, while one shows
  bool kept_ = false;      // kept_game_ holds it: its draw had its pipeline
  uint64_t kept_copies_ = 0;
  uint32_t color_format_ = uint32_t(wgpu::TextureFormat::BGRA8Unorm);
  wgpu::Texture clip_texture_;
  wgpu::TextureView clip_view_;
  uint32_t clip_width_ = 0, clip_height_ = 0;
  uint32_t target_width_ = 0, target_height_ = 1, target_depth_ = 1;
  gfx::Viewport viewport_;
  Rml::TextureHandle white_ = 0;
  GeometryRecord* quad_ = nullptr;
  int quad_width_ = 0, quad_height_ = 0;
  std::vector<LayerTarget> layers_;
  std::array<LayerTarget, 4> post_;  // A, B, C, the blend mask
  std::vector<size_t> layer_stack_;
  size_t current_layer_ = 0;
  size_t layers_in_use_ = 1;
  bool showing_ = false;
  int context_width_ = 0, context_height_ = 0;
  Rml::Matrix4f transform_ = Rml::Matrix4f::Identity();
  std::array<int, 4> scissor_{};
  float gamma_ = 1.0f;
  bool scissor_enabled_ = false;
  bool clip_mask_enabled_ = false;
  bool in_frame_ = false;
  bool pass_open_ = false;
  bool base_started_ = false;
  uint32_t stencil_reference_ = 0;
};

}  // namespace vantor::rmlui
