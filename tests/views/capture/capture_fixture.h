// The draw capture's test frame: a frame packet whose staging areas are the
// test's own memory (as mapped staging buffers would be), opened and closed
// like the renderer's frames with the capture's frame begin, the renderer's
// real uniform push, and gxcore draws submitted through the real draw
// submission into a recording fake of the pass. The capture's slots of the
// frame pipeline's and the gxcore renderer's tables are filled as start-up
// fills them.
#pragma once

#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"
#include "gfx/frame/staging.h"
#include "gxcore/scene/scene_services.h"
#include "gxcore/submit/draw_submit.h"
#include "tests/views/capture/plan_fixture.h"
#include "views/capture/draw_capture.h"
#include "views/capture/in_between.h"
#include "views/capture/plan_views.h"
#include "views/capture/split_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace capture_test {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

inline std::vector<GxCoreDrawData>& recorded_draws() {
  static std::vector<GxCoreDrawData> draws;
  return draws;
}
inline uint32_t& frame_number() {
  static uint32_t frame = 1;
  return frame;
}

inline SubmitBackend recording_backend() {
  SubmitBackend b;
  b.current_frame = [] { return frame_number(); };
  b.push_verts = push_verts;
  b.push_indices = push_indices;
  b.push_uniform = push_uniform;
  b.push_draw = [](const GxCoreDrawData& d) { recorded_draws().push_back(d); };
  b.last_draw = []() -> GxCoreDrawData* {
    return recorded_draws().empty() ? nullptr : &recorded_draws().back();
  };
  b.sample_count = [] { return 1u; };
  b.pipeline_ref = [](const PipelineConfig& c) { return uint64_t(0x100 + c.shader.blend_dst); };
  return b;
}

// A frame of the renderer: the packet over test memory, the capture's frame
// begin, and at the end the packet closed.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    draw_capture_reset();
    split_settings_reset();
    set_push_alignments(256, 256);
    FrameHooks& hooks = frame_hooks();
    hooks.draw_capture_active = draw_capture_active;
    hooks.draw_capture_copy_payload = draw_capture_copy_payload;
    hooks.draw_capture_frame_start = draw_capture_begin_frame;
    scene_services().draw_capture_record_draw = draw_capture_record_draw;
    scene_services().draw_capture_split_on = draw_capture_split_on;
    gxcore_set_submit_backend(recording_backend());
    gxcore_reset_submit_state();
    for (auto& m : memory_) m.assign(size_t(1) << 20, 0);
  }
  void TearDown() override {
    if (current_packet() != nullptr) close_packet();
    reset_recorder();
    FrameHooks& hooks = frame_hooks();
    hooks.draw_capture_active = nullptr;
    hooks.draw_capture_copy_payload = nullptr;
    hooks.draw_capture_frame_start = nullptr;
    scene_services() = SceneServices{};
    gxcore_set_submit_backend(gxcore_default_submit_backend());
    gxcore_reset_submit_state();
    draw_capture_reset();
    split_settings_reset();
  }

  void begin() {
    if (current_packet() != nullptr) close_packet();
    reset_recorder();
    recorded_draws().clear();
    packet_ = FramePacket{};
    for (size_t i = 0; i < kSliceCount; ++i) packet_.slices[i].borrow(memory_[i].data(), memory_[i].size());
    open_packet(&packet_, 0, {0, 0, 0, 1}, 1.0f, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480});
    ++frame_number();
    if (frame_hooks().draw_capture_frame_start) frame_hooks().draw_capture_frame_start();
  }
  uint32_t uniform_bytes() const { return uint32_t(packet_.slice(Slice::Uniforms).size()); }
  // The position matrix translation x of the vertex block at `offset` of a copy.
  static float translation_x(const std::vector<uint8_t>& bytes, uint32_t offset) {
    float x = 0.0f;
    std::memcpy(&x, bytes.data() + offset + 12, 4);
    return x;
  }

  FramePacket packet_;
  std::array<std::vector<uint8_t>, kSliceCount> memory_;
};

}  // namespace capture_test
