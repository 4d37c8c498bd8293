// Glow and emit: the scene's lights bleed into their surroundings. Three
// sources feed it: the draws the gxcore renderer redraws into the glow
// buffer during the EFB passes, the bright part of the finished scene (its
// vivid or bright colours over a soft threshold), and, while HDR is shown
// with the glow itself off, the emit buffer with the draws of the listed
// textures. Each source is blurred through a chain of half-size levels (a
// 13-tap downsample, then tent upsamples that add each wider level back),
// masked where letterbox bars or the HUD hide the scene, and screen-blended
// onto the frame's display copy, or handed to the HDR present, which also
// lifts highlights with the unblurred first level. The renderer core calls
// the unit at its glow passes, after the scene pass's other effects and
// after the display copy; everything runs on the render worker.
#pragma once

#include "post/gpu_objects.h"
#include "post/hdr_present.h"

#include <webgpu/webgpu_cpp.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantor::post {

// What the glow and emit pass draws into: the attachment, its resolve
// target under MSAA, and whether it is the buffer's first use this frame.
struct GlowAttachment {
  wgpu::TextureView view;
  wgpu::TextureView resolve;
  bool clear = false;
};

// One level of a chain, with its "Glow"-layout bind group.
struct GlowLevel {
  wgpu::Texture texture;
  wgpu::TextureView view;
  wgpu::BindGroup group;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The tuning as the process environment gives it now: each of
// VANTOR_GLOW_THRESHOLD, _KNEE, _SCENE, _SATURATION, _SPREAD and _CAP that is
// set replaces its default with its number; none pins anything. Read into
// glow_tuning() at start-up.
GlowTuning glow_tuning_from_environment();

inline constexpr uint32_t kMaxGlowLevels = 5;
inline constexpr uint32_t kMinGlowLevelSide = 16;

// The level sizes of a pass: from half its size (rounded up) down, each
// half the one before, while the level made last is at least 16 x 16 and
// fewer than five are made; none for a pass under 16 either way.
std::vector<std::pair<uint32_t, uint32_t>> glow_level_sizes(uint32_t width, uint32_t height);

class GlowChain {
 public:
  // `hdr_output`: whether the renderer's HDR output is active.
  GlowChain(const PostDevice& device, GlowShared* shared, bool (*hdr_output)());

  // The glow or emit buffer of a pass of this size and sample count, made
  // or remade as needed; an empty view when the unit cannot draw.
  GlowAttachment glow_pass_targets(uint32_t width, uint32_t height, uint32_t samples);
  GlowAttachment emit_pass_targets(uint32_t width, uint32_t height, uint32_t samples);
  // After the scene pass's other effects: its half-size copy, for the cover
  // test, and its bright part into the first level.
  void copy_scene(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& scene, uint32_t width,
                  uint32_t height, uint32_t samples);
  // After the frame's display copy into `destination` (of `format`);
  // `finished` is the pass's picture with its HUD and pages.
  void finish_frame(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& destination,
                    wgpu::TextureFormat format, const wgpu::TextureView& finished);

  // Whether the first-use objects exist: nothing is made while the glow
  // strength is 0 and HDR is not shown.
  bool made() const { return made_; }
  const std::vector<GlowLevel>& glow_levels() const { return glow_levels_; }
  const std::vector<GlowLevel>& emit_levels() const { return emit_levels_; }
  const wgpu::Texture& highlights() const { return highlights_.texture; }
  // The passes of the frame being encoded, or of the last one finished:
  // each pass's label and its pipeline's name.
  const std::vector<std::string>& frame_passes() const { return passes_; }
  void release();

 private:
  struct Buffer {
    GlowLevel single;    // the buffer the chain reads
    wgpu::Texture msaa;  // with MSAA, the attachment that resolves into it
    wgpu::TextureView msaa_view;
    uint32_t width = 0, height = 0, samples = 0;  // what it was made for (0 samples: not yet)
    bool ready = false;                           // made for that size
    bool written = false;                         // this frame: the next glow pass loads it
    bool used = false;                            // since the last display copy: the chain runs
  };

