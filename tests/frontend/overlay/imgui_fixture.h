// An ImGui context made by the back end's own start-up, with no window and
// no render back end, in the front-end tests' temporary folder: frames open
// and end as the renderer would drive them, and what the overlays drew is
// read back from the foreground draw list.
#pragma once

#include <imgui.h>

#include <vector>

#include "frontend/overlay/imgui_backend.h"
#include "tests/frontend/frontend_fixture.h"

namespace frontend_test {

inline constexpr float kWidth = 1280.0f;
inline constexpr float kHeight = 720.0f;

class ImGuiTest : public FrontendTest {
 public:
  static vantor::WindowSize window_size(float scale = 1.0f) {
    vantor::WindowSize size;
    size.width = int32_t(kWidth);
    size.height = int32_t(kHeight);
    size.native_fb_width = uint32_t(kWidth);
    size.native_fb_height = uint32_t(kHeight);
    size.fb_width = size.native_fb_width;
    size.fb_height = size.native_fb_height;
    size.scale = scale;
    return size;
  }

 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    imgui_initialize();
  }
  void TearDown() override {
    imgui_shutdown();
    FrontendTest::TearDown();
  }

  static void new_frame() { imgui_new_frame(window_size()); }
  static ImDrawList& foreground() { return *ImGui::GetForegroundDrawList(); }

  // The axis-aligned bounds of the foreground list's vertices from `first`
  // on (min x, min y, max x, max y).
  static ImVec4 bounds(int first = 0, int last = -1) {
    const ImDrawList& list = foreground();
    if (last < 0) last = list.VtxBuffer.Size;
    ImVec4 b(1e9f, 1e9f, -1e9f, -1e9f);
    for (int i = first; i < last; ++i) {
      const ImVec2 p = list.VtxBuffer[i].pos;
      b.x = std::min(b.x, p.x);
      b.y = std::min(b.y, p.y);
      b.z = std::max(b.z, p.x);
      b.w = std::max(b.w, p.y);
    }
    return b;
  }
  static int alpha_of(ImU32 colour) { return int(colour >> IM_COL32_A_SHIFT) & 0xFF; }
};

}  // namespace frontend_test