  static bool same_size(const Buffer& buffer, uint32_t width, uint32_t height, uint32_t samples);
  bool glow_on() const;
  bool first_use();
  bool prepare_targets(uint32_t width, uint32_t height, uint32_t samples);
  void make_buffer(Buffer& buffer, const char* label, const char* msaa_label, uint32_t width, uint32_t height,
                   uint32_t samples);
  GlowLevel make_level(const char* label, uint32_t width, uint32_t height, wgpu::TextureUsage extra);
  std::vector<GlowLevel> make_chain(const char* label, uint32_t width, uint32_t height,
                                    wgpu::TextureUsage extra);
  GlowAttachment attach(Buffer& buffer);
  void publish();
  void upload_params();
  wgpu::RenderPipeline compose_pipeline(wgpu::TextureFormat format);
  static wgpu::RenderPassEncoder begin_pass(const wgpu::CommandEncoder& encoder,
                                            const wgpu::TextureView& target, bool load, const char* label);
  void fullscreen_pass(const wgpu::CommandEncoder& encoder, const wgpu::RenderPipeline& pipeline,
                       const char* pipeline_name, const wgpu::BindGroup& group,
                       const wgpu::TextureView& target, bool load, const char* label);
  void cover_pass(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& target, const char* label);
  void run_chain(const wgpu::CommandEncoder& encoder, const std::vector<GlowLevel>& levels, const char* down,
                 const char* up);
  void note_pass(const char* label, const char* pipeline_name);

  PostDevice device_;
  GlowShared* shared_;
  bool (*hdr_output_)();

  bool made_ = false;
  bool failed_ = false;  // the first-use step failed: logged once, never tried again
  wgpu::ShaderModule module_;
  wgpu::PipelineLayout layout_;
  wgpu::RenderPipeline down_, down_add_, up_, bright_, show_;
  wgpu::ShaderModule cover_module_;
  wgpu::PipelineLayout cover_layout_;
  wgpu::RenderPipeline cover_;
  std::vector<std::pair<wgpu::TextureFormat, wgpu::RenderPipeline>> compose_;

  Buffer glow_;
  Buffer emit_;
  GlowLevel highlights_;
  GlowLevel scene_copy_;
  std::vector<GlowLevel> glow_levels_;
  std::vector<GlowLevel> emit_levels_;

  // The bind groups on the renderer core's views, remade when a view's
  // handle changes.
  WGPUTextureView scene_view_ = nullptr;
  wgpu::BindGroup scene_group_;
  WGPUTextureView finished_view_ = nullptr;
  wgpu::BindGroup finished_group_;

  // The frame's flags: set during the EFB passes, consumed at the display copy.
  bool scene_copied_ = false;
  bool scene_drawn_ = false;

  std::vector<std::string> passes_;
  bool passes_done_ = true;  // the next pass starts a new frame's list
};

// The program's unit on the renderer's device (render worker): the renderer
// core's slots, and the release of its GPU objects before the device goes.
bool glow_pass_targets(bool emit, uint32_t width, uint32_t height, uint32_t samples, wgpu::TextureView* view,
                       wgpu::TextureView* resolve, bool* clear);
void glow_copy_scene(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& scene, uint32_t width,
                     uint32_t height, uint32_t samples);
void glow_finish_frame(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& destination,
                       wgpu::TextureFormat format, const wgpu::TextureView& finished);
// Null until the renderer core first asks the unit.
const GlowChain* program_glow_chain();
void glow_shutdown();

// The renderer side of vantor::add_glow_texture: the entry joins the gxcore
// renderer's glow list and its strength becomes the listed strength.
void glow_add_texture(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, float strength);

// The shader texts.
extern const char* const kGlowWgsl;
extern const char* const kGlowCoverWgsl;

}  // namespace vantor::post
